// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "host/module/plugin_host.h"
#include "tests/support/instance_record.h"
#include "tests/support/module_paths.h"
#include "video/vector_file.h"

// Lets a test make the next few nothrow allocations fail; off otherwise.
namespace {
// Negative means off. A value n lets n more nothrow allocations through, then every further one
// fails until a test sets it back to -1, because the count stays at 0.
int nothrow_allocations_before_failure = -1;
}

// Replaces the global nothrow form of new, so code linked into this test sees a null result just
// as it would when memory runs out.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (nothrow_allocations_before_failure == 0) return nullptr;
    if (nothrow_allocations_before_failure > 0) --nothrow_allocations_before_failure;
    try {
        // The memory comes from the ordinary operator new, so the usual delete can free it. That
        // form reports failure by throwing, which must not leave this noexcept function and is
        // turned into null.
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A fresh directory per test, removed afterwards.
class VectorFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vvf-XXXXXX").string();
        // mkdtemp overwrites the trailing X characters in place, so it needs a writable buffer.
        // The assertion leaves SetUp on failure, before dir_ takes a name that was never created.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The error_code overload reports a failed removal through ec, so cleanup does not throw
        // out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const char* name) const {
        std::string p = (dir_ / name).string();
        // The vector_path and log_path copies in this file stop at path_capacity - 1 characters. A
        // longer temporary path would be cut and name another file, so it is reported here.
        EXPECT_LT(p.size(), std::size_t(path_capacity));
        return p;
    }
    fs::path dir_;
};

Bytes read_bytes(const std::string& path) {
    // A file that cannot be opened yields an empty vector, the same as an empty file. Callers that
    // care about the difference must check existence separately.
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

void write_bytes(const std::string& path, const Bytes& bytes) {
    // Old contents are dropped. The stream closes when the function returns, so the bytes have
    // left its buffer before a reader opens the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void append_le32(Bytes& b, std::int32_t v) {
    // Shifting the unsigned form gives the two's complement bytes, lowest first: -2 becomes fe,
    // ff, ff, ff.
    const auto u = std::uint32_t(v);
    for (int k = 0; k < 4; ++k) b.push_back(std::uint8_t(u >> (8 * k)));
}

// One 36-byte record as the file stores it; filler goes into the bytes the
// reader must ignore.
Bytes record(std::int32_t dx, std::int32_t dy, std::int32_t kind, std::int32_t error,
             std::uint8_t split = 0, std::uint8_t filler = 0) {
    // Four 4-byte integers fill bytes 0 to 15, the split flag is byte 16, and 19 filler bytes
    // complete the record: 16 + 1 + 19 = 36.
    Bytes b;
    append_le32(b, dx);
    append_le32(b, dy);
    append_le32(b, kind);
    append_le32(b, error);
    b.push_back(split);
    b.insert(b.end(), 19, filler);
    return b;
}

// Takes any 32-bit value, not just 0 and 1, because the reader is also tested with other nonzero
// headers.
Bytes header(std::int32_t value) {
    Bytes b;
    append_le32(b, value);
    return b;
}

// The left side is taken by value and extended, so a chain of records joins in reading order and
// leaves its named operands unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A field that releases itself.
struct Field {
    explicit Field(std::size_t n) : count(n), v(create_field(n)) {}
    ~Field() { release_field(v, count); }
    // The destructor releases the field, so a copy would release the same blocks a second time.
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;
    MotionVector& operator[](std::size_t i) { return v[i]; }
    std::size_t count;
    MotionVector* v;
};

// Touches only the four values and leaves split and sub alone, so it can be used before or after
// split on the same block.
void set(MotionVector& m, std::int32_t dx, std::int32_t dy, std::int32_t kind, std::int32_t error) {
    m.dx = dx, m.dy = dy, m.kind = kind, m.error = error;
}

// Gives a block four quarter records of its own.
void split(MotionVector& block, std::int32_t base) {
    // Quarters the block already owns go first, otherwise overwriting the sub pointers would leak
    // them. The block's own vector is not changed. With base 2, quarter 1 gets dx 3, dy -3, kind 1
    // and error 2001, so each quarter can be told apart and its kind stays within 0 to 3.
    release_quarters(block);
    block.split = 1;
    for (int q = 0; q < 4; ++q) {
        block.sub[q] = create_quarter();
        set(*block.sub[q], base + q, -(base + q), q, 1000 * base + q);
    }
}

// What a field holds, quarter addresses included, to show nothing changed.
struct Snapshot {
    // The defaulted comparison covers the pointers as well as the values. A quarter released and
    // recreated with equal contents therefore still counts as a change if its address differs.
    struct Entry {
        std::int32_t dx, dy, kind, error;
        std::uint8_t split;
        const MotionVector* sub[4];
        std::int32_t sub_values[4][4];
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> entries;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const MotionVector* field, std::size_t n) {
    Snapshot s;
    for (std::size_t i = 0; i < n; ++i) {
        const MotionVector& m = field[i];
        // The empty braces zero both arrays, so a block without quarters compares equal to another
        // such block instead of comparing unset memory.
        Snapshot::Entry e{m.dx, m.dy, m.kind, m.error, m.split, {}, {}};
        for (int q = 0; q < 4; ++q) {
            e.sub[q] = m.sub[q];
            // Tests the pointer and not the split flag, so quarters owned by an unsplit block are
            // captured too. Tests that care only about meaningful values must blank those first.
            if (m.sub[q])
                e.sub_values[q][0] = m.sub[q]->dx, e.sub_values[q][1] = m.sub[q]->dy,
                e.sub_values[q][2] = m.sub[q]->kind, e.sub_values[q][3] = m.sub[q]->error;
        }
        s.entries.push_back(e);
    }
    return s;
}

// Leaves out split and sub, since the expected flag differs between a block and a quarter and the
// caller checks it.
void expect_same_vector(const MotionVector& a, const MotionVector& b) {
    EXPECT_EQ(a.dx, b.dx);
    EXPECT_EQ(a.dy, b.dy);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.error, b.error);
}

// Block and quarter values as the reader must deliver them.
void expect_same_field(const MotionVector* got, const MotionVector* want, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE("block " + std::to_string(i));
        expect_same_vector(got[i], want[i]);
        // Any nonzero flag in the wanted field must come back as exactly 1. A failed assertion
        // ends only this helper, not the calling test, but it stops before a missing quarter would
        // be dereferenced.
        ASSERT_EQ(got[i].split, want[i].split ? 1 : 0);
        for (int q = 0; q < 4; ++q) {
            if (!want[i].split) {
                EXPECT_EQ(got[i].sub[q], nullptr);
                continue;
            }
            ASSERT_NE(got[i].sub[q], nullptr);
            expect_same_vector(*got[i].sub[q], *want[i].sub[q]);
            EXPECT_EQ(got[i].sub[q]->split, 0);
            for (const MotionVector* s : got[i].sub[q]->sub) EXPECT_EQ(s, nullptr);
        }
    }
}

