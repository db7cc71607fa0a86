// SPDX-License-Identifier: GPL-2.0-or-later
// The motion-vector file a recording run writes: the fields of each run
// call, read back by the frame.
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

}  // namespace host
