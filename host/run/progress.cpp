// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run/progress.h"

#include <unistd.h>

#include <cstdio>

namespace host {
namespace {

void print_time(char* out, std::size_t size, double seconds) {
    const long s = long(seconds + 0.5);
    std::snprintf(out, size, "%ld:%02ld", s / 60, s % 60);
}

}  // namespace

Progress::Progress(bool enabled, std::int64_t total)
    : shown_(enabled && isatty(STDERR_FILENO)), total_(total), start_(Clock::now()), last_(start_) {
}

Progress::~Progress() { finish(); }

void Progress::update(std::int64_t done) {
    if (!shown_) return;
    const auto now = Clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double fps = elapsed > 0 ? double(done) / elapsed : 0;
    char e[32], r[32] = "?";
    print_time(e, sizeof e, elapsed);
    if (total_ > 0 && fps > 0 && done <= total_)
        print_time(r, sizeof r, double(total_ - done) / fps);
    if (total_ > 0)
        std::fprintf(stderr, "\r\033[K%lld/%lld frames  %.1f fps  elapsed %s  remaining %s",
                     (long long)done, (long long)total_, fps, e, r);
    else
        std::fprintf(stderr, "\r\033[K%lld frames  %.1f fps  elapsed %s", (long long)done, fps, e);
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::finish() {
    if (drawn_) std::fprintf(stderr, "\r\033[K");
    drawn_ = false;
}

}  // namespace host
