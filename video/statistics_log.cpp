// SPDX-License-Identifier: GPL-2.0-or-later
#include "video/statistics_log.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr long summary_bytes = 66;
constexpr int error_width = 11;
constexpr int length_width = 7;

// Integer components may be anything a replayed file holds: square them as doubles.
double vector_length(const MotionVector& v) {
    const double x = v.dx, y = v.dy;
    return std::sqrt(x * x + y * y);
}

// A value printed into a fixed-width field of the summary. One that does not
// fit becomes a row of '*', so the summary keeps its 66 bytes and never runs
// into the first frame line.
void fixed_field(char* out, std::size_t size, int width, double value) {
    const int n = std::snprintf(out, size, "%*.2f", width, value);
    if (n != width) {
        std::memset(out, '*', std::size_t(width));
        out[width] = '\0';
    }
}

}  // namespace

void write_statistics(const char* path, const MotionVector* prev_field, std::size_t n,
                      std::int32_t frame_count, std::int64_t source_frame, LogTotals& totals) {
    const bool first = frame_count == 0;
    if (first) totals = {};

    double error_sum = 0.0, length_sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const MotionVector& block = prev_field[i];
        if (block.split) {
            for (const MotionVector* q : block.sub) {
                error_sum += double(q->error);
                length_sum += vector_length(*q);
            }
        } else {
            error_sum += double(block.error);
            length_sum += vector_length(block);
        }
    }
    const double average_error = error_sum / double(n);
    const double average_length = length_sum / double(n);
    // The totals describe every frame since start, also those whose line
    // could not be written.
    totals.error += average_error;
    totals.length += average_length;

    // Binary mode: the lines end in CR LF on every system, with no CR added.
    std::FILE* f = std::fopen(path, first ? "wb" : "r+b");
    if (!f) return;  // the filter reports nothing about its log

    char line[192];
    std::snprintf(
        line, sizeof line,
        "Frame #,%5d, average_error,%11.2f, average_length,%7.2f, absolute frame #,%5lld\r\n",
        frame_count, average_error, average_length, static_cast<long long>(source_frame));
    if (first)
        std::fseek(f, summary_bytes, SEEK_SET);
    else
        std::fseek(f, 0, SEEK_END);
    std::fputs(line, f);

    const double frames = double(frame_count) + 1.0;
    char error_text[32], length_text[32];
    fixed_field(error_text, sizeof error_text, error_width, totals.error / frames);
    fixed_field(length_text, sizeof length_text, length_width, totals.length / frames);
    std::snprintf(line, sizeof line, "All frames:,   Average_Error,%s, Average_Length,%s\r\n",
                  error_text, length_text);
    std::fseek(f, 0, SEEK_SET);
    std::fputs(line, f);
    std::fclose(f);
}
