// Frames as the host moves them between files and the filter: 32-bit RGB
// words (R << 16) | (G << 8) | B, rows top to bottom, no row padding.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host {

struct Frame {
    std::vector<std::uint32_t> pixels;  // width * height words
    std::int64_t number = 0;            // the decoder's frame number, from 0
};

enum class ChromaFormat { yuv420, yuv444 };

struct VideoInfo {
    int width = 0, height = 0;
    int rate_num = 25, rate_den = 1;  // frames per second as a fraction
    std::int64_t frame_count = -1;    // -1 when the file does not say
    ChromaFormat y4m_chroma = ChromaFormat::yuv420;  // what a .y4m input held
    std::string description;          // e.g. "ffv1, yuv420p, BT.601 limited range"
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
    const InputDamage& damage() const { return damage_; }

protected:
    VideoInfo info_;
    InputDamage damage_;
};

struct ReaderOptions {
    int width = 0, height = 0;  // --size, needed by .rgb
    bool tolerate_damage = false;
};

// Picks the reader by extension: .rgb and .y4m are read here, everything
// else through FFmpeg. Throws HostError with a message for the user.
std::unique_ptr<VideoReader> open_video_reader(const std::string& path,
                                               const ReaderOptions& options = {});

class VideoWriter {
public:
    virtual ~VideoWriter() = default;
    virtual void write(const Frame& frame) = 0;
    // Completes the file and puts it in place. Without finish the output is
    // removed when the writer is destroyed.
    virtual void finish() = 0;
};

struct WriterOptions {
    int crf = 18;           // H.264 quality for .mp4
    VideoReader* audio_from = nullptr;  // copy this input's audio where the container takes it
    ChromaFormat y4m_chroma = ChromaFormat::yuv420;
};

// Picks the writer by the output name: .rgb, .y4m, .mkv (FFV1, lossless RGB),
// .mp4 (H.264), or a printf pattern such as frame%04d.png. The output is
// written to a temporary name beside it and renamed by finish.
std::unique_ptr<VideoWriter> open_video_writer(const std::string& path, const VideoInfo& info,
                                               const WriterOptions& options = {});

// True when both names lead to the same existing file.
bool same_file(const std::string& a, const std::string& b);

std::string lower_extension(const std::string& path);

// Frame buffers of width x height words; throws HostError when the size is
// zero or too large for this host.
void check_frame_size(int width, int height);

}  // namespace host
