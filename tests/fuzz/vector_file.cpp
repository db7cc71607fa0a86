// SPDX-License-Identifier: GPL-2.0-or-later
// A replayed run call's two fields from any file. The first bytes pick the
// picture size, the offset and which target blocks already own quarter
// records; the rest is the file. The read either succeeds, or fails and
// leaves both fields and the offset exactly as they were.
#include <cstring>
#include <vector>

#include "motion/motion_vector.h"
#include "tests/fuzz/fuzz_support.h"
#include "video/vector_file.h"

namespace {

struct Entry {
    MotionVector block;
    MotionVector sub[4];
};

std::vector<Entry> snapshot(const MotionVector* field, std::size_t count) {
    std::vector<Entry> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i].block = field[i];
        for (int q = 0; q < 4; ++q)
            out[i].sub[q] = field[i].sub[q] ? *field[i].sub[q] : initial_vector();
    }
    return out;
}

bool same_vector(const MotionVector& a, const MotionVector& b) {
    return a.dx == b.dx && a.dy == b.dy && a.kind == b.kind && a.error == b.error &&
           a.split == b.split && std::memcmp(a.sub, b.sub, sizeof a.sub) == 0;
}

bool unchanged(const std::vector<Entry>& before, const MotionVector* field) {
    const std::vector<Entry> now = snapshot(field, before.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (!same_vector(now[i].block, before[i].block)) return false;
        for (int q = 0; q < 4; ++q)
            if (!same_vector(now[i].sub[q], before[i].sub[q])) return false;
    }
    return true;
}

// Block i gets quarter records when bit i % 8 of the mask is set.
void presplit(MotionVector* field, std::size_t count, std::uint8_t mask) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!(mask >> (i % 8) & 1)) continue;
        field[i].split = 1;
        for (int q = 0; q < 4; ++q) {
            field[i].sub[q] = create_quarter();
            FUZZ_CHECK(field[i].sub[q]);
            field[i].sub[q]->dx = int(i) * 4 + q;
        }
    }
}

// A field as a successful read leaves it: quarters exactly on split blocks,
// every kind a ShiftKind. Returns the quarter records it holds.
std::size_t check_read(const MotionVector* field, std::size_t count) {
    std::size_t quarters = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const MotionVector& b = field[i];
        FUZZ_CHECK(b.split == 0 || b.split == 1);
        FUZZ_CHECK(b.kind >= 0 && b.kind <= 3);
        for (const MotionVector* q : b.sub) {
            FUZZ_CHECK((q != nullptr) == (b.split == 1));
            if (q) FUZZ_CHECK(q->kind >= 0 && q->kind <= 3 && q->split == 0);
        }
        quarters += b.split ? 4 : 0;
    }
    return quarters;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const int width = 1 + in.byte();        // 1..256: up to 16 blocks across
    const int height = 1 + in.byte() % 64;  // up to 4 blocks down
    const std::int64_t start = std::int16_t(in.u16());
    const std::uint8_t prev_mask = in.byte(), next_mask = in.byte();
    const std::size_t count = std::size_t((width + 15) >> 4) * std::size_t((height + 15) >> 4);

    static const std::string path = fuzz::scratch_file("replay.mvd");
    const std::string file = in.rest();
    fuzz::write_file(path, file);

    MotionVector* prev = create_field(count);
    MotionVector* next = create_field(count);
    FUZZ_CHECK(prev && next);
    presplit(prev, count, prev_mask);
    presplit(next, count, next_mask);
    const std::vector<Entry> prev_before = snapshot(prev, count),
                             next_before = snapshot(next, count);

    std::int64_t offset = start;
    if (read_motion_fields(path.c_str(), &offset, prev, next, count)) {
        const std::size_t quarters = check_read(prev, count) + check_read(next, count);
        FUZZ_CHECK(offset == start + 36 * std::int64_t(2 * count + quarters));
        FUZZ_CHECK(offset <= std::int64_t(file.size()));
    } else {
        FUZZ_CHECK(offset == start);
        FUZZ_CHECK(unchanged(prev_before, prev));
        FUZZ_CHECK(unchanged(next_before, next));
    }
    // Whatever the read did, releasing the fields frees every quarter record
    // (LeakSanitizer reports one that was lost).
    release_field(prev, count);
    release_field(next, count);
    return 0;
}
