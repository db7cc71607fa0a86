// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/io/vector_records.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/base/errors.h"
#include "host/io/video_io.h"

namespace host {
namespace {

constexpr std::size_t record_bytes = 36;

std::int32_t le32(const unsigned char* p) {
    return std::int32_t(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                        (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24));
}

class RecordReader {
public:
    explicit RecordReader(const std::string& path) : path_(path) {
        f_ = std::fopen(path.c_str(), "rb");
        if (!f_) throw HostError("cannot open " + path + ": " + std::strerror(errno));
    }
    ~RecordReader() { std::fclose(f_); }
    bool read(unsigned char* out, std::size_t bytes) {
        return std::fread(out, 1, bytes, f_) == bytes;
    }
    bool at_end() {
        const int c = std::fgetc(f_);
        if (c == EOF) return true;
        std::ungetc(c, f_);
        return false;
    }
    RecordedVector record(std::int64_t frame) {
        unsigned char b[record_bytes];
        if (!read(b, sizeof b))
            throw HostError(path_ + " ends inside the fields of frame " + std::to_string(frame));
        RecordedVector v{le32(b), le32(b + 4), le32(b + 8), le32(b + 12), b[16] != 0};
        if (v.kind < 0 || v.kind > 3)
            throw HostError(path_ + ": a record of frame " + std::to_string(frame) + " has kind " +
                            std::to_string(v.kind) + " (0 to 3 expected)");
        return v;
    }
    void field(std::vector<RecordedBlock>& out, std::size_t blocks, std::int64_t frame) {
        out.resize(blocks);
        for (RecordedBlock& b : out) {
            b.block = record(frame);
            b.quarters.clear();
            if (b.block.split)
                for (int q = 0; q < 4; ++q) {
                    RecordedVector v = record(frame);
                    v.split = false;
                    b.quarters.push_back(v);
                }
        }
    }

private:
    std::string path_;
    std::FILE* f_;
};

// Clips the segment to the rectangle [0, w) x [0, h) (Liang-Barsky); false
// when nothing of it is inside.
}  // namespace

RecordedFrame read_recorded_frame(const std::string& path, int width, int height,
                                  std::int64_t frame, bool* half_pixel) {
    check_frame_size(width, height);
    RecordReader reader(path);
    unsigned char header[4];
    if (!reader.read(header, 4)) throw HostError(path + " is too short for a motion-vector file");
    if (half_pixel) *half_pixel = le32(header) != 0;
    const std::size_t blocks = std::size_t((width + 15) >> 4) * std::size_t((height + 15) >> 4);
    // The whole file is read: recorded at another size, it would end inside
    // a frame's fields, or hold kinds that are not kinds.
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    RecordedFrame out, rest;
    std::int64_t frames = 0;
    try {
        for (; !reader.at_end(); ++frames) {
            RecordedFrame& f = frames == frame ? out : rest;
            reader.field(f.prev_field, blocks, frames);
            reader.field(f.next_field, blocks, frames);
        }
    } catch (const HostError& e) {
        throw HostError(std::string(e.what()) + " (was it recorded at another size than " + size +
                        "?)");
    }
    if (frame >= frames)
        throw HostError(path + " holds " + std::to_string(frames) + " recorded run call" +
                        (frames == 1 ? "" : "s") + " at " + size + "; there is no frame " +
                        std::to_string(frame));
    return out;
}

}  // namespace host
