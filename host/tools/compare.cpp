// SPDX-License-Identifier: GPL-2.0-or-later
// Quality figures and velvane compare.
#include "host/tools/compare.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "host/base/errors.h"
#include "host/ffmpeg/ffmpeg_io.h"
#include "host/io/formats.h"
#include "host/io/video_io.h"

namespace host {
namespace {

constexpr int window = 11;

std::vector<double> gaussian_weights() {
    std::vector<double> w(window);
    double sum = 0;
    for (int i = 0; i < window; ++i) {
        const double x = i - window / 2;
        w[i] = std::exp(-(x * x) / (2 * 1.5 * 1.5));
        sum += w[i];
    }
    for (double& v : w) v /= sum;
    return w;
}

// Separable Gaussian filtering of a plane, on the windows that fit.
std::vector<double> blur(const std::vector<double>& in, int width, int height,
                         const std::vector<double>& w) {
    const int ow = width - window + 1, oh = height - window + 1;
    std::vector<double> rows(std::size_t(ow) * height), out(std::size_t(ow) * oh);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < ow; ++c) {
            double s = 0;
            for (int k = 0; k < window; ++k) s += w[k] * in[std::size_t(r) * width + c + k];
            rows[std::size_t(r) * ow + c] = s;
        }
    for (int r = 0; r < oh; ++r)
        for (int c = 0; c < ow; ++c) {
            double s = 0;
            for (int k = 0; k < window; ++k) s += w[k] * rows[std::size_t(r + k) * ow + c];
            out[std::size_t(r) * ow + c] = s;
        }
    return out;
}

double ssim_value(double mx, double my, double vx, double vy, double cxy) {
    const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    return ((2 * mx * my + c1) * (2 * cxy + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2));
}

std::string number(double v, int decimals) {
    if (std::isinf(v)) return "inf";
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

std::string json_number(double v, int decimals) {
    return std::isinf(v) ? "null" : number(v, decimals);
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

double luma601(std::uint32_t rgb) {
    return 0.299 * double((rgb >> 16) & 255) + 0.587 * double((rgb >> 8) & 255) +
           0.114 * double(rgb & 255);
}

double psnr(double mse) {
    if (mse <= 0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

FrameQuality frame_quality(const std::uint32_t* a, const std::uint32_t* b, int width, int height) {
    FrameQuality q;
    const std::size_t n = std::size_t(width) * height;
    std::vector<double> ya(n), yb(n);
    double sy = 0, srgb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ya[i] = luma601(a[i]);
        yb[i] = luma601(b[i]);
        const double d = ya[i] - yb[i];
        sy += d * d;
        for (int shift = 0; shift <= 16; shift += 8) {
            const double e = double((a[i] >> shift) & 255) - double((b[i] >> shift) & 255);
            srgb += e * e;
        }
    }
    q.mse_y = sy / double(n);
    q.mse_rgb = srgb / (3.0 * double(n));

    if (width < window || height < window) {
        double mx = 0, my = 0;
        for (std::size_t i = 0; i < n; ++i) {
            mx += ya[i];
            my += yb[i];
        }
        mx /= double(n);
        my /= double(n);
        double vx = 0, vy = 0, cxy = 0;
        for (std::size_t i = 0; i < n; ++i) {
            vx += (ya[i] - mx) * (ya[i] - mx);
            vy += (yb[i] - my) * (yb[i] - my);
            cxy += (ya[i] - mx) * (yb[i] - my);
        }
        q.ssim = ssim_value(mx, my, vx / double(n), vy / double(n), cxy / double(n));
        return q;
    }
    const std::vector<double> w = gaussian_weights();
    std::vector<double> xx(n), yy(n), xy(n);
    for (std::size_t i = 0; i < n; ++i) {
        xx[i] = ya[i] * ya[i];
        yy[i] = yb[i] * yb[i];
        xy[i] = ya[i] * yb[i];
    }
    const auto mx = blur(ya, width, height, w), my = blur(yb, width, height, w);
    const auto ex = blur(xx, width, height, w), ey = blur(yy, width, height, w);
    const auto exy = blur(xy, width, height, w);
    double total = 0;
    for (std::size_t i = 0; i < mx.size(); ++i)
        total += ssim_value(mx[i], my[i], ex[i] - mx[i] * mx[i], ey[i] - my[i] * my[i],
                            exy[i] - mx[i] * my[i]);
    q.ssim = total / double(mx.size());
    return q;
}

int compare_command(const CompareCommand& cmd) {
    ReaderOptions options;
    options.width = cmd.width;
    options.height = cmd.height;
    std::unique_ptr<VideoReader> a = open_video_reader(cmd.a, options);
    std::unique_ptr<VideoReader> b = open_video_reader(cmd.b, options);
    const VideoInfo& ia = a->info();
    const VideoInfo& ib = b->info();
    if (ia.width != ib.width || ia.height != ib.height) {
        std::fprintf(stderr, "velvane: the sizes differ: %s is %dx%d, %s is %dx%d\n", cmd.a.c_str(),
                     ia.width, ia.height, cmd.b.c_str(), ib.width, ib.height);
        return 1;
    }
    Frame fa, fb;
    QualitySum sum;
    std::string rows;
    std::int64_t count_a = 0, count_b = 0;
    if (!cmd.json) std::printf("%6s %9s %9s %8s\n", "frame", "PSNR-Y", "PSNR-RGB", "SSIM");
    for (;;) {
        const bool got_a = a->read(fa);
        const bool got_b = b->read(fb);
        count_a += got_a;
        count_b += got_b;
        if (!got_a || !got_b) break;
        const FrameQuality q = frame_quality(fa.pixels.data(), fb.pixels.data(), ia.width,
                                             ia.height);
        sum.add(q);
        if (cmd.json) {
            rows += std::string(rows.empty() ? "" : ",\n") +
                    "    {\"frame\": " + std::to_string(sum.frames - 1) +
                    ", \"psnr_y\": " + json_number(psnr(q.mse_y), 4) +
                    ", \"psnr_rgb\": " + json_number(psnr(q.mse_rgb), 4) +
                    ", \"ssim\": " + number(q.ssim, 6) + "}";
        } else {
            std::printf("%6lld %9s %9s %8s\n", (long long)(sum.frames - 1),
                        number(psnr(q.mse_y), 3).c_str(), number(psnr(q.mse_rgb), 3).c_str(),
                        number(q.ssim, 5).c_str());
        }
    }
    // Count what is left of the longer one.
    if (count_a > count_b)
        while (a->read(fa)) ++count_a;
    if (count_b > count_a)
        while (b->read(fb)) ++count_b;
    if (cmd.json) {
        std::printf(
            "{\n  \"a\": %s,\n  \"b\": %s,\n  \"width\": %d,\n  \"height\": %d,\n"
            "  \"frames_a\": %lld,\n  \"frames_b\": %lld,\n  \"frames\": [\n%s\n  ],\n"
            "  \"mean\": {\"psnr_y\": %s, \"psnr_rgb\": %s, \"ssim\": %s}\n}\n",
            json_string(cmd.a).c_str(), json_string(cmd.b).c_str(), ia.width, ia.height,
            (long long)count_a, (long long)count_b, rows.c_str(),
            json_number(sum.psnr_y(), 4).c_str(), json_number(sum.psnr_rgb(), 4).c_str(),
            number(sum.mean_ssim(), 6).c_str());
    } else {
        std::printf("%6s %9s %9s %8s\n", "mean", number(sum.psnr_y(), 3).c_str(),
                    number(sum.psnr_rgb(), 3).c_str(), number(sum.mean_ssim(), 5).c_str());
    }
    if (count_a != count_b) {
        std::fprintf(stderr, "velvane: the frame counts differ: %s has %lld, %s has %lld\n",
                     cmd.a.c_str(), (long long)count_a, cmd.b.c_str(), (long long)count_b);
        return 1;
    }
    return 0;
}

}  // namespace host
