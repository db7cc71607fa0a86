// Writers for .rgb and .y4m, and the choice of writer by output name.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/ffmpeg_io.h"
#include "host/frame_records.h"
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

// .rgb and .y4m: the header, then one record per frame.
class RecordWriter : public VideoWriter {
public:
    RecordWriter(const std::string& path, bool y4m, const VideoInfo& info, ChromaFormat chroma)
        : file_(path), records_(y4m, info, chroma) {
        file_.write(records_.header().data(), records_.header().size());
    }
    void write(const Frame& frame) override {
        const std::vector<std::uint8_t>& r = records_.record(frame);
        file_.write(r.data(), r.size());
    }
    void finish() override { file_.commit(); }

private:
    PendingFile file_;
    FrameRecords records_;
};

}  // namespace

FrameRecords::FrameRecords(bool y4m, const VideoInfo& info, ChromaFormat chroma) : y4m_(y4m) {
    if (!y4m) {
        record_bytes_ = std::size_t(info.width) * info.height * 4;
    } else {
        resize_planes(planes_, info.width, info.height, chroma);
        header_ = "YUV4MPEG2 W" + std::to_string(info.width) + " H" + std::to_string(info.height) +
                  " F" + std::to_string(info.rate_num) + ":" + std::to_string(info.rate_den) +
                  " Ip A1:1 " + (chroma == ChromaFormat::yuv420 ? "C420jpeg" : "C444") +
                  " XCOLORRANGE=LIMITED\n";
        record_bytes_ = 6 + planes_.y.size() + planes_.u.size() + planes_.v.size();
    }
    bytes_.resize(record_bytes_);
}

const std::vector<std::uint8_t>& FrameRecords::record(const Frame& frame) {
    std::uint8_t* out = bytes_.data();
    if (!y4m_) {
        // Little-endian words whatever the machine.
        for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
            const std::uint32_t w = frame.pixels[i];
            out[4 * i] = std::uint8_t(w);
            out[4 * i + 1] = std::uint8_t(w >> 8);
            out[4 * i + 2] = std::uint8_t(w >> 16);
            out[4 * i + 3] = 0;
        }
        return bytes_;
    }
    rgb_to_planes(frame.pixels.data(), planes_);
    std::memcpy(out, "FRAME\n", 6);
    out += 6;
    for (const auto* plane : {&planes_.y, &planes_.u, &planes_.v}) {
        std::memcpy(out, plane->data(), plane->size());
        out += plane->size();
    }
    return bytes_;
}

std::unique_ptr<VideoWriter> open_video_writer(const std::string& path, const VideoInfo& info,
                                               const WriterOptions& options) {
    check_frame_size(info.width, info.height);
    const std::string ext = lower_extension(path);
    if (path.find('%') == std::string::npos) {
        if (ext == ".rgb" || ext == ".y4m")
            return std::make_unique<RecordWriter>(path, ext == ".y4m", info, options.y4m_chroma);
    }
    if (auto writer = open_ffmpeg_writer(path, info, options)) return writer;
    throw HostError("cannot write " + path + ": unknown output type '" + ext +
                    "' (use .mkv, .mp4, .y4m, .rgb or a pattern like frame%04d.png)");
}

}  // namespace host
