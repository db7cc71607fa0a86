// Motion-vector file: a 4-byte header, then both fields of every frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "motion/motion_vector.h"

struct DenoiseState;

inline constexpr const char* read_error_message = "Can't read motions from file!";
inline constexpr const char* write_error_message = "Can't write motions to file!";

void write_vector_header(DenoiseState& state);
void read_vector_header(DenoiseState& state);
// False when the field could not be read or written; the caller raises the
// matching message.
bool read_motion_field(const char* path, std::int64_t* offset, MotionVector* field,
                       std::size_t count);
bool write_motion_field(const char* path, const MotionVector* field, std::size_t count);
