// SPDX-License-Identifier: GPL-2.0-or-later
// velvane run --jobs N and --segment K/N: the plan of segments, each run as
// its own pass on a thread, the complete prefix kept and joined.
#include "host/run/segments.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "common/usable_cpus.h"
#include "common/workers.h"
#include "host/base/clock.h"
#include "host/base/messages.h"
#include "host/ffmpeg/decode.h"
#include "host/ffmpeg/join.h"
#include "host/ffmpeg/log.h"
#include "host/io/formats.h"
#include "host/io/paths.h"
#include "host/io/pending_file.h"
#include "host/module/velvane_settings.h"
#include "host/run/outputs.h"
#include "host/run/fingerprint.h"
#include "host/run/memory_budget.h"
#include "host/run/plan.h"
#include "host/run/progress.h"
#include "host/run/report.h"
#include "host/run/segment_pass.h"
#include "host/run/setup.h"

namespace host {
namespace {

using Runs = std::vector<std::unique_ptr<SegmentRun>>;

void refuse_what_one_pass_needs(const RunCommand& cmd, FilterInstance& instance) {
    if (cmd.segments > 0 && cmd.jobs != 1)
        throw UsageError("--segment runs one segment on its own; leave out --jobs");
    if (cmd.pass.per_call) throw UsageError("--jobs and --segment do not go with --per-call");
    if (cmd.snapshot >= 0)
        throw UsageError("--snapshot needs a single job; leave out --jobs and --segment");
    // AVI counts frames from its first: a segment's file cannot say where it starts.
    if (lower_extension(cmd.output) == ".avi")
        throw UsageError(
            "--jobs and --segment do not go with .avi output (AVI keeps no "
            "timestamps to join segments by); write .mkv, or a single job");
    // A filter that reads or writes a file of its own as one sequence.
    const std::string file = sequence_file(instance);
    if (!file.empty())
        throw UsageError("--jobs and --segment do not go with " + file +
                         ": it holds one sequence of frames");
}

// Opens a reader per segment and seeks it to the segment's first frame fed,
// all at once. False when some input position is not exact.
bool open_and_seek(Runs& runs, const std::string& input, const ReaderOptions& options) {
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

// False when two neighbouring segments disagree on a frame they both read.
bool joins_agree(const Runs& runs) {
    for (std::size_t i = 1; i < runs.size(); ++i)
        for (const auto& [k, h] : runs[i]->shared) {
            const auto other = runs[i - 1]->shared.find(k);
            if (other != runs[i - 1]->shared.end() && other->second != h) return false;
        }
    return true;
}

void note(const std::string& input, const std::string& why) {
    std::fprintf(notes(), "velvane: note: %s %s; running it as one job\n", input.c_str(),
                 why.c_str());
}

// One job in segments, from the plan to the report. Each step that finds
// the input cannot be split exactly returns false: the note is printed and
// the command runs as one job instead.
class SegmentJob {
public:
    SegmentJob(const RunCommand& cmd, const ReaderOptions& reading, PluginModule& module,
               FilterInstance& configured)
        : cmd_(cmd), ropt_(reading), module_(module), configured_(configured),
          one_segment_(cmd.segments > 0) {
        // Damage stops a segment; what that means is decided once all have run.
        ropt_.tolerate_damage = false;
    }

    std::optional<int> run() {
        if (!plan() || !position()) return std::nullopt;
        open_writers();
        run_all();
        if (!usable()) return std::nullopt;
        return keep_and_report();
    }

private:
    bool cannot_split(const std::string& why) {
        if (one_segment_) throw HostError(cmd_.input + " cannot be split into segments: it " + why);
        note(cmd_.input, why);
        return false;
    }

    bool plan() {
        int jobs = one_segment_ ? cmd_.segments : (cmd_.jobs == 0 ? auto_jobs() : cmd_.jobs);
        if (!one_segment_ && jobs == 1) return false;
        // A pipe is read once, by the pass that follows.
        if (!regular_file(cmd_.input))
            return cannot_split("is not a file that can be read at any position");
        if (cmd_.output == "-" && !one_segment_) {
            note("standard output", "is written in one piece");
            return false;
        }
        info_ = open_video_reader(cmd_.input, ropt_)->info();
        if (!one_segment_) {
            // Only Velvane's settings say what its instances hold.
            const ScriptCall settings = is_velvane(module_)
                                            ? parse_script_line(configured_.settings_text())
                                            : ScriptCall{};
            jobs = jobs_within_memory(jobs, cmd_.jobs == 0, info_.width, info_.height, settings);
        }
        frames_ = info_.frame_count;
        if (cmd_.pass.max_frames >= 0 && (frames_ < 0 || frames_ > cmd_.pass.max_frames))
            frames_ = cmd_.pass.max_frames;
        if (frames_ <= 0)
            return cannot_split(frames_ < 0 ? "does not say how many frames it holds"
                                            : "holds no video frames");
        plan_ = plan_segments(frames_, jobs, cmd_.warmup, cmd_.pass.max_frames < 0);
        if (one_segment_) {
            if (cmd_.segment > int(plan_.size()))
                throw HostError("segment " + std::to_string(cmd_.segment) + " of " +
                                std::to_string(cmd_.segments) + " is empty: " + cmd_.input +
                                " holds only " + std::to_string(frames_) + " frames");
            plan_ = {plan_[std::size_t(cmd_.segment - 1)]};
        }
        if (!one_segment_ && plan_.size() == 1) return false;
        for (std::size_t i = 0; i < plan_.size(); ++i) {
            runs_.push_back(std::make_unique<SegmentRun>());
            runs_.back()->index = int(i);
            runs_.back()->plan = plan_[i];
        }
        return true;
    }

    // Every reader at its segment's first frame fed.
    bool position() {
        const auto seek_start = Clock::now();
        const bool exact = open_and_seek(runs_, cmd_.input, ropt_);
        seek_seconds_ = since(seek_start);
        if (exact) return true;
        if (!one_segment_) {
            note(cmd_.input,
                 "cannot be positioned exactly at a frame (no index, timestamps off "
                 "the frame grid, or damage near the position)");
            return false;
        }
        // One segment: reading up to it is slower but exact.
        SegmentRun& r = *runs_[0];
        std::fprintf(notes(),
                     "velvane: note: %s cannot be positioned exactly at a frame; reading up to "
                     "frame %lld\n",
                     cmd_.input.c_str(), (long long)r.plan.feed_from);
        r.reader = open_video_reader(cmd_.input, ropt_);
        Frame skipped;
        for (std::int64_t k = 0; k < r.plan.feed_from; ++k)
            if (!r.reader->read(skipped))
                throw HostError(cmd_.input + " ends before frame " +
                                std::to_string(r.plan.feed_from));
        return true;
    }

    void open_writers() {
        kind_ = file_kind(cmd_.output);
        const WriterOptions wopt = writer_options(cmd_, info_);
        if (!one_segment_ && kind_ == FileKind::records)
            records_ = std::make_unique<RecordFile>(cmd_.output, info_, info_.y4m_chroma);
        const std::string ext = lower_extension(cmd_.output);
        if (!one_segment_ && kind_ == FileKind::container && ext != ".mkv" && ext != ".mp4")
            open_video_writer(cmd_.output, info_, wopt);  // refuses the name as one pass would
        for (auto& run : runs_) {
            SegmentRun& r = *run;
            r.instance = std::make_unique<FilterInstance>(module_);
            configure_instance(*r.instance, cmd_, false);
            WriterOptions o = wopt;
            o.first_frame = r.plan.first;
            o.writers = int(runs_.size());
            if (one_segment_) {
                SegmentTag tag;
                tag.index = cmd_.segment;
                tag.count = cmd_.segments;
                tag.first = r.plan.first;
                tag.end = r.plan.end;
                tag.to_end = r.plan.feed_to < 0;
                o.comment = segment_comment(tag) +
                            print_text(segment_print(cmd_.input, ropt_, cmd_.module,
                                                     r.instance->settings_text()));
                std::fprintf(details(), "velvane: the mark of %s: %s\n", cmd_.output.c_str(),
                             o.comment.c_str());
                r.writer = open_video_writer(cmd_.output, info_, o);
            } else if (kind_ == FileKind::records) {
                r.writer = std::make_unique<RecordSegmentWriter>(*records_, info_,
                                                                 info_.y4m_chroma);
            } else if (kind_ == FileKind::pictures) {
                r.writer = open_video_writer(cmd_.output, info_, o);
            } else {
                // Named for this process, so no file of the user's is taken.
                r.piece = leftover_prefix(written_through(cmd_.output), long(::getpid())) +
                          std::to_string(r.index + 1) + ext;
                if (::access(r.piece.c_str(), F_OK) == 0)
                    throw HostError("cannot write " + r.piece + ": the file exists");
                pieces_.paths.push_back(r.piece);
                r.writer = open_video_writer(r.piece, info_, o);
            }
        }
    }

    // Every segment on its own thread; this one shows progress and takes Ctrl-C.
    void run_all() {
        const auto start = Clock::now();
        std::atomic<int> failed_at{INT_MAX};
        // Without a thread count given the instances share the machine's
        // threads, rather than each taking the filter's default: they read the
        // count as they start, so it is set before their threads exist.
        const bool share = !threads_given();
        if (share) {
            const int hardware = usable_cpus();
            const int each = std::max(1, hardware / int(runs_.size()));
            setenv("VELVANE_THREADS", std::to_string(each).c_str(), 1);
        }
        threads_each_ = threads_from_environment(1);
        // The segments' converters share what one reader would take.
        const int converters = std::max(
            1, rgb_converter_threads(info_.width, info_.height) / int(runs_.size()));
        for (auto& run : runs_)
            if (auto* staged = dynamic_cast<StagedReader*>(run->reader.get()))
                staged->set_converter_threads(converters);
        PassOptions pass = cmd_.pass;
        pass.lagging = cmd_.view != View::source;
        pass.max_frames = -1;
        std::vector<std::thread> threads;
        for (auto& run : runs_)
            threads.emplace_back([&, r = run.get()] { run_segment(*r, pass, info_, failed_at); });
        catch_interrupt();
        Progress progress(!cmd_.quiet, one_segment_ ? plan_[0].end - plan_[0].first : frames_);
        auto written = [&] {
            std::int64_t n = 0;
            for (auto& r : runs_) n += r->written;
            return n;
        };
        while (!std::all_of(runs_.begin(), runs_.end(), [](auto& r) { return r->done.load(); })) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            progress.update(written());
        }
        for (std::thread& t : threads) t.join();
        if (share) unsetenv("VELVANE_THREADS");  // a pass after them takes the default
        progress.finish();
        seconds_ = since(start);
    }

    // False when the segments cannot stand for one pass over the input.
    bool usable() {
        // A damaged input is not read in pieces: one pass tolerates the damage
        // and tells what it cost. Frames decoded with concealment depend on the
        // frames decoded before them, and overlapping segments would count them
        // twice: one pass decodes and reports them as they are, --strict or not.
        // After Ctrl-C the prefix is kept as it stands.
        for (auto& r : runs_)
            if (r->reader && concealed_.empty()) concealed_ = r->reader->warnings();
        const bool input_failed = std::any_of(runs_.begin(), runs_.end(),
                                              [](auto& r) { return r->input_failed; });
        if (!one_segment_ && !interrupted &&
            (!concealed_.empty() || (!cmd_.strict && input_failed))) {
            note(cmd_.input, "is damaged or cut short");
            return false;
        }
        if (one_segment_ && !concealed_.empty())
            throw HostError(concealed_ + "; segment " + std::to_string(cmd_.segment) + " of " +
                            std::to_string(cmd_.segments) +
                            " cannot be made from them as one pass would (run it as one job)");
        for (auto& r : runs_)
            if (r->error) std::rethrow_exception(r->error);
        if (!joins_agree(runs_)) {
            note(cmd_.input,
                 "gives other frames at a position than in sequence (irregular timestamps)");
            return false;
        }
        // A segment that ran out of frames: the input holds fewer than it
        // announces, and only a pass from the start finds them all.
        for (auto& r : runs_) {
            if (r->complete()) continue;
            if (!r->stopped_early && !r->result.interrupted && r->result.filter_error.empty()) {
                if (one_segment_)
                    throw HostError(cmd_.input + " holds fewer frames than it announces; segment " +
                                    std::to_string(cmd_.segment) + " of " +
                                    std::to_string(cmd_.segments) + " is not whole");
                note(cmd_.input, "holds fewer frames than it announces");
                return false;
            }
            break;
        }
        return true;
    }

    // The output keeps the complete segments before the first incomplete
    // one, and what that one finished; their pieces are joined into it.
    std::vector<std::string> keep() {
        while (kept_ < runs_.size()) {
            SegmentRun& r = *runs_[kept_++];
            frames_kept_ += r.written;
            if (!r.complete()) break;
        }
        std::vector<JoinPiece> joined;
        for (std::size_t i = 0; i < kept_; ++i) {
            SegmentRun& r = *runs_[i];
            if (r.written == 0) continue;
            r.writer->finish();
            if (!r.piece.empty()) joined.push_back({r.piece, r.written});
        }
        if (records_ && frames_kept_ > 0) records_->commit(frames_kept_);
        // What the output leaves out, as one pass names it: the segments' own
        // writers know the picture's properties, the join the streams it copies.
        std::vector<std::string> left_out = runs_[0]->writer->left_out();
        if (joined.empty()) return left_out;
        JoinOptions options;
        // Audio comes from the inputs FFmpeg reads.
        if (file_kind(cmd_.input) == FileKind::container) {
            options.audio_from = cmd_.input;
            std::erase_if(left_out, [](const std::string& item) {
                return item.rfind("audio (", 0) == 0 || item.rfind("subtitle (", 0) == 0;
            });
        }
        if (!whole() || cmd_.pass.max_frames >= 0) options.audio_frames = frames_kept_;
        std::vector<std::string> not_copied;
        options.not_copied = &not_copied;
        const auto join_start = Clock::now();
        join_pieces(joined, cmd_.output, options);
        join_seconds_ = since(join_start);
        left_out.insert(left_out.end(), not_copied.begin(), not_copied.end());
        return left_out;
    }

    bool whole() const { return kept_ == runs_.size() && runs_.back()->complete(); }

    int keep_and_report() {
        const std::vector<std::string> left_out = keep();
        report_output(cmd_.output, info_, left_out, plan_[0].first, frames_kept_);
        report_log(concealed_);  // concealment is told only after an interrupt
        if (cmd_.timing)
            std::fprintf(stderr,
                         "velvane: %lld frames in %.3f s (%.1f fps) in %zu segments; finding their "
                         "first frames %.3f s, joining %.3f s; filter threads %d each\n",
                         (long long)frames_kept_, seconds_,
                         seconds_ > 0 ? double(frames_kept_) / seconds_ : 0.0, runs_.size(),
                         seek_seconds_, join_seconds_, threads_each_);
        if (cmd_.timing) {
            double read = 0, filter = 0, write = 0;
            for (const auto& run : runs_) {
                read += std::max(0.0, run->result.times.read_busy);
                filter += run->result.times.filter;
                write += std::max(0.0, run->result.times.write_busy);
            }
            report_stage_times(read, filter, write, runs_.size());
        }
        const SegmentRun& last = *runs_[kept_ - 1];
        if (whole() && !interrupted) {
            if (!cmd_.quiet)
                report_summary(frames_kept_, seconds_, frames_kept_, runs_.size(), cmd_.output);
            return 0;
        }
        if (!last.result.filter_error.empty()) {
            std::fprintf(stderr, "velvane: the filter stopped in the segment from frame %lld: %s\n",
                         (long long)last.plan.first, last.result.filter_error.c_str());
            std::fprintf(stderr, "velvane: %s holds the %lld frames finished before it\n",
                         frames_kept_ > 0 ? cmd_.output.c_str() : "no output",
                         (long long)frames_kept_);
            return 1;
        }
        return report_interrupted(cmd_.output, frames_kept_);
    }

    const RunCommand& cmd_;
    ReaderOptions ropt_;
    PluginModule& module_;
    FilterInstance& configured_;  // the command's instance, never started here
    const bool one_segment_;
    VideoInfo info_;
    std::int64_t frames_ = 0;
    std::vector<Segment> plan_;
    Runs runs_;
    FileKind kind_ = FileKind::container;
    PieceFiles pieces_;
    std::unique_ptr<RecordFile> records_;
    std::string concealed_;
    std::size_t kept_ = 0;
    std::int64_t frames_kept_ = 0;
    double seek_seconds_ = 0, seconds_ = 0, join_seconds_ = 0;
    int threads_each_ = 0;  // the filter threads of each instance
};

}  // namespace

std::optional<int> run_segments(const RunCommand& cmd, const ReaderOptions& reading,
                                PluginModule& module, FilterInstance& configured) {
    refuse_what_one_pass_needs(cmd, configured);
    return SegmentJob(cmd, reading, module, configured).run();
}

}  // namespace host
