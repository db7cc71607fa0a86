// SPDX-License-Identifier: GPL-2.0-or-later
#include "motion/predictive/predictive_estimator.h"

#include <algorithm>
#include <new>

#include "motion/sad.h"
#include "motion/predictive/fast_search.h"
#include "common/planes.h"

// The steps do not grow evenly with q. For example, 95 enables everything with four step rounds,
// 80 the same with two, 60 drops the pre-pass but has four rounds again, 35 leaves only the
// predicted set and the quarters, and 20 has four rounds without quarters.
QualitySteps quality_steps(std::uint8_t q) {
    QualitySteps s;
    s.prepass = q >= 71;
    s.unit_step = q >= 51;
    // 31..40 trade the step search away; at 30 and below it comes back and
    // the quarter search goes instead.
    s.step_iterations = (q >= 71 && q <= 90) ? 2 : (q >= 31 && q <= 40) ? 0 : 4;
    s.quarter_search = q >= 31;
    return s;
}

// The planes carry BORDER samples of padding on each side, and the limits are displacements
// relative to this block that keep it inside the padding. With width 64, x = 16 and size 16,
// max_dx is 32 + BORDER, which puts the block's last column on the last padded one.
BlockSite block_site(const std::uint8_t* cur, const std::uint8_t* const ref[4], int width,
                     int height, int x, int y, int size) {
    const std::ptrdiff_t stride = std::ptrdiff_t(width) + 2 * BORDER;
    const std::ptrdiff_t at = (std::ptrdiff_t(y) + BORDER) * stride + x + BORDER;
    BlockSite site;
    site.cur = cur + at;
    for (int k = 0; k < 4; ++k) site.ref[k] = ref[k] + at;
    site.stride = stride;
    site.size = size;
    site.min_dx = -BORDER - x;
    site.max_dx = width + BORDER - size - x;
    site.min_dy = -BORDER - y;
    site.max_dy = height + BORDER - size - y;
    return site;
}

// One examined position costs one kernel call, as listed.
class DirectMatcher {
public:
    void begin(const BlockSite& site) {
        sad_ = site.size == 16 ? sad_kernels_selected.sad_16x16 : sad_kernels_selected.sad_8x8;
    }
    std::int32_t error(const BlockSite& site, int dx, int dy, int kind, std::int32_t) const {
        return sad_(site.cur, site.ref[kind] + std::ptrdiff_t(dy) * site.stride + dx, site.stride);
    }

private:
    SadFunction sad_ = nullptr;
};

namespace {

// Confine: clamp each candidate into the site's bounds before it is read.
// The pre-pass examines without: its grid cannot leave the subsampled planes.
template <bool Confine, bool ByKind, class Matcher>
bool examine(const MotionVector* first, int count, std::int32_t& minimum, MotionVector& out,
             const BlockSite& site, Matcher& matcher) {
    // The winner is kept in locals and selected without branches: whether a
    // candidate wins is as good as random.
    std::int32_t best = minimum;
    // The starting vector is only a placeholder: it reaches out again only if some candidate wins.
    int best_dx = out.dx, best_dy = out.dy, best_kind = 0;
    bool won = false;
    for (int i = 0; i < count; ++i) {
        const MotionVector& c = first[i];
        int dx = c.dx, dy = c.dy;
        // The clamped position is also what a winner stores, so the vector always matches the
        // block that was measured.
        if constexpr (Confine) {
            dx = std::clamp(dx, site.min_dx, site.max_dx);
            dy = std::clamp(dy, site.min_dy, site.max_dy);
        }
        const int kind = ByKind ? c.kind : 0;
        const std::int32_t e = matcher.error(site, dx, dy, kind, best);
        // Strictly smaller, so the order of the list decides ties: from minimum 400, the errors
        // 410, 380, 380 and 395 select the second candidate, not the third.
        const bool better = e < best;
        best = better ? e : best;
        best_dx = better ? dx : best_dx;
        best_dy = better ? dy : best_dy;
        best_kind = better ? kind : best_kind;
        won = won || better;
    }
    // These fields are cleared even when nothing wins, while the vector and error stay. So out
    // must not be the holder of quarter records, or their pointers would be lost; the callers here
    // use a separate vector and copy it on a win.
    out.kind = 0;
    out.split = 0;
    out.sub[0] = out.sub[1] = out.sub[2] = out.sub[3] = nullptr;
    if (won) {
        minimum = best;
        out.dx = best_dx;
        out.dy = best_dy;
        out.kind = best_kind;
        out.error = best;
    }
    return won;
}

// Reads plane 0 whatever kind a candidate carries, and a winner gets kind 0.
template <class Matcher>
bool whole_sample(const MotionVector* first, int count, std::int32_t& minimum, MotionVector& out,
                  const BlockSite& site, Matcher& matcher) {
    return examine<true, false>(first, count, minimum, out, site, matcher);
}

// Each candidate is measured in the plane its own kind names, and the winner keeps that kind.
template <class Matcher>
bool by_kind(const MotionVector* first, int count, std::int32_t& minimum, MotionVector& out,
             const BlockSite& site, bool half_pixel, Matcher& matcher) {
    // With half_pixel off the other planes hold no picture.
    if (!half_pixel) return examine<true, false>(first, count, minimum, out, site, matcher);
    return examine<true, true>(first, count, minimum, out, site, matcher);
}

}  // namespace

