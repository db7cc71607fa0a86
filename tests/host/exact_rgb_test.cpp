// SPDX-License-Identifier: GPL-2.0-or-later
// The host's own YUV -> RGB conversion against swscale set up as the host
// sets it up, word for word: random pictures of many sizes, every matrix,
// both ranges, each covered format, at every CPU level; and the bundled
// clips through `velvane run` against their frames through swscale.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <random>
#include <vector>

#include "host/ffmpeg/convert.h"
#include "host/ffmpeg/exact_rgb.h"
#include "tests/host/host_support.h"
#include "tests/support/clips.h"
#include "tests/support/cpu_levels.h"
#include "tests/support/module_paths.h"

namespace {

struct Picture {
    int width, height, chroma_width, chroma_height;
    int strides[3];
    std::vector<std::uint8_t> planes[3];
    const std::uint8_t* data[3];
};

// Random samples, with runs of the extremes that drive the cubic's
// overshoot and the matrix past both ends; rows padded past their width
// with noise that must never be read into the words, the last row ending
// at its last sample, so that a read past it is one past the buffer.
Picture random_picture(int width, int height, int shift_x, int shift_y, std::mt19937& rng) {
    Picture p{width, height, -((-width) >> shift_x), -((-height) >> shift_y), {}, {}, {}};
    for (int i = 0; i < 3; ++i) {
        const int w = i ? p.chroma_width : width, h = i ? p.chroma_height : height;
        p.strides[i] = w + 5;
        p.planes[i].resize(std::size_t(p.strides[i]) * (h - 1) + std::size_t(w));
        int run = 0, value = 0;
        for (auto& s : p.planes[i]) {
            if (run == 0) {
                const unsigned r = rng();
                run = 1 + int(r % 6);
                value = (r >> 8) % 4 == 0 ? ((r >> 12) & 1 ? 255 : 0) : -1;
            }
            --run;
            s = std::uint8_t(value < 0 ? rng() : unsigned(value));
        }
        p.data[i] = p.planes[i].data();
    }
    return p;
}

// The format, or with `jpeg` its full-range twin.
AVPixelFormat format_of(int shift_x, int shift_y, bool jpeg) {
    if (shift_y) return jpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    if (shift_x) return jpeg ? AV_PIX_FMT_YUVJ422P : AV_PIX_FMT_YUV422P;
    return jpeg ? AV_PIX_FMT_YUVJ444P : AV_PIX_FMT_YUV444P;
}

// swscale exactly as ToRgb opened it for every such picture, on one thread.
std::vector<std::uint32_t> swscale_words(const std::uint8_t* const data[3], const int strides[3],
                                         int width, int height, AVPixelFormat format, int space,
                                         bool full_range) {
    SwsContext* s = sws_getContext(
        width, height, format, width, height, AV_PIX_FMT_BGR0,
        SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_BITEXACT,
        nullptr, nullptr, nullptr);
    EXPECT_NE(s, nullptr);
    std::vector<std::uint32_t> words(std::size_t(width) * height);
    if (!s) return words;
    sws_setColorspaceDetails(s, sws_getCoefficients(space), full_range ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(words.data()), nullptr, nullptr,
                            nullptr};
    const int dst_stride[4] = {width * 4, 0, 0, 0};
    const std::uint8_t* const src[4] = {data[0], data[1], data[2], nullptr};
    const int src_stride[4] = {strides[0], strides[1], strides[2], 0};
    EXPECT_EQ(sws_scale(s, src, src_stride, 0, height, dst, dst_stride), height);
    sws_freeContext(s);
    return words;
}

struct Size {
    int width, height;
};

// Tiny and odd sizes meet the filters' edge folding and the shortcuts for
// one or two chroma rows; widths past a multiple of the vector widths
// leave tails for the plain rows.
const Size sizes[] = {{1, 1},    {2, 1},      {1, 2},      {2, 2},    {3, 3},     {4, 4},
                      {5, 3},    {3, 5},      {6, 7},      {9, 2},    {17, 9},    {33, 31},
                      {64, 48},  {65, 35},    {127, 66},   {130, 11}, {384, 288}, {1921, 9},
                      {1922, 6}, {1283, 721}, {1920, 1080}};

const int spaces[] = {SWS_CS_ITU601, SWS_CS_ITU709, SWS_CS_FCC, SWS_CS_SMPTE240M, SWS_CS_BT2020};

TEST(HostExactRgb, EveryLevelGivesSwscalesWords) {
    if (!host::exact_rgb_follows_linked_scaler())
        GTEST_SKIP() << "the rows follow libswscale 6.7 on x86; this scaler converts alone";
    // swscale notes at every picture that its two-row shortcut is unusable.
    const int log_level = av_log_get_level();
    av_log_set_level(AV_LOG_ERROR);
    std::mt19937 rng(20270103);
    const std::vector<CpuLevel> levels = levels_on_this_cpu();
    int pictures = 0;
    for (const Size& size : sizes)
        for (int shift_y : {1, 0})
            for (int shift_x : {1, 0}) {
                if (shift_y && !shift_x) continue;  // no 4:4:0 here
                const Picture p = random_picture(size.width, size.height, shift_x, shift_y, rng);
                for (int space : spaces)
                    for (int range = 0; range < 3; ++range) {
                        // Limited, full, and full through the JPEG format.
                        const bool full = range > 0;
                        const AVPixelFormat format = format_of(shift_x, shift_y, range == 2);
                        const std::vector<std::uint32_t> want = swscale_words(
                            p.data, p.strides, p.width, p.height, format, space, full);
                        for (CpuLevel level : levels) {
                            host::ExactRgb exact(p.width, p.height, shift_x, shift_y,
                                                 sws_getCoefficients(space), full,
                                                 host::rgb_rows(level));
                            ASSERT_TRUE(exact.ok()) << size.width << "x" << size.height;
                            std::vector<std::uint32_t> got(want.size(), 0x12345678u);
                            exact.convert(p.data, p.strides, got.data(), p.width);
                            std::size_t first = 0;
                            while (first < got.size() && got[first] == want[first]) ++first;
                            ASSERT_EQ(first, got.size())
                                << size.width << "x" << size.height << " shift " << shift_x
                                << shift_y << " space " << space << " range " << range << " at "
                                << name_of(level) << ": word " << first << " (x "
                                << first % std::size_t(p.width) << ", y "
                                << first / std::size_t(p.width) << ") " << std::hex << got[first]
                                << " for " << want[first];
                            ++pictures;
                        }
                    }
            }
    av_log_set_level(log_level);
    RecordProperty("pictures", pictures);
}

// Every frame of a clip decoded here and put through swscale: the words
// `velvane run` gave before it had rows of its own.
std::string swscale_bytes(const std::string& path) {
    std::string bytes;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return bytes;
    const AVCodec* codec = nullptr;
    const int video = avformat_find_stream_info(input, nullptr) < 0
                          ? -1
                          : av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* decoder = video >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (decoder && avcodec_parameters_to_context(decoder, input->streams[video]->codecpar) >= 0 &&
        avcodec_open2(decoder, codec, nullptr) >= 0) {
        auto drain = [&] {
            while (avcodec_receive_frame(decoder, frame) >= 0) {
                const AVPixelFormat format = AVPixelFormat(frame->format);
                const host::Colour colour = host::colour_of(frame, format);
                std::vector<std::uint32_t> words = swscale_words(
                    frame->data, frame->linesize, frame->width, frame->height, format,
                    colour.sws_space, colour.full_range);
                // The host's frames carry no alpha: the top bytes are 0.
                for (auto& w : words) w &= 0x00ffffffu;
                bytes += hosttest::raw_bytes({words});
                av_frame_unref(frame);
            }
        };
        bool more = true;
        while (more) {
            more = av_read_frame(input, packet) >= 0;
            if (more && packet->stream_index != video) {
                av_packet_unref(packet);
                continue;
            }
            avcodec_send_packet(decoder, more ? packet : nullptr);
            av_packet_unref(packet);
            drain();
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    return bytes;
}

// walkers.mkv is 4:2:0, tree.mkv 4:4:4; both untagged, so BT.601 limited.
TEST(HostExactRgb, SourceViewOfTheClipsIsSwscalesWords) {
    hosttest::ScratchDir dir;
    const int log_level = av_log_get_level();
    av_log_set_level(AV_LOG_ERROR);
    for (const char* clip : {"walkers.mkv", "tree.mkv"}) {
        const std::string in = testclip::media_path(clip);
        const std::string want = swscale_bytes(in);
        ASSERT_FALSE(want.empty()) << clip;
        const std::string out = dir.file("source.rgb");
        const hosttest::CliResult r = hosttest::velvane(
            {"run", "--module", denoising_module, "--view", "source", "-i", in, "-o", out, "-y"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string got = hosttest::read_bytes(out);
        ASSERT_EQ(got.size(), want.size()) << clip;
        EXPECT_TRUE(got == want) << clip << ": the words differ";
    }
    av_log_set_level(log_level);
}

}  // namespace
