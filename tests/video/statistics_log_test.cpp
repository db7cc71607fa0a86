// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/module/plugin_host.h"
#include "tests/support/instance_record.h"
#include "tests/support/module_paths.h"
#include "video/statistics_log.h"

namespace {

namespace fs = std::filesystem;

class StatisticsLog : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, which is why the pattern is a modifiable
        // string; each test thereby gets a directory of its own.
        std::string pattern = (fs::temp_directory_path() / "vsl-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // With an error code the removal reports failure without throwing, so cleanup cannot hide
        // the result of the test.
        fs::remove_all(dir_, ec);
    }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

std::string read_text(const std::string& path) {
    // Binary mode keeps the \r\n line ends as two bytes, which the size checks count. A file that
    // cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A logging instance without planes: the log needs only the field, the
// counter, the totals and the host's frame number.
struct Logger {
    std::string file;
    std::size_t blocks;
    std::int32_t frame_count = 0;
    LogTotals totals{};
    // Owned by the Logger, from create_field to release_field; copying is deleted so that two
    // objects cannot release the same field.
    MotionVector* field;

    Logger(const std::string& log_path, int blocks_across, int blocks_down)
        : file(log_path), blocks(std::size_t(blocks_across) * std::size_t(blocks_down)) {
        field = create_field(blocks);
    }
    ~Logger() { release_field(field, blocks); }
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    std::size_t size() const { return blocks; }
    MotionVector& operator[](std::size_t i) { return field[i]; }
    // One run call's log step; the pipeline advances the counter afterwards.
    void log(std::int64_t source_frame) {
        // The counter is passed before it advances, so the first call sees 0, which starts a new
        // file and resets the totals.
        write_statistics(file.c_str(), field, blocks, frame_count, source_frame, totals);
        ++frame_count;
    }
};

void set(MotionVector& m, std::int32_t dx, std::int32_t dy, std::int32_t kind, std::int32_t error) {
    // The split flag and the quarters stay untouched, so a block can be split first and given its
    // own vector later.
    m.dx = dx, m.dy = dy, m.kind = kind, m.error = error;
}

void split(MotionVector& block, std::int32_t dx, std::int32_t dy, std::int32_t error) {
    // Quarters from an earlier split have to go first, since the loop below overwrites the
    // pointers to them.
    release_quarters(block);
    block.split = 1;
    for (MotionVector*& q : block.sub) {
        q = create_quarter();
        set(*q, dx, dy, 0, error);
    }
}

std::string frame_line(const char* count, const char* error, const char* length,
                       const char* source) {
    return std::string("Frame #,") + count + ", average_error," + error + ", average_length," +
           length + ", absolute frame #," + source + "\r\n";
}

// Fields of 11 and 7 characters bring this line to 66 bytes including \r\n, the offset at which
// the first frame line starts.
std::string summary(const char* error, const char* length) {
    return std::string("All frames:,   Average_Error,") + error + ", Average_Length," + length +
           "\r\n";
}

TEST_F(StatisticsLog, FirstCallWritesSummaryThenFrameLineAtByte66) {
    const std::string log = path("a.txt");
    Logger l(log, 2, 2);
    const std::int32_t errors[] = {400, 425, 400, 425};
    for (std::size_t i = 0; i < 4; ++i) set(l[i], 0, 0, 0, errors[i]);
    set(l[1], 3, 4, 0, 425);  // lengths 5, 0, 0, 0: average 1.25
    l.totals = {1e9, -7};     // stale totals of an earlier pass
    l.log(17);

    const std::string text = read_text(log);
    EXPECT_EQ(text, summary("     412.50", "   1.25") +
                        frame_line("    0", "     412.50", "   1.25", "   17"));
    EXPECT_EQ(text.size(), 66u + 90u);
    EXPECT_EQ(text.substr(66, 8), "Frame #,");
}

TEST_F(StatisticsLog, SummaryAveragesThePerFrameAverages) {
    const std::string log = path("b.txt");
    Logger l(log, 3, 1);
    // The host's frame numbers may jump and go back; they are printed as given and play no part in
    // the averages.
    const std::intptr_t sources[] = {100, 205, 3};
    for (int f = 0; f < 3; ++f) {
        // The frames average errors of 10, 20 and 30 and lengths of 0, 1 and 2, so the summary
        // ends at 20.00 and 1.00.
        for (std::size_t i = 0; i < l.size(); ++i) set(l[i], f, 0, 0, 10 * (f + 1));
        l.log(sources[f]);
    }
    EXPECT_EQ(read_text(log), summary("      20.00", "   1.00") +
                                  frame_line("    0", "      10.00", "   0.00", "  100") +
                                  frame_line("    1", "      20.00", "   1.00", "  205") +
                                  frame_line("    2", "      30.00", "   2.00", "    3"));
}

struct FrameCase {
    const char* name;
    std::function<void(Logger&)> fill;  // on a 2 x 1 field
    const char* error;
    const char* length;
};

TEST_F(StatisticsLog, FrameAveragesOfBlocksAndQuarters) {
    // Sums run over quarters where a block is split, but the divisor stays the number of blocks.
    // In the second case the errors are 4 * 1 + 4 * 2 = 12 over 2 blocks, 6.00, and eight lengths
    // of 5 give 40 / 2 = 20.00.
    const FrameCase cases[] = {
        {"unsplit (3, 4)",
         [](Logger& l) {
             set(l[0], 3, 4, 0, 7);
             set(l[1], -3, -4, 2, 8);
         },
         "       7.50", "   5.00"},
        {"split, every quarter (3, 4)",
         [](Logger& l) {
             split(l[0], 3, 4, 1);
             split(l[1], -4, 3, 2);
         },
         "       6.00", "  20.00"},
        {"split blocks count their quarters, not their own vector",
         [](Logger& l) {
             set(l[0], 30, 40, 0, 999);
             // The block's own 999 is ignored: four quarters of 5 plus the 10 of the other block
             // make 30 / 2 = 15.00.
             split(l[0], 0, 0, 5);
             set(l[1], 6, 8, 1, 10);
         },
         "      15.00", "   5.00"},
        {"kind 3 zero vector",
         [](Logger& l) {
             set(l[0], 0, 0, 3, 0);
             set(l[1], 0, 0, 3, 0);
         },
         "       0.00", "   0.00"},
        {"unsplit block with quarters of its own",
         [](Logger& l) {
             split(l[0], 100, 100, 100);
             // The quarters still exist but no longer count, because the flag decides and not the
             // pointers; their errors of 100 must not show.
             l[0].split = 0;
             set(l[0], 0, 0, 0, 4);
             set(l[1], 0, 0, 0, 4);
         },
         "       4.00", "   0.00"},
        // Squared in 32 bits these would overflow.
        {"extreme components",
         [](Logger& l) {
             set(l[0], INT_MIN, INT_MIN, 0, INT_MIN);
             set(l[1], INT_MIN, INT_MIN, 0, INT_MIN);
         },
         "-2147483648.00", "3037000499.98"},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = path("c.txt");
        // Each case starts with a counter of 0, so reusing the file name is fine: the first log
        // call truncates what the previous case left.
        Logger l(log, 2, 1);
        c.fill(l);
        l.log(5);
        const std::string text = read_text(log);
        ASSERT_GT(text.size(), 66u);
        EXPECT_EQ(text.substr(66), frame_line("    0", c.error, c.length, "    5"));
    }
}

// The _field strings are what the fixed-width summary shows, the _line strings what the frame line
// shows for the same value.
struct SummaryCase {
    std::int32_t error;
    std::int32_t dx;
    const char* error_field;
    const char* length_field;
    const char* error_line;
    const char* length_line;
};

TEST_F(StatisticsLog, SummaryKeepsItsWidthWhenAValueDoesNotFit) {
    // The error field holds 11 characters: 99999999.00 just fits, 100000000.00 needs 12 and
    // becomes asterisks. The length field holds 7, so 9999.00 fits and 10000.00 does not. A longer
    // summary would run over the first frame line.
    const SummaryCase cases[] = {
        {99999999, 9999, "99999999.00", "9999.00", "99999999.00", "9999.00"},
        {100000000, 0, "***********", "   0.00", "100000000.00", "   0.00"},
        {0, 10000, "       0.00", "*******", "       0.00", "10000.00"},
        {-9999999, 0, "-9999999.00", "   0.00", "-9999999.00", "   0.00"},
        {INT_MIN, INT_MAX, "***********", "*******", "-2147483648.00", "2147483647.00"},
    };
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.error_line);
        const std::string log = path("d.txt");
        Logger l(log, 1, 1);
        set(l[0], c.dx, 0, 0, c.error);
        // Two equal frames keep the averages unchanged, while the second call rewrites the summary
        // with a frame line already behind it.
        for (int f = 0; f < 2; ++f) l.log(f);
        const std::string text = read_text(log);
        EXPECT_EQ(text.substr(0, 66), summary(c.error_field, c.length_field));
        // The frame lines grow instead and follow each other intact.
        const std::string line = frame_line("    0", c.error_line, c.length_line, "    0");
        EXPECT_EQ(text.substr(66, line.size()), line);
        EXPECT_EQ(text.substr(66 + line.size(), 13), "Frame #,    1");
    }
}

