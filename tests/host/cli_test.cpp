// SPDX-License-Identifier: GPL-2.0-or-later
// velvane through its command line: what it writes, how it aligns the
// filter's output, and how it fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/io/video_io.h"
#include "plugin/settings_fields.h"
#include "tests/host/host_support.h"
#include "tests/support/module_paths.h"

namespace {

using hosttest::CliResult;
using hosttest::read_all;
using hosttest::ScratchDir;
using hosttest::velvane;

const std::string delay_module = VELVANE_DELAY_MODULE_PATH;

std::vector<std::uint32_t> flat(int w, int h, std::uint32_t colour) {
    return std::vector<std::uint32_t>(std::size_t(w) * h, colour);
}

using hosttest::have_ffmpeg;

// Four flat frames of different colours; the delay filter shows each one a
// call late, with its frame number in the first pixel.
class Alignment : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so in.rgb is written afresh into that test's
    // own folder and frames starts out empty.
    void SetUp() override {
        for (std::uint32_t c : colours) frames.push_back(flat(w, h, c));
        hosttest::write_bytes(dir.file("in.rgb"), hosttest::raw_bytes(frames));
    }
    // Input frame k as the delay filter shows it.
    std::vector<std::uint32_t> shown(int k) const {
        // A copy, so frames keeps the plain input. For k = 2 the result is the word 2 followed by
        // 23 words of 0x708090.
        auto f = frames[std::size_t(k)];
        f[0] = std::uint32_t(k);
        return f;
    }
    ScratchDir dir;
    const int w = 6, h = 4;
    // The colours differ so that a frame in the wrong place can't match its neighbour. The first
    // one is also the untouched second pixel in the CPU test.
    const std::vector<std::uint32_t> colours = {0x102030, 0x405060, 0x708090, 0xa0b0c0};
    std::vector<std::vector<std::uint32_t>> frames;
};

TEST_F(Alignment, DefaultWritesOutputKForInputK) {
    for (const char* pitch : {"0", "40"}) {  // 40: 16 bytes of padding after each 24-byte row
        const CliResult r = velvane({"run", "--module", delay_module, "-i", dir.file("in.rgb"),
                                     "--size", "6x4", "-y", "-o", dir.file("out.rgb"), "--pitch",
                                     pitch});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const auto out = read_all(dir.file("out.rgb"), w, h);
        ASSERT_EQ(out.size(), frames.size()) << "pitch " << pitch;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(out[std::size_t(k)].pixels, shown(k)) << "frame " << k;
    }
}

TEST_F(Alignment, PerCallWritesEveryCallAsItCame) {
    const CliResult r = velvane({"run", "--module", delay_module, "-i", dir.file("in.rgb"),
                                 "--size", "6x4", "-o", dir.file("out.rgb"), "--per-call"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto out = read_all(dir.file("out.rgb"), w, h);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].pixels, shown(0));  // the first call shows its own frame
    for (int k = 1; k < 4; ++k) EXPECT_EQ(out[std::size_t(k)].pixels, shown(k - 1)) << "call " << k;
}

