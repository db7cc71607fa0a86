// PNG pictures: one picture, and a numbered sequence of them.
#include "host/ffmpeg/png.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/base/errors.h"
#include "host/ffmpeg/ffmpeg_io.h"
#include "host/io/pending_file.h"

namespace host {
namespace {

// One PNG file per frame, numbered from 0, each under a temporary name
// until finish puts them all in place: a run that fails part way (a full
// disk) leaves an older sequence under the names whole, and none of its own.
class PngSequenceWriter : public VideoWriter {
public:
    PngSequenceWriter(const FramePattern& pattern, const VideoInfo& info, std::int64_t first)
        : pattern_(pattern), info_(info), first_(first) {
        // Fail early when the folder cannot take files.
        const PendingStream probe(name_of(first_));
    }
    void write(const Frame& frame) override {
        const std::string png = png_bytes(frame.pixels.data(), info_.width, info_.height);
        auto file = std::make_unique<PendingStream>(name_of(first_ + std::int64_t(written_.size())));
        file->write(png.data(), png.size());
        file->close();
        written_.push_back(std::move(file));
    }
    void finish() override {
        for (auto& file : written_) file->commit();
    }
    std::vector<std::string> left_out() const override { return left_out_of(info_, {}); }

private:
    std::string name_of(std::int64_t index) const { return pattern_.name(index); }
    FramePattern pattern_;
    VideoInfo info_;
    std::int64_t first_;
    std::vector<std::unique_ptr<PendingStream>> written_;
};

}  // namespace

std::unique_ptr<VideoWriter> open_png_sequence(const FramePattern& pattern, const VideoInfo& info,
                                               std::int64_t first) {
    return std::make_unique<PngSequenceWriter>(pattern, info, first);
}

std::string png_bytes(const std::uint32_t* rgb, int width, int height) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) throw HostError("no PNG encoder is available");
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* f = av_frame_alloc();
    AVPacket* p = av_packet_alloc();
    std::string error;
    if (!ctx || !f || !p) error = "out of memory";
    if (error.empty()) {
        ctx->width = width;
        ctx->height = height;
        ctx->pix_fmt = AV_PIX_FMT_RGB24;
        ctx->time_base = AVRational{1, 25};
        if (avcodec_open2(ctx, codec, nullptr) < 0) error = "cannot open the PNG encoder";
    }
    if (error.empty()) {
        f->format = AV_PIX_FMT_RGB24;
        f->width = width;
        f->height = height;
        if (av_frame_get_buffer(f, 0) < 0) error = "out of memory";
    }
    if (error.empty()) {
        for (int r = 0; r < height; ++r) {
            std::uint8_t* row = f->data[0] + std::ptrdiff_t(r) * f->linesize[0];
            for (int c = 0; c < width; ++c) {
                const std::uint32_t w = rgb[std::size_t(r) * width + c];
                row[3 * c] = std::uint8_t(w >> 16);
                row[3 * c + 1] = std::uint8_t(w >> 8);
                row[3 * c + 2] = std::uint8_t(w);
            }
        }
        if (avcodec_send_frame(ctx, f) < 0 || avcodec_send_frame(ctx, nullptr) < 0 ||
            avcodec_receive_packet(ctx, p) < 0)
            error = "cannot encode the PNG picture";
    }
    std::string bytes;
    if (error.empty()) bytes.assign(reinterpret_cast<const char*>(p->data), std::size_t(p->size));
    av_packet_free(&p);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
    if (!error.empty()) throw HostError(error);
    return bytes;
}

void write_png(const std::string& path, const std::uint32_t* rgb, int width, int height) {
    const std::string png = png_bytes(rgb, width, height);
    // The file goes under its own name only once the picture is whole.
    PendingStream out(path);
    out.write(png.data(), png.size());
    out.commit();
}

}  // namespace host
