// SPDX-License-Identifier: GPL-2.0-or-later
// PNG pictures: one picture, and a numbered sequence of them.
#include "host/ffmpeg/png.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/usable_cpus.h"
#include "host/base/errors.h"
#include "host/base/job_thread.h"
#include "host/ffmpeg/ffmpeg_io.h"
#include "host/io/pending_file.h"

namespace host {
namespace {

// One PNG encoder kept for picture after picture.
class PngEncoder {
public:
    PngEncoder(int width, int height) : width_(width), height_(height) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
        if (!codec) throw HostError("no PNG encoder is available");
        ctx_ = avcodec_alloc_context3(codec);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!ctx_ || !frame_ || !packet_) fail("out of memory");
        ctx_->width = width;
        ctx_->height = height;
        ctx_->pix_fmt = AV_PIX_FMT_RGB24;
        ctx_->time_base = AVRational{1, 25};
        ctx_->thread_count = 1;
        if (avcodec_open2(ctx_, codec, nullptr) < 0) fail("cannot open the PNG encoder");
        frame_->format = AV_PIX_FMT_RGB24;
        frame_->width = width;
        frame_->height = height;
        if (av_frame_get_buffer(frame_, 0) < 0) fail("out of memory");
    }
    ~PngEncoder() { release(); }
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;

    // The picture's PNG bytes, valid until the next call.
    const AVPacket& encode(const std::uint32_t* rgb) {
        av_packet_unref(packet_);
        if (av_frame_make_writable(frame_) < 0) throw HostError("out of memory");
        for (int r = 0; r < height_; ++r) {
            std::uint8_t* row = frame_->data[0] + std::ptrdiff_t(r) * frame_->linesize[0];
            for (int c = 0; c < width_; ++c) {
                const std::uint32_t w = rgb[std::size_t(r) * width_ + c];
                row[3 * c] = std::uint8_t(w >> 16);
                row[3 * c + 1] = std::uint8_t(w >> 8);
                row[3 * c + 2] = std::uint8_t(w);
            }
        }
        if (avcodec_send_frame(ctx_, frame_) < 0 || avcodec_receive_packet(ctx_, packet_) < 0)
            throw HostError("cannot encode the PNG picture");
        return *packet_;
    }

    // Under a temporary name beside `path`, to be put in place later.
    std::unique_ptr<PendingStream> write(const std::string& path, const std::uint32_t* rgb) {
        const AVPacket& png = encode(rgb);
        auto file = std::make_unique<PendingStream>(path);
        file->write(png.data, std::size_t(png.size));
        file->close();
        return file;
    }

private:
    [[noreturn]] void fail(const char* what) {
        release();
        throw HostError(what);
    }
    void release() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&ctx_);
    }
    int width_, height_;
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
};

// One PNG file per frame, numbered from 0, consecutive frames compressed on
// several threads at once, each under a temporary name until finish puts
// them all in place: a run that fails part way (a full disk) leaves an older
// sequence under the names whole, and none of its own.
class PngSequenceWriter : public VideoWriter {
public:
    PngSequenceWriter(const FramePattern& pattern, const VideoInfo& info, std::int64_t first,
                      int threads)
        : pattern_(pattern), info_(info), first_(first) {
        // Fail early when the folder cannot take files.
        const PendingStream probe(name_of(first_));
        for (int i = 0; i < threads; ++i) slots_.push_back(std::make_unique<Slot>(info));
    }
    ~PngSequenceWriter() override {
        for (auto& slot : slots_) {
            try {
                collect(*slot);
            } catch (...) {
                // A picture that failed left no file.
            }
        }
    }
    void write(const Frame& frame) override {
        Slot& slot = *slots_[next_];
        next_ = (next_ + 1) % slots_.size();
        collect(slot);
        slot.pixels.assign(frame.pixels.begin(), frame.pixels.end());
        slot.name = name_of(first_ + count_++);
        slot.worker.start();
    }
    void settle() override {
        for (auto& slot : slots_) collect(*slot);
    }
    void finish() override {
        settle();
        for (auto& file : written_) file->commit();
    }
    std::vector<std::string> left_out() const override { return left_out_of(info_, {}); }

private:
    struct Slot {
        explicit Slot(const VideoInfo& info)
            : encoder(info.width, info.height),
              worker([this] { file = encoder.write(name, pixels.data()); }) {}
        PngEncoder encoder;
        std::vector<std::uint32_t> pixels;    // reused from frame to frame
        std::string name;                     // of the picture in hand
        std::unique_ptr<PendingStream> file;  // its file once written
        JobThread worker;
    };

    // Waits for the slot's picture; its file joins those finish puts in place.
    void collect(Slot& slot) {
        slot.worker.wait();
        if (slot.file) written_.push_back(std::move(slot.file));
    }

    std::string name_of(std::int64_t index) const { return pattern_.name(index); }
    FramePattern pattern_;
    VideoInfo info_;
    std::int64_t first_, count_ = 0;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::size_t next_ = 0;
    std::vector<std::unique_ptr<PendingStream>> written_;
};

}  // namespace

std::unique_ptr<VideoWriter> open_png_sequence(const FramePattern& pattern, const VideoInfo& info,
                                               std::int64_t first, int writers) {
    // PNG's deflate runs on one thread per picture: a few pictures at once.
    const int threads = std::clamp(usable_cpus() / (2 * std::max(1, writers)), 1, 8);
    return std::make_unique<PngSequenceWriter>(pattern, info, first, threads);
}

std::string png_bytes(const std::uint32_t* rgb, int width, int height) {
    PngEncoder encoder(width, height);
    const AVPacket& png = encoder.encode(rgb);
    return std::string(reinterpret_cast<const char*>(png.data), std::size_t(png.size));
}

void write_png(const std::string& path, const std::uint32_t* rgb, int width, int height) {
    PngEncoder(width, height).write(path, rgb)->commit();
}

}  // namespace host
