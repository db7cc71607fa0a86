#include "host/segments.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "common/usable_cpus.h"
#include "common/workers.h"
#include "host/ffmpeg_io.h"
#include "host/fingerprint.h"
#include "host/frame_records.h"
#include "host/join.h"
#include "host/memory_budget.h"
#include "host/messages.h"
#include "host/pipeline_threads.h"
#include "host/progress.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Whether the filter's thread count was given (--threads sets the variable
// before this runs); else the segments share the machine's threads.
bool threads_given() { return std::getenv("VELVANE_THREADS") != nullptr; }

// Threads one filter instance keeps busy when the segments run at once.
int filter_threads() { return threads_given() ? threads_from_environment() : 1; }

void refuse_what_one_pass_needs(const RunCommand& cmd, FilterInstance& instance) {
    if (cmd.segments > 0 && cmd.jobs != 1)
        throw UsageError("--segment runs one segment on its own; leave out --jobs");
    if (cmd.pass.per_call) throw UsageError("--jobs and --segment do not go with --per-call");
    if (cmd.snapshot >= 0)
        throw UsageError("--snapshot needs a single job; leave out --jobs and --segment");
    // Velvane's settings say whether it reads or writes a file of its own:
    // Config's "write log" (argument 3) and "use vector file" (8).
    const vd::FilterDefinition& d = instance.module().definition();
    if (!d.name || std::strcmp(d.name, "Velvane") != 0) return;
    const ScriptCall s = parse_script_line(instance.settings_text());
    if (s.name != "Config" || s.integers.size() != 12) return;
    if (s.integers[8] != 0)
        throw UsageError("--jobs and --segment do not go with the motion-vector file: it holds "
                         "one sequence of frames");
    if (s.integers[3] != 0)
        throw UsageError("--jobs and --segment do not go with the statistics log: it holds one "
                         "sequence of frames");
}

enum class FileKind { container, records, pictures };

FileKind file_kind(const std::string& path) {
    if (path.find('%') != std::string::npos) return FileKind::pictures;
    const std::string ext = lower_extension(path);
    if (ext == ".rgb" || ext == ".y4m") return FileKind::records;
    return FileKind::container;
}

// One .rgb or .y4m output that every segment writes into at its frames'
// offsets; committed with the frames of the complete prefix.
class RecordFile {
public:
    RecordFile(const std::string& path, const VideoInfo& info, ChromaFormat chroma)
        : path_(path), temp_(path + ".part"), y4m_(lower_extension(path) == ".y4m"),
          records_(y4m_, info, chroma) {
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd_ < 0) fail();
        put(records_.header().data(), records_.header().size(), 0);
    }
    ~RecordFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) std::remove(temp_.c_str());
    }
    bool y4m() const { return y4m_; }
    off_t offset_of(std::int64_t frame) const {
        return off_t(records_.header().size()) + off_t(frame) * off_t(records_.record_bytes());
    }
    void put(const void* data, std::size_t bytes, off_t at) {
        const auto* p = static_cast<const char*>(data);
        while (bytes > 0) {
            const ssize_t n = ::pwrite(fd_, p, bytes, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail();
            p += n;
            bytes -= std::size_t(n);
            at += n;
        }
    }
    void commit(std::int64_t frames) {
        if (::ftruncate(fd_, offset_of(frames)) != 0) fail();
        const int rc = ::close(fd_);
        fd_ = -1;
        if (rc != 0 || std::rename(temp_.c_str(), path_.c_str()) != 0) fail();
        committed_ = true;
    }

private:
    [[noreturn]] void fail() const {
        throw HostError("cannot write " + path_ + ": " + std::strerror(errno));
    }
    std::string path_, temp_;
    bool y4m_;
    FrameRecords records_;  // for the header only; each segment has its own
    int fd_ = -1;
    bool committed_ = false;
};

class RecordSegmentWriter : public VideoWriter {
public:
    RecordSegmentWriter(RecordFile& file, const VideoInfo& info, ChromaFormat chroma)
        : file_(file), info_(info), records_(file.y4m(), info, chroma) {}
    void write(const Frame& frame) override {
        const std::vector<std::uint8_t>& r = records_.record(frame);
        file_.put(r.data(), r.size(), file_.offset_of(frame.number));
    }
    void finish() override {}
    std::vector<std::string> left_out() const override {
        return left_out_of(info_, records_.holds());
    }

private:
    RecordFile& file_;
    VideoInfo info_;
    FrameRecords records_;
};