// Lowers minimum and fills out only on a win, but clears the kind and quarter fields of out either
// way.
bool evaluate_whole_sample(const MotionVector* first, int count, std::int32_t& minimum,
                           MotionVector& out, const BlockSite& site) {
    DirectMatcher m;
    m.begin(site);
    return whole_sample(first, count, minimum, out, site, m);
}

bool evaluate_by_kind(const MotionVector* first, int count, std::int32_t& minimum,
                      MotionVector& out, const BlockSite& site, bool half_pixel) {
    DirectMatcher m;
    m.begin(site);
    return by_kind(first, count, minimum, out, site, half_pixel, m);
}

// Releases earlier state first, so it can be called again for another size. Allocation failures
// show up as null pointers, are checked together at the end, and undo everything.
bool PredictiveEstimator::init(int width, int height, SearchPath path,
                               void (*fast_search)(const FastSearchJob&)) {
    release();
    if (width < 0 || height < 0) return false;
    // A fixed start makes the same sequence of estimate calls after init repeatable.
    random_state_ = 1001;
    width_ = width;
    height_ = height;
    // Rounded up so that a partial block at the edge is searched too: width 70 gives 5 blocks
    // across.
    blocks_across_ = (width + 15) >> 4;
    blocks_down_ = (height + 15) >> 4;
    block_count_ = std::size_t(blocks_across_) * std::size_t(blocks_down_);
    sub_width_ = (width + 2 * BORDER) / 4;
    sub_height_ = (height + 2 * BORDER) / 4;
    last_field_ = create_field(block_count_);
    coarse_field_ = create_field(block_count_);
    candidates_ = new (std::nothrow) CandidateList{};
    sub_planes_ = new (std::nothrow)
        std::uint8_t[2 * std::size_t(sub_width_) * std::size_t(sub_height_)];
    if (path == SearchPath::fast) {
        fast_ = new (std::nothrow) FastScratch{};
        if (fast_) fast_->moved = new (std::nothrow) std::uint8_t[3 * block_count_]();
        // A search passed by the caller takes precedence over the selected one.
        fast_search_ = fast_search ? fast_search : predictive_kernels_selected.fast_search;
    }
    if (!last_field_ || !coarse_field_ || !candidates_ || !sub_planes_ ||
        (path == SearchPath::fast && (!fast_ || !fast_->moved))) {
        release();
        return false;
    }
    return true;
}

// The block count is cleared only after both fields are released, since release_field needs it;
// likewise moved goes before the record that points to it.
void PredictiveEstimator::release() {
    release_field(last_field_, block_count_);
    release_field(coarse_field_, block_count_);
    delete candidates_;
    delete[] sub_planes_;
    if (fast_) delete[] fast_->moved;
    delete fast_;
    fast_ = nullptr;
    fast_search_ = nullptr;
    last_field_ = coarse_field_ = nullptr;
    candidates_ = nullptr;
    sub_planes_ = nullptr;
    width_ = height_ = blocks_across_ = blocks_down_ = 0;
    block_count_ = 0;
    sub_width_ = sub_height_ = 0;
}

void PredictiveEstimator::estimate(const std::uint8_t* cur, const std::uint8_t* const ref[4],
                                   int width, int height, MotionVector* field,
                                   std::uint8_t me_quality, bool half_pixel) {
    if (width < 1 || height < 1 || !last_field_) return;
    if (width != width_ || height != height_) return;
    const QualitySteps steps = quality_steps(me_quality);
    if (fast_) {
        FastSearchJob job{cur,
                          {ref[0], ref[1], ref[2], ref[3]},
                          width_,
                          height_,
                          blocks_across_,
                          blocks_down_,
                          field,
                          last_field_,
                          coarse_field_,
                          &random_state_,
                          sub_planes_,
                          sub_width_,
                          sub_height_,
                          steps,
                          half_pixel,
                          fast_};
        fast_search_(job);
    } else {
        DirectMatcher direct;
        estimate_with(direct, cur, ref, field, steps, half_pixel);
    }
    keep_last_field(field);
}

