// SPDX-License-Identifier: GPL-2.0-or-later
// velvane's help, version and option spellings, and the README's table of
// run options against `velvane run --help`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

// Checks what velvane tells its user: help, version, error messages, suggestions and warnings.
// Here help_options turns the printed help into label and text pairs, which one test feeds back to
// the parser, spelling by spelling, and another renders as the table expected in the README. The
// remaining tests run short clips with tables of cases, each giving arguments, an exit code and
// the message wanted, or an empty one for silence. A change to an option's help text thus has to
// be made in the README as well.
struct HelpOption {
    std::string label, help;  // "--frames N", "at most N input frames ..."
};

// The options section of a command's help, wrapped lines joined.
std::vector<HelpOption> help_options(const std::string& help) {
    // Holds the rows found so far; a continuation line is added to the last of them.
    std::vector<HelpOption> options;
    std::istringstream in(help);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "options:") {
            inside = true;
            continue;
        }
        if (!inside) continue;
        // The first blank line ends the section, so later parts of the help are not taken for
        // options.
        if (line.empty()) break;
        const std::size_t text = line.find_first_not_of(' ');
        // Text starting at column 28 or beyond belongs to the help of the row above. A label
        // starts further left, so this relies on the indentation that the help prints.
        if (text >= 28 && !options.empty()) {
            std::string& help = options.back().help;
            // No space goes in front when the label stood alone on its line and its help begins on
            // the next.
            if (!help.empty()) help += ' ';
            help += line.substr(text);
            continue;
        }
        // Two spaces end the label, since a single one may separate an option from its value, as
        // in "--frames N". Without such a gap the whole line is the label and the help stays empty
        // until a continuation line comes.
        const std::size_t gap = line.find("  ", text);
        HelpOption o;
        o.label = line.substr(text, gap - text);
        if (gap != std::string::npos) o.help = line.substr(line.find_first_not_of(' ', gap));
        options.push_back(o);
    }
    return options;
}

// The loop below knows only these names, so a new command is not covered until it is added here.
const std::vector<std::string> command_names = {"run",     "info",  "dialog", "compare",
                                                "vectors", "noise", "demo"};