// Passes frames on and leaves finishing to the caller, who knows which
// segments belong to the output that is kept.
class Unfinished : public VideoWriter {
public:
    explicit Unfinished(VideoWriter& writer) : writer_(writer) {}
    void write(const Frame& frame) override { writer_.write(frame); }
    void finish() override {}

private:
    VideoWriter& writer_;
};

struct SegmentRun {
    int index = 0;
    Segment plan;
    std::unique_ptr<VideoReader> reader;
    std::unique_ptr<FilterInstance> instance;
    std::unique_ptr<VideoWriter> writer;
    std::string piece;  // the segment's own file before the join, if any
    PassResult result;
    std::atomic<std::int64_t> written{0};
    std::atomic<bool> done{false};
    std::exception_ptr error;
    bool stopped_early = false;  // another segment failed first
    bool input_failed = false;   // the reader met damage or a cut
    // Fingerprints of the input frames this segment shares with its
    // neighbours: two segments that number a frame alike must see it alike.
    std::map<std::int64_t, std::uint64_t> shared;

    bool complete() const {
        if (error || stopped_early || result.interrupted || !result.filter_error.empty()) return false;
        return plan.feed_to < 0 || written == plan.end - plan.first;
    }
};

// Opens a reader per segment and seeks it to the segment's first frame fed,
// all at once. False when some input position is not exact.
bool open_and_seek(std::vector<std::unique_ptr<SegmentRun>>& runs, const std::string& input,
                   const ReaderOptions& options) {
    std::vector<char> exact(runs.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < runs.size(); ++i)
        threads.emplace_back([&, i] {
            SegmentRun& r = *runs[i];
            try {
                r.reader = open_video_reader(input, options);
            } catch (...) {
                r.error = std::current_exception();
                return;
            }
            try {
                exact[i] = r.reader->seek(r.plan.feed_from);
            } catch (const HostError&) {
                exact[i] = 0;  // damage on the way there
            }
        });
    for (std::thread& t : threads) t.join();
    for (auto& r : runs)
        if (r->error) std::rethrow_exception(r->error);
    return std::all_of(exact.begin(), exact.end(), [](char e) { return e != 0; });
}

std::uint64_t fingerprint(const Frame& f) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (const std::uint32_t w : f.pixels) h = (h ^ w) * 1099511628211ull;
    return h;
}

// False when two neighbouring segments disagree on a frame they both read.
bool joins_agree(const std::vector<std::unique_ptr<SegmentRun>>& runs) {
    for (std::size_t i = 1; i < runs.size(); ++i)
        for (const auto& [k, h] : runs[i]->shared) {
            const auto other = runs[i - 1]->shared.find(k);
            if (other != runs[i - 1]->shared.end() && other->second != h) return false;
        }
    return true;
}

void run_segment(SegmentRun& r, const RunCommand& cmd, const VideoInfo& info,
                 std::atomic<int>& failed_at) {
    try {
        ReadAhead ahead(*r.reader);
        Unfinished unfinished(*r.writer);
        WriteBehind behind(unfinished);
        PassOptions pass = cmd.pass;
        pass.lagging = cmd.view != View::source;
        pass.max_frames = -1;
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
                    if (!ahead.read(f)) return false;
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
            [&](const Frame& out, const Frame&) {
                if (out.number < r.plan.first || (r.plan.feed_to >= 0 && out.number >= r.plan.end))
                    return;
                behind.write(out);
                ++r.written;
            },
            pass);
        ahead.stop();
        behind.finish();  // drains; the real writer is finished by the caller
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

void note(const std::string& input, const std::string& why) {
    std::fprintf(notes(), "velvane: note: %s %s; running it as one job\n", input.c_str(), why.c_str());
}

// Removes the segments' own files, whatever happens.
struct PieceFiles {
    std::vector<std::string> paths;
    ~PieceFiles() {
        for (const std::string& p : paths) std::remove(p.c_str());
    }
};

}  // namespace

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

int auto_jobs() {
    return std::max(1, usable_cpus() / filter_threads());
}

