// SPDX-License-Identifier: GPL-2.0-or-later
// The demo's picture of quality: plain SVG line charts, and the demo's
// psnr.svg with its series.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "host/tools/chart.h"
#include "tests/host/host_support.h"
#include "tests/support/clips.h"
#include "tests/support/module_paths.h"

namespace {

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(HostChart, SeriesArePlacedOnTheAxesTheyNameAndTextIsEscaped) {
    // Values 30..40 give ticks 30..40 in steps of 2; the plot spans x 64..590,
    // y 36..292 (of a 340-high chart); +infinity is drawn at the top.
    const double inf = std::numeric_limits<double>::infinity();
    host::Chart c{"a <b> & c", "frame", "dB", {}, {{"one", "#111", {30, 40, inf}}}};
    const std::string svg = host::charts_svg({c, c});
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("height=\"680.0\""), std::string::npos);  // two charts, one below the other
    EXPECT_NE(svg.find("<path d=\"M64.0 292.0 L327.0 36.0 L590.0 36.0\""), std::string::npos)
        << svg;
    // The second chart is the first moved down by one chart's height.
    EXPECT_NE(svg.find("<path d=\"M64.0 632.0 L327.0 376.0 L590.0 376.0\""), std::string::npos);
    EXPECT_NE(svg.find(">a &lt;b&gt; &amp; c</text>"), std::string::npos);
    EXPECT_EQ(svg.find("<b>"), std::string::npos);
    EXPECT_EQ(count(svg, ">38.0</text>"), 2u);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
}

TEST(HostChart, DemoDrawsPerFramePsnrAndWithSweepTheStrengthCurves) {
    hosttest::ScratchDir dir;
    const std::string out = dir.file("demo");
    const hosttest::CliResult r = hosttest::velvane(
        {"demo", "--clip", testclip::media_path("walkers.mkv"), "--out", out, "--frames", "5",
         "--denoising", denoising_module, "--tessfold", tessfold_module, "--sweep", "--quiet"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("per-frame luma PSNR and the strength curves: " + out + "/psnr.svg"),
              std::string::npos)
        << r.out;
    const std::string svg = hosttest::read_bytes(out + "/psnr.svg");
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    // Three per-frame lines of five points, then 2 modules x 4 noise levels of five strengths.
    EXPECT_EQ(count(svg, "<path d="), 3u + 8u);
    for (const char* name : {">noisy input<", ">Denoising<", ">Tessfold<", ">Tessfold, sigma 12<"})
        EXPECT_NE(svg.find(name), std::string::npos) << name;
    const std::size_t first = svg.find("<path d=\"");
    const std::string path = svg.substr(first, svg.find('"', first + 9) - first);
    EXPECT_EQ(count(path, " L"), 4u) << path;
}

}  // namespace