template <class Matcher>
void PredictiveEstimator::estimate_with(Matcher& matcher, const std::uint8_t* cur,
                                        const std::uint8_t* const ref[4], MotionVector* field,
                                        const QualitySteps& steps, bool half_pixel) {
    // Has to finish before the first block, because search_block reads its own entry of
    // coarse_field_.
    if (steps.prepass) coarse_search(matcher, cur, ref[0]);
    // The order is part of the result: candidates are drawn from field while it is being filled,
    // and all blocks share random_state_.
    for (int by = 0; by < blocks_down_; ++by)
        for (int bx = 0; bx < blocks_across_; ++bx)
            search_block(matcher, cur, ref, bx, by, field, steps, half_pixel);
}

template <class Matcher>
void PredictiveEstimator::coarse_search(Matcher& matcher, const std::uint8_t* cur,
                                        const std::uint8_t* ref0) {
    const int padded_width = width_ + 2 * BORDER, padded_height = height_ + 2 * BORDER;
    const std::size_t sub_size = std::size_t(sub_width_) * std::size_t(sub_height_);
    std::uint8_t* sub_cur = sub_planes_;
    std::uint8_t* sub_ref = sub_planes_ + sub_size;
    subsample_plane(cur, sub_cur, padded_width, padded_height, 4);
    subsample_plane(ref0, sub_ref, padded_width, padded_height, 4);

    // Each 16x16 block of the subsampled planes stands for a 64x64 area; the
    // +-8 grid around it stays within the 12-sample subsampled border.
    const std::ptrdiff_t stride = sub_width_;
    const std::ptrdiff_t sub_origin = 12 * stride + 12;
    const int areas_across = (sub_width_ - 24) >> 4;
    const int areas_down = (sub_height_ - 24) >> 4;
    MotionVector* list = candidates_->slot;
    for (int j = 0; j < areas_down; ++j)
        for (int k = 0; k < areas_across; ++k) {
            const std::ptrdiff_t at = sub_origin + 16 * j * stride + 16 * k;
            BlockSite site{
                sub_cur + at, {sub_ref + at, nullptr, nullptr, nullptr}, stride, 16, 0, 0, 0, 0};
            list[0] = zero_vector();
            grid_candidates(list + 1, zero_vector(), 8, 2);
            std::int32_t minimum = error_unset;
            MotionVector best = zero_vector();
            matcher.begin(site);
            examine<false, false>(list, 81, minimum, best, site, matcher);
            best.dx *= 4;
            best.dy *= 4;
            for (int r = 4 * j; r < 4 * j + 4; ++r)
                for (int c = 4 * k; c < 4 * k + 4; ++c)
                    coarse_field_[std::size_t(r) * blocks_across_ + c] = best;
        }
}

