// SPDX-License-Identifier: GPL-2.0-or-later
// velvane run on damaged and cut-off inputs: every frame that can be decoded
// is kept in a complete output, what was lost is told, and the exit is 1
// unless nothing was; --strict keeps all-or-nothing.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "host/io/video_io.h"
#include "tests/host/host_support.h"
#include "tests/support/module_paths.h"

namespace {

using hosttest::CliResult;
using hosttest::read_all;
using hosttest::ScratchDir;
using hosttest::velvane;

struct PacketPlace {
    std::int64_t pos;
    int size;
};

// The video packets of a file in decoding order, where they lie in it.
std::vector<PacketPlace> video_packets(const std::string& path) {
    std::vector<PacketPlace> places;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return places;
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
    while (video >= 0 && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video) places.push_back({packet->pos, packet->size});
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return places;
}

// The frames FFmpeg's own tools decode from a file: what velvane should keep.
long long ffprobe_frames(const std::string& path, const ScratchDir& dir) {
    const std::string out = dir.file("count");
    if (hosttest::shell("ffprobe -v quiet -select_streams v:0 -count_frames -show_entries "
                        "stream=nb_read_frames -of csv=p=0 '" +
                        path + "' > '" + out + "'") != 0)
        return -1;
    return std::atoll(hosttest::read_bytes(out).c_str());
}

void overwrite(std::string& bytes, std::int64_t at, const std::string& with) {
    bytes.replace(std::size_t(at), with.size(), with);
}

bool have_x264() {
    return hosttest::shell("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") == 0;
}

// Clips made once for every case: the whole ones and their damaged copies.
class DamagedInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new ScratchDir;
        if (hosttest::shell("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0)
            return;
        const std::string src = "ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=25 ";
        // H.264 with its index at the front, as a download that stopped;
        // no B-frames, so packet k is frame k.
        if (have_x264() && hosttest::shell(src +
                                           "-frames:v 50 -c:v libx264 -bf 0 -g 10 -pix_fmt yuv420p "
                                           "-movflags +faststart '" +
                                           dir->file("whole.mp4") + "'") == 0) {
            const std::string whole = hosttest::read_bytes(dir->file("whole.mp4"));
            hosttest::write_bytes(dir->file("cut.mp4"), whole.substr(0, whole.size() * 6 / 10));
            const auto packets = video_packets(dir->file("whole.mp4"));
            if (packets.size() == 50) {
                // Packet 22's NAL length made impossible: the decoder rejects it.
                std::string bytes = whole;
                overwrite(bytes, packets[22].pos, std::string(4, '\xff'));
                hosttest::write_bytes(dir->file("rejected.mp4"), bytes);
                // The middle half of key frame 20's slice data: decoded with
                // concealment.
                bytes = whole;
                overwrite(bytes, packets[20].pos + packets[20].size / 4,
                          std::string(std::size_t(packets[20].size / 2), '\xff'));
                hosttest::write_bytes(dir->file("concealed.mp4"), bytes);
            }
            // The same damage with an audio stream beside the video.
            if (hosttest::shell(src +
                                "-f lavfi -i sine=frequency=440:sample_rate=48000 "
                                "-frames:v 50 -t 2 -c:v libx264 -bf 0 -g 10 -pix_fmt yuv420p "
                                "-c:a aac -movflags +faststart '" +
                                dir->file("whole_audio.mp4") + "'") == 0) {
                std::string bytes = hosttest::read_bytes(dir->file("whole_audio.mp4"));
                const auto audio_packets = video_packets(dir->file("whole_audio.mp4"));
                if (audio_packets.size() == 50) {
                    const PacketPlace key = audio_packets[20];
                    overwrite(bytes, key.pos + key.size / 4,
                              std::string(std::size_t(key.size / 2), '\xff'));
                    hosttest::write_bytes(dir->file("concealed_audio.mp4"), bytes);
                }
            }
        }
        if (hosttest::shell(src + "-frames:v 40 -c:v ffv1 '" + dir->file("whole.mkv") + "'") == 0) {
            const std::string whole = hosttest::read_bytes(dir->file("whole.mkv"));
            hosttest::write_bytes(dir->file("cut.mkv"), whole.substr(0, whole.size() / 2));
            hosttest::write_bytes(dir->file("head.mkv"), whole.substr(0, 1000));
        }
        // Damage across the AVI's chunk headers: the demuxer loses whole frames.
        if (hosttest::shell(src + "-frames:v 30 -c:v mpeg4 -f avi '" + dir->file("whole.avi") +
                            "'") == 0) {
            std::string bytes = hosttest::read_bytes(dir->file("whole.avi"));
            std::uint32_t x = 12345;
            for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 4000; i += 7) {
                x = x * 1103515245u + 12345u;
                bytes[i] = char(x >> 24);
            }
            hosttest::write_bytes(dir->file("chunks.avi"), bytes);
            // A whole file whose header announces 444 frames, as some writers
            // leave it: avih's and the video strh's frame counts.
            bytes = hosttest::read_bytes(dir->file("whole.avi"));
            for (const char* chunk : {"avih", "strh"}) {
                const std::size_t at = bytes.find(chunk);
                const std::size_t field = at + 8 + (chunk[1] == 'v' ? 16 : 32);
                if (at != std::string::npos)
                    overwrite(bytes, std::int64_t(field), std::string("\xbc\x01\0\0", 4));
            }
            hosttest::write_bytes(dir->file("overstated.avi"), bytes);
        }
        // Three frames of 16x16 4:4:4 and a part of the fourth.
        std::string y4m = "YUV4MPEG2 W16 H16 F25:1 C444\n";
        for (int k = 0; k < 3; ++k) y4m += "FRAME\n" + std::string(16 * 16 * 3, char(40 + 50 * k));
        hosttest::write_bytes(dir->file("whole.y4m"), y4m);
        hosttest::write_bytes(dir->file("cut.y4m"), y4m + "FRAME\n" + std::string(300, '\x80'));
        // Kinds FFmpeg reads rather than the built-in reader, cut the same way.
        using Kind = std::tuple<const char*, const char*, int>;  // name, tag, bytes a frame
        for (const auto& [name, tag, bytes] : {Kind{"422", "C422", 512}, Kind{"mono", "Cmono", 256},
                                               Kind{"10bit", "C420p10", 768}}) {
            std::string clip = std::string("YUV4MPEG2 W16 H16 F25:1 ") + tag + "\n";
            for (int k = 0; k < 3; ++k)
                clip += "FRAME\n" + std::string(std::size_t(bytes), char(40 + 50 * k));
            hosttest::write_bytes(dir->file(std::string("whole_") + name + ".y4m"), clip);
            hosttest::write_bytes(dir->file(std::string("cut_") + name + ".y4m"),
                                  clip + "FRAME\n" + std::string(std::size_t(bytes / 2), '\x20'));
        }
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static ScratchDir* dir;
};

ScratchDir* DamagedInput::dir = nullptr;

struct DamageCase {
    const char* name;
    const char* input;  // made by the fixture
    const char* whole;  // the same before the damage
    const char* output;
    long long frames;  // frames kept; -1: as many as ffprobe decodes
    long long intact;  // leading frames equal to the whole clip's; -1: all
    int exit_code;
    std::vector<std::string>
        messages;  // lines on stderr; {in} the input, {out} the output, {n} the frames
    int strict_exit;
    const char* strict_message;  // with --strict: nothing written, unless the exit is 0
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedInputs : public DamagedInput, public ::testing::WithParamInterface<DamageCase> {};

std::string fill(std::string text, const std::string& in, const std::string& out, long long n) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{in}", in},
                                     {"{out}", out},
                                     {"{n}", std::to_string(n)}})
        for (std::size_t p; (p = text.find(key)) != std::string::npos;)
            text.replace(p, key.size(), value);
    return text;
}