// The settings and state a pass starts from, the file named.
struct BareRecord {
    PipelineSettings settings{};
    PipelineState pipeline{};
};
BareRecord bare_state(const std::string& vector_path) {
    BareRecord s;
    std::strncpy(s.settings.vector_path, vector_path.c_str(), path_capacity - 1);
    return s;
}

TEST_F(VectorFile, RecordsAreLittleEndianWithQuartersAfterTheirBlock) {
    const std::string file = path("a.mvd");
    BareRecord s = bare_state(file);
    write_vector_header(file.c_str(), s.settings.half_pixel != 0);

    Field f(3);
    set(f[0], -1, 2, 3, 77);
    set(f[1], 5, 6, 0, 9);
    split(f[1], 1);
    set(*f[1].sub[0], INT_MIN, INT_MAX, 0, -1);
    f[1].sub[2]->split = 1;  // a quarter's own flag is never stored
    set(f[2], 0x12345678, -0x789abcd, 2, 0);
    split(f[2], 7);
    f[2].split = 0;  // owned quarters of an unsplit block are not written
    ASSERT_TRUE(write_motion_field(file.c_str(), f.v, f.count));

    const Bytes want = header(0) + record(-1, 2, 3, 77) + record(5, 6, 0, 9, 1) +
                       record(INT_MIN, INT_MAX, 0, -1) + record(2, -2, 1, 1001) +
                       record(3, -3, 2, 1002) + record(4, -4, 3, 1003) +
                       record(0x12345678, -0x789abcd, 2, 0);
    EXPECT_EQ(read_bytes(file), want);
    EXPECT_EQ(want.size(), 4u + 3 * 36 + 144);
}

TEST_F(VectorFile, HeaderRecordsHalfPixel) {
    const std::string file = path("h.mvd");
    for (std::uint8_t half : {1, 0}) {
        BareRecord s = bare_state(file);
        s.settings.half_pixel = half;
        write_bytes(file, Bytes(100, 0xee));  // an older recording
        write_vector_header(file.c_str(), s.settings.half_pixel != 0);
        EXPECT_EQ(read_bytes(file), header(half)) << int(half);
    }
}

// One header image with the flag before and after reading it. When exists is false no file is
// written and bytes goes unused.
struct HeaderCase {
    const char* name;
    bool exists;
    Bytes bytes;
    std::uint8_t half_before, half_after;
};

