// SPDX-License-Identifier: GPL-2.0-or-later
#include "motion/motion_vector.h"

#include <new>

MotionVector* create_field(std::size_t count) {
    // Count 0 still allocates one record, so null only means failure.
    MotionVector* field = new (std::nothrow) MotionVector[count == 0 ? 1 : count];
    if (field)
        for (std::size_t i = 0; i < count; ++i) field[i] = initial_vector();
    return field;
}

// count must match create_field's, or quarter records leak or foreign memory is read.
void release_field(MotionVector* field, std::size_t count) {
    if (!field) return;
    for (std::size_t i = 0; i < count; ++i) release_quarters(field[i]);
    delete[] field;
}

MotionVector* create_quarter() {
    MotionVector* q = new (std::nothrow) MotionVector;
    if (q) *q = initial_vector();
    return q;
}