TEST_F(StatisticsLog, TwoInstancesKeepTheirOwnTotals) {
    const std::string log_a = path("a.txt"), log_b = path("b.txt");
    // The calls alternate so that shared totals would show: b's first call would then reset a's
    // sums between its two frames. Kept apart, a averages 10 and 30 to 20, and b averages 1000 and
    // 3000 to 2000 with lengths 0 and 5 to 2.50.
    Logger a(log_a, 1, 1), b(log_b, 1, 1);
    set(a[0], 0, 0, 0, 10);
    a.log(0);
    set(b[0], 0, 0, 0, 1000);
    b.log(0);  // its first call resets only its own totals
    set(a[0], 0, 0, 0, 30);
    a.log(1);
    set(b[0], 3, 4, 0, 3000);
    b.log(1);
    EXPECT_EQ(read_text(log_a).substr(0, 66), summary("      20.00", "   0.00"));
    EXPECT_EQ(read_text(log_b).substr(0, 66), summary("    2000.00", "   2.50"));
}

TEST_F(StatisticsLog, FirstCallTruncatesAnOlderLog) {
    const std::string log = path("old.txt");
    // The temporary stream closes at the end of this statement, so the old content is on file
    // before the first log call. It is longer than the new log, so leftovers would show in the
    // size.
    std::ofstream(log, std::ios::binary) << std::string(1000, 'x');
    Logger l(log, 1, 1);
    set(l[0], 1, 0, 0, 1);
    l.log(0);
    EXPECT_EQ(read_text(log).size(), 66u + 90u);
    l.log(1);
    EXPECT_EQ(read_text(log).size(), 66u + 2 * 90u);
}

