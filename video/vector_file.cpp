#include "video/vector_file.h"

void write_vector_header(DenoiseState&) {}
void read_vector_header(DenoiseState&) {}
bool read_motion_field(const char*, std::int64_t*, MotionVector*, std::size_t) { return false; }
bool write_motion_field(const char*, const MotionVector*, std::size_t) { return false; }
