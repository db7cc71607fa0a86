// SPDX-License-Identifier: GPL-2.0-or-later
// Motion compensation: a neighbour frame moved block by block onto the
// current one.
//
// Every output sample is one stored sample of the reference PlaneSet that its
// block's (or, in a split block, its quarter's) vector names by kind, at the
// pixel's position moved by the vector and clamped to the picture, x and y
// independently. The luma border is never read through a vector.
#pragma once

#include "common/geometry.h"
#include "common/planes.h"
#include "motion/motion_vector.h"

// Writes the picture rows [row_begin, row_end) of out from ref through field.
void compensate(const PictureGeometry& geometry, const MotionVector* field, const FrameSlot& ref,
                const PlaneSet& out, int row_begin, int row_end);