TEST_P(DamagedInputs, KeepEveryDecodableFrame) {
    const DamageCase& c = GetParam();
    const std::string in = dir->file(c.input), whole = dir->file(c.whole);
    if (!hosttest::exists(in)) GTEST_SKIP() << "no ffmpeg, ffprobe or libx264 to make " << c.input;
    ScratchDir work;
    const std::string out = work.file(c.output);
    const long long n = c.frames >= 0 ? c.frames : ffprobe_frames(in, work);
    ASSERT_GE(n, 0);

    const std::vector<std::string> base = {
        "run", "--module", denoising_module, "-i", in, "--view", "source", "-o", out};
    const CliResult r = velvane(base);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    for (const std::string& m : c.messages)
        EXPECT_NE(r.err.find("velvane: " + fill(m, in, out, n) + "\n"), std::string::npos)
            << "wanted: " << fill(m, in, out, n) << "\nstderr: " << r.err;
    EXPECT_EQ(hosttest::run_leftovers(work.path()), std::vector<std::string>{});
    if (n == 0) {
        EXPECT_FALSE(hosttest::exists(out));
    } else {
        // A complete file: our reader, FFmpeg's player-side decoding and
        // velvane compare all take it whole.
        const auto kept = read_all(out);
        ASSERT_EQ((long long)kept.size(), n);
        EXPECT_EQ(hosttest::shell("ffmpeg -v error -xerror -i '" + out + "' -f null - 2>'" +
                                  work.file("player") + "'"),
                  0);
        EXPECT_EQ(hosttest::read_bytes(work.file("player")), "");
        const CliResult ref = velvane({"run", "--module", denoising_module, "-i", whole, "--view",
                                       "source", "--frames", std::to_string(n), "-o",
                                       work.file(std::string("ref") + c.output)});
        ASSERT_EQ(ref.exit_code, 0) << ref.err;
        const CliResult cmp = velvane({"compare", out, work.file(std::string("ref") + c.output)});
        EXPECT_EQ(cmp.exit_code, 0) << cmp.err;
        // Frames before the damage are the frames of the undamaged clip, in
        // their places.
        const auto before = read_all(whole);
        const long long intact = c.intact >= 0 ? c.intact : n;
        ASSERT_LE(intact, (long long)before.size());
        for (long long k = 0; k < intact; ++k)
            EXPECT_EQ(kept[std::size_t(k)].pixels, before[std::size_t(k)].pixels) << "frame " << k;
    }

    std::vector<std::string> strict = base;
    strict.push_back("--strict");
    hosttest::shell("rm -f '" + out + "'");
    const CliResult s = velvane(strict);
    EXPECT_EQ(s.exit_code, c.strict_exit) << s.err;
    EXPECT_NE(s.err.find(fill(c.strict_message, in, out, n)), std::string::npos) << s.err;
    EXPECT_EQ(hosttest::exists(out), c.strict_exit == 0);
    EXPECT_EQ(hosttest::run_leftovers(work.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    HostFiles, DamagedInputs,
    ::testing::Values(
        DamageCase{"mp4_cut",
                   "cut.mp4",
                   "whole.mp4",
                   "out.mkv",
                   -1,
                   -1,
                   1,
                   {"{in} ends early: {n} frames written, the container announced 50"},
                   1,
                   "{in}: cannot decode frame"},
        // Also through a lossy output: nothing to compare bit for bit.
        DamageCase{"mkv_cut",
                   "cut.mkv",
                   "whole.mkv",
                   "out.mp4",
                   -1,
                   0,
                   1,
                   {"{in} ends early: {n} frames written"},
                   1,
                   "{in} ends early after {n} frames"},
        DamageCase{"mkv_cut_before_any_frame",
                   "head.mkv",
                   "whole.mkv",
                   "out.mkv",
                   0,
                   0,
                   1,
                   {"{in} ends early: no frame could be decoded"},
                   1,
                   "{in} ends early after 0 frames"},
        DamageCase{"y4m_cut_inside_a_frame",
                   "cut.y4m",
                   "whole.y4m",
                   "out.mkv",
                   3,
                   -1,
                   1,
                   {"{in} ends inside frame 3: 3 frames written"},
                   1,
                   "{in} ends inside frame 3\n"},
        // The packet is skipped; the frames after it move up one place.
        DamageCase{"mp4_packet_rejected",
                   "rejected.mp4",
                   "whole.mp4",
                   "out.mkv",
                   49,
                   22,
                   1,
                   {"{in}: 1 packet could not be decoded, at frame 22; the run went on without it",
                    "{out} holds 49 frames, the container announced 50"},
                   1,
                   "{in} is damaged: cannot decode frame"},
        // A frame the decoder conceals is kept: nothing is missing, also
        // for --strict.
        DamageCase{"mp4_packet_concealed",
                   "concealed.mp4",
                   "whole.mp4",
                   "out.mkv",
                   50,
                   20,
                   0,
                   {"1 damaged frame decoded with concealment in {in}"},
                   1,
                   "{in} is damaged: frame 20 is decoded with concealment\n"},
        DamageCase{"avi_chunks_lost",
                   "chunks.avi",
                   "whole.avi",
                   "out.mkv",
                   -1,
                   0,
                   1,
                   {"{in} is damaged or cut short: {n} frames written, the container announced 30"},
                   1,
                   "{in}"},
        DamageCase{
            "avi_header_overstates_its_length",
            "overstated.avi",
            "whole.avi",
            "out.mkv",
            30,
            -1,
            0,
            {"note: {in} holds 30 frames, not the 444 its header announces; it ends cleanly, "
             "so they are taken as the whole file"},
            0,
            "{in} holds 30 frames, not the 444"},
        DamageCase{"y4m_422_cut_inside_a_frame",
                   "cut_422.y4m",
                   "whole_422.y4m",
                   "out.mkv",
                   3,
                   -1,
                   1,
                   {"{in} ends inside frame 3: 3 frames written"},
                   1,
                   "{in} ends inside frame 3\n"},
        DamageCase{"y4m_mono_cut_inside_a_frame",
                   "cut_mono.y4m",
                   "whole_mono.y4m",
                   "out.mkv",
                   3,
                   -1,
                   1,
                   {"{in} ends inside frame 3: 3 frames written"},
                   1,
                   "{in} ends inside frame 3\n"},
        DamageCase{"y4m_10bit_cut_inside_a_frame",
                   "cut_10bit.y4m",
                   "whole_10bit.y4m",
                   "out.mkv",
                   3,
                   -1,
                   1,
                   {"{in} ends inside frame 3: 3 frames written"},
                   1,
                   "{in} ends inside frame 3\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// --strict on a damaged stream: FFmpeg's complaints in a few lines, not
// streamed.
TEST_F(DamagedInput, StrictRefusalSummarisesTheDecoderLog) {
    const std::string in = dir->file("chunks.avi");
    if (!hosttest::exists(in)) GTEST_SKIP() << "no ffmpeg tool";
    ScratchDir work;
    const CliResult r = velvane(
        {"run", "--module", denoising_module, "-i", in, "-o", work.file("out.mkv"), "--strict"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" from FFmpeg\n"), std::string::npos) << r.err;
    EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 6) << r.err;
}

}  // namespace

namespace {

// With --frames the damage past the frames asked for is not the run's, even
// when the decoder got there ahead of the filter.
TEST_F(DamagedInput, FramesLimitCountsOnlyTheDamageItReads) {
    const std::string in = dir->file("rejected.mp4");
    if (!hosttest::exists(in)) GTEST_SKIP() << "no ffmpeg or libx264";
    ScratchDir work;
    struct Case {
        const char* frames;
        int exit_code;
        bool told;
    };
    for (const Case& c : {Case{"20", 0, false}, Case{"30", 1, true}}) {
        const CliResult r = velvane({"run", "--module", denoising_module, "-i", in, "--view",
                                     "source", "--frames", c.frames, "-y", "-o",
                                     work.file("out.mkv")});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.frames << ": " << r.err;
        EXPECT_EQ(r.err.find("1 packet could not be decoded, at frame 22") != std::string::npos,
                  c.told)
            << c.frames << ": " << r.err;
        if (c.told) {
            EXPECT_NE(
                r.err.find("frames of " + in + " may be missing from " + work.file("out.mkv")),
                std::string::npos)
                << r.err;
        }
        EXPECT_EQ((long long)read_all(work.file("out.mkv")).size(), std::atoll(c.frames));
    }
}

}  // namespace

namespace {

// Segments do not read damage in pieces: --jobs runs the input as one pass,
// which keeps what it can and tells the loss; --segment and --strict stop.
TEST_F(DamagedInput, JobsRunDamageAsOnePass) {
    ScratchDir work;
    for (const char* name : {"rejected.mp4", "concealed.mp4", "chunks.avi"}) {
        const std::string in = dir->file(name);
        if (!hosttest::exists(in)) continue;
        auto run = [&](const std::string& out, std::vector<std::string> extra) {
            std::vector<std::string> args = {"run",     "--module", tessfold_module,
                                             "-i",      in,         "-loglevel",
                                             "warning", "-o",       work.file(out)};
            args.insert(args.end(), extra.begin(), extra.end());
            return velvane(args);
        };
        const std::string one_out = std::string("one-") + name + ".mkv";
        const std::string jobs_out = std::string("jobs-") + name + ".mkv";
        const CliResult one = run(one_out, {});
        const CliResult jobs = run(jobs_out, {"--jobs", "3"});
        EXPECT_EQ(jobs.exit_code, one.exit_code) << name << ": " << jobs.err;
        // The note, then what one pass says, once.
        EXPECT_EQ(jobs.err.rfind("velvane: note: " + in, 0), 0u) << name << ": " << jobs.err;
        EXPECT_NE(jobs.err.find("; running it as one job\n"), std::string::npos)
            << name << ": " << jobs.err;
        std::string told = jobs.err;
        for (std::size_t p; (p = told.find(work.file(jobs_out))) != std::string::npos;)
            told.replace(p, work.file(jobs_out).size(), work.file(one_out));
        // FFmpeg's own lines are sorted by text that holds addresses, which
        // differ from run to run: their count is compared.
        auto lines = [](const std::string& text) {
            std::vector<std::string> out;
            std::istringstream in(text);
            for (std::string line; std::getline(in, line);)
                if (line.rfind("  [", 0) != 0) out.push_back(line);
            return out;
        };
        auto jobs_lines = lines(told);
        jobs_lines.erase(jobs_lines.begin());
        EXPECT_EQ(jobs_lines, lines(one.err)) << name;
        const auto want = read_all(work.file(one_out));
        const auto got = read_all(work.file(jobs_out));
        ASSERT_EQ(got.size(), want.size()) << name;
        for (std::size_t k = 0; k < got.size(); ++k)
            EXPECT_EQ(got[k].pixels, want[k].pixels) << name << " frame " << k;
        // --strict is as strict with segments; a lone segment cannot fall back.
        const CliResult strict_one = run(std::string("strict-one-") + name + ".mkv", {"--strict"});
        const CliResult strict_jobs = run(std::string("strict-jobs-") + name + ".mkv",
                                          {"--strict", "--jobs", "3"});
        EXPECT_EQ(strict_jobs.exit_code, strict_one.exit_code) << name << ": " << strict_jobs.err;
        EXPECT_EQ(hosttest::exists(work.file(std::string("strict-jobs-") + name + ".mkv")),
                  hosttest::exists(work.file(std::string("strict-one-") + name + ".mkv")))
            << name;
        const std::string seg = std::string("seg-") + name + ".mkv";
        const CliResult r = run(seg, {"--segment", "2/3"});
        EXPECT_EQ(r.exit_code, 1) << name << ": " << r.err;
        EXPECT_FALSE(hosttest::exists(work.file(seg))) << name;
    }
}

// A concealed frame is decoded again on one thread, from the start: however
// the decoder's frame threads ran, fifty runs at once, which oversubscribe
// the machine, give one set of frames and one count of concealed ones.
TEST_F(DamagedInput, ConcealedFramesAreTheSameEveryRun) {
    const std::string in = dir->file("concealed.mp4");
    if (!hosttest::exists(in)) GTEST_SKIP() << "no libx264";
    ScratchDir work;
    const int runs = 50;
    std::string command;
    for (int k = 0; k < runs; ++k)
        command += std::string("'") + velvane_host + "' run --module '" + denoising_module +
                   "' -i '" + in + "' --view source -loglevel warning -o '" +
                   work.file(std::to_string(k) + ".rgb") + "' 2>'" +
                   work.file(std::to_string(k) + ".err") + "' & ";
    ASSERT_EQ(hosttest::shell(command + "wait"), 0);
    const std::string first = hosttest::read_bytes(work.file("0.rgb"));
    ASSERT_EQ(first.size(), std::size_t(50 * 160 * 120 * 4));
    const std::string told = "1 damaged frame decoded with concealment in " + in + "\n";
    for (int k = 0; k < runs; ++k) {
        EXPECT_TRUE(hosttest::read_bytes(work.file(std::to_string(k) + ".rgb")) == first)
            << "run " << k;
        const std::string err = hosttest::read_bytes(work.file(std::to_string(k) + ".err"));
        EXPECT_NE(err.find(told), std::string::npos) << "run " << k << ": " << err;
    }
}

// Decoding again from the start copies each audio packet once, as from the
// whole file.
TEST_F(DamagedInput, DecodingAgainCopiesTheAudioOnce) {
    const std::string in = dir->file("concealed_audio.mp4");
    if (!hosttest::exists(in)) GTEST_SKIP() << "no libx264";
    ScratchDir work;
    auto audio_md5 = [&](const std::string& input, const std::string& name) {
        const CliResult r = velvane({"run", "--module", denoising_module, "-i", input, "--quiet",
                                     "-o", work.file(name + ".mkv")});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(hosttest::shell("ffmpeg -v error -i '" + work.file(name + ".mkv") +
                                  "' -map 0:a -c copy -f md5 '" + work.file(name + ".md5") + "'"),
                  0);
        return hosttest::read_bytes(work.file(name + ".md5"));
    };
    const std::string whole = audio_md5(dir->file("whole_audio.mp4"), "whole");
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(audio_md5(in, "damaged"), whole);
}

}  // namespace