TEST_F(Alignment, FramesLimitsTheInput) {
    const CliResult r = velvane({"run", "--module", delay_module, "-i", dir.file("in.rgb"),
                                 "--size", "6x4", "-o", dir.file("out.rgb"), "--frames", "2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto out = read_all(dir.file("out.rgb"), w, h);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].pixels, shown(1));
}

// The frame numbers the filter sees are the decoder's, here through FFmpeg.
TEST_F(Alignment, FilterSeesTheDecoderFrameNumbers) {
    if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg tool";
    ASSERT_EQ(hosttest::shell("ffmpeg -v error -f lavfi -i testsrc=size=32x16:rate=5 -frames:v 7 "
                              "-c:v ffv1 '" +
                              dir.file("t.mkv") + "'"),
              0);
    const CliResult r = velvane(
        {"run", "--module", delay_module, "-i", dir.file("t.mkv"), "-o", dir.file("out.rgb")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto out = read_all(dir.file("out.rgb"), 32, 16);
    ASSERT_EQ(out.size(), 7u);
    for (std::size_t k = 0; k < out.size(); ++k) EXPECT_EQ(out[k].pixels[0], k);
}

// --cpu reaches the module as VELVANE_CPU before it registers; auto clears
// a value velvane inherited, and without the option the inherited one stays.
TEST_F(Alignment, CpuOptionSetsTheModulesEnvironment) {
    const struct {
        const char* option;
        std::uint32_t second_pixel;
    } cases[] = {{"scalar", 0xc0de01},
                 {"sse2", 0xc0de02},
                 {"avx2", 0xc0de03},
                 {"auto", colours[0]},
                 {nullptr, 0xc0de01}};
    ::setenv("VELVANE_CPU", "scalar", 1);
    for (const auto& c : cases) {
        std::vector<std::string> args{
            "run",    "--module", delay_module, "-i", dir.file("in.rgb"),
            "--size", "6x4",      "-y",         "-o", dir.file("out.rgb")};
        if (c.option) args.insert(args.end(), {"--cpu", c.option});
        const CliResult r = velvane(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const auto out = read_all(dir.file("out.rgb"), w, h);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0].pixels[1], c.second_pixel) << (c.option ? c.option : "no --cpu");
    }
    ::unsetenv("VELVANE_CPU");
}

TEST(HostCli, InfoShowsTheRegisteredFilter) {
    const CliResult r = velvane({"info", denoising_module});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("name: Velvane\n"), std::string::npos);
    EXPECT_NE(r.out.find("description: Denoising task filter\n"), std::string::npos);
    EXPECT_NE(r.out.find("maker: YOUR NAME HERE\n"), std::string::npos);
    EXPECT_NE(r.out.find("settings: Config(100, 0, 0, 0, \"Velvane.txt\", 0, 0, 0, 0, "
                         "\"Velvane.mvd\", 0, 100)\n"),
              std::string::npos);
    // The twelve fields, numbered, from the one description of the line.
    for (int k = 0; k < velvane_settings::field_count; ++k) {
        const velvane_settings::Field& f = velvane_settings::fields[k];
        std::string range = std::to_string(f.low).append("..").append(std::to_string(f.high));
        if (f.kind == velvane_settings::Kind::flag) range = "0 or 1";
        if (f.kind == velvane_settings::Kind::name) range = "up to 49 characters";
        std::string heading = std::to_string(k + 1);
        heading.append("  ").append(f.name).append(" ");
        const std::size_t at = r.out.find(heading);
        ASSERT_NE(at, std::string::npos) << f.name << "\n" << r.out;
        const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
        EXPECT_NE(line.find(range), std::string::npos) << line;
    }
    for (const char* line : {"12  strength                    100            0..100\n",
                             "10  vector file                 \"Velvane.mvd\"  a file name"})
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
}

// Every failure: a message naming the cause, a non-zero exit and no output
// file, partial or final.
struct Failure {
    // Becomes the end of the test's name, so it must be unique in the table and hold just letters,
    // digits and underscores.
    const char* name;
    std::vector<std::string> args;  // {dir} is the scratch folder, {module} the Denoising module
    // 2 means the command line or the text after --config could not be parsed, as with an unknown
    // option or escape; 1 means a well-formed command that failed, as with --size 0x4.
    int exit_code;
    const char* message;
};

// GoogleTest finds this through the argument's namespace and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class Failures : public ::testing::TestWithParam<Failure> {};

std::string expand(std::string a, const ScratchDir& dir) {
    for (std::size_t p; (p = a.find("{dir}")) != std::string::npos;) a.replace(p, 5, dir.path());
    for (std::size_t p; (p = a.find("{module}")) != std::string::npos;)
        a.replace(p, 8, denoising_module);
    return a;
}

// Takes the listing after the inputs are written and before the command runs, so a leftover
// partial or final output shows up as a difference.
TEST_P(Failures, ReportAndLeaveNoOutput) {
    const Failure& f = GetParam();
    ScratchDir dir;
    // Inputs the cases use.
    hosttest::write_bytes(dir.file("good.rgb"), std::string(4 * 8 * 4 * 2, '\x40'));
    // An 8x4 frame is 4 * 8 * 4 = 128 bytes: good.rgb holds exactly two, and this one has 5 bytes
    // over.
    hosttest::write_bytes(dir.file("odd.rgb"), std::string(4 * 8 * 4 * 2 + 5, '\x40'));
    hosttest::write_bytes(dir.file("notes.mkv"), "these are notes, not a video\n");
    hosttest::write_bytes(dir.file("notes.txt"), "these are notes, not a video\n");
    hosttest::write_bytes(dir.file("fake.vdf"), "not a shared library");
    // 24 bytes are three full 4x2 planes, so the frame is not short and the unknown chroma tag is
    // what has to stop it.
    hosttest::write_bytes(dir.file("c999.y4m"),
                          "YUV4MPEG2 W4 H2 F25:1 C999\nFRAME\n" + std::string(24, '\x80'));
    hosttest::write_bytes(dir.file("zero.y4m"), "YUV4MPEG2 W0 H2 F25:1 C444\n");
    // Zero bytes are a whole number of frames, so this gets past the check that stops odd.rgb and
    // needs its own message.
    hosttest::write_bytes(dir.file("empty.rgb"), "");
    std::vector<std::string> args;
    for (const std::string& a : f.args) args.push_back(expand(a, dir));
    const auto before = hosttest::list_dir(dir.path());
    const CliResult r = velvane(args);
    EXPECT_EQ(r.exit_code, f.exit_code) << r.err;
    EXPECT_NE(r.err.find(f.message), std::string::npos) << "stderr: " << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    // Nothing was added to the folder, the inputs are as they were.
    EXPECT_EQ(hosttest::list_dir(dir.path()), before);
    // The output_is_input cases name good.rgb as their output, so its bytes are compared as well
    // as the folder listing.
    EXPECT_EQ(hosttest::read_bytes(dir.file("good.rgb")), std::string(4 * 8 * 4 * 2, '\x40'));
}

const std::string run = "run";

INSTANTIATE_TEST_SUITE_P(
    HostCli, Failures,
    ::testing::Values(
        Failure{"missing_module",
                {run, "--module", "{dir}/none.vdf", "-i", "{dir}/good.rgb", "--size", "8x4", "-o",
                 "{dir}/out.mkv"},
                1,
                "cannot load module"},
        Failure{"module_not_a_library",
                {run, "--module", "{dir}/fake.vdf", "-i", "{dir}/good.rgb", "--size", "8x4", "-o",
                 "{dir}/out.mkv"},
                1,
                "cannot load module"},
        Failure{"library_not_a_plugin",
                {run, "--module", VELVANE_EXPORTLESS_MODULE_PATH, "-i", "{dir}/good.rgb", "--size",
                 "8x4", "-o", "{dir}/out.mkv"},
                1,
                "is not a filter module"},
        Failure{"registration_fails",
                {run, "--module", VELVANE_REFUSING_MODULE_PATH, "-i", "{dir}/good.rgb", "--size",
                 "8x4", "-o", "{dir}/out.mkv"},
                1,
                "failed to register"},
        Failure{"missing_input",
                {run, "--module", "{module}", "-i", "{dir}/none.mkv", "-o", "{dir}/out.mkv"},
                1,
                "No such file"},
        Failure{"raw_not_whole_frames",
                {run, "--module", "{module}", "-i", "{dir}/odd.rgb", "--size", "8x4", "-o",
                 "{dir}/out.mkv"},
                1,
                "is not a whole number of 8x4 frames"},
        Failure{"raw_without_size",
                {run, "--module", "{module}", "-i", "{dir}/good.rgb", "-o", "{dir}/out.mkv"},
                1,
                "needs --size"},
        Failure{"raw_empty",
                {run, "--module", "{module}", "-i", "{dir}/empty.rgb", "--size", "8x4", "-o",
                 "{dir}/out.mkv"},
                1,
                "holds no video frames"},
        Failure{"zero_size",
                {run, "--module", "{module}", "-i", "{dir}/good.rgb", "--size", "0x4", "-o",
                 "{dir}/out.mkv"},
                1,
                "is empty"},
        Failure{"zero_size_y4m",
                {run, "--module", "{module}", "-i", "{dir}/zero.y4m", "-o", "{dir}/out.mkv"},
                1,
                "is empty"},
        Failure{"size_too_large",
                {run, "--module", "{module}", "-i", "{dir}/good.rgb", "--size", "40000x40000", "-o",
                 "{dir}/out.mkv"},
                1,
                "is too large"},
        Failure{
            "unknown_option",
            {run, "--module", "{module}", "-i", "{dir}/good.rgb", "--bogus", "-o", "{dir}/out.mkv"},
            2,
            "unknown option --bogus"},
        Failure{"unknown_command", {"transmogrify"}, 2, "unknown command transmogrify"},
        Failure{"option_without_value", {run, "--module"}, 2, "--module needs a value"},
        Failure{"bad_cpu_level",
                {run, "--module", "{module}", "-i", "{dir}/good.rgb", "--cpu", "avx512", "-o",
                 "{dir}/out.mkv"},
                2,
                "--cpu takes"},
        Failure{"not_video",
                {run, "--module", "{module}", "-i", "{dir}/notes.mkv", "-o", "{dir}/out.mkv"},
                1,
                "is not a video file"},
        Failure{"text_file",
                {run, "--module", "{module}", "-i", "{dir}/notes.txt", "-o", "{dir}/out.mkv"},
                1,
                "is not a video file"},
        Failure{"unknown_y4m_chroma",
                {run, "--module", "{module}", "-i", "{dir}/c999.y4m", "-o", "{dir}/out.mkv"},
                1,
                "c999.y4m"},
        Failure{"unwritable_output",
                {run, "--module", "{module}", "-i", "{dir}/good.rgb", "--size", "8x4", "-o",
                 "{dir}/no/such/folder/out.mkv"},
                1,
                "cannot write"},
        Failure{"unknown_output_type",
                {run, "--module", "{module}", "-i", "{dir}/good.rgb", "--size", "8x4", "-o",
                 "{dir}/out.xyz"},
                1,
                "unknown output type"},
        Failure{"output_is_input",
                {run, "--module", "{module}", "-i", "{dir}/good.rgb", "--size", "8x4", "-o",
                 "{dir}/good.rgb"},
                1,
                "is the input file"},
        Failure{"output_is_input_by_another_name",
                {run, "--module", "{module}", "-i", "{dir}/good.rgb", "--size", "8x4", "-o",
                 "{dir}/./good.rgb"},
                1,
                "is the input file"},
        Failure{"bad_settings_line",
                {run, "--module", "{module}", "-i", "{dir}/good.rgb", "--size", "8x4", "--config",
                 "Config(1, 2)", "-o", "{dir}/out.mkv"},
                1,
                "Config takes 12 arguments, the line gives 2"},
        Failure{"unknown_escape",
                {run, "--module", "{module}", "-i", "{dir}/good.rgb", "--size", "8x4", "--config",
                 R"(Config(100, 0, 0, 0, "C:\logs\x.txt", 0, 0, 0, 0, "v", 0, 100))", "-o",
                 "{dir}/out.mkv"},
                2,
                "column 25: unknown escape \\l in a string"},
        Failure{"bad_hex_digit",
                {run, "--module", "{module}", "-i", "{dir}/good.rgb", "--size", "8x4", "--config",
                 R"(Config(100, 0, 0, 0, "x.txt", 0, 0, 0, 0, "caf\xe", 0, 100))", "-o",
                 "{dir}/out.mkv"},
                2,
                "\\x in a string takes two hex digits, not 'e\"'"},
        Failure{"view_of_another_filter",
                {run, "--module", VELVANE_DELAY_MODULE_PATH, "-i", "{dir}/good.rgb", "--size",
                 "8x4", "--view", "source", "-o", "{dir}/out.mkv"},
                1,
                "--view needs a Velvane module"},
        // Checked by the host before the filter would raise "Can't read motions
        // from file!" (HostFiles.RaisedFilterErrorKeepsTheFinishedFrames has it raised).
        Failure{
            "replay_unreadable",
            {run, "--module", "{module}", "-i", "{dir}/good.rgb", "--size", "8x4", "--config",
             "Config(100, 0, 0, 0, \"x.txt\", 0, 0, 0, 1, \"/nonexistent/v.mvd\", 1, 100)", "-o",
             "{dir}/out.mkv"},
            1,
            "cannot replay the filter's motion-vector file /nonexistent/v.mvd: it cannot be read"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