TEST_F(VectorFile, HeaderReadSetsHalfPixelFromAnyNonzeroValue) {
    const std::string file = path("r.mvd");
    const HeaderCase cases[] = {
        {"one", true, {1, 0, 0, 0}, 0, 1},
        {"zero", true, {0, 0, 0, 0}, 1, 0},
        {"high byte", true, {0, 0, 0, 0x80}, 0, 1},
        {"two", true, {2, 0, 0, 0}, 0, 1},
        {"minus one", true, {0xff, 0xff, 0xff, 0xff}, 0, 1},
        {"one byte", true, {1}, 0, 0},
        {"three bytes", true, {0, 0, 0}, 1, 1},
        {"empty", true, {}, 1, 1},
        {"missing", false, {}, 0, 0},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        if (c.exists) write_bytes(file, c.bytes);
        BareRecord s = bare_state(file);
        s.settings.half_pixel = c.half_before;
        s.pipeline.vector_file_offset = read_vector_header(file.c_str(), s.settings.half_pixel);
        EXPECT_EQ(s.settings.half_pixel, c.half_after);
        EXPECT_EQ(s.pipeline.vector_file_offset, 4);
        // Nothing follows the header, so the first field read fails.
        Field f(1);
        EXPECT_FALSE(read_motion_field(file.c_str(), &s.pipeline.vector_file_offset, f.v, 1));
        EXPECT_EQ(s.pipeline.vector_file_offset, 4);
    }
}

TEST_F(VectorFile, ReplayReturnsWhatWasRecorded) {
    const std::string file = path("rt.mvd");
    BareRecord s = bare_state(file);
    s.settings.half_pixel = 1;
    write_vector_header(file.c_str(), s.settings.half_pixel != 0);

    Field a(4), b(4);
    set(a[0], INT_MIN, INT_MAX, 3, INT_MIN);
    set(a[1], -7, 3, 1, 12);
    split(a[1], 2);
    set(a[2], 1, 1, 2, INT_MAX);
    split(a[3], 9);
    set(b[0], 4, 4, 0, 4);
    split(b[2], 5);
    ASSERT_TRUE(write_motion_field(file.c_str(), a.v, a.count));
    ASSERT_TRUE(write_motion_field(file.c_str(), b.v, b.count));
    const std::int64_t bytes_a = 4 * 36 + 2 * 144, bytes_b = 4 * 36 + 144;
    EXPECT_EQ(std::int64_t(fs::file_size(file)), 4 + bytes_a + bytes_b);

    // The target starts with other splits, so replay must release and recreate quarters.
    Field got(4);
    split(got[0], 50);
    split(got[2], 60);
    s.settings.half_pixel = 0;
    s.pipeline.vector_file_offset = 0;
    s.pipeline.vector_file_offset = read_vector_header(file.c_str(), s.settings.half_pixel);
    EXPECT_EQ(s.settings.half_pixel, 1);
    ASSERT_TRUE(read_motion_field(file.c_str(), &s.pipeline.vector_file_offset, got.v, got.count));
    EXPECT_EQ(s.pipeline.vector_file_offset, 4 + bytes_a);
    expect_same_field(got.v, a.v, 4);
    ASSERT_TRUE(read_motion_field(file.c_str(), &s.pipeline.vector_file_offset, got.v, got.count));
    EXPECT_EQ(s.pipeline.vector_file_offset, 4 + bytes_a + bytes_b);
    expect_same_field(got.v, b.v, 4);
}

TEST_F(VectorFile, SplitFlagsReadAsZeroOrOneAndQuartersHaveNoChildren) {
    const std::string file = path("flags.mvd");
    // Block 0 split with 0x80; its quarters carry nonzero flags and filler
    // that must not be taken for more records.
    write_bytes(file, header(1) + record(1, 2, 0, 3, 0x80, 0xff) +
                          record(10, 11, 1, 12, 0xff, 0xff) + record(20, 21, 2, 22, 1) +
                          record(30, 31, 3, 23, 7) + record(40, 41, 0, 24, 1) +
                          record(-5, -6, 2, 99, 0, 0xab));
    Field f(2);
    std::int64_t offset = 4;
    ASSERT_TRUE(read_motion_field(file.c_str(), &offset, f.v, 2));
    EXPECT_EQ(offset, 4 + 6 * 36);
    EXPECT_EQ(f[0].split, 1);
    EXPECT_EQ(f[0].dx, 1);
    ASSERT_NE(f[0].sub[3], nullptr);
    EXPECT_EQ(f[0].sub[0]->dx, 10);
    EXPECT_EQ(f[0].sub[0]->split, 0);
    EXPECT_EQ(f[0].sub[3]->error, 24);
    EXPECT_EQ(f[1].split, 0);
    EXPECT_EQ(f[1].dy, -6);
    EXPECT_EQ(f[1].kind, 2);
    EXPECT_EQ(f[1].error, 99);
    EXPECT_EQ(f[1].sub[0], nullptr);
}

// The offset is handed to the reader and must come back unchanged. With missing set, file is not
// written at all.
struct DamagedCase {
    const char* name;
    Bytes file;  // after the header
    std::int64_t offset;
    bool missing = false;
};

