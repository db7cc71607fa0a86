// Joining segment files of one video without re-encoding: packets copied in
// order with continuous timestamps, the audio taken once from the input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// What a segment file says of itself, in its container comment.
struct SegmentTag {
    int index = 0, count = 0;       // K of N, K from 1
    std::int64_t first = 0, end = 0;  // its frames [first, end) of the input
    bool to_end = false;            // the last segment, read to the input's end (end unknown)
};
std::string segment_comment(const SegmentTag& tag);
// False when the text is not a segment comment.
bool parse_segment_comment(const std::string& text, SegmentTag& tag);

struct JoinPiece {
    std::string path;
    std::int64_t frames = -1;  // frames it must hold; -1: whatever it holds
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

// Writes OUT (through OUT.part) from the pieces in order; throws HostError
// when they do not fit together. Returns the frames written.
std::int64_t join_pieces(const std::vector<JoinPiece>& pieces, const std::string& output,
                         const JoinOptions& options);

}  // namespace host
