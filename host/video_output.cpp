// Writers for .rgb and .y4m, and the choice of writer by output name.
#include <cerrno>
#include <cmath>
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
    std::vector<std::string> left_out() const override { return left_out_of(info_, {}); }

private:
    PendingFile file_;
    VideoInfo info_;
    std::vector<std::uint8_t> bytes_;
};

class Y4mWriter : public VideoWriter {
public:
    Y4mWriter(const std::string& path, const VideoInfo& info, ChromaFormat chroma)
        : file_(path), info_(info) {
        resize_planes(planes_, info.width, info.height, chroma);
        const char* fields = info.field_order == FieldOrder::top_first      ? "t"
                             : info.field_order == FieldOrder::bottom_first ? "b"
                                                                             : "p";
        const std::string aspect = info.sar_num > 0 ? std::to_string(info.sar_num) + ":" +
                                                          std::to_string(info.sar_den)
                                                    : "0:0";
        const std::string header = "YUV4MPEG2 W" + std::to_string(info.width) + " H" +
                                   std::to_string(info.height) + " F" +
                                   std::to_string(info.rate_num) + ":" +
                                   std::to_string(info.rate_den) + " I" + fields + " A" + aspect +
                                   (chroma == ChromaFormat::yuv420 ? " C420jpeg" : " C444") +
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
    std::vector<std::string> left_out() const override {
        return left_out_of(info_, {true, true, false});
    }

private:
    PendingFile file_;
    VideoInfo info_;
    YuvPlanes planes_;
};

}  // namespace

std::vector<std::string> left_out_of(const VideoInfo& info, const Holds& holds) {
    std::vector<std::string> out;
    if (!holds.rotation && info.display_matrix.size() == 9) {
        const std::int32_t* m = info.display_matrix.data();
        // Counter-clockwise degrees, as FFmpeg reports a display matrix.
        const long degrees = std::lround(-std::atan2(double(m[1]), double(m[0])) * 180 / M_PI);
        const bool identity = m[0] == 65536 && m[1] == 0 && m[3] == 0 && m[4] == 65536;
        if (!identity) out.push_back("the display rotation (" + std::to_string(degrees) + "°)");
    }
    if (!holds.aspect && info.sar_num > 0 && info.sar_num != info.sar_den)
        out.push_back("the sample aspect ratio " + std::to_string(info.sar_num) + ":" +
                      std::to_string(info.sar_den));
    if (!holds.fields &&
        (info.field_order == FieldOrder::top_first || info.field_order == FieldOrder::bottom_first))
        out.push_back(std::string("the field order (") +
                      (info.field_order == FieldOrder::top_first ? "top" : "bottom") + " first)");
    if (!holds.streams) out.insert(out.end(), info.other_streams.begin(), info.other_streams.end());
    return out;
}

void print_left_out(const VideoWriter& writer, const std::string& path) {
    const std::vector<std::string> items = writer.left_out();
    if (items.empty()) return;
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    std::fprintf(stderr, "velvane: note: %s does not keep %s\n", path.c_str(), text.c_str());
}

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
