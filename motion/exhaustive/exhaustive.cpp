// SPDX-License-Identifier: GPL-2.0-or-later
#include "motion/exhaustive/exhaustive.h"

#include "common/planes.h"
#include "common/workers.h"
#include "motion/exhaustive/search.h"

namespace {

using exhaustive::Candidate;

// The split rule: the quarters stand for the block unless 0.7 E < S.
bool keep_split(std::int32_t block_error, std::int32_t quarter_sum) {
    return !(0.7 * double(block_error) < double(quarter_sum));
}

// Makes sure the block owns four quarter records; false when one of them
// cannot be created (the block then stays unsplit).
bool have_quarters(MotionVector& block) {
    bool ok = true;
    for (MotionVector*& q : block.sub) {
        if (!q) q = create_quarter();
        ok = ok && q != nullptr;
    }
    return ok;
}

void write(MotionVector& v, const Candidate& c) {
    v.dx = c.dx;
    v.dy = c.dy;
    v.kind = c.kind;
    v.error = c.error;
    v.split = 0;
}

// The blocks of one strip of block columns [sx, sx + strip_blocks) and
// block rows [by0, by1). Neighbours give first guesses only where their
// vectors are final: inside the same part of the frame, or anywhere before
// the block when the whole frame runs in scan order on one thread.
struct Part {
    int sx, by0, by1;
};

void search_part(const exhaustive::Searches& search, const exhaustive::Frame& frame,
                 MotionVector* field, int across, const Part& part, bool in_order) {
    exhaustive::Scratch scratch;
    const int sx1 = part.sx + exhaustive::strip_blocks < across ? part.sx + exhaustive::strip_blocks
                                                                : across;
    const int left_from = in_order ? 0 : part.sx, above_from = in_order ? 0 : part.by0;
    // Top to bottom, so that the window sums roll down the strip.
    for (int by = part.by0; by < part.by1; ++by)
        for (int bx = part.sx; bx < sx1; ++bx) {
            MotionVector& rec = field[by * across + bx];
            const int x = 16 * bx, y = 16 * by;
            Candidate hints[3];
            int hint_count = 0;
            hints[hint_count++] = Candidate{0, 0, 0, 0};
            if (bx > left_from) {
                const MotionVector& l = field[by * across + bx - 1];
                hints[hint_count++] = Candidate{l.dx, l.dy, l.kind, 0};
            }
            if (by > above_from) {
                const MotionVector& a = field[(by - 1) * across + bx];
                hints[hint_count++] = Candidate{a.dx, a.dy, a.kind, 0};
            }
            exhaustive::BlockResult res;
            search.block(frame, scratch, x, y, hints, hint_count, res);
            write(rec, res.block);
            if (rec.error <= quarter_search_error || !have_quarters(rec)) continue;
            std::int32_t sum = 0;
            for (int q = 0; q < 4; ++q) {
                const Candidate c = res.has_quarters
                                        ? res.quarter[q]
                                        : search.quarter(frame, scratch, x, y, q, res.block);
                write(*rec.sub[q], c);
                sum += c.error;
            }
            rec.split = keep_split(rec.error, sum) ? 1 : 0;
        }
}

// Parts per thread: enough that threads finishing early find more work.
// Where the picture moves a part can cost ten times its neighbours (measured
// on the walkers clip at 720x576), so the parts are kept small: 16 per
// thread took a fifth off a half-pixel frame at 8 threads against 8.
constexpr int parts_per_thread = 16;
// A part restarts its window sums, which costs about as much as rolling them
// down this many block rows: shorter bands would spend more on sums than
// they save in waiting.
constexpr int min_band_rows = 2;

// The fields of count searches of the same current picture, each against
// its own reference planes.
void run_blocks(const exhaustive::Searches& search, WorkerPool* workers, const std::uint8_t* cur,
                const std::uint8_t* const* const refs[], MotionVector* const fields[], int count,
                int width, int height, bool half_pixel) {
    if (width < 1 || height < 1) return;
    const std::ptrdiff_t stride = width + 2 * BORDER;
    const std::ptrdiff_t origin = BORDER * stride + BORDER;
    exhaustive::Frame frames[2];
    for (int f = 0; f < count; ++f) {
        const std::uint8_t* const* ref = refs[f];
        frames[f] = exhaustive::Frame{
            cur + origin,
            {ref[0] + origin, ref[1] + origin, ref[2] + origin, ref[3] + origin},
            stride,
            half_pixel ? 4 : 1,
            width};
    }
    const int across = (width + 15) >> 4, down = (height + 15) >> 4;
    const int strips = (across + exhaustive::strip_blocks - 1) / exhaustive::strip_blocks;
    const int threads = thread_count(workers);
    if (threads == 1) {
        for (int f = 0; f < count; ++f)
            for (int sx = 0; sx < across; sx += exhaustive::strip_blocks)
                search_part(search, frames[f], fields[f], across, Part{sx, 0, down}, true);
        return;
    }
    // Each strip cut into bands of block rows; the parts, of both searches,
    // are independent.
    int bands = (parts_per_thread * threads + count * strips - 1) / (count * strips);
    if (bands > down / min_band_rows) bands = down / min_band_rows;
    if (bands < 1) bands = 1;
    const int per_field = strips * bands;
    for_each_item(workers, count * per_field, [&](int item) {
        const int f = item / per_field, k = item % per_field;
        const RowBand rows = row_band(down, bands, k % bands);
        const Part part{k / bands * exhaustive::strip_blocks, rows.begin, rows.end};
        search_part(search, frames[f], fields[f], across, part, false);
    });
}

// The plain scan of an n x n square at picture position (x, y).
template <int N>
Candidate plain_scan(SadFunction sad, const std::uint8_t* cur, const std::uint8_t* const ref[4],
                     std::ptrdiff_t stride, int kinds, int x, int y) {
    Candidate best{0, 0, 0, error_unset};
    const std::uint8_t* c = cur + y * stride + x;
    for (int kind = 0; kind < kinds; ++kind)
        for (int dy = -32; dy <= 31; ++dy)
            for (int dx = -32; dx <= 31; ++dx) {
                const std::int32_t e = sad(c, ref[kind] + (y + dy) * stride + (x + dx), stride);
                if (e < best.error) best = Candidate{dx, dy, kind, e};
            }
    return best;
}

}  // namespace

