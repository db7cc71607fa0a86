// SPDX-License-Identifier: GPL-2.0-or-later
// velvane vectors: one recorded motion field drawn over its frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/io/vector_records.h"

namespace host {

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
