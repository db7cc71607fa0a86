// SPDX-License-Identifier: GPL-2.0-or-later
// velvane demo: a noisy copy of a clean clip, both modules over it, and how
// close each output comes back to the clean frames.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "host/base/errors.h"
#include "host/ffmpeg/ffmpeg_io.h"
#include "host/io/formats.h"
#include "host/io/paths.h"
#include "host/io/video_io.h"
#include "host/module/velvane_settings.h"
#include "host/run/pass.h"
#include "host/run/progress.h"
#include "host/tools/chart.h"
#include "host/tools/compare.h"
#include "host/tools/demo.h"
#include "host/tools/noise.h"

namespace host {
namespace {

// Ctrl-C stops the demo between frames; the writers under way then remove
// their temporary files as the exception passes.
void stop_if_interrupted() {
    if (interrupted) throw Interrupted();
}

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
    std::vector<Frame> out = clean;
    for (std::size_t k = 0; k < out.size(); ++k) {
        GaussianNoise noise(seed * 1000003ULL + k);
        add_noise(out[k].pixels, sigma, noise);
    }
    return out;
}

// The modules the passes use, each loaded once, by the first pass that needs
// it. Loading and the instances' init and end calls go one at a time; the
// passes themselves run side by side.
class Modules {
public:
    std::unique_ptr<FilterInstance> instance(const std::string& path) {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::unique_ptr<PluginModule>& m = loaded_[path];
        if (!m) m = std::make_unique<PluginModule>(path);
        return std::make_unique<FilterInstance>(*m);
    }
    void release(std::unique_ptr<FilterInstance>& instance) {
        const std::lock_guard<std::mutex> lock(mutex_);
        instance.reset();
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<PluginModule>> loaded_;
};

std::vector<Frame> denoise(Modules& modules, const std::string& module_path, const Clip& noisy,
                           int strength) {
    std::unique_ptr<FilterInstance> instance = modules.instance(module_path);
    struct Release {
        Modules& modules;
        std::unique_ptr<FilterInstance>& instance;
        ~Release() { modules.release(instance); }
    } release{modules, instance};
    if (strength >= 0) set_strength(*instance, strength);
    std::vector<Frame> out;
    std::size_t next = 0;
    PassOptions pass;
    const PassResult result = run_pass(
        *instance, noisy.info.width, noisy.info.height,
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

QualitySum quality(const std::vector<Frame>& a, const std::vector<Frame>& b, int w, int h) {
    QualitySum sum;
    for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k)
        sum.add(frame_quality(a[k].pixels.data(), b[k].pixels.data(), w, h));
    return sum;
}

// Runs jobs on threads, at most `parallel` at a time, and returns their
// text results in order. Each pass has a filter instance of its own, and the
// modules keep nothing module-wide that two instances would share, so passes
// side by side in one process compute what they compute alone. The first
// job (by index) that fails decides the error; Ctrl-C stops them all.
std::vector<std::string> run_jobs(int count, int parallel,
                                  const std::function<std::string(int)>& job) {
    std::vector<std::string> results(static_cast<std::size_t>(count));
    std::vector<std::string> failures(static_cast<std::size_t>(count));
    std::atomic<int> next{0};
    auto work = [&] {
        for (int i = next++; i < count && !interrupted; i = next++) {
            try {
                results[std::size_t(i)] = job(i);
            } catch (const Interrupted&) {
                failures[std::size_t(i)] = "a demo job failed";
            } catch (const std::exception& e) {
                const std::string text = e.what();
                failures[std::size_t(i)] = text.empty() ? "a demo job failed" : text;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < std::min(count, parallel); ++t) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();
    stop_if_interrupted();
    for (const std::string& failure : failures)
        if (!failure.empty()) throw HostError(failure);
    return results;
}

int parallelism() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return int(std::clamp(n, 1L, 16L));
}

std::string crop_picture(const std::string& path,
                         const std::vector<const std::vector<Frame>*>& panels, std::size_t frame,
                         int width, int height) {
    // A quarter of the picture at full size (at least 64 x 64, at most the picture), right of
    // the centre and a little above it: the road with the walkers in the bundled clip.
    const int cw = std::min(width, std::max(64, width / 2));
    const int ch = std::min(height, std::max(64, height / 2));
    const int x0 = (width - cw) * 5 / 6, y0 = (height - ch) * 7 / 20;
    const int gap = 4;
    const int total_w = int(panels.size()) * cw + (int(panels.size()) - 1) * gap;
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

std::string row(const char* name, const QualitySum& q, const QualitySum* base) {
    char b[256];
    if (base)
        std::snprintf(b, sizeof b, "| %-22s | %6.2f (%+6.2f) | %6.2f (%+6.2f) | %6.4f (%+7.4f) |\n",
                      name, q.psnr_y(), q.psnr_y() - base->psnr_y(), q.psnr_rgb(),
                      q.psnr_rgb() - base->psnr_rgb(), q.mean_ssim(),
                      q.mean_ssim() - base->mean_ssim());
    else
        std::snprintf(b, sizeof b,
                      "| %-22s | %6.2f          | %6.2f          | %6.4f           |\n", name,
                      q.psnr_y(), q.psnr_rgb(), q.mean_ssim());
    return b;
}

void write_text(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw HostError("cannot write " + path + ": " + std::strerror(errno));
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !ok) throw HostError("cannot write " + path);
}

constexpr double sigmas[] = {3, 5, 8, 12};
constexpr int strengths[] = {25, 50, 100, 200, 400};
constexpr int n_sigma = 4, n_strength = 5;

// The quality table: the noisy input and both outputs against the clean frames.
std::string quality_table(const DemoCommand& cmd, const Clip& clean, const QualitySum& q_noisy,
                          const QualitySum (&q)[2]) {
    const int w = clean.info.width, h = clean.info.height;
    char title[256];
    std::snprintf(
        title, sizeof title,
        "%s, %zu frames %dx%d, Gaussian noise sigma %g per RGB channel (seed %llu);\n"
        "each output against the clean frames, change against the noisy input in brackets\n\n",
        cmd.clip.c_str(), clean.frames.size(), w, h, cmd.sigma, (unsigned long long)cmd.seed);
    std::string table =
        std::string(title) +
        "| video                  | PSNR Y dB       | PSNR RGB dB     | SSIM             |\n"
        "|------------------------|-----------------|-----------------|------------------|\n";
    table += row("noisy input", q_noisy, nullptr);
    table += row("Denoising (predictive)", q[0], &q_noisy);
    table += row("Tessfold (exhaustive)", q[1], &q_noisy);
    return table;
}

// The strength table of the sweep: the luma PSNR gain of every strength at
// every noise level, and the best strength of each.
std::string sweep_table(const Clip& clean, const std::string& clip, const std::string (&names)[2],
                        const std::vector<std::string>& results,
                        const std::vector<QualitySum>& base) {
    std::string sweep = "Luma PSNR gain in dB (output against clean, minus noisy against clean), " +
                        std::to_string(clean.frames.size()) + " frames of " + clip + "\n";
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
            std::snprintf(b, sizeof b, "| %5g | %12.2f |", sigmas[s],
                          base[std::size_t(s)].psnr_y());
            sweep += b;
            double best = -1e9;
            int best_strength = 0;
            for (int k = 0; k < n_strength; ++k) {
                const double v =
                    std::strtod(
                        results[std::size_t(m * n_sigma * n_strength + s * n_strength + k)].c_str(),
                        nullptr) -
                    base[std::size_t(s)].psnr_y();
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
    return sweep;
}

// Luma PSNR of every frame against the clean one.
std::vector<double> frame_psnr(const std::vector<Frame>& a, const std::vector<Frame>& clean, int w,
                               int h) {
    std::vector<double> out;
    for (std::size_t k = 0; k < std::min(a.size(), clean.size()); ++k)
        out.push_back(psnr(frame_quality(a[k].pixels.data(), clean[k].pixels.data(), w, h).mse_y));
    return out;
}

constexpr const char* sigma_colours[n_sigma] = {"#1f77b4", "#2ca02c", "#ff7f0e", "#d62728"};

// The sweep's gains as curves over the strengths: a colour per noise level,
// Tessfold dashed.
Chart sweep_chart(const std::string (&names)[2], const std::vector<std::string>& results,
                  const std::vector<QualitySum>& base) {
    Chart c{"Luma PSNR gain by strength", "strength", "gain over the noisy input, dB", {}, {}};
    for (int k : strengths) c.x_ticks.push_back(std::to_string(k));
    for (int m = 0; m < 2; ++m)
        for (int s = 0; s < n_sigma; ++s) {
            char name[64];
            std::snprintf(name, sizeof name, "%s, sigma %g", names[m].c_str(), sigmas[s]);
            ChartSeries series{name, sigma_colours[s], {}, m == 1};
            for (int k = 0; k < n_strength; ++k)
                series.values.push_back(
                    std::strtod(
                        results[std::size_t(m * n_sigma * n_strength + s * n_strength + k)].c_str(),
                        nullptr) -
                    base[std::size_t(s)].psnr_y());
            c.series.push_back(std::move(series));
        }
    return c;
}

// Both modules at a range of strengths over a range of noise levels.
Chart run_sweep(const DemoCommand& cmd, const Clip& clean, Modules& loaded,
                const std::string (&modules)[2], const std::string (&names)[2],
                const std::string& dir) {
    const int w = clean.info.width, h = clean.info.height;
    if (!cmd.quiet)
        std::fprintf(stderr,
                     "velvane demo: sweep of %d strengths x %d noise levels x 2 modules...\n",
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
        const auto out = denoise(loaded, modules[m], noisy_by_sigma[std::size_t(s)], strengths[k]);
        char b[64];
        std::snprintf(b, sizeof b, "%.17g", quality(out, clean.frames, w, h).psnr_y());
        return std::string(b);
    });
    const std::string sweep = sweep_table(clean, cmd.clip, names, results, base);
    write_text(dir + "sweep.txt", sweep);
    std::printf("\n%s\nthis sweep: %ssweep.txt\n", sweep.c_str(), dir.c_str());
    return sweep_chart(names, results, base);
}

}  // namespace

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
    Modules loaded;
    const std::string outputs[2] = {dir + "denoising.mkv", dir + "tessfold.mkv"};

    Clip noisy = clean;
    noisy.frames = noisy_copy(clean.frames, cmd.sigma, cmd.seed);
    write_all(dir + "clean.mkv", clean.info, clean.frames);
    write_all(dir + "noisy.mkv", noisy.info, noisy.frames);

    if (!cmd.quiet)
        std::fprintf(stderr,
                     "velvane demo: %zu frames of %s (%dx%d), noise sigma %g, both modules...\n",
                     clean.frames.size(), cmd.clip.c_str(), w, h, cmd.sigma);
    run_jobs(2, 2, [&](int i) {
        write_all(outputs[i], noisy.info, denoise(loaded, modules[i], noisy, -1));
        return std::string();
    });
    std::vector<Frame> denoised[2];
    for (int i = 0; i < 2; ++i) denoised[i] = read_all(outputs[i], -1).frames;

    const QualitySum q_noisy = quality(noisy.frames, clean.frames, w, h);
    const QualitySum q[2] = {quality(denoised[0], clean.frames, w, h),
                             quality(denoised[1], clean.frames, w, h)};
    const std::string table = quality_table(cmd, clean, q_noisy, q);
    write_text(dir + "quality.txt", table);

    const std::vector<const std::vector<Frame>*> panels = {&noisy.frames, &denoised[0],
                                                           &denoised[1], &clean.frames};
    const std::string crop = crop_picture(dir + "side_by_side.png", panels, clean.frames.size() / 2,
                                          w, h);
    std::printf("%s\n", table.c_str());
    std::printf("side by side (noisy | Denoising | Tessfold | clean), %s:\n  %sside_by_side.png\n",
                crop.c_str(), dir.c_str());
    std::printf(
        "videos (FFV1, lossless RGB):\n  %snoisy.mkv\n  %sdenoising.mkv\n  %stessfold.mkv\n"
        "  %sclean.mkv\nthis table: %squality.txt\n",
        dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str());
    std::vector<Chart> charts = {
        Chart{"Luma PSNR per frame against the clean frames",
              "frame",
              "PSNR Y, dB",
              {},
              {{"noisy input", "#888888", frame_psnr(noisy.frames, clean.frames, w, h)},
               {names[0], "#1f77b4", frame_psnr(denoised[0], clean.frames, w, h)},
               {names[1], "#d62728", frame_psnr(denoised[1], clean.frames, w, h)}}}};
    if (cmd.sweep) charts.push_back(run_sweep(cmd, clean, loaded, modules, names, dir));
    write_text(dir + "psnr.svg", charts_svg(charts));
    std::printf("per-frame luma PSNR%s: %spsnr.svg\n", cmd.sweep ? " and the strength curves" : "",
                dir.c_str());
    return 0;
}

}  // namespace host
