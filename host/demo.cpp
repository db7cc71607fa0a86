// velvane noise and velvane demo: a noisy copy of a clean clip, both modules
// over it, and how close each output comes back to the clean frames.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "host/commands.h"
#include "host/compare.h"
#include "host/ffmpeg_io.h"
#include "host/file_identity.h"
#include "host/noise.h"
#include "host/progress.h"
#include "host/video_io.h"

namespace host {
namespace {

// Ctrl-C stops the demo between frames; the writers under way then remove
// their .part files as the exception passes.
void stop_if_interrupted() {
    if (interrupted) throw Interrupted();
}

// Adds seeded noise to a clip and, for the demo, measures how much of it two filter modules take
// away again. The noisy frames pass through each module in a child process, and every output is
// scored against the clean frame of the same index. From the scores come a table and, when asked
// for, a sweep over noise levels and strengths. The demo holds whole clips in memory, so its jobs
// find their input there after the fork and hand back only a file or a short text. The noise
// command instead works through its input one frame at a time.
struct Clip {
    VideoInfo info;
    std::vector<Frame> frames;
};

Clip read_all(const std::string& path, std::int64_t max_frames) {
    Clip clip;
    std::unique_ptr<VideoReader> reader = open_video_reader(path);
    clip.info = reader->info();
    Frame f;
    while ((max_frames < 0 || std::int64_t(clip.frames.size()) < max_frames) && reader->read(f)) {
        stop_if_interrupted();
        clip.frames.push_back(f);
    }
    stop_if_interrupted();
    if (clip.frames.empty()) throw HostError(path + " holds no video frames");
    clip.info.frame_count = std::int64_t(clip.frames.size());
    return clip;
}

void write_all(const std::string& path, const VideoInfo& info, const std::vector<Frame>& frames) {
    std::unique_ptr<VideoWriter> writer = open_video_writer(path, info);
    for (const Frame& f : frames) {
        stop_if_interrupted();
        writer->write(f);
    }
    writer->finish();
}

// Noise for frame k comes from its own generator, so any frame range gives
// the same noisy frames.
std::vector<Frame> noisy_copy(const std::vector<Frame>& clean, double sigma, std::uint64_t seed) {
    // Works on a copy, because the clean frames stay in use as the reference.
    std::vector<Frame> out = clean;
    for (std::size_t k = 0; k < out.size(); ++k) {
        // Seed 1 and frame 2 give 1000005. noise_command uses the same formula, so the two must
        // change together for a seed to mean the same noise in both. Neighbouring seeds share no
        // generator seed until a clip is longer than 1000003 frames.
        GaussianNoise noise(seed * 1000003ULL + k);
        add_noise(out[k].pixels, sigma, noise);
    }
    return out;
}

// The default settings line with another denoise strength.
std::string config_with_strength(FilterInstance& instance, int strength) {
    const std::string text = instance.settings_text();
    // Relies on the strength being the last argument: everything from the last comma on is
    // replaced. A text of "f(1, 2, 50)" with strength 100 becomes "f(1, 2, 100)".
    const std::size_t comma = text.rfind(',');
    if (comma == std::string::npos) throw HostError("unexpected settings text " + text);
    return text.substr(0, comma) + ", " + std::to_string(strength) + ")";
}

std::vector<Frame> denoise(const std::string& module_path, const Clip& noisy, int strength) {
    PluginModule module(module_path);
    FilterInstance instance(module);
    if (strength >= 0) instance.apply_script(config_with_strength(instance, strength));
    std::vector<Frame> out;
    std::size_t next = 0;
    PassOptions pass;
    const PassResult result = run_pass(
        instance, noisy.info.width, noisy.info.height,
        [&](Frame& f) {
            if (next >= noisy.frames.size()) return false;
            f = noisy.frames[next++];
            return true;
        },
        [&](const Frame& o, const Frame&) { out.push_back(o); }, pass);
    if (result.interrupted) throw Interrupted();
    if (!result.filter_error.empty()) throw HostError(module_path + ": " + result.filter_error);
    return out;
}

// Pairs frames by index and stops at the shorter clip, so surplus frames do not count. Both clips
// must have the size w x h.
QualitySum quality(const std::vector<Frame>& a, const std::vector<Frame>& b, int w, int h) {
    QualitySum sum;
    for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k)
        sum.add(frame_quality(a[k].pixels.data(), b[k].pixels.data(), w, h));
    return sum;
}

// Runs jobs in child processes, at most `parallel` at a time; each job's
// text result comes back through a pipe. The modules keep module-wide state,
// so separate processes are what lets two passes run side by side.
std::vector<std::string> run_jobs(int count, int parallel,
                                  const std::function<std::string(int)>& job) {
    std::vector<std::string> results(static_cast<std::size_t>(count));
    struct Child {
        pid_t pid;
        int fd, index;
    };
    std::vector<Child> running;
    std::string failure;
    bool forwarded = false;
    // An interrupt that reached this process alone goes on to the jobs, so
    // that they stop and remove what they were writing.
    auto forward = [&]() {
        if (!interrupted || forwarded) return;
        for (const Child& r : running) ::kill(r.pid, SIGINT);
        forwarded = true;
    };
    auto interrupted_wait = [&]() {
        if (errno != EINTR) return false;
        forward();
        return true;
    };
    auto reap = [&](Child c) {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(c.fd, buffer, sizeof buffer)) != 0) {
            if (n > 0)
                text.append(buffer, std::size_t(n));
            else if (!interrupted_wait())
                break;
        }
        ::close(c.fd);
        int status = 0;
        while (::waitpid(c.pid, &status, 0) < 0 && interrupted_wait()) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            if (failure.empty()) failure = text.empty() ? "a demo job failed" : text;
        } else {
            results[std::size_t(c.index)] = text;
        }
    };
    std::fflush(nullptr);
    for (int i = 0; i < count && !interrupted; ++i) {
        if (int(running.size()) >= parallel) {
            reap(running.front());
            running.erase(running.begin());
        }
        int fds[2];
        if (::pipe(fds) != 0) throw HostError("cannot start a demo job");
        const pid_t pid = ::fork();
        if (pid < 0) throw HostError("cannot start a demo job");
        if (pid == 0) {
            ::close(fds[0]);
            int code = 0;
            std::string text;
            try {
                text = job(i);
            } catch (const Interrupted&) {
                code = 130;
            } catch (const std::exception& e) {
                text = e.what();
                code = 1;
            }
            const char* p = text.data();
            std::size_t left = text.size();
            while (left > 0) {
                const ssize_t n = ::write(fds[1], p, left);
                if (n <= 0) break;
                p += n;
                left -= std::size_t(n);
            }
            ::close(fds[1]);
            std::fflush(nullptr);
            ::_exit(code);
        }
        ::close(fds[1]);
        running.push_back({pid, fds[0], i});
    }
    forward();
    while (!running.empty()) {
        reap(running.front());
        running.erase(running.begin());
    }
    stop_if_interrupted();
    if (!failure.empty()) throw HostError(failure);
    return results;
}

