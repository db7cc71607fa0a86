// velvane run and velvane info.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <memory>

#include "common/workers.h"
#include "host/commands.h"
#include "host/ffmpeg_io.h"
#include "host/pipeline_threads.h"
#include "host/progress.h"
#include "host/video_io.h"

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

bool regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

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
    if (same_file(cmd.input, cmd.output) || cmd.input == cmd.output)
        throw HostError("the output " + cmd.output + " is the input file; choose another name");
    if (!cmd.snapshot_out.empty() && same_file(cmd.input, cmd.snapshot_out))
        throw HostError("the snapshot " + cmd.snapshot_out + " is the input file");

    // The filter reads its thread count at start.
    if (cmd.threads > 0) setenv("VELVANE_THREADS", std::to_string(cmd.threads).c_str(), 1);
    hold_interrupts();  // until the threads are up; see catch_interrupt below
    PluginModule module(cmd.module, cmd.cpu_limit);
    FilterInstance instance(module);
    for (const std::string& line : cmd.config_lines) instance.apply_script(line);
    select_view(instance, cmd.view);

    ReaderOptions ropt;
    ropt.width = cmd.width;
    ropt.height = cmd.height;
    std::unique_ptr<VideoReader> reader = open_video_reader(cmd.input, ropt);
    const VideoInfo info = reader->info();
    WriterOptions wopt;
    wopt.crf = cmd.crf;
    wopt.audio_from = reader.get();
    wopt.y4m_chroma = info.y4m_chroma;
    std::unique_ptr<VideoWriter> writer = open_video_writer(cmd.output, info, wopt);

    PassOptions pass = cmd.pass;
    pass.lagging = cmd.view != View::source;
    std::int64_t total = info.frame_count;
    if (pass.max_frames >= 0 && (total < 0 || total > pass.max_frames)) total = pass.max_frames;
    Progress progress(!cmd.quiet, total);
    bool snapshot_done = false;
    std::vector<std::uint32_t> picture;

    // Decoding runs ahead and encoding behind the filter on threads of their
    // own. A pipe is read on this thread: a read that may wait for ever
    // must stay where an interrupt can cut it short.
    std::unique_ptr<ReadAhead> ahead;
    if (regular_file(cmd.input)) ahead = std::make_unique<ReadAhead>(*reader);
    WriteBehind behind(*writer);
    catch_interrupt();
    const PassResult result = run_pass(
        instance, info.width, info.height,
        [&](Frame& f) { return ahead ? ahead->read(f) : reader->read(f); },
        [&](const Frame& out, const Frame& in) {
            behind.write(out);
            if (cmd.snapshot >= 0 && !snapshot_done && in.number == cmd.snapshot) {
                side_by_side(in, out, info.width, info.height, picture);
                write_png(cmd.snapshot_out, picture.data(), info.width * 2, info.height);
                snapshot_done = true;
            }
        },
        pass, [&](std::int64_t done) { progress.update(done); });
    progress.finish();

    if (result.inputs == 0) throw HostError(cmd.input + " holds no video frames");
    if (ahead) ahead->stop();
    // An output without a single finished frame is not left behind.
    if (result.outputs > 0) behind.finish();

    const std::string log = ffmpeg_log_summary();
    if (!log.empty()) std::fprintf(stderr, "velvane: %s\n", log.c_str());
    const std::string warnings = reader->warnings();
    if (!warnings.empty()) std::fprintf(stderr, "velvane: %s\n", warnings.c_str());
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
    if (result.interrupted) {
        std::fprintf(stderr, "velvane: interrupted; %s holds the %lld frames finished\n",
                     result.outputs > 0 ? cmd.output.c_str() : "no output", (long long)result.outputs);
        return 130;
    }
    if (cmd.snapshot >= 0 && !snapshot_done) {
        std::fprintf(stderr, "velvane: no snapshot: the input has no frame %lld\n",
                     (long long)cmd.snapshot);
        return 1;
    }
    return 0;
}

}  // namespace host
