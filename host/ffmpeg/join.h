// SPDX-License-Identifier: GPL-2.0-or-later
// Joining segment files of one video without re-encoding: packets copied in
// order with continuous timestamps, the audio taken once from the input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct JoinPiece {
    std::string path;
    std::int64_t frames = -1;   // frames it must hold; -1: whatever it holds
    std::int64_t at_least = 0;  // with -1: the fewest it may hold
};

struct JoinOptions {
    std::string audio_from;  // empty: no audio
    // Audio is copied for this many frames of video; -1: all of it.
    std::int64_t audio_frames = -1;
    // Receives the input's streams the output's container does not take;
    // when null, they are named on stderr.
    std::vector<std::string>* not_copied = nullptr;
};

// The container comment of a file, read from its header; false when it has none.
bool container_comment(const std::string& path, std::string& comment);

// Writes OUT (through a temporary file of its own) from the pieces in order; throws HostError
// when they do not fit together. Returns the frames written.
std::int64_t join_pieces(const std::vector<JoinPiece>& pieces, const std::string& output,
                         const JoinOptions& options);

}  // namespace host
