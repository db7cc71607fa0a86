// SPDX-License-Identifier: GPL-2.0-or-later
// File names: picture-sequence patterns, extensions, and the checks made
// before an output is written.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// A numbered picture sequence, NAME%0Nd.png: frame k is prefix, k with at
// least `digits` digits (zero-padded), suffix. In the name %% stands for %.
struct FramePattern {
    std::string prefix, suffix;
    int digits = 0;
    std::string name(std::int64_t k) const;
};
// The pattern a name holds, or false: a plain file name (any other % is
// part of the name). Throws HostError for a sequence of another picture
// type, which the host does not write.
bool frame_pattern(const std::string& name, FramePattern& pattern);

// Refuses to write over an existing output (a file, or any frame of a
// pattern) unless `overwrite`; never over a read-only file or a folder.
void check_output(const std::string& path, bool overwrite);
// The lowest frame number of a pattern with a file, or -1.
std::int64_t first_frame(const FramePattern& pattern);
// How many frames of a pattern exist past the first `written`.
std::int64_t frames_past(const FramePattern& pattern, std::int64_t written);

// True when both names lead to the same existing file.
bool same_file(const std::string& a, const std::string& b);
// True for a regular file (which reads at any position), false for a pipe.
bool regular_file(const std::string& path);

std::string lower_extension(const std::string& path);
// The folder a path names a file in ("." for a bare name), and the name.
std::string folder_of(const std::string& path);
std::string base_of(const std::string& path);

}  // namespace host