int parallelism() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 when it cannot tell, which the clamp turns into 1.
    return int(std::clamp(n, 1L, 16L));
}

// Sets the same cut-out of one frame from each panel side by side and returns a caption saying
// where it was taken. Every panel must hold that frame at width x height.
std::string crop_picture(const std::string& path, const std::vector<const std::vector<Frame>*>& panels,
                         std::size_t frame, int width, int height) {
    // A quarter of the picture at full size (at least 64 x 64, at most the picture), right of
    // the centre and a little above it: the road with the walkers in the bundled clip.
    const int cw = std::min(width, std::max(64, width / 2));
    const int ch = std::min(height, std::max(64, height / 2));
    // For 640x360 the cut-out is 320x180 and starts at 320 * 5 / 6 = 266 and 180 * 7 / 20 = 63.
    // Both fractions are below 1, so it stays inside the picture.
    const int x0 = (width - cw) * 5 / 6, y0 = (height - ch) * 7 / 20;
    const int gap = 4;
    const int total_w = int(panels.size()) * cw + (int(panels.size()) - 1) * gap;
    // Starts out white, which is what remains visible in the gaps. Four panels of 320 make 4 * 320
    // + 3 * 4 = 1292 columns, with the second panel starting at column 324.
    std::vector<std::uint32_t> pic(std::size_t(total_w) * ch, 0xffffff);
    for (std::size_t p = 0; p < panels.size(); ++p) {
        const Frame& f = (*panels[p])[frame];
        for (int r = 0; r < ch; ++r)
            for (int c = 0; c < cw; ++c)
                pic[std::size_t(r) * total_w + p * (cw + gap) + c] =
                    f.pixels[std::size_t(y0 + r) * width + x0 + c];
    }
    write_png(path, pic.data(), total_w, ch);
    char where[128];
    std::snprintf(where, sizeof where, "frame %zu, %dx%d at (%d, %d)", frame, cw, ch, x0, y0);
    return where;
}