TEST_F(VectorFile, DamagedFieldFailsAndLeavesTheFieldAlone) {
    const std::string file = path("bad.mvd");
    // Seven records, 252 bytes: block 0, split block 1, its four quarters, and block 2 last.
    const Bytes whole = record(1, 1, 0, 1) + record(2, 2, 1, 2, 1) + record(3, 3, 2, 3) +
                        record(4, 4, 3, 4) + record(5, 5, 0, 5) + record(6, 6, 1, 6) +
                        record(7, 7, 2, 7);
    // Keeps the first n bytes of the field data, header not counted: 2 * 36 + 10 ends ten bytes
    // into the first quarter of block 1.
    const auto cut = [&](std::size_t n) { return Bytes(whole.begin(), whole.begin() + long(n)); };
    // Kinds 0 to 3 are accepted, so 4 and -1 test just outside each end. The -1 replaces record 3,
    // the second quarter, and more than enough bytes follow it, so the kind alone must cause the
    // failure. The offset past the end is 257 in a file of 256 bytes.
    const DamagedCase cases[] = {
        {"empty after header", {}, 4},
        {"ends inside the first record", cut(20), 4},
        {"ends inside a quarter", cut(2 * 36 + 10), 4},
        {"ends before the last quarter", cut(5 * 36), 4},
        {"ends inside the last block", cut(6 * 36 + 35), 4},
        {"kind 4 in the last block", cut(6 * 36) + record(7, 7, 4, 7), 4},
        {"kind -1 in a quarter", cut(3 * 36) + record(4, 4, -1, 4) + cut(7 * 36), 4},
        {"kind INT_MIN in the first block", record(0, 0, INT_MIN, 0) + whole, 4},
        {"offset past the end", whole, 4 + 7 * 36 + 1},
        {"negative offset", whole, -4},
        {"missing file", whole, 4, true},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        if (!c.missing) write_bytes(file, header(0) + c.file);
        // The target holds a split block, so a half-done read would show.
        Field f(3);
        set(f[0], 100, 100, 3, 100);
        split(f[1], 4);
        set(f[2], -100, -100, 2, 0);
        // Taken once the target is fully set up. It holds quarter addresses, so even releasing and
        // rebuilding block 1 with the same values would normally show.
        const Snapshot before = snapshot(f.v, 3);
        std::int64_t offset = c.offset;
        EXPECT_FALSE(read_motion_field(file.c_str(), &offset, f.v, 3));
        EXPECT_EQ(offset, c.offset);
        EXPECT_TRUE(snapshot(f.v, 3) == before);
    }
    // The undamaged file reads.
    write_bytes(file, header(0) + whole);
    // Proves that the cases above failed because of their damage and not because the base data was
    // unreadable.
    Field f(3);
    std::int64_t offset = 4;
    EXPECT_TRUE(read_motion_field(file.c_str(), &offset, f.v, 3));
    EXPECT_EQ(offset, 4 + 7 * 36);
}

TEST_F(VectorFile, FailedQuarterCreationFailsTheRead) {
    const std::string file = path("q.mvd");
    // Both blocks are split, so the read needs eight new quarters. The records are valid, which
    // leaves allocation as the only cause of failure.
    write_bytes(file, header(0) + record(1, 1, 0, 1, 1) + record(0, 0, 0, 0) + record(0, 0, 0, 0) +
                          record(0, 0, 0, 0) + record(0, 0, 0, 0) + record(2, 2, 0, 2, 1) +
                          record(0, 0, 0, 0) + record(0, 0, 0, 0) + record(0, 0, 0, 0) +
                          record(0, 0, 0, 0));
    Field f(2);
    // Gives block 0 quarters that must survive the failed read at their old addresses. This runs
    // before failures are switched on, since split uses each new quarter at once.
    split(f[0], 3);
    const Snapshot before = snapshot(f.v, 2);
    std::int64_t offset = 4;
    nothrow_allocations_before_failure = 6;  // the seventh of eight quarters fails
    const bool ok = read_motion_field(file.c_str(), &offset, f.v, 2);
    // Switched off before any expectation runs, so that neither the checks nor later tests meet
    // failing allocations.
    nothrow_allocations_before_failure = -1;
    EXPECT_FALSE(ok);
    EXPECT_EQ(offset, 4);
    EXPECT_TRUE(snapshot(f.v, 2) == before);
}

