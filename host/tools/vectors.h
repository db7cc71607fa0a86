// Reading recorded motion fields from a motion-vector file and drawing one
// over its frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct RecordedVector {
    std::int32_t dx, dy, kind, error;
    bool split;
};

struct RecordedBlock {
    RecordedVector block;
    std::vector<RecordedVector> quarters;  // four when split
};

struct RecordedFrame {
    std::vector<RecordedBlock> prev_field, next_field;
};

// Reads the fields of run call `frame` (0-based) from a file recorded at
// width x height. Throws HostError when the file ends early or a record's
// kind is not 0..3.
RecordedFrame read_recorded_frame(const std::string& path, int width, int height,
                                  std::int64_t frame, bool* half_pixel = nullptr);

// Darkens the picture and draws a line per vector from the block (or
// quarter) centre to where it points, coloured by kind: 0 green, 1 yellow,
// 2 cyan, 3 magenta. scale enlarges the picture before drawing.
std::vector<std::uint32_t> draw_field(const std::vector<std::uint32_t>& picture, int width,
                                      int height, const std::vector<RecordedBlock>& field,
                                      int scale);

struct VectorsCommand {
    std::string mvd, input, output;
    int width = 0, height = 0;
    std::int64_t frame = 0;
    bool next_field = false, overwrite = false;
    int scale = 1;
};
int vectors_command(const VectorsCommand& command);

}  // namespace host
