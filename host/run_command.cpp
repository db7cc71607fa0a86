// velvane run and velvane info.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "common/workers.h"
#include "host/commands.h"
#include "host/ffmpeg_io.h"
#include "host/file_identity.h"
#include "host/messages.h"
#include "host/module_files.h"
#include "host/pipeline_threads.h"
#include "host/progress.h"
#include "host/segments.h"
#include "host/settings_check.h"
#include "host/video_io.h"

namespace host {
namespace {

// Each output row holds two pictures, so row r starts at r x 2 x width and the right half lies
// width further on. At width 4, row 1, column 2 goes to index 10 on the left and 14 on the right.
// Both frames must hold width x height pixels.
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
    // The first frame gives only a time, the second the reference step; comparison starts with the
    // third. The difference is multiplied by ten to stay in integers: with a first step of 1000,
    // steps from 900 to 1100 pass and 1101 sets varies_, which then stays set.
    void see(const Frame& f) {
        if (seen_++ > 0) {
            const std::int64_t step = f.pts - last_;
            if (first_step_ < 0) first_step_ = step;
            else if (std::llabs(step - first_step_) * 10 > first_step_) varies_ = true;
        }
        last_ = f.pts;
    }
    bool varies() const { return varies_; }

private:
    // A negative first_step_ means that no reference step has been taken yet.
    std::int64_t seen_ = 0, last_ = 0, first_step_ = -1;
    bool varies_ = false;
};

std::string frames_text(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " frame" : " frames");
}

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
        std::fprintf(stderr, "velvane: %s: 1 packet could not be decoded, at frame %lld; the run "
                     "went on without it\n", cmd.input.c_str(), (long long)failed[0]);
    else if (!failed.empty())
        std::fprintf(stderr, "velvane: %s: %zu packets could not be decoded, from frame %lld to "
                     "frame %lld; the run went on without them\n", cmd.input.c_str(),
                     failed.size(), (long long)failed.front(), (long long)failed.back());
    // Stays empty when the container gave no count, so the messages below can append it either
    // way.
    const std::string announced =
        damage.announced > 0 ? ", the container announced " + std::to_string(damage.announced) : "";
    // A cut input outranks the count check below: it returns true whatever the container
    // announced. A pass that stopped early skips this, as it did not get as far as the cut.
    if (read_to_end && !damage.cut.empty()) {
        std::fprintf(stderr, "velvane: %s %s: %s written%s\n", cmd.input.c_str(),
                     damage.cut.c_str(), frames_text(result.outputs).c_str(), announced.c_str());
        return true;
    }
    if (failed.empty()) return false;
    // A rejected packet may have held a frame: only the container's count
    // can tell that none is missing.
    if (read_to_end && damage.announced > 0) {
        // With 300 frames announced and 300 read, the failed packets cost no picture and the
        // output counts as complete, though the failures were reported above. With 299 read, the
        // shortfall is told and the result is true.
        if (result.inputs >= damage.announced) return false;
        std::fprintf(stderr, "velvane: %s holds %s%s\n", cmd.output.c_str(),
                     frames_text(result.outputs).c_str(), announced.c_str());
    } else {
        std::fprintf(stderr, "velvane: frames of %s may be missing from %s\n", cmd.input.c_str(),
                     cmd.output.c_str());
    }
    return true;
}

}  // namespace

// The instance refers to the module, so the module is declared first and destroyed last.
// run_command keeps the same order.
int info_command(const std::string& path) {
    PluginModule module(path);
    FilterInstance instance(module);
    std::printf("name: %s\ndescription: %s\nmaker: %s\nsettings: %s\n", module.definition().name,
                module.definition().description, module.definition().maker,
                instance.settings_text().c_str());
    return 0;
}