// A run call reads both fields as one: a next field cut short leaves the
// whole prev field unread too, and the offset where the call found it.
TEST_F(VectorFile, ReplayKeepsBothFieldsWhenTheNextOneIsCut) {
    const std::string file = path("pair.mvd");
    // Field prev is six records, a split block with its quarters and then a plain block; next is
    // two plain blocks.
    const Bytes prev = record(1, 2, 0, 3, 1) + record(4, 4, 1, 4) + record(5, 5, 2, 5) +
                       record(6, 6, 3, 6) + record(7, 7, 0, 7) + record(8, 8, 1, 8);
    const Bytes next = record(9, 9, 2, 9) + record(10, 10, 3, 10);
    Field p(2), n(2);
    split(p[1], 40);
    set(n[0], 50, 50, 1, 50);
    const Snapshot prev_before = snapshot(p.v, 2), next_before = snapshot(n.v, 2);
    // Cuts next to nothing, to one whole record, and to 71 of its 72 bytes. The prev field is
    // complete each time, so a reader that stored it before checking next would be caught.
    for (std::size_t cut : {std::size_t(0), std::size_t(36), next.size() - 1}) {
        SCOPED_TRACE(cut);
        write_bytes(file, header(0) + prev + Bytes(next.begin(), next.begin() + long(cut)));
        std::int64_t offset = 4;
        EXPECT_FALSE(read_motion_fields(file.c_str(), &offset, p.v, n.v, 2));
        EXPECT_EQ(offset, 4);
        EXPECT_TRUE(snapshot(p.v, 2) == prev_before);
        EXPECT_TRUE(snapshot(n.v, 2) == next_before);
    }
    write_bytes(file, header(0) + prev + next);
    std::int64_t offset = 4;
    ASSERT_TRUE(read_motion_fields(file.c_str(), &offset, p.v, n.v, 2));
    // 4 + 216 + 72 = 292, one advance covering both fields.
    EXPECT_EQ(offset, std::int64_t(4 + prev.size() + next.size()));
    EXPECT_EQ(p[0].split, 1);
    EXPECT_EQ(p[0].sub[3]->dx, 7);
    EXPECT_EQ(p[1].dx, 8);
    // The target block had quarters from split, and reading an unsplit record must leave it
    // without them.
    EXPECT_EQ(p[1].sub[0], nullptr);
    EXPECT_EQ(n[1].kind, 3);
}

TEST_F(VectorFile, WriteAppendsToAnExistingFileOnly) {
    const std::string file = path("w.mvd");
    Field f(5);
    split(f[3], 1);
    // Appending must not create the file, because a field without a header in front would be
    // unreadable. A directory, which cannot be opened for writing, has to fail in the same way.
    EXPECT_FALSE(write_motion_field(file.c_str(), f.v, f.count));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(write_motion_field(dir_.c_str(), f.v, f.count));

    write_bytes(file, header(1));
    for (int frame = 1; frame <= 2; ++frame) {
        ASSERT_TRUE(write_motion_field(file.c_str(), f.v, f.count));
        ASSERT_TRUE(write_motion_field(file.c_str(), f.v, f.count));
        // One field is 5 x 36 + 144 = 324 bytes, so the size goes from 4 to 652 after the first
        // pair and to 1300 after the second.
        EXPECT_EQ(fs::file_size(file), 4u + frame * 2 * (5 * 36 + 144));
    }
    // The header byte is still 1, so the fields went after it and not over it.
    EXPECT_EQ(read_bytes(file)[0], 1);
}

TEST_F(VectorFile, ShortWriteFails) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Opens like any file, but every byte written is refused.
    Field f(1);
    // A single 36-byte record can sit in a stream buffer until it is flushed, so the error may
    // appear only at the end. The 72,000 bytes of the larger field are more likely to fail during
    // the writes. Both must be reported.
    EXPECT_FALSE(write_motion_field("/dev/full", f.v, f.count));
    Field big(2000);
    EXPECT_FALSE(write_motion_field("/dev/full", big.v, big.count));
}

TEST_F(VectorFile, PositionsPastTwoAndFourGiB) {
    const std::string file = path("big.mvd");
    // Straddling 2^31, and past 2^32 where a 32-bit position would wrap to
    // the zero-filled start of the file.
    for (std::int64_t at : {(std::int64_t(1) << 31) - 40, (std::int64_t(1) << 32) + 4}) {
        // From 2^31 - 40 the first record ends 4 bytes below the limit and the second crosses it.
        // From 2^32 + 4 a wrapped position would be 4, where zero bytes read as valid records, so
        // only comparing the values exposes the mistake.
        SCOPED_TRACE(at);
        write_bytes(file, header(0));
        fs::resize_file(file, std::uintmax_t(at));  // sparse: nothing is written
        Field f(3);
        set(f[0], 11, -12, 1, 13);
        split(f[1], 21);
        set(f[2], 31, 32, 3, 33);
        ASSERT_TRUE(write_motion_field(file.c_str(), f.v, f.count));
        const std::int64_t bytes = 3 * 36 + 144;
        EXPECT_EQ(std::int64_t(fs::file_size(file)), at + bytes);

        Field got(3);
        std::int64_t offset = at;
        ASSERT_TRUE(read_motion_field(file.c_str(), &offset, got.v, got.count));
        EXPECT_EQ(offset, at + bytes);
        expect_same_field(got.v, f.v, 3);
        // At the end of the file the next read fails and keeps the position.
        EXPECT_FALSE(read_motion_field(file.c_str(), &offset, got.v, got.count));
        EXPECT_EQ(offset, at + bytes);
    }
    fs::remove(file);
}

// ---- Through a module, as the host drives it.

