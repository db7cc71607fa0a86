// SPDX-License-Identifier: GPL-2.0-or-later
// Frames as the host moves them between files and the filter: 32-bit RGB
// words (R << 16) | (G << 8) | B, rows top to bottom, no row padding; and
// the reader and writer interfaces every format implements.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace host {

struct Frame {
    std::vector<std::uint32_t> pixels;  // width * height words
    // width * height alpha samples when the input has alpha, else empty; the
    // filter never sees them: an output frame carries those of the input
    // frame it shows.
    std::vector<std::uint8_t> alpha;
    std::int64_t number = 0;  // the decoder's frame number, from 0
    // When the frame is shown and for how long, in the input's time base
    // (VideoInfo::time_base), counted from the first frame.
    std::int64_t pts = 0, duration = 1;
};

enum class ChromaFormat { yuv420, yuv444 };

// How the picture's fields are stored; FFmpeg's and YUV4MPEG2's meanings.
enum class FieldOrder { unknown, progressive, top_first, bottom_first };

struct VideoInfo {
    int width = 0, height = 0;
    int rate_num = 25, rate_den = 1;  // frames per second as a fraction
    // Units of Frame::pts; a reader without timestamps counts frames.
    int time_base_num = 1, time_base_den = 25;
    std::int64_t frame_count = -1;                   // -1 when the file does not say
    ChromaFormat y4m_chroma = ChromaFormat::yuv420;  // what a .y4m input held
    // How the picture is meant to be shown; the frames' samples stay as stored.
    int sar_num = 0, sar_den = 1;  // sample aspect ratio; 0 when not given
    FieldOrder field_order = FieldOrder::unknown;
    std::vector<std::int32_t> display_matrix;  // 3x3, 16.16 (last column 2.30); empty when none
    // Colour tags as code points of ITU-T H.273 (2: unspecified). The matrix
    // is the one the frames were decoded with (a guess for untagged input,
    // explained in colour_guess); RGB sources have none.
    int colour_matrix = 2, colour_primaries = 2, colour_transfer = 2;
    std::string colour_guess;
    int bits_per_channel = 8;  // of the decoded samples; the filter sees 8
    bool alpha = false;        // the input's pictures carry an alpha plane
    // Every stream beside the video, as "audio (aac)"; copied where the output takes it.
    std::vector<std::string> other_streams;
    std::string description;  // e.g. "ffv1, yuv420p, BT.601 limited range"
};

// What a reader that tolerates damage met on its way: the frames it could
// not give.
struct InputDamage {
    // One entry per packet the decoder rejected: the number the next decoded
    // frame took.
    std::vector<std::int64_t> failed_at;
    // How the input stops short of its end, after its name ("ends early",
    // "ends inside frame 7"); empty when the input is whole.
    std::string cut;
    std::int64_t announced = -1;  // the frame count the container gives, -1 when none
};

class VideoReader {
public:
    virtual ~VideoReader() = default;
    const VideoInfo& info() const { return info_; }
    // Reads the next frame; false at the end. Throws HostError on a damaged
    // or truncated file, unless the reader tolerates damage: then it skips
    // what the decoder rejects, ends where the file is cut, and damage()
    // tells what was lost.
    virtual bool read(Frame& frame) = 0;
    // Warnings collected while reading, summarised once at the end.
    virtual std::string warnings() const { return {}; }
    // Positions a fresh reader so that the next read returns frame `index`
    // (numbered from the file's first frame), exactly as a sequential decode
    // would. False when this input cannot be positioned exactly.
    virtual bool seek(std::int64_t index) { return index == 0; }
    const InputDamage& damage() const { return damage_; }

protected:
    VideoInfo info_;
    InputDamage damage_;
};

struct ReaderOptions {
    int width = 0, height = 0;  // --size, needed by .rgb
    bool tolerate_damage = false;
    int rate_num = 0, rate_den = 1;  // --fps for inputs without a rate (.rgb, PNG sequences)
    int video_stream = -1;  // --video-stream N: the input's N-th video stream; -1: the best
};

class VideoWriter {
public:
    virtual ~VideoWriter() = default;
    virtual void write(const Frame& frame) = 0;
    // Completes the file and puts it in place. Without finish the output is
    // removed when the writer is destroyed.
    virtual void finish() = 0;
    // Waits until every frame taken so far is in the output's files, for a
    // writer that compresses frames on threads of its own.
    virtual void settle() {}
    // Whether the output keeps each frame's timestamp and duration.
    virtual bool keeps_timestamps() const { return false; }
    // What the input carries that this output does not keep, one item each
    // ("a 90° display rotation"); asked once the output is finished.
    virtual std::vector<std::string> left_out() const { return {}; }
};

// What of `info` an output cannot hold, by what it holds: display
// properties, and the other streams unless it copies them itself.
struct Holds {
    bool aspect = false, fields = false, rotation = false, streams = false, alpha = false;
};
std::vector<std::string> left_out_of(const VideoInfo& info, const Holds& holds);
// One note line naming everything the finished output left out, if anything.
void print_left_out(const VideoWriter& writer, const std::string& path);
void print_left_out(const std::vector<std::string>& items, const std::string& path);

struct WriterOptions {
    int crf = -1;  // --crf for encoders that have one; -1: the encoder's default here
    // Copy this input's audio, subtitles and tags where the container takes them.
    VideoReader* streams_from = nullptr;
    ChromaFormat y4m_chroma = ChromaFormat::yuv420;
    std::int64_t first_frame = 0;  // number of the first frame written (PNG names)
    std::string comment;           // container comment of .mkv / .mp4
    bool raw_to_pipe = false;      // "-" writes .rgb words rather than .y4m
    std::string codec;             // --codec: the encoder by name; empty: the container's default
    std::string pix_fmt;           // --pix-fmt: empty: the encoder's default here
    // --codec-opt KEY=VALUE, for the encoder's own options.
    std::vector<std::pair<std::string, std::string>> codec_options;
    // Writers running at once in this process (--jobs): their encoders share
    // the CPUs and the memory.
    int writers = 1;
    int encoders = 0;  // FFV1 encoders at once; 0: as the CPUs and the frame size allow
};

// Frame buffers of width x height words; throws HostError when the size is
// zero or too large for this host.
void check_frame_size(int width, int height);

}  // namespace host
