// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run/plan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/usable_cpus.h"
#include "common/workers.h"
#include "host/run/fingerprint.h"

namespace host {
namespace {

// Threads one filter instance keeps busy when the segments run at once.
int filter_threads() { return threads_from_environment(1); }

}  // namespace

bool threads_given() { return std::getenv("VELVANE_THREADS") != nullptr; }

std::vector<Segment> plan_segments(std::int64_t frames, int count, int warmup, bool open_end) {
    std::vector<Segment> plan;
    if (frames <= 0 || count < 1) return plan;
    const std::int64_t n = std::min<std::int64_t>(count, frames);
    for (std::int64_t i = 0; i < n; ++i) {
        Segment s;
        s.first = frames * i / n;
        s.end = frames * (i + 1) / n;
        s.feed_from = std::max<std::int64_t>(0, s.first - 1 - warmup);
        s.feed_to = i + 1 < n ? s.end + 1 : (open_end ? -1 : s.end);
        plan.push_back(s);
    }
    return plan;
}

int auto_jobs() { return std::max(1, usable_cpus() / filter_threads()); }

std::string segment_comment(const SegmentTag& t) {
    return "velvane segment " + std::to_string(t.index) + "/" + std::to_string(t.count) +
           " frames " + std::to_string(t.first) + "-" + (t.to_end ? "end" : std::to_string(t.end));
}

bool parse_segment_comment(const std::string& mark, SegmentTag& t) {
    const std::string text = without_print(mark);
    long long first = 0, end = 0;
    int k = 0, n = 0, used = 0;
    if (std::sscanf(text.c_str(), "velvane segment %d/%d frames %lld-%n", &k, &n, &first, &used) !=
            3 ||
        used == 0)
        return false;
    const std::string rest = text.substr(std::size_t(used));
    t.to_end = rest == "end";
    if (!t.to_end) {
        char* stop = nullptr;
        end = std::strtoll(rest.c_str(), &stop, 10);
        if (rest.empty() || *stop || end < first) return false;
    }
    if (k < 1 || k > n || first < 0) return false;
    t.index = k;
    t.count = n;
    t.first = first;
    t.end = end;
    return true;
}

}  // namespace host
