// SPDX-License-Identifier: GPL-2.0-or-later
// Motion-vector file: a 4-byte header (1 if half-sample accuracy was on),
// then prev_field and next_field of every run call. A field is its block
// records in array order, each split block followed by its four quarter
// records; a record is 36 bytes: dx, dy, kind, error as little-endian 32-bit
// integers, the split byte, then 19 bytes the reader ignores (written as 0).
// Every call opens and closes the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "motion/motion_vector.h"

inline constexpr const char* read_error_message = "Can't read motions from file!";
inline constexpr const char* write_error_message = "Can't write motions to file!";

// Creates or truncates path and writes the header; failures are left to the
// field write that follows.
void write_vector_header(const char* path, bool half_pixel);
// Takes half_pixel from the header (unchanged when the file holds fewer than
// 4 bytes) and returns the offset of the first field, just past it.
std::int64_t read_vector_header(const char* path, std::uint8_t& half_pixel);
// False when the field could not be read or written; the caller raises the
// matching message. A read that fails (the file is missing, ends inside the
// field or holds a kind outside 0..3) leaves the field and the offset as
// they were; a successful one moves the offset past the field. A write
// appends to an existing file only, and fails if any byte is lost.
bool read_motion_field(const char* path, std::int64_t* offset, MotionVector* field,
                       std::size_t count);
// A run call's two fields, prev_field then next_field, read as one: when
// either cannot be read, both fields and the offset stay as they were, so
// the same run call can be tried again.
bool read_motion_fields(const char* path, std::int64_t* offset, MotionVector* prev_field,
                        MotionVector* next_field, std::size_t count);
bool write_motion_field(const char* path, const MotionVector* field, std::size_t count);
