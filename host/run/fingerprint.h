// SPDX-License-Identifier: GPL-2.0-or-later
// What a segment was made from, carried in its mark: a stale segment from an
// earlier run, or one of another video, module or settings, must not be
// joined without a word. A batch engine cannot tell; only the join can.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/io/video_io.h"

namespace host {

struct InputPrint {
    int width = 0, height = 0;
    std::int64_t frames = -1;       // as the input announces; -1 when it does not
    std::int64_t duration_us = -1;  // the container's; -1 when it has none
    std::uint64_t hash = 0;         // of the first frames' pixels
};

struct SegmentPrint {
    InputPrint input;
    std::string module;             // the module file's name without folder or extension
    std::uint64_t module_hash = 0;  // of the module file's bytes
    std::string settings;           // the instance's settings text
};

InputPrint input_print(const std::string& path, const ReaderOptions& options);
SegmentPrint segment_print(const std::string& input, const ReaderOptions& options,
                           const std::string& module_path, const std::string& settings);

// The text appended to a segment's mark, and the mark without it. A mark
// without the text (made by an earlier velvane) parses as false.
std::string print_text(const SegmentPrint& print);
std::string without_print(const std::string& mark);
bool parse_print(const std::string& mark, SegmentPrint& print);

// How b differs from a, as "frames of 320x240, not 384x288"; empty when alike.
std::string input_difference(const InputPrint& a, const InputPrint& b);
std::string print_difference(const SegmentPrint& a, const SegmentPrint& b);

struct MarkedFile {
    std::string path, mark;
};
// velvane join's check: every segment carries the first one's print, and
// audio_from (unless empty) is the input they were made from. Throws
// HostError naming the segment and what differs; a segment without a print
// gets a note.
void check_prints(const std::vector<MarkedFile>& segments, const std::string& audio_from);

}  // namespace host
