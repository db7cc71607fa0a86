// SPDX-License-Identifier: GPL-2.0-or-later
// velvane dialog: the settings dialog driven from the command line.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/support/module_paths.h"

namespace {

// Runs the host through the shell and returns its stdout and stderr as one string, because "2>&1"
// joins them before the pipe. The arguments reach the shell unchanged, so callers put their own
// single quotes around settings and scripts. If popen fails, the text is empty and status is -1,
// which every caller's status check rejects.
std::string run_host(const std::string& arguments, int& status) {
    const std::string cmd = std::string(velvane_host) + " " + arguments + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    if (!p) {
        status = -1;
        return out;
    }
    // A longer line arrives in several pieces, and appending them restores it.
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    // pclose waits for the host and gives a wait status, not an exit code: zero means a normal
    // exit with 0, and other values need the WIFEXITED macros.
    status = pclose(p);
    return out;
}

TEST(DialogCommand, PrintsTheSettingsAfterTheScriptedRun) {
    struct Case {
        std::string arguments;
        std::string output;
    };
    const std::string module = std::string("--module ") + denoising_module;
    const Case cases[] = {
        {module + " --actions 'type 1010 250; clear 1019; click 1005; click 1'",
         "result: 0\nsettings: Config(100, 0, 0, 0, \"Velvane.txt\", 1, 0, 0, 0, "
         "\"Velvane.mvd\", 0, 0)\nshow_denoised: 0\n"},
        {module +
             " --config 'Config(20, 1, 0, 0, \"l\", 0, 0, 0, 0, \"v\", 0, -5)' --actions 'esc'",
         "result: 1\nsettings: Config(20, 1, 0, 0, \"l\", 0, 0, 0, 0, \"v\", 0, -5)\n"
         "show_denoised: 1\n"},
        {module +
             " --config 'Config(20, 1, 0, 0, \"l\", 0, 0, 0, 0, \"v\", 0, -5)' --actions 'click 1'",
         "result: 0\nsettings: Config(20, 1, 0, 0, \"l\", 0, 0, 0, 0, \"v\", 0, 0)\n"
         "show_denoised: 1\n"},
    };
    for (const Case& c : cases) {
        int status = 0;
        EXPECT_EQ(run_host("dialog " + c.arguments, status), c.output) << c.arguments;
        EXPECT_EQ(status, 0) << c.arguments;
    }
}

TEST(DialogCommand, StepsShowWhatTheUserSaw) {
    int status = 0;
    const std::string out = run_host(std::string("dialog --module ") + tessfold_module +
                                         " --steps --actions 'move 1015 37; click 1005; click 1'",
                                     status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(
        out.find("step 0: 1009=checked 1015=100 1010='100' 1012='Velvane.txt' 1014='Velvane.mvd' "
                 "1018=100 1019='100'\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("step 1: 1009=checked 1015=37 1010='37' "), std::string::npos) << out;
    EXPECT_NE(out.find("step 2: 1005=checked 1015=37 1010='37' "), std::string::npos) << out;
    EXPECT_NE(out.find("result: 0\nsettings: Config(37, 0, 0, 0, \"Velvane.txt\", 1, "),
              std::string::npos)
        << out;
}

TEST(DialogCommand, ConfigNamesAreDecodedAndShownRaw) {
    // The raw literal keeps the backslashes for the host's parser, and the single quotes keep the
    // shell from touching them.
    const std::string config =
        R"('Config(100, 0, 0, 1, "C:\\logs\\a \"b\".txt", 0, 0, 0, 0, "caf\xe9\t.mvd", 0, 100)')";
    int status = 0;
    const std::string out = run_host(std::string("dialog --module ") + denoising_module +
                                         " --steps --config " + config + " --actions 'click 1'",
                                     status);
    EXPECT_EQ(status, 0) << out;
    // Here the compiler decodes \xe9 and \t, so this expects the real byte and a real tab.
    EXPECT_NE(out.find("step 0: 1009=checked 1015=100 1010='100' 1011=checked "
                       "1012='C:\\logs\\a \"b\".txt' 1014='caf\xe9\t.mvd' "),
              std::string::npos)
        << out;
    // Written back in the module's own escapes.
    EXPECT_NE(out.find(R"(settings: Config(100, 0, 0, 1, "C:\\logs\\a \"b\".txt", 0, 0, 0, 0, )"
                       R"("caf\xe9\x09.mvd", 0, 100))"),
              std::string::npos)
        << out;
}

TEST(DialogCommand, RefusesBadEscapesAsWrongArguments) {
    // Column 24 is the backslash, counting from 1: "Config(" takes 7 columns, "100, 0, 0, 0, "
    // runs to 21, the quote is 22 and the letter a is 23.
    const std::string config = R"('Config(100, 0, 0, 0, "a\qb", 0, 0, 0, 0, "v", 0, 100)')";
    int status = 0;
    const std::string out = run_host(std::string("dialog --module ") + denoising_module +
                                         " --config " + config + " --actions esc",
                                     status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_NE(out.find("velvane dialog: --config: settings line, column 24: unknown escape \\q"),
              std::string::npos)
        << out;
    // The error says "settings line", without the colon, so this search matches just the printed
    // result.
    EXPECT_EQ(out.find("settings:"), std::string::npos) << out;
}

TEST(DialogCommand, RefusesBadArguments) {
    const std::string module = std::string("--module ") + denoising_module;
    // An unknown action, a move without a position, a missing module and a Config with too few
    // fields. The explicit std::string gives the list one element type, which the range-for needs
    // to deduce it.
    for (const std::string& arguments :
         {module + " --actions 'jump 1010'", module + " --actions 'move 1015'",
          std::string("--actions 'click 1'"), module + " --config 'Config(1)' --actions esc"}) {
        int status = 0;
        const std::string out = run_host("dialog " + arguments, status);
        EXPECT_NE(status, 0) << arguments << ": " << out;
        EXPECT_EQ(out.find("settings:"), std::string::npos) << arguments;
    }
}

}  // namespace