std::uint32_t pixel(int frame, int r, int c) {
    // A fixed hash of frame, row and column, so recorder and player get identical sources without
    // storing any. The final mask keeps the low 24 bits and leaves the top byte zero.
    std::uint32_t h = std::uint32_t(frame) * 2654435761u ^ std::uint32_t(r) * 40503u ^
                      std::uint32_t(c) * 2246822519u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return (h ^ (h >> 15)) & 0xffffffu;
}

void fill_source(host::FilterInstance& in, int frame) {
    for (int r = 0; r < in.height(); ++r)
        for (int c = 0; c < in.width(); ++c) in.source_row(r)[c] = pixel(frame, r, c);
}

InstanceRecord state_of(host::FilterInstance& in) { return record_of(in); }

void use_file(host::FilterInstance& in, const std::string& file, bool replay) {
    InstanceRecord s = state_of(in);
    s.settings.use_vector_file = 1;
    s.settings.read_vectors = replay ? 1 : 0;
    std::strncpy(s.settings.vector_path, file.c_str(), path_capacity - 1);
}

struct Direction {
    const char* recorder;
    const char* player;
    std::uint8_t half_pixel;
};

// Found by the test framework through the argument's namespace. Without it a failing parameter
// would be shown as raw bytes.
void PrintTo(const Direction& d, std::ostream* os) {
    *os << (d.recorder == denoising_module ? "Denoising" : "Tessfold") << " records, half_pixel "
        << int(d.half_pixel);
}

// Keeps the per-test directory of VectorFile and adds the pair of modules as a parameter.
class ModuleReplay : public VectorFile, public ::testing::WithParamInterface<Direction> {};

TEST_P(ModuleReplay, ReplayByTheOtherModuleMatchesTheRecording) {
    const Direction d = GetParam();
    const std::string file = path("cif.mvd");
    constexpr int w = 352, h = 288, frames = 4;
    constexpr std::int64_t field_bytes = 14256;  // 22 x 18 blocks of 36 bytes

    host::PluginModule recorder_module(d.recorder), player_module(d.player);
    host::FilterInstance rec(recorder_module);
    use_file(rec, file, false);
    state_of(rec).settings.half_pixel = d.half_pixel;
    rec.start(w, h);
    ASSERT_EQ(state_of(rec).pipeline.geometry.blocks_across *
                  state_of(rec).pipeline.geometry.blocks_down * 36,
              field_bytes);
    std::vector<std::vector<std::uint8_t>> outputs;
    std::vector<Snapshot> fields;
    std::int64_t splits = 0;  // every split block so far adds its four quarter records
    for (int f = 0; f < frames; ++f) {
        fill_source(rec, f);
        ASSERT_EQ(rec.run(f), "");
        const Bytes head = read_bytes(file);
        ASSERT_GE(head.size(), 4u);
        EXPECT_EQ(Bytes(head.begin(), head.begin() + 4), header(d.half_pixel));
        for (const MotionVector* field :
             {state_of(rec).pipeline.prev_field, state_of(rec).pipeline.next_field})
            for (std::size_t i = 0; i < block_count(state_of(rec).pipeline); ++i)
                splits += field[i].split;
        EXPECT_EQ(std::int64_t(head.size()), 4 + (f + 1) * 2 * field_bytes + 144 * splits);
        outputs.push_back(rec.destination_bytes());
        fields.push_back(
            snapshot(state_of(rec).pipeline.prev_field, block_count(state_of(rec).pipeline)));
        fields.push_back(
            snapshot(state_of(rec).pipeline.next_field, block_count(state_of(rec).pipeline)));
    }
    rec.end();

    host::FilterInstance play(player_module);
    use_file(play, file, true);
    state_of(play).settings.half_pixel = 1 - d.half_pixel;
    play.start(w, h);
    std::int64_t expected_offset = 4;
    for (int f = 0; f < frames; ++f) {
        SCOPED_TRACE(f);
        fill_source(play, f);
        ASSERT_EQ(play.run(f), "");
        EXPECT_EQ(state_of(play).settings.half_pixel, d.half_pixel);
        const std::size_t n = block_count(state_of(play).pipeline);
        const Snapshot prev = snapshot(state_of(play).pipeline.prev_field, n);
        const Snapshot next = snapshot(state_of(play).pipeline.next_field, n);
        for (const Snapshot* s : {&prev, &next})
            for (const Snapshot::Entry& e : s->entries) expected_offset += 36 + 144 * e.split;
        EXPECT_EQ(state_of(play).pipeline.vector_file_offset, expected_offset);
        // Field values (not quarter addresses, nor quarter records of unsplit
        // blocks, which nothing reads) and the output match the recording.
        const auto values = [](Snapshot s) {
            for (auto& e : s.entries) {
                for (auto*& p : e.sub) p = nullptr;
                if (!e.split)
                    for (auto& v : e.sub_values) v[0] = v[1] = v[2] = v[3] = 0;
            }
            return s;
        };
        EXPECT_TRUE(values(prev) == values(fields[2 * f]));
        EXPECT_TRUE(values(next) == values(fields[2 * f + 1]));
        EXPECT_TRUE(play.destination_bytes() == outputs[f]);
    }
    EXPECT_EQ(std::int64_t(fs::file_size(file)), expected_offset);
    // Nothing marks the end of a recording: the next read simply fails.
    EXPECT_EQ(play.run(frames), read_error_message);
    EXPECT_EQ(state_of(play).pipeline.frame_count, frames);
    play.end();
}