void exhaustive_estimate_reference(const SadKernels& kernels, const std::uint8_t* cur,
                                   const std::uint8_t* const ref[4], int width, int height,
                                   MotionVector* field, bool half_pixel) {
    if (width < 1 || height < 1) return;
    const std::ptrdiff_t stride = width + 2 * BORDER;
    const std::ptrdiff_t origin = BORDER * stride + BORDER;
    const std::uint8_t* c = cur + origin;
    const std::uint8_t* r[4] = {ref[0] + origin, ref[1] + origin, ref[2] + origin, ref[3] + origin};
    const int kinds = half_pixel ? 4 : 1;
    const int across = (width + 15) >> 4, down = (height + 15) >> 4;
    for (int by = 0; by < down; ++by)
        for (int bx = 0; bx < across; ++bx) {
            MotionVector& rec = field[by * across + bx];
            write(rec, plain_scan<16>(kernels.sad_16x16, c, r, stride, kinds, 16 * bx, 16 * by));
            if (rec.error <= quarter_search_error) continue;
            rec.split = 1;
            std::int32_t sum = 0;
            for (int q = 0; q < 4; ++q) {
                if (!rec.sub[q]) rec.sub[q] = create_quarter();
                if (!rec.sub[q]) {
                    rec.split = 0;
                    break;
                }
                const Candidate qc = plain_scan<8>(kernels.sad_8x8, c, r, stride, kinds,
                                                   16 * bx + 8 * (q % 2), 16 * by + 8 * (q / 2));
                write(*rec.sub[q], qc);
                sum += qc.error;
            }
            if (rec.split && 0.7 * double(rec.error) < double(sum)) rec.split = 0;
        }
}

exhaustive::Searches exhaustive::searches(CpuLevel level) {
    Searches k = searches_scalar();
    if (int(level) >= int(CpuLevel::sse2)) k = searches_sse2();
    if (int(level) >= int(CpuLevel::avx2)) k = searches_avx2();
    return k;
}

exhaustive::Searches exhaustive::searches_selected = exhaustive::searches_scalar();

void exhaustive_estimate_at(CpuLevel level, const std::uint8_t* cur,
                            const std::uint8_t* const ref[4], int width, int height,
                            MotionVector* field, bool half_pixel, WorkerPool* workers) {
    const std::uint8_t* const* const refs[1] = {ref};
    MotionVector* const fields[1] = {field};
    run_blocks(exhaustive::searches(level), workers, cur, refs, fields, 1, width, height,
               half_pixel);
}

void exhaustive_estimate(const std::uint8_t* cur, const std::uint8_t* const ref[4], int width,
                         int height, MotionVector* field, bool half_pixel, WorkerPool* workers) {
    const std::uint8_t* const* const refs[1] = {ref};
    MotionVector* const fields[1] = {field};
    run_blocks(exhaustive::searches_selected, workers, cur, refs, fields, 1, width, height,
               half_pixel);
}

void exhaustive_estimate_both(const std::uint8_t* cur, const std::uint8_t* const prev_ref[4],
                              const std::uint8_t* const next_ref[4], int width, int height,
                              MotionVector* prev_field, MotionVector* next_field, bool half_pixel,
                              WorkerPool* workers) {
    const std::uint8_t* const* const refs[2] = {prev_ref, next_ref};
    MotionVector* const fields[2] = {prev_field, next_field};
    run_blocks(exhaustive::searches_selected, workers, cur, refs, fields, 2, width, height,
               half_pixel);
}
