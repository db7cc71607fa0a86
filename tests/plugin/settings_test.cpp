// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/module/plugin_host.h"
#include "plugin/denoise_state.h"
#include "plugin/settings.h"
#include "tests/plugin/settings_cases.h"
#include "tests/support/module_paths.h"

namespace {

// Each test gets a freshly loaded module and a new instance, so settings do not leak between
// tests. The order of the members matters: instance is built from module and is destroyed before
// it.
class Settings : public ::testing::Test {
protected:
    host::PluginModule module{denoising_module};
    host::FilterInstance instance{module};
    DenoiseState& state() { return *static_cast<DenoiseState*>(instance.record()); }
};

TEST_F(Settings, DefaultTextIsSeventyCharacters) {
    const std::string text = instance.settings_text();
    EXPECT_EQ(text, "Config(100, 0, 0, 0, \"Velvane.txt\", 0, 0, 0, 0, \"Velvane.mvd\", 0, 100)");
    EXPECT_EQ(text.size(), 70u);
}

TEST_F(Settings, TextRoundTripsThroughConfig) {
    // These lines are already in the form the module writes, with flags as 0 or 1, so text and
    // input can be compared directly. They include empty names, names of the full 49 characters, a
    // negative strength and the largest int.
    const std::string lines[] = {
        "Config(100, 0, 0, 0, \"Velvane.txt\", 0, 0, 0, 0, \"Velvane.mvd\", 0, 100)",
        "Config(0, 1, 1, 1, \"\", 1, 1, 1, 1, \"\", 1, 0)",
        "Config(37, 0, 1, 0, \"log file.txt\", 1, 0, 1, 0, \"v.mvd\", 1, -5)",
        "Config(255, 1, 0, 1, \"a\", 0, 1, 0, 1, \"b\", 0, 2147483647)",
        "Config(100, 0, 0, 0, \"" + std::string(49, 'x') + "\", 0, 0, 0, 0, \"" +
            std::string(49, 'y') + "\", 0, 100)",
    };
    for (const std::string& line : lines) {
        instance.apply_script(line);
        EXPECT_EQ(instance.settings_text(), line);
        // Text -> Config -> text is the identity.
        const std::string again = instance.settings_text();
        instance.apply_script(again);
        EXPECT_EQ(instance.settings_text(), again);
    }
}

TEST_F(Settings, ConfigConvertsItsArguments) {
    instance.apply_script("Config(300, 2, 7, 0, \"l\", -1, 0, 0, 9, \"v\", 0, -300)");
    EXPECT_EQ(state().settings.me_quality, 44);
    EXPECT_EQ(state().settings.half_pixel, 1);
    EXPECT_EQ(state().settings.draw_nothing, 1);
    EXPECT_EQ(state().settings.show_source, 1);
    EXPECT_EQ(state().settings.use_vector_file, 1);
    EXPECT_EQ(state().settings.denoise_strength, -300);
    EXPECT_EQ(state().settings.show_denoised, 1);  // the command never touches it
}

TEST_F(Settings, LongNamesAreCutToFortyNineCharacters) {
    const std::string sixty(60, 'n');
    instance.apply_script("Config(100, 0, 0, 0, \"" + sixty + "\", 0, 0, 0, 0, \"" + sixty +
                          "\", 0, 100)");
    EXPECT_EQ(std::string(state().settings.log_path), sixty.substr(0, 49));
    EXPECT_EQ(std::string(state().settings.vector_path), sixty.substr(0, 49));
    // The byte after each field is untouched.
    EXPECT_EQ(state().settings.use_vector_file, 0);
    EXPECT_EQ(state().settings.read_vectors, 0);
}

TEST_F(Settings, LongestTextIs146CharactersWithinRange) {
    instance.apply_script("Config(100, 1, 1, 1, \"" + std::string(49, 'a') + "\", 1, 1, 1, 1, \"" +
                          std::string(49, 'b') + "\", 1, 100)");
    // The default text has 70 characters, 22 of them in its two names. The other 48 plus two names
    // of 49 make 146.
    EXPECT_EQ(instance.settings_text().size(), 146u);
    instance.apply_script("Config(255, 1, 1, 1, \"" + std::string(49, 'a') + "\", 1, 1, 1, 1, \"" +
                          std::string(49, 'b') + "\", 1, -2147483647)");
    // 255 is as long as 100, -2147483647 is 8 characters longer.
    EXPECT_EQ(instance.settings_text().size(), 154u);
}

TEST_F(Settings, TextIsCutAndTerminatedInsideASmallBuffer) {
    // Lengths count the terminator: 1 leaves an empty string, 70 loses the last character, and 71
    // is the first to hold the whole text.
    for (int length : {1, 2, 10, 69, 70, 71}) {
        char buffer[80];
        std::memset(buffer, '#', sizeof buffer);
        vd::FilterDefinition& def = module.definition();
        // Called through the definition, since instance.settings_text() gives no control over the
        // length. A cut text still counts as success.
        EXPECT_TRUE(def.settings_text(&instance.activation(), module.functions(), buffer, length));
        const std::size_t n = std::strlen(buffer);
        EXPECT_EQ(n, std::size_t(std::min(length - 1, 70)));
        EXPECT_EQ(buffer[length], '#');  // nothing past the buffer
    }
}

TEST_F(Settings, HostRejectsLinesThatDoNotMatchTheSignature) {
    // In order: too few arguments, a number where a name belongs, one argument too many, a name
    // without its closing quote, an unknown command and a malformed number.
    const char* bad[] = {
        "Config(100)",
        "Config(100, 0, 0, 0, 5, 0, 0, 0, 0, \"v\", 0, 100)",
        "Config(100, 0, 0, 0, \"l\", 0, 0, 0, 0, \"v\", 0, 100, 1)",
        "Config(100, 0, 0, 0, \"l, 0, 0, 0, 0, \"v\", 0, 100",
        "Other(1)",
        "Config(1x, 0)",
    };
    const std::string before = instance.settings_text();
    for (const char* line : bad) {
        EXPECT_THROW(instance.apply_script(line), host::HostError) << line;
        // Compared after each line, so a refused line that had stored some of its arguments would
        // be named.
        EXPECT_EQ(instance.settings_text(), before);
    }
}

// The escaped-name table, on both modules.
class EscapedSettings : public ::testing::TestWithParam<const char*> {
protected:
    // The parameter is the module's path, and as above the module must be declared before the
    // instance that uses it.
    host::PluginModule module{GetParam()};
    host::FilterInstance instance{module};
    const DenoiseState& state() { return *static_cast<const DenoiseState*>(instance.record()); }
};

TEST_P(EscapedSettings, NamesRoundTripThroughTextParserAndConfig) {
    for (const settings_cases::RoundTrip& c : settings_cases::round_trips) {
        SCOPED_TRACE(c.name);
        const std::string text = c.text ? c.text : c.line;
        instance.apply_script(c.line);
        EXPECT_EQ(std::string(state().settings.log_path), c.log_path);
        EXPECT_EQ(std::string(state().settings.vector_path), c.vector_path);
        EXPECT_EQ(instance.settings_text(), text);
        instance.apply_script(text);
        EXPECT_EQ(std::string(state().settings.log_path), c.log_path);
        EXPECT_EQ(std::string(state().settings.vector_path), c.vector_path);
        EXPECT_EQ(instance.settings_text(), text);
    }
}

TEST_P(EscapedSettings, ShortBufferNeverCutsAnEscape) {
    const std::string line = settings_cases::cut_line;
    instance.apply_script(line);
    // The expected results below are prefixes of line, which is right only if the full text equals
    // it.
    ASSERT_EQ(instance.settings_text(), line);
    for (const settings_cases::Cut& c : settings_cases::cuts) {
        SCOPED_TRACE("buffer of " + std::to_string(c.buffer_length));
        // Eight guard characters follow the length the module is told, so writing past it shows.
        std::string buffer(std::size_t(c.buffer_length) + 8, '#');
        EXPECT_TRUE(module.definition().settings_text(&instance.activation(), module.functions(),
                                                      buffer.data(), c.buffer_length));
        // For example, 22 characters precede the four of \xe9. A buffer of 26 has room for 25,
        // which would split the escape, so 22 are kept; a buffer of 27 keeps 26.
        EXPECT_EQ(std::string(buffer.c_str()), line.substr(0, std::size_t(c.kept)));
        EXPECT_EQ(buffer.substr(std::size_t(c.buffer_length)), std::string(8, '#'));
    }
}

TEST_P(EscapedSettings, HostRefusesUnknownEscapesAndBadHexDigits) {
    const std::string before = instance.settings_text();
    for (const char* line : settings_cases::bad_escapes) {
        // The specific error type shows that the escape was refused, not the argument list.
        EXPECT_THROW(instance.apply_script(line), host::ScriptEscapeError) << line;
        EXPECT_EQ(instance.settings_text(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, EscapedSettings,
                         ::testing::Values(denoising_module, tessfold_module),
                         [](const auto& info) {
                             // The index follows the order of the values above, so the two must
                             // change together.
                             return std::string(info.index == 0 ? "Denoising" : "Tessfold");
                         });

}  // namespace