int run_command(const RunCommand& cmd) {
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

    const bool h264 = lower_extension(cmd.output) == ".mp4";
    for (const auto& [option, given] : {std::pair{"--crf", cmd.crf_given},
                                        std::pair{"--pix-fmt", !cmd.pix_fmt.empty()}})
        if (given && !h264)
            std::fprintf(notes(), "velvane: warning: %s does nothing: %s is not H.264 (.mp4)\n",
                         option, cmd.output.c_str());

    // The filter reads its thread count at start.
    if (cmd.threads > 0) setenv("VELVANE_THREADS", std::to_string(cmd.threads).c_str(), 1);
    hold_interrupts();  // until the threads are up; see catch_interrupt below
    // The module caps its kernels by the variable as it registers.
    if (cmd.cpu == "auto")
        unsetenv("VELVANE_CPU");
    else if (!cmd.cpu.empty())
        setenv("VELVANE_CPU", cmd.cpu.c_str(), 1);
    PluginModule module(cmd.module);
    FilterInstance instance(module);
    const char* filter_name = module.definition().name;
    for (const std::string& line : cmd.config_lines) {
        instance.apply_script(line);
        if (filter_name && std::string(filter_name) == "Velvane")
            for (const std::string& w : config_warnings(parse_script_line(line)))
                std::fprintf(notes(), "velvane: warning: --config: %s\n", w.c_str());
    }
    select_view(instance, cmd.view);
    std::optional<ModuleFiles> side_files;
    if (filter_name && std::string(filter_name) == "Velvane")
        side_files = module_files(parse_script_line(instance.settings_text()));

    ReaderOptions ropt;
    ropt.width = cmd.width;
    ropt.height = cmd.height;
    ropt.rate_num = cmd.fps_num;
    ropt.rate_den = cmd.fps_den;
    warn_unused_options(cmd.input, ropt);
    // Segments have instances of their own; this one stays unstarted for
    // the single pass they may fall back to.
    if (cmd.jobs != 1 || cmd.segments > 0) {
        if (const std::optional<int> segmented = run_segments(cmd, ropt, module, instance))
            return *segmented;
        forget_ffmpeg_log();  // the one pass tells what it meets itself
    }
    if (side_files)
        check_module_files(*side_files, {cmd.input, cmd.output, cmd.snapshot_out, cmd.overwrite});
    ropt.tolerate_damage = !cmd.strict;
    std::unique_ptr<VideoReader> reader = open_video_reader(cmd.input, ropt);
    const VideoInfo info = reader->info();
    if (side_files) {
        std::int64_t calls = info.frame_count;
        if (cmd.pass.max_frames >= 0 && (calls < 0 || calls > cmd.pass.max_frames))
            calls = cmd.pass.max_frames;
        // The aligned views feed the last frame once more.
        if (calls >= 0 && cmd.view != View::source && !cmd.pass.per_call) ++calls;
        check_replay(*side_files, info.width, info.height, calls);
    }
    WriterOptions wopt;
    wopt.crf = cmd.crf;
    wopt.yuv444 = cmd.pix_fmt == "yuv444p";
    wopt.streams_from = reader.get();
    wopt.y4m_chroma = info.y4m_chroma;
    wopt.raw_to_pipe = lower_extension(cmd.input) == ".rgb" || (cmd.input == "-" && cmd.width > 0);
    std::unique_ptr<VideoWriter> writer = open_video_writer(cmd.output, info, wopt);

    PassOptions pass = cmd.pass;
    pass.lagging = cmd.view != View::source;
    std::int64_t total = info.frame_count;
    if (pass.max_frames >= 0 && (total < 0 || total > pass.max_frames)) total = pass.max_frames;
    Progress progress(!cmd.quiet, total);
    bool snapshot_done = false;
    RateWatch rate;
    std::vector<std::uint32_t> picture;

    // Decoding runs ahead and encoding behind the filter on threads of their
    // own. A pipe is read on this thread: a read that may wait for ever
    // must stay where an interrupt can cut it short.
    std::unique_ptr<ReadAhead> ahead;
    if (regular_file(cmd.input)) ahead = std::make_unique<ReadAhead>(*reader);
    WriteBehind behind(*writer);
    bool input_ended = false;
    catch_interrupt();
    const PassResult result = run_pass(
        instance, info.width, info.height,
        [&](Frame& f) {
            const bool got = ahead ? ahead->read(f) : reader->read(f);
            input_ended = !got;
            return got;
        },
        [&](const Frame& out, const Frame& in) {
            behind.write(out);
            rate.see(in);
            if (cmd.snapshot >= 0 && !snapshot_done && in.number == cmd.snapshot) {
                side_by_side(in, out, info.width, info.height, picture);
                write_png(cmd.snapshot_out, picture.data(), info.width * 2, info.height);
                snapshot_done = true;
            }
        },
        pass, [&](std::int64_t done) { progress.update(done); });
    progress.finish();

    if (ahead) ahead->stop();
    if (result.start_failed) {
        std::fprintf(stderr, "velvane: the filter could not start: %s\n", result.filter_error.c_str());
        return 1;
    }
    const InputDamage& damage = reader->damage();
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
    if (result.outputs > 0) behind.finish();

    // Said once the output stands, beside what it left out.
    if (result.outputs > 0 && !info.colour_guess.empty())
        std::fprintf(notes(), "velvane: %s\n", info.colour_guess.c_str());
    if (result.outputs > 0) print_left_out(*writer, cmd.output);
    FramePattern pattern;
    if (result.outputs > 0 && frame_pattern(cmd.output, pattern))
        if (const std::int64_t stale = frames_past(pattern, result.outputs))
            std::fprintf(notes(), "velvane: note: %lld older frame%s of %s remain%s past %s\n",
                         (long long)stale, stale == 1 ? "" : "s", cmd.output.c_str(),
                         stale == 1 ? "s" : "", pattern.name(result.outputs - 1).c_str());
    if (result.outputs > 0 && rate.varies() && !writer->keeps_timestamps())
        std::fprintf(notes(),
                     "velvane: the input's frame rate varies; %s has no timestamps and plays at "
                     "a constant %.4g fps\n",
                     cmd.output.c_str(), double(info.rate_num) / info.rate_den);
    const std::string log = ffmpeg_log_summary();
    if (!log.empty()) std::fprintf(notes(), "velvane: %s\n", log.c_str());
    const std::string warnings = reader->warnings();
    if (!warnings.empty()) std::fprintf(notes(), "velvane: %s\n", warnings.c_str());
    const bool frames_missing =
        report_damage(cmd, damage, result, input_ended && !result.interrupted);
    if (cmd.timing) {
        const PassTimes& t = result.times;
        const double host_share = t.total > 0 ? (t.read + t.write) / t.total : 0;
        std::fprintf(stderr,
                     "velvane: %lld frames in %.3f s (%.1f fps): decode+convert %.3f s, filter "
                     "%.3f s, convert+encode %.3f s; host share %.1f%%; filter threads %d\n",
                     (long long)result.inputs, t.total,
                     t.total > 0 ? double(result.inputs) / t.total : 0.0, t.read, t.filter, t.write,
                     100 * host_share, threads_from_environment());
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
    if (result.interrupted || interrupted) {
        if (result.outputs > 0)
            std::fprintf(stderr, "velvane: interrupted; %s holds the %lld frames finished\n",
                         cmd.output.c_str(), (long long)result.outputs);
        else
            std::fprintf(stderr, "velvane: interrupted before any frame was finished; %s is not "
                                 "written\n", cmd.output.c_str());
        return 128 + int(interrupted);  // 130 for Ctrl-C, 143 for SIGTERM
    }
    if (cmd.snapshot >= 0 && !snapshot_done) {
        std::fprintf(stderr, "velvane: no snapshot: the input has no frame %lld\n",
                     (long long)cmd.snapshot);
        return 1;
    }
    if (frames_missing) return 1;
    if (!cmd.quiet)
        std::fprintf(stderr, "velvane: %lld frame%s in %.2f s (%.1f fps) written to %s\n",
                     (long long)result.outputs, result.outputs == 1 ? "" : "s", result.times.total,
                     result.times.total > 0 ? double(result.inputs) / result.times.total : 0.0,
                     cmd.output.c_str());
    return 0;
}

}  // namespace host
