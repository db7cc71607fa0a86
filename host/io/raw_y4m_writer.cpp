// SPDX-License-Identifier: GPL-2.0-or-later
// Writers for .rgb and .y4m.
#include <bit>
#include <cstring>

#include "host/io/frame_records.h"
#include "host/io/pending_file.h"
#include "host/io/raw_y4m.h"
#include "host/io/yuv.h"
#include "host/io/yuv_kernels.h"

namespace host {
namespace {

// .rgb and .y4m: the header, then one record per frame.
class RecordWriter : public VideoWriter {
public:
    RecordWriter(const std::string& path, bool y4m, const VideoInfo& info, ChromaFormat chroma)
        : file_(path), info_(info), records_(y4m, info, chroma) {
        file_.write(records_.header().data(), records_.header().size());
    }
    void write(const Frame& frame) override {
        const std::vector<std::uint8_t>& r = records_.record(frame);
        file_.write(r.data(), r.size());
    }
    void finish() override { file_.commit(); }
    std::vector<std::string> left_out() const override {
        return left_out_of(info_, records_.holds());
    }

private:
    PendingStream file_;
    VideoInfo info_;
    FrameRecords records_;
};

}  // namespace

FrameRecords::FrameRecords(bool y4m, const VideoInfo& info, ChromaFormat chroma) : y4m_(y4m) {
    if (!y4m) {
        record_bytes_ = std::size_t(info.width) * info.height * 4;
    } else {
        width_ = info.width;
        height_ = info.height;
        chroma_width_ = chroma == ChromaFormat::yuv420 ? (width_ + 1) / 2 : width_;
        chroma_height_ = chroma == ChromaFormat::yuv420 ? (height_ + 1) / 2 : height_;
        const char* fields = info.field_order == FieldOrder::top_first      ? "t"
                             : info.field_order == FieldOrder::bottom_first ? "b"
                                                                            : "p";
        const std::string aspect = info.sar_num > 0 ? std::to_string(info.sar_num) + ":" +
                                                          std::to_string(info.sar_den)
                                                    : "0:0";
        header_ = "YUV4MPEG2 W" + std::to_string(info.width) + " H" + std::to_string(info.height) +
                  " F" + std::to_string(info.rate_num) + ":" + std::to_string(info.rate_den) +
                  " I" + fields + " A" + aspect +
                  (chroma == ChromaFormat::yuv420 ? " C420jpeg" : " C444") +
                  " XCOLORRANGE=LIMITED\n";
        record_bytes_ = 6 + std::size_t(width_) * height_ +
                        2 * std::size_t(chroma_width_) * chroma_height_;
    }
    bytes_.resize(record_bytes_);
    if (y4m) std::memcpy(bytes_.data(), "FRAME\n", 6);
}

const std::vector<std::uint8_t>& FrameRecords::record(const Frame& frame) {
    std::uint8_t* out = bytes_.data();
    if (!y4m_) {
        // Little-endian words whatever the machine, the top byte 0.
        const std::uint32_t* px = frame.pixels.data();
        const std::size_t n = frame.pixels.size();
        if constexpr (std::endian::native == std::endian::little) {
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t w = px[i] & 0x00ffffffu;
                std::memcpy(out + 4 * i, &w, 4);
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t w = px[i];
                out[4 * i] = std::uint8_t(w);
                out[4 * i + 1] = std::uint8_t(w >> 8);
                out[4 * i + 2] = std::uint8_t(w >> 16);
                out[4 * i + 3] = 0;
            }
        }
        return bytes_;
    }
    // Straight into the record, after its "FRAME\n".
    std::uint8_t* y = out + 6;
    std::uint8_t* u = y + std::size_t(width_) * height_;
    std::uint8_t* v = u + std::size_t(chroma_width_) * chroma_height_;
    rgb_to_yuv(frame.pixels.data(), width_, height_, chroma_width_, chroma_height_, y, u, v,
               fastest_yuv_rows());
    return bytes_;
}

std::unique_ptr<VideoWriter> open_record_writer(const std::string& path, bool y4m,
                                                const VideoInfo& info, ChromaFormat chroma) {
    return std::make_unique<RecordWriter>(path, y4m, info, chroma);
}

}  // namespace host
