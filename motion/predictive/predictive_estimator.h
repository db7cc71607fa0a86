// SPDX-License-Identifier: GPL-2.0-or-later
// The predictive block search of module Denoising. Instead of scanning a
// window it examines, per 16x16 block, a few small candidate sets built from
// vectors it already knows (neighbours, its own previous call, a coarse
// pre-pass on planes subsampled by 4), refines the best with a unit step, a
// logarithmic step search and the half-sample neighbours, and searches the
// four 8x8 quarters of a block that still matches badly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "motion/sad.h"
#include "motion/motion_vector.h"
#include "motion/predictive/candidates.h"

// The block's quarters are searched when its running minimum after the
// whole-block steps is above this.
constexpr std::int32_t quarter_search_minimum = 2500;

// Which steps one me_quality setting runs.
struct QualitySteps {
    bool prepass;
    bool unit_step;
    int step_iterations;  // steps 8, 4, 2, 1 in turn; 0: no step search
    bool quarter_search;
};
QualitySteps quality_steps(std::uint8_t me_quality);

// One block (16x16) or quarter (8x8) being matched: its current samples, the
// co-located sample in every reference plane, and the displacements whose
// reference block stays inside the padded plane.
struct BlockSite {
    const std::uint8_t* cur;
    const std::uint8_t* ref[4];  // by ShiftKind
    std::ptrdiff_t stride;
    int size;  // 16 or 8
    int min_dx, max_dx, min_dy, max_dy;
};

// The site of the size x size block at picture (x, y) of a bordered plane
// pair (planes given at row 0 of the top border).
BlockSite block_site(const std::uint8_t* cur, const std::uint8_t* const ref[4], int width,
                     int height, int x, int y, int size);

// Examine count candidates in order against the running minimum; a strictly
// smaller error wins and is written, with its confined displacement, into
// out (kind 0, unsplit, no quarters). Returns whether any candidate won.
// evaluate_whole_sample reads the kind-0 plane for every candidate;
// evaluate_by_kind the candidate's plane, and with half_pixel off kind 0.
bool evaluate_whole_sample(const MotionVector* first, int count, std::int32_t& minimum,
                           MotionVector& out, const BlockSite& site);
bool evaluate_by_kind(const MotionVector* first, int count, std::int32_t& minimum,
                      MotionVector& out, const BlockSite& site, bool half_pixel);

struct FastScratch;
struct FastSearchJob;

// How candidates are scored. reference: one dispatched sad_16x16 / sad_8x8
// call per examined candidate, exactly as listed. fast: the same decisions
// from packed current blocks, scored eight candidates at a time and only as
// far as they can still win, in a search built per instruction set
// (fast_search.h).
enum class SearchPath { reference, fast };

class PredictiveEstimator {
public:
    PredictiveEstimator() = default;
    ~PredictiveEstimator() { release(); }
    PredictiveEstimator(const PredictiveEstimator&) = delete;
    PredictiveEstimator& operator=(const PredictiveEstimator&) = delete;

    // Creates the history arrays, the candidate list and the pre-pass
    // scratch planes for one picture size and restarts the random
    // generator. False (and nothing held) when an allocation fails. The fast
    // path runs fast_search (by default the one the module chose).
    bool init(int width, int height, SearchPath path = SearchPath::fast,
              void (*fast_search)(const FastSearchJob&) = nullptr);
    void release();

    // Fills field (blocks_across x blocks_down records). cur and ref[kind]
    // are bordered planes given at row 0 of the top border. A picture size
    // other than init's leaves the field untouched: every array is sized for
    // that picture.
    void estimate(const std::uint8_t* cur, const std::uint8_t* const ref[4], int width, int height,
                  MotionVector* field, std::uint8_t me_quality, bool half_pixel);

    // The field of the previous call, with quarter records of its own.
    const MotionVector* last_field() const { return last_field_; }
    MotionVector* last_field() { return last_field_; }
    const MotionVector* coarse_field() const { return coarse_field_; }
    std::uint32_t random_state() const { return random_state_; }
    int blocks_across() const { return blocks_across_; }
    int blocks_down() const { return blocks_down_; }
    // The pre-pass planes, sub_width x sub_height each.
    const std::uint8_t* subsampled_current() const { return sub_planes_; }
    const std::uint8_t* subsampled_reference() const {
        return sub_planes_ ? sub_planes_ + std::size_t(sub_width_) * std::size_t(sub_height_)
                           : nullptr;
    }
    int sub_width() const { return sub_width_; }
    int sub_height() const { return sub_height_; }

private:
    template <class Matcher>
    void estimate_with(Matcher& matcher, const std::uint8_t* cur, const std::uint8_t* const ref[4],
                       MotionVector* field, const QualitySteps& steps, bool half_pixel);
    template <class Matcher>
    void coarse_search(Matcher& matcher, const std::uint8_t* cur, const std::uint8_t* ref0);
    template <class Matcher>
    void search_block(Matcher& matcher, const std::uint8_t* cur, const std::uint8_t* const ref[4],
                      int bx, int by, MotionVector* field, const QualitySteps& steps,
                      bool half_pixel);
    template <class Matcher>
    void search_quarters(Matcher& matcher, const std::uint8_t* cur,
                         const std::uint8_t* const ref[4], int x, int y, int idx,
                         MotionVector* field, bool half_pixel);
    void keep_last_field(const MotionVector* field);

    int width_ = 0, height_ = 0;
    int blocks_across_ = 0, blocks_down_ = 0;
    std::size_t block_count_ = 0;
    MotionVector* last_field_ = nullptr;
    MotionVector* coarse_field_ = nullptr;
    CandidateList* candidates_ = nullptr;
    std::uint32_t random_state_ = 1001;
    // Pre-pass planes: the padded current and reference luma subsampled by 4.
    std::uint8_t* sub_planes_ = nullptr;
    int sub_width_ = 0, sub_height_ = 0;
    FastScratch* fast_ = nullptr;  // null on the reference path
    void (*fast_search_)(const FastSearchJob&) = nullptr;
};
