// SPDX-License-Identifier: GPL-2.0-or-later
// velvane run keeps what a video file carries: timing, display metadata,
// other streams and tags. Clips are made here with the ffmpeg tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/host_support.h"
#include "tests/support/clips.h"
#include "tests/support/module_paths.h"

namespace {

using hosttest::CliResult;
using hosttest::ScratchDir;
using hosttest::velvane;

using hosttest::have_ffmpeg;
bool have_x264() {
    return hosttest::shell("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") == 0;
}

// Runs the ffmpeg tool with its arguments; fails the test when it fails.
void make_clip(const std::string& arguments) {
    // A fatal assertion returns from this helper only: the test is marked as failed but its next
    // statements still run.
    ASSERT_EQ(hosttest::shell("ffmpeg -v error -y " + arguments), 0) << arguments;
}

// What ffprobe prints for the arguments, one value per line.
std::vector<std::string> probe(const std::string& arguments) {
    ScratchDir dir;
    // The output format drops section names and keys and leaves bare values. Their order is the
    // one ffprobe prints in, and callers depend on it. The exit status is not checked, so a probe
    // that prints nothing gives an empty list.
    hosttest::shell("ffprobe -v error " + arguments + " -of default=nw=1:nk=1 > '" +
                    dir.file("out") + "'");
    std::istringstream in(hosttest::read_bytes(dir.file("out")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<double> frame_times(const std::string& path, const char* stream) {
    std::vector<double> t;
    for (const std::string& s :
         probe(std::string("-select_streams ") + stream +
               " -show_entries frame=best_effort_timestamp_time '" + path + "'"))
        t.push_back(std::stod(s));
    return t;
}

// The last frame's time plus its duration (`fallback` where the file keeps none).
double stream_end(const std::string& path, const char* stream, double fallback) {
    // Two values are printed per frame, so the last two lines belong to the last frame. Lines
    // ending in 3.92 and N/A with a fallback of 0.04 give 3.96.
    const auto lines = probe(std::string("-select_streams ") + stream +
                             " -show_entries frame=best_effort_timestamp_time,pkt_duration_time '" +
                             path + "'");
    // Without a complete frame the result is -1, which fails the caller's lower bound on the
    // video's end.
    if (lines.size() < 2) return -1;
    return std::stod(lines[lines.size() - 2]) +
           (lines.back() == "N/A" ? fallback : std::stod(lines.back()));
}

CliResult run(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"run", "--module", denoising_module, "-loglevel", "warning"};
    args.insert(args.end(), extra.begin(), extra.end());
    return velvane(args);
}

// Fifty frames at 25 fps, then frames three times as far apart, with audio.
TEST(HostKeeps, VariableFrameRateKeepsEachFramesTime) {
    if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg tool";
    ScratchDir dir;
    const std::string vfr = dir.file("vfr.mkv");
    make_clip(
        "-f lavfi -i testsrc2=size=96x64:rate=25 -f lavfi -i sine -t 4 -vf "
        "\"setpts='if(lt(N,50),N/25/TB,(50+(N-50)*3)/25/TB)'\" -fps_mode vfr -c:v ffv1 "
        "-c:a aac -shortest '" +
        vfr + "'");
    const std::vector<double> in = frame_times(vfr, "v");
    ASSERT_GT(in.size(), 60u);
    std::vector<std::string> outputs = {"out.mkv"};
    if (have_x264()) outputs.push_back("out.mp4");
    for (const std::string& name : outputs) {
        const std::string out = dir.file(name);
        const CliResult r = run({"-i", vfr, "-o", out});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err.find("frame rate varies"), std::string::npos) << r.err;
        const std::vector<double> got = frame_times(out, "v");
        ASSERT_EQ(got.size(), in.size()) << name;
        // Spacing kept frame for frame (the container may move the start).
        for (std::size_t k = 1; k < in.size(); ++k)
            EXPECT_NEAR(got[k] - got[0], in[k] - in[0], 0.0015) << name << " frame " << k;
        const double video = stream_end(out, "v", 0.04), audio = stream_end(out, "a", 0);
        EXPECT_GT(video, 3.9) << name;
        EXPECT_NEAR(video, audio, 0.04) << name;
    }
    // A raw output has no timestamps: said so. A steady input says nothing.
    CliResult r = run({"-i", vfr, "-o", dir.file("out.y4m")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("the input's frame rate varies; " + dir.file("out.y4m") +
                         " has no timestamps and plays at a constant 25 fps"),
              std::string::npos)
        << r.err;
    r = run(
        {"-i", testclip::media_path("walkers.mkv"), "--frames", "5", "-o", dir.file("steady.y4m")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("varies"), std::string::npos) << r.err;
}

// Sample aspect ratio, field order and rotation go wherever the output can
// hold them; the rest is named in one note line.
TEST(HostKeeps, DisplayPropertiesAreCarriedOrNamed) {
    if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg tool";
    ScratchDir dir;
    const std::string tagged = dir.file("tagged.mkv"), y4m = dir.file("tagged.y4m");
    const std::string plain = dir.file("plain.mp4"), rotated = dir.file("rotated.mp4");
    make_clip(
        "-f lavfi -i testsrc2=size=96x64:rate=25 -t 0.4 -vf setsar=16/11,setfield=tff "
        "-field_order tt -c:v ffv1 '" +
        tagged + "'");
    make_clip("-i '" + tagged + "' -f yuv4mpegpipe '" + y4m + "'");
    make_clip("-f lavfi -i testsrc2=size=96x64:rate=25 -t 0.4 -c:v mpeg4 '" + plain + "'");
    make_clip("-i '" + plain + "' -c copy -metadata:s:v rotate=90 '" + rotated + "'");
    struct Case {
        std::string input, output;
        const char* stream;  // "SAR field" as ffprobe gives them, or a y4m header's tags
        const char* note;    // what the note line names, or nothing
    };
    std::vector<Case> cases = {
        {tagged, "a.mkv", "16:11 tt", ""},
        {tagged, "a.y4m", "It A16:11", ""},
        {y4m, "b.y4m", "It A16:11", ""},
        {y4m, "b.mkv", "16:11 tt", ""},
        {tagged, "a.rgb", "",
         "a.rgb does not keep the sample aspect ratio 16:11, the field order (top first)"},
        {rotated, "r.y4m", "Ip A1:1", "r.y4m does not keep the display rotation (90°)"},
    };
    if (have_x264()) {
        cases.push_back(
            {tagged, "a.mp4", "16:11", "a.mp4 does not keep the field order (top first)"});
        cases.push_back({rotated, "r.mp4", "rotation 90", ""});
    }
    // In segments too, which each write their own file, joined or at offsets.
    for (const char* jobs : {"1", "3"})
        for (const Case& c : cases) {
            ScratchDir outs;
            const std::string out = outs.file(c.output);
            const CliResult r = run({"-i", c.input, "-o", out, "--view", "source", "--jobs", jobs});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            if (*c.note) {
                EXPECT_NE(r.err.find("velvane: note: " + outs.file(c.note) + "\n"),
                          std::string::npos)
                    << c.output << " --jobs " << jobs << ": " << r.err;
            } else {
                EXPECT_EQ(r.err.find("note:"), std::string::npos) << c.output << ": " << r.err;
            }
            std::string got;
            auto add = [&](const std::string& v) { got += (got.empty() ? v : " " + v); };
            if (c.output.find(".y4m") != std::string::npos) {
                const std::string header = hosttest::read_bytes(out).substr(0, 80);
                for (const char* tag : {" I", " A"}) {
                    const std::size_t at = header.find(tag);
                    add(header.substr(at + 1, header.find(' ', at + 1) - at - 1));
                }
            } else if (std::string(c.stream).rfind("rotation", 0) == 0) {
                const auto v = probe("-show_entries stream_side_data=rotation '" + out + "'");
                got = v.empty() ? "none" : "rotation " + v[0];
            } else if (c.output.find(".rgb") == std::string::npos) {
                for (const auto& v :
                     probe("-show_entries stream=sample_aspect_ratio,field_order '" + out + "'"))
                    if (c.output.find(".mp4") == std::string::npos ||
                        v.find(':') != std::string::npos)
                        add(v);
            }
            EXPECT_EQ(got, c.stream) << c.input << " -> " << c.output << " --jobs " << jobs;
        }
    // Matroska holds a rotation from FFmpeg 7 on: kept, or named.
    const CliResult r = run({"-i", rotated, "-o", dir.file("r.mkv"), "--view", "source"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const bool named = r.err.find("r.mkv does not keep the display rotation (90°)") !=
                       std::string::npos;
    EXPECT_NE(named,
              !probe("-show_entries stream_side_data=rotation '" + dir.file("r.mkv") + "'").empty())
        << r.err;
}

std::vector<std::string> streams_and_tags(const std::string& path) {
    return probe(
        "-show_entries stream=codec_type,codec_name:stream_tags=language,title:"
        "format_tags=title '" +
        path + "'");
}

std::string subtitle_text(const std::string& path) {
    ScratchDir dir;
    // Converting to SRT makes subtitles comparable as text whatever codec the container stores. A
    // failed extraction gives "none".
    if (hosttest::shell("ffmpeg -v error -i '" + path + "' -map 0:s -f srt '" + dir.file("s.srt") +
                        "'") != 0)
        return "none";
    return hosttest::read_bytes(dir.file("s.srt"));
}

// Audio and subtitle streams with their language and title tags, and the
// container's title, go wherever the container takes them; the rest is
// named in one note line.
TEST(HostKeeps, StreamsAndTagsAreCopiedOrNamed) {
    if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg tool";
    ScratchDir dir;
    hosttest::write_bytes(dir.file("s.srt"),
                          "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n"
                          "2\n00:00:01,000 --> 00:00:01,800\nWorld\n");
    const std::string tags =
        "-metadata title=Holiday -metadata:s:a:0 language=fra "
        "-metadata:s:a:0 title=Commentary -metadata:s:s:0 language=deu ";
    const std::string mkv = dir.file("in.mkv"), mp4 = dir.file("in.mp4");
    make_clip(
        "-f lavfi -i testsrc2=size=96x64:rate=25 -f lavfi -i sine -f lavfi -i "
        "sine=frequency=300 -i '" +
        dir.file("s.srt") +
        "' -t 2 -map 0 -map 1 -map 2 "
        "-map 3 -c:v ffv1 -c:a:0 flac -c:a:1 pcm_s16le -c:s copy " +
        tags + "'" + mkv + "'");
    make_clip("-f lavfi -i testsrc2=size=96x64:rate=25 -f lavfi -i sine -i '" + dir.file("s.srt") +
              "' -t 2 -map 0 -map 1 -map 2 -c:v mpeg4 -c:a aac -c:s mov_text " + tags + "'" + mp4 +
              "'");
    const auto in_tags = streams_and_tags(mkv);
    ASSERT_NE(std::find(in_tags.begin(), in_tags.end(), "Commentary"), in_tags.end());
    struct Case {
        std::string input, output;
        const char* note;  // what the one note line names, or nothing
    };
    std::vector<Case> cases = {
        {mkv, "a.mkv", ""},
        {mkv, "a.y4m", "does not keep audio (flac), audio (pcm_s16le), subtitle (subrip)"},
        {mp4, "b.mkv", "does not keep subtitle (mov_text)"},
    };
    if (have_x264()) {
        cases.push_back({mp4, "b.mp4", ""});
        cases.push_back(
            {mkv, "a.mp4", "does not keep audio (flac), audio (pcm_s16le), subtitle (subrip)"});
    }
    for (const char* jobs : {"1", "3"})
        for (const Case& c : cases) {
            ScratchDir outs;
            const std::string out = outs.file(c.output);
            const CliResult r = run({"-i", c.input, "-o", out, "--jobs", jobs});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            std::size_t notes = 0;
            for (std::size_t at = r.err.find("note:"); at != std::string::npos;
                 at = r.err.find("note:", at + 1))
                ++notes;
            EXPECT_EQ(notes, *c.note ? 1u : 0u) << "--jobs " << jobs << ": " << r.err;
            if (*c.note) {
                EXPECT_NE(r.err.find("velvane: note: " + out + " " + c.note + "\n"),
                          std::string::npos)
                    << r.err;
            }
            if (c.output.find(".y4m") != std::string::npos) continue;
            auto want = streams_and_tags(c.input);
            auto got = streams_and_tags(out);
            // The video is ours; the streams the note names are gone.
            want.erase(want.begin());
            got.erase(got.begin());
            if (!*c.note) {
                EXPECT_EQ(got, want) << c.output << " --jobs " << jobs;
                EXPECT_EQ(subtitle_text(out), subtitle_text(c.input))
                    << c.output << " --jobs " << jobs;
                EXPECT_NE(subtitle_text(out).find("World"), std::string::npos);
            } else {
                EXPECT_NE(std::find(got.begin(), got.end(), "Holiday"), got.end()) << c.output;
            }
        }
    // The noise command copies them too.
    const CliResult r = velvane({"noise", "-i", mkv, "-o", dir.file("noisy.mkv")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(streams_and_tags(dir.file("noisy.mkv")), streams_and_tags(mkv));
}

// A flat green of 222 encoded as YUV with the given matrix, size and tags.
// Untagged input is taken as BT.709 from 1280x720 on, as BT.601 below;
// H.264 output is converted and tagged with that matrix and keeps the
// source's primaries and transfer.
TEST(HostKeeps, ColourOfUntaggedAndTaggedInputs) {
    if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg tool";
    ScratchDir dir;
    struct Case {
        const char* size;
        const char* matrix;  // the one the samples are made with
        const char* tags;
        const char* note;
        const char* mp4_tags;  // colour_space, color_transfer, primaries as ffprobe names them
    };
    const Case cases[] = {
        {"1280x720", "bt709", "", "has no colour matrix tag; taken as BT.709 for its HD size",
         "bt709 bt709 bt709"},
        {"480x720", "bt709", "", "has no colour matrix tag; taken as BT.709 for its HD size",
         "bt709 bt709 bt709"},
        {"1278x718", "bt601", "", "has no colour matrix tag; taken as BT.601 for its SD size",
         "smpte170m smpte170m smpte170m"},
        {"1280x720", "bt709", "-colorspace bt709 -color_primaries bt470bg -color_trc gamma28", "",
         "bt709 bt470bg bt470bg"},  // ffprobe calls gamma 2.8 bt470bg
        {"720x576", "bt601", "-colorspace bt470bg -color_primaries bt470bg", "",
         "bt470bg smpte170m bt470bg"},
    };
    for (const Case& c : cases) {
        const std::string in = dir.file(std::string("in") + c.size + ".mkv");
        make_clip(std::string("-f lavfi -i color=c=0x00DE00:size=") + c.size +
                  ":rate=25 -t 0.12 -vf scale=out_color_matrix=" + c.matrix +
                  ":out_range=tv,format=yuv420p -c:v ffv1 " + c.tags + " '" + in + "'");
        std::vector<std::string> outputs = {"out.mkv"};
        if (have_x264()) outputs.push_back("out.mp4");
        for (const std::string& name : outputs) {
            const std::string out = dir.file(name);
            const CliResult r = run({"-i", in, "-o", out, "--view", "source", "-y"});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            if (*c.note) {
                EXPECT_NE(r.err.find(in + " " + c.note + "\n"), std::string::npos) << r.err;
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            } else {
                EXPECT_EQ(r.err, "");
            }
            const auto frames = hosttest::read_all(out);
            ASSERT_FALSE(frames.empty());
            const std::uint32_t p = frames[0].pixels[frames[0].pixels.size() / 2];
            EXPECT_NEAR(int(p >> 16), 0, 3) << c.size << " " << name;
            EXPECT_NEAR(int((p >> 8) & 255), 222, 3) << c.size << " " << name;
            EXPECT_NEAR(int(p & 255), 0, 3) << c.size << " " << name;
            if (name != "out.mp4") continue;
            std::string tags;
            for (const auto& v :
                 probe("-show_entries stream=color_space,color_transfer,color_primaries '" + out +
                       "'"))
                tags += (tags.empty() ? v : " " + v);
            EXPECT_EQ(tags, c.mp4_tags) << c.size << " " << c.tags;
        }
    }
}

// Two recordings joined with cat: the MPEG-TS clock starts again where the
// second begins. Every video frame and audio packet is kept, as FFmpeg's own
// command line keeps them, with the second recording after the first.
TEST(HostKeeps, RecordingsJoinedWithCatKeepEveryFrameAndPacket) {
    if (!have_ffmpeg() || !have_x264()) GTEST_SKIP() << "no ffmpeg tool with libx264";
    ScratchDir dir;
    for (const char* part : {"1", "2"})
        make_clip(
            "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i "
            "sine=frequency=440:duration=2 -c:v libx264 -pix_fmt yuv420p -c:a aac "
            "-shortest -f mpegts '" +
            dir.file(std::string("r") + part + ".ts") + "'");
    const std::string joined = dir.file("joined.ts");
    ASSERT_EQ(hosttest::shell("cat '" + dir.file("r1.ts") + "' '" + dir.file("r2.ts") + "' > '" +
                              joined + "'"),
              0);
    const auto packets = [](const std::string& path, const char* stream) {
        const auto n = probe(std::string("-count_packets -select_streams ") + stream +
                             " -show_entries stream=nb_read_packets '" + path + "'");
        return n.empty() ? -1 : std::stol(n.front());
    };
    make_clip("-i '" + joined + "' -c:v libx264 -c:a copy '" + dir.file("ffmpeg.mkv") + "'");
    const std::string reference = dir.file("ffmpeg.mkv");
    const long video = packets(reference, "v"), audio = packets(reference, "a");
    ASSERT_EQ(video, 100);
    ASSERT_GT(audio, 150);
    struct Case {
        const char* output;
        std::vector<std::string> extra;
    };
    const std::vector<Case> cases = {
        {"out.mkv", {}}, {"out.mp4", {}}, {"jobs.mkv", {"--jobs", "2"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string out = dir.file(c.output);
        std::vector<std::string> args = {"-i", joined, "--view", "source", "-o", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliResult r = run(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(packets(out, "v"), video);
        EXPECT_EQ(packets(out, "a"), audio);
        const std::vector<double> t = frame_times(out, "v");
        ASSERT_EQ(t.size(), 100u);
        for (std::size_t k = 1; k < t.size(); ++k)
            EXPECT_NEAR(t[k] - t[k - 1], 0.04, 0.0015) << "frame " << k;
        EXPECT_NEAR(stream_end(out, "a", 0), stream_end(out, "v", 0.04), 0.05);
    }
}

}  // namespace