// The two cases cover both directions between the modules and both values of half_pixel.
INSTANTIATE_TEST_SUITE_P(Modules, ModuleReplay,
                         ::testing::Values(Direction{denoising_module, tessfold_module, 1},
                                           Direction{tessfold_module, denoising_module, 0}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // name is assembled from plain words, for example
                             // DenoisingToTessfoldHalf.
                             return std::string(info.param.recorder == denoising_module
                                                    ? "DenoisingToTessfold"
                                                    : "TessfoldToDenoising") +
                                    (info.param.half_pixel ? "Half" : "Whole");
                         });

TEST_F(VectorFile, NewRecordingTruncatesTheOldOne) {
    const std::string file = path("t.mvd");
    host::PluginModule module(tessfold_module);
    host::FilterInstance in(module);
    use_file(in, file, false);
    in.start(40, 20);  // 3 x 2 blocks
    for (int f = 0; f < 3; ++f) ASSERT_EQ(in.run(f), "");
    // Six blocks give 216 bytes a field and 432 a frame, so three frames and the header take 1300.
    // The sum has no quarter records, so it also relies on no block being split here.
    EXPECT_EQ(fs::file_size(file), 4u + 3 * 2 * 6 * 36);
    in.end();
    in.start(40, 20);
    ASSERT_EQ(in.run(0), "");
    // Back to 436 bytes, one frame and its header: starting again replaced the old recording and
    // did not append to it.
    EXPECT_EQ(fs::file_size(file), 4u + 2 * 6 * 36);
    in.end();
}

TEST_F(VectorFile, ReplayOfSplitFieldsReachesThePipeline) {
    const std::string file = path("s.mvd");
    // 2 x 2 blocks; extreme components must not upset anything downstream.
    const Bytes prev = record(3, -4, 1, 50) + record(9, 9, 0, 999, 1) + record(1, 0, 0, 10) +
                       record(0, 1, 1, 11) + record(-1, 0, 2, 12) + record(0, -1, 3, 13) +
                       record(INT_MIN, INT_MAX, 3, INT_MAX) + record(32, -33, 2, 0);
    const Bytes next = record(0, 0, 0, 0) + record(0, 0, 0, 0) + record(INT_MAX, INT_MIN, 0, 1, 2) +
                       record(5, 5, 1, 5) + record(6, 6, 2, 6) + record(7, 7, 3, 7) +
                       record(8, 8, 0, 8) + record(0, 0, 0, 0);
    write_bytes(file, header(7) + prev + next);

    host::PluginModule module(denoising_module);
    host::FilterInstance in(module);
    use_file(in, file, true);
    in.start(32, 32);
    fill_source(in, 0);
    ASSERT_EQ(in.run(0), "");
    const InstanceRecord s = state_of(in);
    EXPECT_EQ(s.settings.half_pixel, 1);
    EXPECT_EQ(s.pipeline.vector_file_offset, std::int64_t(4 + prev.size() + next.size()));
    EXPECT_EQ(s.pipeline.prev_field[0].dy, -4);
    ASSERT_EQ(s.pipeline.prev_field[1].split, 1);
    EXPECT_EQ(s.pipeline.prev_field[1].sub[3]->kind, 3);
    EXPECT_EQ(s.pipeline.prev_field[2].dx, INT_MIN);
    EXPECT_EQ(s.pipeline.prev_field[3].dy, -33);
    ASSERT_EQ(s.pipeline.next_field[2].split, 1);
    EXPECT_EQ(s.pipeline.next_field[2].dx, INT_MAX);
    EXPECT_EQ(s.pipeline.next_field[2].sub[3]->dx, 8);
    EXPECT_EQ(s.pipeline.next_field[3].split, 0);
    in.end();
}

TEST_F(VectorFile, FirstReplayCallTriedAgainStartsAtTheFirstField) {
    const std::string file = path("late.mvd");
    host::PluginModule module(tessfold_module);
    host::FilterInstance in(module);
    use_file(in, file, true);
    in.start(16, 16);                          // one block
    EXPECT_EQ(in.run(0), read_error_message);  // not there yet
    EXPECT_EQ(state_of(in).pipeline.frame_count, 0);
    write_bytes(file, header(1) + record(1, 2, 0, 3) + record(4, 5, 1, 6));
    ASSERT_EQ(in.run(0), "");
    EXPECT_EQ(state_of(in).settings.half_pixel, 1);
    EXPECT_EQ(state_of(in).pipeline.vector_file_offset, 4 + 2 * 36);
    EXPECT_EQ(state_of(in).pipeline.prev_field[0].dx, 1);
    EXPECT_EQ(state_of(in).pipeline.next_field[0].dy, 5);
    in.end();
}

