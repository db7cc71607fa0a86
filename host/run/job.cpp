// SPDX-License-Identifier: GPL-2.0-or-later
// velvane run: the command's checks and set-up, then one job, of a single
// pass or of segments, and its report.
#include "host/run/job.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "common/workers.h"
#include "host/base/errors.h"
#include "host/base/messages.h"
#include "host/ffmpeg/ffmpeg_io.h"
#include "host/ffmpeg/log.h"
#include "host/io/file_identity.h"
#include "host/io/formats.h"
#include "host/io/paths.h"
#include "host/module/velvane_settings.h"
#include "host/run/module_files.h"
#include "host/run/progress.h"
#include "host/base/clock.h"
#include "host/run/report.h"
#include "host/run/segment_pass.h"
#include "host/run/segments.h"
#include "host/run/setup.h"
#include "host/run/threads_seen.h"

namespace host {
namespace {

void side_by_side(const Frame& left, const Frame& right, int width, int height,
                  std::vector<std::uint32_t>& out) {
    out.assign(std::size_t(width) * 2 * height, 0);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            out[std::size_t(r) * 2 * width + c] = left.pixels[std::size_t(r) * width + c];
            out[std::size_t(r) * 2 * width + width + c] = right.pixels[std::size_t(r) * width + c];
        }
}

// Notices frames whose spacing differs from the first two's by more than a
// tenth: a variable frame rate.
class RateWatch {
public:
    void see(const Frame& f) {
        if (seen_++ > 0) {
            const std::int64_t step = f.pts - last_;
            if (first_step_ < 0)
                first_step_ = step;
            else if (std::llabs(step - first_step_) * 10 > first_step_)
                varies_ = true;
        }
        last_ = f.pts;
    }
    bool varies() const { return varies_; }

private:
    std::int64_t seen_ = 0, last_ = 0, first_step_ = -1;
    bool varies_ = false;
};

// Tells on stderr what the input's damage cost the output. `read_to_end`:
// the pass read until the input had no more. True when the output may lack
// frames of the input.
bool report_damage(const RunCommand& cmd, const InputDamage& damage, const PassResult& result,
                   bool read_to_end) {
    // Frames decoded ahead of a pass that stopped early do not count.
    std::vector<std::int64_t> failed;
    for (const std::int64_t at : damage.failed_at)
        if (read_to_end || at < result.inputs) failed.push_back(at);
    if (failed.size() == 1)
        std::fprintf(stderr,
                     "velvane: %s: 1 packet could not be decoded, at frame %lld; the run "
                     "went on without it\n",
                     cmd.input.c_str(), (long long)failed[0]);
    else if (!failed.empty())
        std::fprintf(stderr,
                     "velvane: %s: %zu packets could not be decoded, from frame %lld to "
                     "frame %lld; the run went on without them\n",
                     cmd.input.c_str(), failed.size(), (long long)failed.front(),
                     (long long)failed.back());
    const std::string announced = damage.announced > 0 ? ", the container announced " +
                                                             std::to_string(damage.announced)
                                                       : "";
    if (read_to_end && !damage.cut.empty()) {
        std::fprintf(stderr, "velvane: %s %s: %s written%s\n", cmd.input.c_str(),
                     damage.cut.c_str(), frames_text(result.outputs).c_str(), announced.c_str());
        return true;
    }
    if (failed.empty()) return false;
    // A rejected packet may have held a frame: only the container's count
    // can tell that none is missing.
    if (read_to_end && damage.announced > 0) {
        if (result.inputs >= damage.announced) return false;
        std::fprintf(stderr, "velvane: %s holds %s%s\n", cmd.output.c_str(),
                     frames_text(result.outputs).c_str(), announced.c_str());
    } else {
        std::fprintf(stderr, "velvane: frames of %s may be missing from %s\n", cmd.input.c_str(),
                     cmd.output.c_str());
    }
    return true;
}

// Refuses what cannot be written before anything is loaded.
void check_command(const RunCommand& cmd) {
    if (cmd.snapshot >= 0 && cmd.snapshot_out.empty())
        throw UsageError("--snapshot needs --snapshot-out FILE.png");
    if (cmd.snapshot < 0 && !cmd.snapshot_out.empty())
        throw UsageError("--snapshot-out needs --snapshot N");
    // Never write over the input, whatever name leads to it.
    if (same_file(cmd.input, cmd.output) || (cmd.input == cmd.output && cmd.input != "-"))
        throw HostError("the output " + cmd.output + " is the input file; choose another name");
    std::string frame = shared_frame(cmd.input, cmd.output);
    if (frame.empty()) frame = shared_frame(cmd.output, cmd.input);
    if (!frame.empty())
        throw HostError("the output " + cmd.output + " names frames of the input (" + frame +
                        "); choose another name");
    if (!cmd.snapshot_out.empty() && same_file(cmd.input, cmd.snapshot_out))
        throw HostError("the snapshot " + cmd.snapshot_out + " is the input file");
    if (!cmd.snapshot_out.empty() && lower_extension(cmd.snapshot_out) != ".png")
        throw UsageError("--snapshot-out takes a .png name, not " + cmd.snapshot_out);
    check_output(cmd.output, cmd.overwrite);
    if (!cmd.snapshot_out.empty()) check_output(cmd.snapshot_out, cmd.overwrite);

    for (const std::string& w : check_video_writer(cmd.output, writer_options(cmd, VideoInfo{})))
        std::fprintf(notes(), "velvane: warning: %s\n", w.c_str());
}

int report_single(const RunCommand& cmd, SegmentRun& r, const VideoInfo& info, bool rate_varies,
                  bool snapshot_done, int filter_threads) {
    const PassResult& result = r.result;
    if (result.start_failed) {
        std::fprintf(stderr, "velvane: the filter could not start: %s\n",
                     result.filter_error.c_str());
        return 1;
    }
    const InputDamage& damage = r.reader->damage();
    // An interrupt before the first frame is an interrupt, not an empty input.
    if (result.inputs == 0 && !result.interrupted) {
        if (!damage.cut.empty())
            throw HostError(cmd.input + " " + damage.cut + ": no frame could be decoded");
        if (!damage.failed_at.empty())
            throw HostError(cmd.input + ": no frame could be decoded (" +
                            std::to_string(damage.failed_at.size()) + " packets failed)");
        throw HostError(cmd.input + " holds no video frames");
    }
    // An output without a single finished frame is not left behind.
    const auto finish_start = Clock::now();
    if (result.outputs > 0) r.writer->finish();
    const double finish_seconds = since(finish_start);

    // Said once the output stands, beside what it left out.
    report_output(cmd.output, info,
                  result.outputs > 0 ? r.writer->left_out() : std::vector<std::string>{}, 0,
                  result.outputs);
    if (result.outputs > 0 && rate_varies && !r.writer->keeps_timestamps())
        std::fprintf(notes(),
                     "velvane: the input's frame rate varies; %s has no timestamps and plays at "
                     "a constant %.4g fps\n",
                     cmd.output.c_str(), double(info.rate_num) / info.rate_den);
    report_log(r.reader->warnings());
    const bool frames_missing = report_damage(cmd, damage, result,
                                              r.input_ended && !result.interrupted);
    if (cmd.timing) {
        const PassTimes& t = result.times;
        const double host_share = t.total > 0 ? (t.read + t.write) / t.total : 0;
        std::fprintf(stderr,
                     "velvane: %lld frames in %.3f s (%.1f fps): decode+convert %.3f s, filter "
                     "%.3f s, convert+encode %.3f s; host share %.1f%%; filter threads %d\n",
                     (long long)result.inputs, t.total,
                     t.total > 0 ? double(result.inputs) / t.total : 0.0, t.read, t.filter, t.write,
                     100 * host_share, filter_threads);
        report_stage_times(t.read_busy, t.filter,
                           t.write_busy < 0 ? t.write_busy : t.write_busy + finish_seconds);
    }
    if (!result.filter_error.empty()) {
        std::fprintf(stderr, "velvane: the filter stopped at input frame %lld: %s\n",
                     (long long)(result.inputs - 1), result.filter_error.c_str());
        if (result.outputs > 0)
            std::fprintf(stderr, "velvane: %s keeps the %lld frames finished before it\n",
                         cmd.output.c_str(), (long long)result.outputs);
        else
            std::fprintf(stderr, "velvane: no frame was finished; %s is not written\n",
                         cmd.output.c_str());
        return 1;
    }
    // A signal while the output was being completed still ends the run as
    // an interrupt: the output is whole, and says so.
    if (result.interrupted || interrupted) return report_interrupted(cmd.output, result.outputs);
    if (cmd.snapshot >= 0 && !snapshot_done) {
        std::fprintf(stderr, "velvane: no snapshot: the input has no frame %lld\n",
                     (long long)cmd.snapshot);
        return 1;
    }
    if (frames_missing) return 1;
    if (!cmd.quiet)
        report_summary(result.outputs, result.times.total, result.inputs, 0, cmd.output);
    return 0;
}

// The job of one segment that holds the whole input, on this thread.
// side_files: the files of its own a Velvane filter writes or reads.
int run_single(const RunCommand& cmd, std::unique_ptr<FilterInstance> instance, ReaderOptions ropt,
               const std::optional<ModuleFiles>& side_files) {
    if (side_files)
        check_module_files(*side_files, {cmd.input, cmd.output, cmd.snapshot_out, cmd.overwrite});
    ropt.tolerate_damage = !cmd.strict;
    SegmentRun r;
    r.plan = Segment{0, -1, 0, -1};  // from the first frame, fed from it, to the input's end
    r.instance = std::move(instance);
    r.reader = open_video_reader(cmd.input, ropt);
    const VideoInfo info = r.reader->info();
    if (side_files) {
        std::int64_t calls = info.frame_count;
        if (cmd.pass.max_frames >= 0 && (calls < 0 || calls > cmd.pass.max_frames))
            calls = cmd.pass.max_frames;
        // The aligned views feed the last frame once more.
        if (calls >= 0 && cmd.view != View::source && !cmd.pass.per_call) ++calls;
        check_replay(*side_files, info.width, info.height, calls);
    }
    WriterOptions wopt = writer_options(cmd, info);
    wopt.streams_from = r.reader.get();
    r.writer = open_video_writer(cmd.output, info, wopt);
    r.read_ahead = regular_file(cmd.input);

    PassOptions pass = cmd.pass;
    pass.lagging = cmd.view != View::source;
    std::int64_t total = info.frame_count;
    if (pass.max_frames >= 0 && (total < 0 || total > pass.max_frames)) total = pass.max_frames;
    Progress progress(!cmd.quiet, total);
    bool snapshot_done = false;
    RateWatch rate;
    std::vector<std::uint32_t> picture;
    r.on_output = [&](const Frame& out, const Frame& in) {
        rate.see(in);
        if (cmd.snapshot >= 0 && !snapshot_done && in.number == cmd.snapshot) {
            side_by_side(in, out, info.width, info.height, picture);
            write_png(cmd.snapshot_out, picture.data(), info.width * 2, info.height);
            snapshot_done = true;
        }
    };
    r.started = catch_interrupt;
    // Counted while the instance runs: the module chose the count itself.
    int filter_threads = 1;
    r.tick = [&](std::int64_t done) {
        if (done == 1 && cmd.timing) filter_threads = filter_threads_running();
        progress.update(done);
    };
    std::atomic<int> failed_at{0};
    run_segment(r, pass, info, failed_at);
    progress.finish();
    if (r.error) std::rethrow_exception(r.error);
    return report_single(cmd, r, info, rate.varies(), snapshot_done, filter_threads);
}

}  // namespace

int run_command(const RunCommand& cmd) {
    check_command(cmd);
    set_environment(cmd);
    PluginModule module(cmd.module);
    auto instance = std::make_unique<FilterInstance>(module);
    configure_instance(*instance, cmd, true);
    std::optional<ModuleFiles> side_files;
    if (is_velvane(module)) side_files = module_files(parse_script_line(instance->settings_text()));

    ReaderOptions ropt;
    ropt.width = cmd.width;
    ropt.height = cmd.height;
    ropt.rate_num = cmd.fps_num;
    ropt.rate_den = cmd.fps_den;
    ropt.video_stream = cmd.video_stream;
    warn_unused_options(cmd.input, ropt);
    // Segments have instances of their own; this one stays unstarted for
    // the single pass they may fall back to.
    if (cmd.jobs != 1 || cmd.segments > 0) {
        if (const std::optional<int> segmented = run_segments(cmd, ropt, module, *instance))
            return *segmented;
        forget_ffmpeg_log();  // the one pass tells what it meets itself
    }
    return run_single(cmd, std::move(instance), ropt, side_files);
}

}  // namespace host