// With a base, each figure is followed by its signed change against it. Without one, blanks of the
// same width keep the columns aligned.
std::string row(const char* name, const QualitySum& q, const QualitySum* base) {
    char b[256];
    if (base)
        std::snprintf(b, sizeof b, "| %-22s | %6.2f (%+6.2f) | %6.2f (%+6.2f) | %6.4f (%+7.4f) |\n", name,
                      q.psnr_y(), q.psnr_y() - base->psnr_y(), q.psnr_rgb(),
                      q.psnr_rgb() - base->psnr_rgb(), q.mean_ssim(),
                      q.mean_ssim() - base->mean_ssim());
    else
        std::snprintf(b, sizeof b, "| %-22s | %6.2f          | %6.2f          | %6.4f           |\n",
                      name, q.psnr_y(), q.psnr_rgb(), q.mean_ssim());
    return b;
}

void write_text(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw HostError("cannot write " + path + ": " + std::strerror(errno));
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first in the test so that the file is closed even after a short write. It can
    // also be the first to report a full disk, as buffered data may reach the file only then.
    if (std::fclose(f) != 0 || !ok) throw HostError("cannot write " + path);
}

}  // namespace

int noise_command(const NoiseCommand& cmd) {
    if (same_file(cmd.input, cmd.output) || cmd.input == cmd.output ||
        same_target(cmd.input, cmd.output))
        throw HostError("the output " + cmd.output + " is the input file; choose another name");
    check_output(cmd.output, cmd.overwrite);
    ReaderOptions options;
    options.width = cmd.width;
    options.height = cmd.height;
    options.rate_num = cmd.fps_num;
    options.rate_den = cmd.fps_den;
    warn_unused_options(cmd.input, options);
    std::unique_ptr<VideoReader> reader = open_video_reader(cmd.input, options);
    WriterOptions wopt;
    wopt.y4m_chroma = reader->info().y4m_chroma;
    wopt.streams_from = reader.get();
    std::unique_ptr<VideoWriter> writer = open_video_writer(cmd.output, reader->info(), wopt);
    Frame f;
    std::int64_t k = 0;
    while ((cmd.max_frames < 0 || k < cmd.max_frames) && reader->read(f)) {
        GaussianNoise noise(cmd.seed * 1000003ULL + std::uint64_t(k));
        add_noise(f.pixels, cmd.sigma, noise);
        writer->write(f);
        ++k;
    }
    if (k == 0) throw HostError(cmd.input + " holds no video frames");
    writer->finish();
    print_left_out(*writer, cmd.output);
    return 0;
}