TEST(HostHelp, EveryCommandHasHelpListingOptionsItAccepts) {
    for (const std::string& command : command_names) {
        const CliResult r = velvane({command, "--help"});
        EXPECT_EQ(r.exit_code, 0) << command << ": " << r.err;
        EXPECT_EQ(r.out.rfind("usage: velvane " + command, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
        const CliResult h = velvane({"help", command});
        EXPECT_EQ(h.exit_code, 0);
        EXPECT_EQ(h.out, r.out);
        // Every option the help lists, each of its spellings, is known to the parser.
        for (const HelpOption& o : help_options(r.out)) {
            EXPECT_FALSE(o.help.empty()) << command << " " << o.label;
            std::string names = o.label.substr(0, o.label.find(' '));
            std::vector<std::string> spellings = {names};
            if (o.label.rfind(", ", std::string::npos) != std::string::npos &&
                names.back() == ',') {
                spellings = {names.substr(0, names.size() - 1),
                             o.label.substr(o.label.find(", ") + 2)};
                spellings[1] = spellings[1].substr(0, spellings[1].find(' '));
            }
            const bool takes_value = o.label.find(' ') != std::string::npos &&
                                     o.label.find(", ") == std::string::npos;
            for (const std::string& name : spellings) {
                std::vector<std::string> args = {command, name};
                if (takes_value) args.push_back("x");
                const CliResult u = velvane(args);
                EXPECT_EQ(u.err.find("unknown option"), std::string::npos) << u.err;
                EXPECT_EQ(u.err.find("unexpected argument"), std::string::npos) << u.err;
            }
        }
    }
    EXPECT_GT(help_options(velvane({"run", "--help"}).out).size(), 10u);
    const CliResult v = velvane({"--version"});
    EXPECT_EQ(v.exit_code, 0);
    EXPECT_EQ(v.out.rfind("velvane 0.", 0), 0u) << v.out;
    EXPECT_NE(v.out.find("libavformat "), std::string::npos) << v.out;
    const CliResult none = velvane({"help", "transmogrify"});
    EXPECT_EQ(none.exit_code, 2);
}

TEST(HostHelp, OptionSpellingsValuesAndSuggestions) {
    ScratchDir dir;
    const std::string walkers = testclip::media_path("walkers.mkv");
    struct Case {
        std::vector<std::string> args;  // after run --module M -i walkers
        int exit_code;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"--frmaes", "3"}, 2, "run: unknown option --frmaes (did you mean --frames?)"},
        {{"--snap", "3"}, 2, "unknown option --snap (did you mean --snapshot?)"},
        {{"--bogus"}, 2, "unknown option --bogus\n"},
        {{"--frames", "0", "-o", dir.file("zero.mkv")}, 2, "--frames takes a whole number from 1"},
        {{"--frames=0", "-o", dir.file("zero.mkv")}, 2, "--frames takes a whole number from 1"},
        {{"--quiet=yes", "-o", dir.file("q.mkv")}, 2, "--quiet takes no value"},
        {{"--frames=2", "--view=source", "-o", dir.file("two.mkv")}, 0, "velvane: 2 frames in "},
        {{"--frames=2", "--quiet", "-o", dir.file("quiet.mkv")}, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"run", "--module", denoising_module, "-i", walkers};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = velvane(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << ": " << r.err;
        if (*c.message) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("frames in"), std::string::npos) << r.err;
        }
    }
    // One summary line: frames, time, output.
    const CliResult r = velvane({"run", "--module", denoising_module, "-i", walkers, "--frames",
                                 "3", "-o", dir.file("three.mkv")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::size_t summaries = 0;
    for (std::size_t at = r.err.find("frames in"); at != std::string::npos;
         at = r.err.find("frames in", at + 1))
        ++summaries;
    EXPECT_NE(r.err.find("velvane: 3 frames in "), std::string::npos) << r.err;
    EXPECT_EQ(summaries, 1u) << r.err;
    EXPECT_NE(r.err.find(" fps) written to " + dir.file("three.mkv") + "\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(hosttest::read_all(dir.file("two.mkv")).size(), 2u);
}

// The README's table of `velvane run` options is the help's, row for row.
TEST(HostHelp, ReadmeTableMatchesRunHelp) {
    std::string want;
    for (const HelpOption& o : help_options(velvane({"run", "--help"}).out)) {
        auto cell = [](const std::string& text) {
            std::string escaped;
            for (char c : text) {
                // A bare bar would end the cell in a Markdown table, so the README has to write it
                // with a backslash.
                if (c == '|') escaped += '\\';
                escaped += c;
            }
            return escaped;
        };
        want += "| `" + cell(o.label) + "` | " + cell(o.help) + " |\n";
    }
    const std::string readme = hosttest::read_bytes(std::string(VELVANE_SOURCE_DIR) + "/README.md");
    // The search text runs from the blank line before the table into its first row, so another
    // table with the same headings is not taken by mistake.
    const std::string head = "\n\n| option | what |\n|---|---|\n| `--module";
    const std::size_t at = readme.find(head);
    ASSERT_NE(at, std::string::npos) << "README.md has no table of run options";
    // Steps back over the start of the first row, so that the table begins with that row and
    // leaves out the two heading lines.
    const std::size_t from = at + head.size() - std::string("| `--module").size();
    // Adding 1 keeps the line break of the last row, as each row in want ends with one. If no
    // blank line follows, npos + 1 wraps to 0 and the length becomes huge, so substr takes the
    // rest of the file.
    const std::string table = readme.substr(from, readme.find("\n\n", from) + 1 - from);
    // The README may set names in backquotes.
    auto plain = [](std::string text) {
        // Applied to both sides, since want has backquotes of its own around the labels.
        text.erase(std::remove(text.begin(), text.end(), '`'), text.end());
        return text;
    };
    EXPECT_EQ(plain(table), plain(want)) << "the table from `velvane run --help`:\n" << want;
}

// Options that would do nothing are named; two views are refused.
TEST(HostHelp, OptionsThatDoNothingAreNamed) {
    ScratchDir dir;
    const std::string walkers = testclip::media_path("walkers.mkv");
    const bool x264 = hosttest::shell(
                          "ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") == 0;
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string message;  // empty: no warning
    };
    std::vector<Case> cases = {
        {{"run", "--size", "384x288", "-o", dir.file("a.mkv")},
         0,
         "velvane: warning: --size does nothing: " + walkers + " is not a .rgb file\n"},
        {{"noise", "--size", "384x288", "-o", dir.file("n.mkv")},
         0,
         "velvane: warning: --size does nothing: " + walkers + " is not a .rgb file\n"},
        {{"run", "--crf", "20", "-o", dir.file("b.mkv")},
         0,
         "velvane: warning: --crf does nothing: the ffv1 encoder of " + dir.file("b.mkv") +
             " has no crf\n"},
        {{"run", "--view", "source", "--view", "denoised", "-o", dir.file("c.mkv")},
         2,
         "--view given twice; give exactly one view"},
    };
    if (x264) cases.push_back({{"run", "--crf", "20", "-o", dir.file("d.mp4")}, 0, ""});
    for (const Case& c : cases) {
        std::vector<std::string> args = {c.args[0], "-i", walkers, "--frames", "2"};
        if (c.args[0] == "run") args.insert(args.end(), {"--module", denoising_module});
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        const CliResult r = velvane(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        if (c.message.empty()) {
            EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
    }
}

// Writes a Config line with four fields left open. They are strings, so that a test can put in
// values no dialog would give. For "100", "0", "Velvane.mvd", "20" the line is Config(100, 0, 0,
// 0, "Velvane.txt", 0, 0, 0, 0, "Velvane.mvd", 0, 20).
std::string config(const std::string& quality, const std::string& half_pixel,
                   const std::string& vector_file, const std::string& strength) {
    return "Config(" + quality + ", " + half_pixel + ", 0, 0, \"Velvane.txt\", 0, 0, 0, 0, \"" +
           vector_file + "\", 0, " + strength + ")";
}

// --config takes the line as the editor saves it; values the dialog would
// not give are named, one warning line per field, and passed on.
TEST(HostHelp, ConfigLinesAsTheEditorSavesThem) {
    ScratchDir dir;
    const std::string walkers = testclip::media_path("walkers.mkv");
    auto run = [&](const std::string& line, const std::string& out) {
        return velvane({"run", "--module", denoising_module, "-i", walkers, "--frames", "3",
                        "-loglevel", "warning", "--config", line, "-o", dir.file(out)});
    };
    const std::string soft = config("100", "0", "Velvane.mvd", "20");
    ASSERT_EQ(run(soft, "bare.mkv").exit_code, 0);
    const CliResult whole = run("VirtualDub.video.filters.instance[0]." + soft + ";", "whole.mkv");
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    EXPECT_EQ(whole.err.find("warning"), std::string::npos) << whole.err;
    ASSERT_EQ(run(config("100", "0", "Velvane.mvd", "100"), "default.mkv").exit_code, 0);
    const auto bare = hosttest::read_all(dir.file("bare.mkv"));
    const auto saved = hosttest::read_all(dir.file("whole.mkv"));
    const auto standard = hosttest::read_all(dir.file("default.mkv"));
    ASSERT_EQ(saved.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(saved[k].pixels, bare[k].pixels) << k;
    EXPECT_NE(saved[1].pixels, standard[1].pixels);  // the strength was applied

    const std::string long_name(60, 'v');
    struct Case {
        std::string line;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {config("300", "2", "Velvane.mvd", "150"),
         {"quality 300 is outside the dialog's 0..100; Config keeps its low 8 bits, 44",
          "half-pixel 2 is not 0 or 1; Config takes it as 1",
          "strength 150 is outside the dialog's 0..100; Config takes it as it is"}},
        {config("-1", "1", "Velvane.mvd", "-5"),
         {"quality -1 is outside the dialog's 0..100; Config keeps its low 8 bits, 255",
          "strength -5 is outside the dialog's 0..100; Config takes it as it is"}},
        {config("0", "0", long_name, "0"),
         {"vector file name has 60 characters; the settings keep 49, so the run uses \"" +
          long_name.substr(0, 49) + "\""}},
    };
    for (const Case& c : cases) {
        const CliResult r = run(c.line, "w.mkv");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::string want;
        for (const std::string& w : c.warnings) want += "velvane: warning: --config: " + w + "\n";
        EXPECT_EQ(r.err.substr(0, want.size()), want) << r.err;
        EXPECT_EQ(r.err.find("warning", want.size()), std::string::npos) << r.err;
        std::remove(dir.file("w.mkv").c_str());
    }
}

}  // namespace
