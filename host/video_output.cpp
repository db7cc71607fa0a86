// Writers for .rgb and .y4m, and the choice of writer by output name.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/ffmpeg_io.h"
#include "host/plugin_host.h"
#include "host/video_io.h"
#include "host/yuv.h"

namespace host {
namespace {

// A file written under a temporary name and renamed into place on commit;
// removed if never committed.
class PendingFile {
public:
    explicit PendingFile(const std::string& path) : path_(path), temp_(path + ".part") {
        f_ = std::fopen(temp_.c_str(), "wb");
        if (!f_) throw HostError("cannot write " + path + ": " + std::strerror(errno));
    }
    ~PendingFile() {
        if (f_) std::fclose(f_);
        if (!committed_) std::remove(temp_.c_str());
    }
    void write(const void* data, std::size_t bytes) {
        if (std::fwrite(data, 1, bytes, f_) != bytes)
            throw HostError("cannot write " + path_ + ": " + std::strerror(errno));
    }
    void commit() {
        const int rc = std::fclose(f_);
        f_ = nullptr;
        if (rc != 0) throw HostError("cannot write " + path_ + ": " + std::strerror(errno));
        if (std::rename(temp_.c_str(), path_.c_str()) != 0)
            throw HostError("cannot write " + path_ + ": " + std::strerror(errno));
        committed_ = true;
    }

private:
    std::string path_, temp_;
    std::FILE* f_ = nullptr;
    bool committed_ = false;
};

class RawWriter : public VideoWriter {
public:
    RawWriter(const std::string& path, const VideoInfo& info) : file_(path), info_(info) {
        bytes_.resize(std::size_t(info.width) * info.height * 4);
    }
    void write(const Frame& frame) override {
        // Little-endian words whatever the machine.
        for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
            const std::uint32_t w = frame.pixels[i];
            bytes_[4 * i] = std::uint8_t(w);
            bytes_[4 * i + 1] = std::uint8_t(w >> 8);
            bytes_[4 * i + 2] = std::uint8_t(w >> 16);
            bytes_[4 * i + 3] = 0;
        }
        file_.write(bytes_.data(), bytes_.size());
    }
    void finish() override { file_.commit(); }

private:
    PendingFile file_;
    VideoInfo info_;
    std::vector<std::uint8_t> bytes_;
};

class Y4mWriter : public VideoWriter {
public:
    Y4mWriter(const std::string& path, const VideoInfo& info, ChromaFormat chroma) : file_(path) {
        resize_planes(planes_, info.width, info.height, chroma);
        const std::string header = "YUV4MPEG2 W" + std::to_string(info.width) + " H" +
                                   std::to_string(info.height) + " F" +
                                   std::to_string(info.rate_num) + ":" +
                                   std::to_string(info.rate_den) + " Ip A1:1 " +
                                   (chroma == ChromaFormat::yuv420 ? "C420jpeg" : "C444") +
                                   " XCOLORRANGE=LIMITED\n";
        file_.write(header.data(), header.size());
    }
    void write(const Frame& frame) override {
        rgb_to_planes(frame.pixels.data(), planes_);
        file_.write("FRAME\n", 6);
        file_.write(planes_.y.data(), planes_.y.size());
        file_.write(planes_.u.data(), planes_.u.size());
        file_.write(planes_.v.data(), planes_.v.size());
    }
    void finish() override { file_.commit(); }

private:
    PendingFile file_;
    YuvPlanes planes_;
};

}  // namespace

std::unique_ptr<VideoWriter> open_video_writer(const std::string& path, const VideoInfo& info,
                                               const WriterOptions& options) {
    check_frame_size(info.width, info.height);
    const std::string ext = lower_extension(path);
    if (path.find('%') == std::string::npos) {
        if (ext == ".rgb") return std::make_unique<RawWriter>(path, info);
        if (ext == ".y4m") return std::make_unique<Y4mWriter>(path, info, options.y4m_chroma);
    }
    if (auto writer = open_ffmpeg_writer(path, info, options)) return writer;
    throw HostError("cannot write " + path + ": unknown output type '" + ext +
                    "' (use .mkv, .mp4, .y4m, .rgb or a pattern like frame%04d.png)");
}

}  // namespace host