int demo_command(const DemoCommand& cmd) {
    catch_interrupt();
    const Clip clean = read_all(cmd.clip, cmd.max_frames);
    const int w = clean.info.width, h = clean.info.height;
    ::mkdir(cmd.out_dir.c_str(), 0777);
    struct stat st {};
    if (::stat(cmd.out_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw HostError("cannot create the folder " + cmd.out_dir);
    const std::string dir = cmd.out_dir + "/";
    const std::string names[2] = {"Denoising", "Tessfold"};
    const std::string modules[2] = {cmd.denoising, cmd.tessfold};
    const std::string outputs[2] = {dir + "denoising.mkv", dir + "tessfold.mkv"};

    Clip noisy = clean;
    noisy.frames = noisy_copy(clean.frames, cmd.sigma, cmd.seed);
    write_all(dir + "clean.mkv", clean.info, clean.frames);
    write_all(dir + "noisy.mkv", noisy.info, noisy.frames);

    if (!cmd.quiet)
        std::fprintf(stderr, "velvane demo: %zu frames of %s (%dx%d), noise sigma %g, both modules...\n",
                     clean.frames.size(), cmd.clip.c_str(), w, h, cmd.sigma);
    run_jobs(2, 2, [&](int i) {
        write_all(outputs[i], noisy.info, denoise(modules[i], noisy, -1));
        return std::string();
    });
    std::vector<Frame> denoised[2];
    for (int i = 0; i < 2; ++i) denoised[i] = read_all(outputs[i], -1).frames;

    const QualitySum q_noisy = quality(noisy.frames, clean.frames, w, h);
    const QualitySum q[2] = {quality(denoised[0], clean.frames, w, h),
                             quality(denoised[1], clean.frames, w, h)};
    char title[256];
    std::snprintf(title, sizeof title,
                  "%s, %zu frames %dx%d, Gaussian noise sigma %g per RGB channel (seed %llu);\n"
                  "each output against the clean frames, change against the noisy input in brackets\n\n",
                  cmd.clip.c_str(), clean.frames.size(), w, h, cmd.sigma,
                  (unsigned long long)cmd.seed);
    std::string table = std::string(title) +
                        "| video                  | PSNR Y dB       | PSNR RGB dB     | SSIM             |\n"
                        "|------------------------|-----------------|-----------------|------------------|\n";
    table += row("noisy input", q_noisy, nullptr);
    table += row("Denoising (predictive)", q[0], &q_noisy);
    table += row("Tessfold (exhaustive)", q[1], &q_noisy);
    write_text(dir + "quality.txt", table);

    const std::vector<const std::vector<Frame>*> panels = {&noisy.frames, &denoised[0],
                                                           &denoised[1], &clean.frames};
    const std::string crop = crop_picture(dir + "side_by_side.png", panels,
                                          clean.frames.size() / 2, w, h);
    std::printf("%s\n", table.c_str());
    std::printf("side by side (noisy | Denoising | Tessfold | clean), %s:\n  %sside_by_side.png\n",
                crop.c_str(), dir.c_str());
    std::printf("videos (FFV1, lossless RGB):\n  %snoisy.mkv\n  %sdenoising.mkv\n  %stessfold.mkv\n"
                "  %sclean.mkv\nthis table: %squality.txt\n",
                dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str());

    if (!cmd.sweep) return 0;
    const double sigmas[] = {3, 5, 8, 12};
    const int strengths[] = {25, 50, 100, 200, 400};
    constexpr int n_sigma = 4, n_strength = 5;
    if (!cmd.quiet)
        std::fprintf(stderr, "velvane demo: sweep of %d strengths x %d noise levels x 2 modules...\n",
                     n_strength, n_sigma);
    std::vector<Clip> noisy_by_sigma;
    std::vector<QualitySum> base;
    for (double s : sigmas) {
        Clip c = clean;
        c.frames = noisy_copy(clean.frames, s, cmd.seed);
        base.push_back(quality(c.frames, clean.frames, w, h));
        noisy_by_sigma.push_back(std::move(c));
    }
    const int jobs = 2 * n_sigma * n_strength;
    const std::vector<std::string> results = run_jobs(jobs, parallelism(), [&](int j) {
        const int m = j / (n_sigma * n_strength), s = (j / n_strength) % n_sigma,
                  k = j % n_strength;
        const auto out = denoise(modules[m], noisy_by_sigma[std::size_t(s)], strengths[k]);
        char b[64];
        std::snprintf(b, sizeof b, "%.17g", quality(out, clean.frames, w, h).psnr_y());
        return std::string(b);
    });
    std::string sweep = "Luma PSNR gain in dB (output against clean, minus noisy against clean), " +
                        std::to_string(clean.frames.size()) + " frames of " + cmd.clip + "\n";
    for (int m = 0; m < 2; ++m) {
        sweep += "\n" + names[m] + "\n\n| sigma | noisy PSNR Y |";
        char b[64];
        for (int k : strengths) {
            std::snprintf(b, sizeof b, " %12s |", ("strength " + std::to_string(k)).c_str());
            sweep += b;
        }
        sweep += " best strength |\n|------:|-------------:|";
        for (int k = 0; k < n_strength; ++k) sweep += "-------------:|";
        sweep += "--------------:|\n";
        for (int s = 0; s < n_sigma; ++s) {
            std::snprintf(b, sizeof b, "| %5g | %12.2f |", sigmas[s], base[std::size_t(s)].psnr_y());
            sweep += b;
            double best = -1e9;
            int best_strength = 0;
            for (int k = 0; k < n_strength; ++k) {
                const double v = std::strtod(
                    results[std::size_t(m * n_sigma * n_strength + s * n_strength + k)].c_str(),
                    nullptr) - base[std::size_t(s)].psnr_y();
                if (v > best) {
                    best = v;
                    best_strength = strengths[k];
                }
                std::snprintf(b, sizeof b, " %+12.2f |", v);
                sweep += b;
            }
            std::snprintf(b, sizeof b, " %13d |\n", best_strength);
            sweep += b;
        }
    }
    write_text(dir + "sweep.txt", sweep);
    std::printf("\n%s\nthis sweep: %ssweep.txt\n", sweep.c_str(), dir.c_str());
    return 0;
}

}  // namespace host
