// Motion compensation: comp_prev and comp_next rebuilt from the neighbours.
//
// Every output sample is one stored sample of the reference PlaneSet that its
// block's (or, in a split block, its quarter's) vector names by kind, at the
// pixel's position moved by the vector and clamped to the picture, x and y
// independently. The luma border is never read through a vector.
#pragma once

struct DenoiseState;

void compensate_frames(DenoiseState& state);
// One direction's block rows [block_row_begin, block_row_end): comp_prev
// from prev_field, or comp_next from next_field.
void compensate_rows(DenoiseState& state, bool next_direction, int block_row_begin,
                     int block_row_end);