TEST_F(StatisticsLog, UnopenableLogIsSkipped) {
    // The directory does not exist: nothing is created, nothing fails.
    Logger missing(path("no/such.txt"), 1, 1);
    missing.log(0);
    missing.log(1);
    EXPECT_FALSE(fs::exists(path("no")));

    // A log removed between calls is not created again by a later call.
    const std::string log = path("gone.txt");
    Logger l(log, 1, 1);
    l.log(0);
    fs::remove(log);
    // The counter is 1 by now, and only a call with counter 0 may create the file.
    l.log(1);
    EXPECT_FALSE(fs::exists(log));
}

TEST_F(StatisticsLog, PipelineLogsFrameCountAndHostFrameNumber) {
    const std::string log = path("run.txt");
    host::PluginModule module(tessfold_module);
    host::FilterInstance in(module);
    InstanceRecord s = record_of(in);
    s.settings.write_log = 1;
    std::strncpy(s.settings.log_path, log.c_str(), path_capacity - 1);
    in.start(48, 32);
    const std::intptr_t sources[] = {40, 41, 7};
    for (std::intptr_t f : sources) ASSERT_EQ(in.run(f), "");
    in.end();

    const std::string text = read_text(log);
    ASSERT_EQ(text.size(), 66u + 3 * 90u);
    EXPECT_EQ(text.substr(0, 29), "All frames:,   Average_Error,");
    for (int k = 0; k < 3; ++k) {
        const std::string line = text.substr(66 + 90 * std::size_t(k), 90);
        EXPECT_EQ(line.substr(0, 14), "Frame #,    " + std::to_string(k) + ",");
        char source[8];
        std::snprintf(source, sizeof source, "%5d\r\n", int(sources[k]));
        EXPECT_EQ(line.substr(83), source);
    }
}

}  // namespace
