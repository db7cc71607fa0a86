// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run/segment_pass.h"

#include "host/run/outputs.h"
#include "host/run/stages.h"

namespace host {
namespace {

std::uint64_t fingerprint(const Frame& f) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (const std::uint32_t w : f.pixels) h = (h ^ w) * 1099511628211ull;
    return h;
}

}  // namespace

void run_segment(SegmentRun& r, const PassOptions& pass, const VideoInfo& info,
                 std::atomic<int>& failed_at) {
    try {
        std::unique_ptr<ReadAhead> ahead;
        if (r.read_ahead) ahead = std::make_unique<ReadAhead>(*r.reader);
        Unfinished unfinished(*r.writer);
        WriteBehind behind(unfinished, 4, std::size_t(info.width) * std::size_t(info.height),
                           r.read_ahead ? 2 : 1);
        if (r.started) r.started();
        std::int64_t next = r.plan.feed_from;
        r.result = run_pass(
            *r.instance, info.width, info.height,
            [&](Frame& f) {
                // An earlier segment failed: this one is not kept.
                if (failed_at.load() < r.index) {
                    r.stopped_early = true;
                    return false;
                }
                if (r.plan.feed_to >= 0 && next >= r.plan.feed_to) return false;
                try {
                    const bool got = ahead ? ahead->read(f) : r.reader->read(f);
                    r.input_ended = !got;
                    if (!got) return false;
                } catch (const HostError&) {
                    r.input_failed = true;
                    throw;
                }
                ++next;
                const std::int64_t k = f.number;
                if (k == r.plan.first - 1 || k == r.plan.first || k == r.plan.end - 1 ||
                    k == r.plan.end)
                    r.shared[k] = fingerprint(f);
                return true;
            },
            [&](Frame& out, const Frame& in) {
                if (out.number < r.plan.first || (r.plan.feed_to >= 0 && out.number >= r.plan.end))
                    return;
                // The callback sees the frame before it is handed on, and as
                // before not once the writer has failed.
                behind.check();
                if (r.on_output) r.on_output(out, in);
                // The writer takes the frame itself; the filter writes the
                // next one into a buffer the writer is done with: zeros, or
                // an earlier output of this pass. (The modules write every
                // pixel, or none at all, so the outputs are those of the
                // editor's destination, which keeps the previous call's.)
                behind.write_and_take_spare(out);
                ++r.written;
            },
            pass, r.tick, [&] { return behind.spare(); });
        if (ahead) ahead->stop();
        behind.finish();  // drains; the real writer is finished by the caller
        if (ahead) r.result.times.read_busy = ahead->busy();
        r.result.times.write_busy = behind.busy();
        if (!r.complete()) {
            int seen = failed_at.load();
            while (r.index < seen && !failed_at.compare_exchange_weak(seen, r.index)) {
            }
        }
    } catch (...) {
        r.error = std::current_exception();
        failed_at = -1;
    }
    r.done = true;
}

}  // namespace host