// A recording that ends between a frame's two fields: the failed call
// keeps its place, and once the rest arrives the same call replays the frame.
TEST_F(VectorFile, ReplayTriedAgainAfterACutNextFieldReadsTheSameFrame) {
    const std::string file = path("growing.mvd");
    host::PluginModule module(tessfold_module);
    host::FilterInstance in(module);
    use_file(in, file, true);
    write_bytes(file, header(0) + record(1, 1, 0, 1) + record(2, 2, 0, 2) + record(3, 3, 0, 3));
    in.start(16, 16);  // one block
    ASSERT_EQ(in.run(0), "");
    EXPECT_EQ(in.run(1), read_error_message);
    EXPECT_EQ(state_of(in).pipeline.vector_file_offset, 4 + 2 * 36);
    EXPECT_EQ(state_of(in).pipeline.prev_field[0].dx, 1);
    write_bytes(file, header(0) + record(1, 1, 0, 1) + record(2, 2, 0, 2) + record(3, 3, 0, 3) +
                          record(4, 4, 0, 4));
    ASSERT_EQ(in.run(1), "");
    EXPECT_EQ(state_of(in).pipeline.prev_field[0].dx, 3);
    EXPECT_EQ(state_of(in).pipeline.next_field[0].dx, 4);
    in.end();
}

// Error paths: the run call stops at once, raising its message.
struct FailureCase {
    const char* name;
    bool replay;
    // Receives the final path and runs before the instance starts. The recording cases have
    // nothing to prepare.
    std::function<void(const std::string& file)> prepare;
    const char* file_name;  // relative to the test directory, or absolute
    int good_runs;          // run calls that succeed before the failing one
    const char* message;
};

TEST_F(VectorFile, FailuresStopTheRunCall) {
    // 2 x 2 blocks: a frame is 8 unsplit records.
    const auto zeros = [](int records) {
        Bytes b;
        for (int i = 0; i < records; ++i) b = b + record(0, 0, 0, 0);
        return b;
    };
    const FailureCase cases[] = {
        {"replay of a missing file", true, [](const std::string&) {}, "none.mvd", 0,
         read_error_message},
        {"replay of a two-byte header", true,
         [](const std::string& f) {
             write_bytes(f, {1, 0});
         },
         "short.mvd", 0, read_error_message},
        {"replay past the end of the recording", true,
         [&](const std::string& f) { write_bytes(f, header(0) + zeros(8)); }, "one.mvd", 1,
         read_error_message},
        {"replay of a field cut short", true,
         [&](const std::string& f) {
             const Bytes two = zeros(16);
             write_bytes(f, header(0) + Bytes(two.begin(), two.end() - 1));
         },
         "cut.mvd", 1, read_error_message},
        {"replay of a bad kind in next_field", true,
         [&](const std::string& f) {
             write_bytes(f, header(0) + zeros(4) + record(0, 0, 9, 0) + zeros(8));
         },
         "kind.mvd", 0, read_error_message},
        {"recording into a missing directory", false, [](const std::string&) {}, "no/dir.mvd", 0,
         write_error_message},
        {"recording onto a full device", false, [](const std::string&) {}, "/dev/full", 0,
         write_error_message},
    };
    host::PluginModule module(tessfold_module);
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.file_name[0] == '/' ? std::string(c.file_name)
                                                       : path(c.file_name);
        if (file == "/dev/full" && !fs::exists(file)) continue;
        c.prepare(file);
        host::FilterInstance in(module);
        use_file(in, file, c.replay);
        InstanceRecord s = state_of(in);
        s.settings.write_log = 1;
        const std::string log = path("log.txt");
        fs::remove(log);
        std::strncpy(s.settings.log_path, log.c_str(), path_capacity - 1);
        in.start(32, 32);
        for (int f = 0; f < c.good_runs; ++f) ASSERT_EQ(in.run(f), "");

        const std::uintmax_t log_size = fs::exists(log) ? fs::file_size(log) : 0;
        const std::uint8_t* prev_y = s.pipeline.prev.whole.Y;
        const std::uint8_t half_before = s.settings.half_pixel;
        std::fill(in.destination_bytes().begin(), in.destination_bytes().end(), 0xa5);
        fill_source(in, 9);
        EXPECT_EQ(in.run(c.good_runs), c.message);
        EXPECT_EQ(s.pipeline.frame_count, c.good_runs);
        EXPECT_EQ(s.pipeline.prev.whole.Y, prev_y);  // no rotation
        EXPECT_EQ(s.settings.half_pixel, half_before);
        for (std::uint8_t b : in.destination_bytes()) ASSERT_EQ(b, 0xa5);
        EXPECT_EQ(fs::exists(log) ? fs::file_size(log) : 0, log_size);
        in.end();
    }
}

}  // namespace
