// SPDX-License-Identifier: GPL-2.0-or-later
// velvane join: the segment files, checked against what each says of
// itself, joined in order.
#include "host/base/errors.h"
#include "host/ffmpeg/join.h"
#include "host/ffmpeg/join_audio.h"
#include "host/io/paths.h"
#include "host/run/fingerprint.h"
#include "host/run/plan.h"
#include "host/tools/join.h"

#include <algorithm>

namespace host {

int join_command(const JoinCommand& cmd) {
    if (cmd.segments.empty()) throw UsageError("velvane join needs the segment files");
    check_output(cmd.output, cmd.overwrite);
    struct Found {
        SegmentTag tag;
        std::string path, mark;
    };
    std::vector<Found> found;
    std::vector<MarkedFile> marks;
    for (const std::string& path : cmd.segments) {
        const std::string ext = lower_extension(path);
        if (ext != ".mkv" && ext != ".mp4")
            throw HostError("velvane join takes .mkv and .mp4 segments, not " + path +
                            " (segments of .rgb join by concatenation)");
        if (same_file(path, cmd.output))
            throw HostError("the output " + cmd.output + " is one of the segments");
        std::string comment;
        const bool has_comment = container_comment(path, comment);
        Found f{{}, path, comment};
        if (!has_comment || !parse_segment_comment(comment, f.tag))
            throw HostError(
                path + " is not a velvane segment (write segments with velvane run --segment K/N)");
        found.push_back(f);
        marks.push_back({path, comment});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.tag.index < b.tag.index; });
    const int count = found[0].tag.count;
    std::vector<JoinPiece> pieces;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Found& f = found[i];
        if (f.tag.count != count)
            throw HostError(f.path + " is segment " + std::to_string(f.tag.index) + " of " +
                            std::to_string(f.tag.count) + ", " + found[0].path + " one of " +
                            std::to_string(count));
        if (i > 0 && f.tag.index == found[i - 1].tag.index)
            throw HostError("segment " + std::to_string(f.tag.index) + " of " +
                            std::to_string(count) + " is given twice: " + found[i - 1].path +
                            " and " + f.path);
        const int expected = int(i) + 1;
        if (f.tag.index != expected)
            throw HostError(
                "segment " + std::to_string(expected) + " of " + std::to_string(count) +
                " is missing" +
                (i > 0 ? " (the frames after " + found[i - 1].path + ")" : std::string()));
        if (i > 0 && (found[i - 1].tag.to_end || f.tag.first != found[i - 1].tag.end))
            throw HostError(found[i - 1].path + " and " + f.path + " do not meet (frames up to " +
                            std::to_string(found[i - 1].tag.end) + ", then from " +
                            std::to_string(f.tag.first) +
                            "): they come from different inputs or runs");
        pieces.push_back({f.path, f.tag.to_end ? -1 : f.tag.end - f.tag.first});
    }
    if (found.back().tag.index != count)
        throw HostError("segment " + std::to_string(found.back().tag.index + 1) + " of " +
                        std::to_string(count) + " is missing (the frames after " +
                        found.back().path + ")");
    if (found[0].tag.first != 0) throw HostError(found[0].path + " does not start at frame 0");
    // A length that does not match is told as such, marked segments or not;
    // the fingerprints then tell any other difference. The video is the
    // frames the segments are to hold: a last segment cut short is told
    // below as what it is.
    if (!cmd.audio_from.empty()) {
        std::int64_t frames = found.back().tag.to_end ? found.back().tag.first
                                                      : found.back().tag.end;
        bool count_last = found.back().tag.to_end;
        if (SegmentPrint p; count_last && parse_print(found.back().mark, p) && p.input.frames > 0) {
            frames = p.input.frames;
            count_last = false;
        }
        check_audio_length(cmd.audio_from, frames, found.back().path, count_last,
                           found.back().tag.to_end);
    }
    check_prints(marks, cmd.audio_from);
    // The last segment reads to the input's end: cut short by a stopped run,
    // it holds fewer frames than the input announces past its first.
    if (SegmentPrint p; found.back().tag.to_end && parse_print(found.back().mark, p) &&
                        p.input.frames > found.back().tag.first)
        pieces.back().at_least = p.input.frames - found.back().tag.first;
    JoinOptions options;
    options.audio_from = cmd.audio_from;
    // Audio past the last frame is kept only when the segments reach the input's end.
    if (!found.back().tag.to_end) options.audio_frames = found.back().tag.end;
    const std::int64_t frames = join_pieces(pieces, cmd.output, options);
    if (!cmd.quiet)
        std::fprintf(stderr, "velvane: %s holds %lld frames from %zu segments\n",
                     cmd.output.c_str(), (long long)frames, pieces.size());
    return 0;
}

}  // namespace host