template <class Matcher>
void PredictiveEstimator::search_block(Matcher& matcher, const std::uint8_t* cur,
                                       const std::uint8_t* const ref[4], int bx, int by,
                                       MotionVector* field, const QualitySteps& steps,
                                       bool half_pixel) {
    const int a = blocks_across_;
    const int idx = by * a + bx;
    const int x = 16 * bx, y = 16 * by;
    const BlockSite site = block_site(cur, ref, width_, height_, x, y, 16);
    matcher.begin(site);
    MotionVector* list = candidates_->slot;
    MotionVector& entry = field[idx];
    MotionVector out = zero_vector();

    // Predicted set: one running minimum from here through the half-sample
    // step, so a later step replaces the vector only when strictly better.
    std::int32_t minimum = error_unset;
    const int m = neighbourhood_candidates(list, a, blocks_down_, idx, field, last_field_,
                                           coarse_field_, random_state_);
    // The coarse vector goes last, so it must be strictly better than every predicted candidate to
    // win.
    list[m] = coarse_field_[idx];
    by_kind(list, m + 1, minimum, out, site, half_pixel, matcher);
    // Quarter records left in this entry have to be released before the assignment overwrites
    // their pointers.
    release_quarters(entry);
    entry = out;

    if (steps.unit_step) {
        unit_step_candidates(list, entry);
        if (whole_sample(list, 9, minimum, out, site, matcher)) entry = out;
    }

    if (steps.step_iterations > 0) {
        // The step search keeps its own minimum: it starts from the coarse
        // vector, not from the block's best, and must beat the block at the end.
        MotionVector refine = steps.prepass ? coarse_field_[idx] : zero_vector();
        std::int32_t step_minimum = error_unset;
        list[0] = zero_vector();
        for (int n = 0; n < steps.step_iterations; ++n) {
            // The rounds use steps 8, 4, 2 and 1, or just 8 and 4 when there are two.
            const int s = 8 >> n;
            bool won;
            if (n == 0) {
                grid_candidates(list + 1, refine, s, s);
                won = whole_sample(list, 9, step_minimum, out, site, matcher);
            } else {
                // The centre is left out: it is the winner of an earlier round and its error is
                // already in step_minimum.
                grid_candidates(list, refine, s, s);
                won = whole_sample(list, 8, step_minimum, out, site, matcher);
            }
            if (won) refine = out;
        }
        if (step_minimum < minimum) {
            entry = refine;
            minimum = step_minimum;
        }
    }

    // Runs after the step search, so the half-sample positions surround whichever vector won so
    // far.
    if (half_pixel) {
        half_sample_candidates(list, entry);
        if (by_kind(list, 8, minimum, out, site, half_pixel, matcher)) entry = out;
    }

    // A block that already matches well enough stays whole, which saves the four quarter searches.
    if (steps.quarter_search && minimum > quarter_search_minimum)
        search_quarters(matcher, cur, ref, x, y, idx, field, half_pixel);
}

template <class Matcher>
void PredictiveEstimator::search_quarters(Matcher& matcher, const std::uint8_t* cur,
                                          const std::uint8_t* const ref[4], int x, int y, int idx,
                                          MotionVector* field, bool half_pixel) {
    MotionVector* list = candidates_->slot;
    MotionVector& entry = field[idx];
    // The seed set stays in slots 0..t-1 for all four quarters.
    const int t = quarter_seed_candidates(list, blocks_across_, idx, field, last_field_);
    MotionVector out = zero_vector();
    for (int q = 0; q < 4; ++q) {
        MotionVector* quarter = create_quarter();
        if (!quarter) {
            // Without all four quarters the block stays whole.
            release_quarters(entry);
            return;
        }
        quarter->kind = 0;
        entry.sub[q] = quarter;
        const BlockSite site = block_site(cur, ref, width_, height_, x + 8 * (q & 1),
                                          y + 8 * (q >> 1), 8);
        matcher.begin(site);
        std::int32_t minimum = error_unset;
        whole_sample(list, t, minimum, out, site, matcher);
        *quarter = out;
        unit_step_candidates(list + t, *quarter);
        if (whole_sample(list + t, 9, minimum, out, site, matcher)) *quarter = out;
        if (half_pixel) {
            // Around the block's vector, not the quarter's.
            half_sample_candidates(list + t + 9, entry);
            if (by_kind(list + t + 9, 8, minimum, out, site, half_pixel, matcher)) *quarter = out;
        }
    }
    entry.split = 1;
}

void PredictiveEstimator::keep_last_field(const MotionVector* field) {
    // last_field holds values, never references into field: the field's
    // quarter records may be released at any time (replay, next call).
    for (std::size_t i = 0; i < block_count_; ++i) {
        const MotionVector& from = field[i];
        MotionVector& to = last_field_[i];
        // The records that last_field_ already owns are remembered before the copy below
        // overwrites their pointers, and are reused.
        MotionVector* own[4] = {to.sub[0], to.sub[1], to.sub[2], to.sub[3]};
        bool split = from.split != 0;
        if (split) {
            for (int q = 0; q < 4 && split; ++q) {
                // If an allocation fails, split turns false and the block is kept as a whole one.
                if (!own[q]) own[q] = create_quarter();
                split = own[q] != nullptr;
            }
            if (split)
                for (int q = 0; q < 4; ++q) {
                    *own[q] = *from.sub[q];
                    own[q]->split = 0;
                    own[q]->sub[0] = own[q]->sub[1] = own[q]->sub[2] = own[q]->sub[3] = nullptr;
                }
        }
        // The copy briefly brings in the pointers of field; the next loop replaces them with the
        // owned ones.
        to = from;
        for (int q = 0; q < 4; ++q) to.sub[q] = own[q];
        to.split = split ? 1 : 0;
        // Frees records from an earlier split, or those of an incomplete set.
        if (!split) release_quarters(to);
    }
}