std::optional<int> run_segments(const RunCommand& cmd, const ReaderOptions& reading,
                                PluginModule& module, FilterInstance& configured) {
    auto new_instance = [&] {
        auto instance = std::make_unique<FilterInstance>(module);
        for (const std::string& line : cmd.config_lines) instance->apply_script(line);
        select_view(*instance, cmd.view);
        return instance;
    };
    refuse_what_one_pass_needs(cmd, configured);
    const bool one_segment = cmd.segments > 0;
    int jobs = one_segment ? cmd.segments : (cmd.jobs == 0 ? auto_jobs() : cmd.jobs);
    if (!one_segment && jobs == 1) return std::nullopt;

    auto cannot_split = [&](const std::string& why) {
        if (one_segment) throw HostError(cmd.input + " cannot be split into segments: it " + why);
        note(cmd.input, why);
    };
    // A pipe is read once, by the pass that follows.
    if (!regular_file(cmd.input)) {
        cannot_split("is not a file that can be read at any position");
        return std::nullopt;
    }
    if (cmd.output == "-" && !one_segment) {
        note("standard output", "is written in one piece");
        return std::nullopt;
    }
    // Damage stops a segment; what that means is decided once all have run.
    ReaderOptions ropt = reading;
    ropt.tolerate_damage = false;
    const VideoInfo info = open_video_reader(cmd.input, ropt)->info();
    if (!one_segment) {
        // Only Velvane's settings say what its instances hold.
        const char* name = module.definition().name;
        const ScriptCall settings = name && std::string(name) == "Velvane"
                                        ? parse_script_line(configured.settings_text())
                                        : ScriptCall{};
        jobs = jobs_within_memory(jobs, cmd.jobs == 0, info.width, info.height, settings);
    }
    std::int64_t frames = info.frame_count;
    if (cmd.pass.max_frames >= 0 && (frames < 0 || frames > cmd.pass.max_frames))
        frames = cmd.pass.max_frames;
    if (frames <= 0) {
        cannot_split(frames < 0 ? "does not say how many frames it holds" : "holds no video frames");
        return std::nullopt;
    }
    std::vector<Segment> plan = plan_segments(frames, jobs, cmd.warmup, cmd.pass.max_frames < 0);
    if (one_segment) {
        if (cmd.segment > int(plan.size()))
            throw HostError("segment " + std::to_string(cmd.segment) + " of " +
                            std::to_string(cmd.segments) + " is empty: " + cmd.input +
                            " holds only " + std::to_string(frames) + " frames");
        plan = {plan[std::size_t(cmd.segment - 1)]};
    }
    if (!one_segment && plan.size() == 1) return std::nullopt;

    std::vector<std::unique_ptr<SegmentRun>> runs;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        runs.push_back(std::make_unique<SegmentRun>());
        runs.back()->index = int(i);
        runs.back()->plan = plan[i];
    }
    const auto seek_start = Clock::now();
    const bool exact = open_and_seek(runs, cmd.input, ropt);
    const double seek_seconds = since(seek_start);
    if (!exact) {
        if (!one_segment) {
            note(cmd.input, "cannot be positioned exactly at a frame (no index, timestamps off "
                            "the frame grid, or damage near the position)");
            return std::nullopt;
        }
        // One segment: reading up to it is slower but exact.
        SegmentRun& r = *runs[0];
        std::fprintf(notes(),
                     "velvane: note: %s cannot be positioned exactly at a frame; reading up to "
                     "frame %lld\n",
                     cmd.input.c_str(), (long long)r.plan.feed_from);
        r.reader = open_video_reader(cmd.input, ropt);
        Frame skipped;
        for (std::int64_t k = 0; k < r.plan.feed_from; ++k)
            if (!r.reader->read(skipped))
                throw HostError(cmd.input + " ends before frame " + std::to_string(r.plan.feed_from));
    }

    const FileKind kind = file_kind(cmd.output);
    WriterOptions wopt;
    wopt.crf = cmd.crf;
    wopt.yuv444 = cmd.pix_fmt == "yuv444p";
    wopt.y4m_chroma = info.y4m_chroma;
    wopt.raw_to_pipe = lower_extension(cmd.input) == ".rgb";
    PieceFiles pieces;
    std::unique_ptr<RecordFile> records;
    if (!one_segment && kind == FileKind::records)
        records = std::make_unique<RecordFile>(cmd.output, info, info.y4m_chroma);
    const std::string ext = lower_extension(cmd.output);
    if (!one_segment && kind == FileKind::container && ext != ".mkv" && ext != ".mp4")
        open_video_writer(cmd.output, info, wopt);  // refuses the name as one pass would
    for (auto& run : runs) {
        SegmentRun& r = *run;
        r.instance = new_instance();
        WriterOptions o = wopt;
        o.first_frame = r.plan.first;
        if (one_segment) {
            SegmentTag tag;
            tag.index = cmd.segment;
            tag.count = cmd.segments;
            tag.first = r.plan.first;
            tag.end = r.plan.end;
            tag.to_end = r.plan.feed_to < 0;
            o.comment = segment_comment(tag) + print_text(segment_print(cmd.input, ropt, cmd.module,
                                                                        r.instance->settings_text()));
            std::fprintf(details(), "velvane: the mark of %s: %s\n", cmd.output.c_str(), o.comment.c_str());
            r.writer = open_video_writer(cmd.output, info, o);
        } else if (kind == FileKind::records) {
            r.writer = std::make_unique<RecordSegmentWriter>(*records, info, info.y4m_chroma);
        } else if (kind == FileKind::pictures) {
            r.writer = open_video_writer(cmd.output, info, o);
        } else {
            // Named for this process, so no file of the user's is taken.
            r.piece = cmd.output + ".velvane" + std::to_string(::getpid()) + "-" +
                      std::to_string(r.index + 1) + ext;
            if (::access(r.piece.c_str(), F_OK) == 0)
                throw HostError("cannot write " + r.piece + ": the file exists");
            pieces.paths.push_back(r.piece);
            r.writer = open_video_writer(r.piece, info, o);
        }
    }

    // Every segment on its own thread; this one shows progress and takes Ctrl-C.
    const auto start = Clock::now();
    std::atomic<int> failed_at{INT_MAX};
    // Without a thread count given the instances share the machine's
    // threads, rather than each taking the filter's default: they read the
    // count as they start, so it is set before their threads exist.
    const bool share = !threads_given();
    if (share) {
        const int hardware = usable_cpus();
        const int each = std::max(1, hardware / int(runs.size()));
        setenv("VELVANE_THREADS", std::to_string(each).c_str(), 1);
    }
    const int threads_each = threads_from_environment();
    std::vector<std::thread> threads;
    for (auto& run : runs)
        threads.emplace_back([&, r = run.get()] { run_segment(*r, cmd, info, failed_at); });
    catch_interrupt();
    Progress progress(!cmd.quiet, one_segment ? plan[0].end - plan[0].first : frames);
    auto written = [&] {
        std::int64_t n = 0;
        for (auto& r : runs) n += r->written;
        return n;
    };
    while (!std::all_of(runs.begin(), runs.end(), [](auto& r) { return r->done.load(); })) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        progress.update(written());
    }
    for (std::thread& t : threads) t.join();
    if (share) unsetenv("VELVANE_THREADS");  // a pass after them takes the default
    progress.finish();
    const double seconds = since(start);
    // A damaged input is not read in pieces: one pass tolerates the damage
    // and tells what it cost. Frames decoded with concealment depend on the
    // frames decoded before them, and overlapping segments would count them
    // twice: one pass decodes and reports them as they are, --strict or not.
    // After Ctrl-C the prefix is kept as it stands.
    std::string concealed;
    for (auto& r : runs)
        if (r->reader && concealed.empty()) concealed = r->reader->warnings();
    const bool input_failed =
        std::any_of(runs.begin(), runs.end(), [](auto& r) { return r->input_failed; });
    if (!one_segment && !interrupted && (!concealed.empty() || (!cmd.strict && input_failed))) {
        note(cmd.input, "is damaged or cut short");
        return std::nullopt;
    }
    if (one_segment && !concealed.empty())
        throw HostError(concealed + "; segment " + std::to_string(cmd.segment) + " of " +
                        std::to_string(cmd.segments) +
                        " cannot be made from them as one pass would (run it as one job)");
    for (auto& r : runs)
        if (r->error) std::rethrow_exception(r->error);
    if (!joins_agree(runs)) {
        note(cmd.input, "gives other frames at a position than in sequence (irregular timestamps)");
        return std::nullopt;
    }

    // A segment that ran out of frames: the input holds fewer than it
    // announces, and only a pass from the start finds them all.
    for (auto& r : runs) {
        if (r->complete()) continue;
        if (!r->stopped_early && !r->result.interrupted && r->result.filter_error.empty()) {
            if (one_segment)
                throw HostError(cmd.input + " holds fewer frames than it announces; segment " +
                                std::to_string(cmd.segment) + " of " +
                                std::to_string(cmd.segments) + " is not whole");
            note(cmd.input, "holds fewer frames than it announces");
            return std::nullopt;
        }
        break;
    }

    // The output keeps the complete segments before the first incomplete
    // one, and what that one finished.
    std::size_t kept = 0;
    std::int64_t frames_kept = 0;
    while (kept < runs.size()) {
        SegmentRun& r = *runs[kept++];
        frames_kept += r.written;
        if (!r.complete()) break;
    }
    const bool whole = kept == runs.size() && runs.back()->complete();
    std::vector<JoinPiece> joined;
    double join_seconds = 0;
    for (std::size_t i = 0; i < kept; ++i) {
        SegmentRun& r = *runs[i];
        if (r.written == 0) continue;
        r.writer->finish();
        if (!r.piece.empty()) joined.push_back({r.piece, r.written});
    }
    if (records && frames_kept > 0) records->commit(frames_kept);
    // What the output leaves out, as one pass names it: the segments' own
    // writers know the picture's properties, the join the streams it copies.
    std::vector<std::string> left_out = runs[0]->writer->left_out();
    if (!joined.empty()) {
        JoinOptions options;
        // Audio comes from the inputs FFmpeg reads.
        if (file_kind(cmd.input) == FileKind::container) {
            options.audio_from = cmd.input;
            std::erase_if(left_out, [](const std::string& item) {
                return item.rfind("audio (", 0) == 0 || item.rfind("subtitle (", 0) == 0;
            });
        }
        if (!whole || cmd.pass.max_frames >= 0) options.audio_frames = frames_kept;
        std::vector<std::string> not_copied;
        options.not_copied = &not_copied;
        const auto join_start = Clock::now();
        join_pieces(joined, cmd.output, options);
        join_seconds = since(join_start);
        left_out.insert(left_out.end(), not_copied.begin(), not_copied.end());
    }

    if (frames_kept > 0 && !info.colour_guess.empty())
        std::fprintf(notes(), "velvane: %s\n", info.colour_guess.c_str());
    if (frames_kept > 0) print_left_out(left_out, cmd.output);
    FramePattern pattern;
    if (frames_kept > 0 && frame_pattern(cmd.output, pattern)) {
        const std::int64_t first = plan[0].first;
        if (const std::int64_t stale = frames_past(pattern, first + frames_kept))
            std::fprintf(notes(), "velvane: note: %lld older frame%s of %s remain%s past %s\n",
                         (long long)stale, stale == 1 ? "" : "s", cmd.output.c_str(),
                         stale == 1 ? "s" : "", pattern.name(first + frames_kept - 1).c_str());
    }
    const std::string log = ffmpeg_log_summary();
    if (!log.empty()) std::fprintf(notes(), "velvane: %s\n", log.c_str());
    if (!concealed.empty()) std::fprintf(notes(), "velvane: %s\n", concealed.c_str());  // interrupted
    if (cmd.timing)
        std::fprintf(stderr,
                     "velvane: %lld frames in %.3f s (%.1f fps) in %zu segments; finding their "
                     "first frames %.3f s, joining %.3f s; filter threads %d each\n",
                     (long long)frames_kept, seconds, seconds > 0 ? double(frames_kept) / seconds : 0.0,
                     runs.size(), seek_seconds, join_seconds, threads_each);
    const SegmentRun& last = *runs[kept - 1];
    const char* kept_in = frames_kept > 0 ? cmd.output.c_str() : "no output";
    if (whole && !interrupted) {
        if (!cmd.quiet)
            std::fprintf(stderr, "velvane: %lld frame%s in %.2f s (%.1f fps) in %zu segments written to %s\n",
                         (long long)frames_kept, frames_kept == 1 ? "" : "s", seconds,
                         seconds > 0 ? double(frames_kept) / seconds : 0.0, runs.size(),
                         cmd.output.c_str());
        return 0;
    }
    if (!last.result.filter_error.empty()) {
        std::fprintf(stderr, "velvane: the filter stopped in the segment from frame %lld: %s\n",
                     (long long)last.plan.first, last.result.filter_error.c_str());
        std::fprintf(stderr, "velvane: %s holds the %lld frames finished before it\n", kept_in,
                     (long long)frames_kept);
        return 1;
    }
    if (frames_kept > 0)
        std::fprintf(stderr, "velvane: interrupted; %s holds the %lld frames finished\n", kept_in,
                     (long long)frames_kept);
    else
        std::fprintf(stderr, "velvane: interrupted before any frame was finished; %s is not "
                             "written\n", cmd.output.c_str());
    return 128 + int(interrupted);  // 130 for Ctrl-C, 143 for SIGTERM
}

}  // namespace host
