// Interim estimator until the real searches land: every block gets the zero
// vector of kind 0 with error 0.
#include "motion/estimator.h"

bool me_init(EstimatorState** state, int, int, std::uint8_t) {
    *state = nullptr;
    return true;
}

void me_estimate(EstimatorState*, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                 const std::uint8_t*, const std::uint8_t*, int width, int height,
                 MotionVector* field, std::uint8_t, bool) {
    if (width < 1 || height < 1) return;
    const int count = ((width + 15) >> 4) * ((height + 15) >> 4);
    for (int i = 0; i < count; ++i) {
        field[i].dx = field[i].dy = field[i].kind = field[i].error = 0;
        field[i].split = 0;
    }
}

void me_release(EstimatorState** state) { *state = nullptr; }
