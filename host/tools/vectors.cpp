// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/tools/vectors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/base/errors.h"
#include "host/ffmpeg/ffmpeg_io.h"
#include "host/io/formats.h"
#include "host/io/paths.h"
#include "host/io/video_io.h"

namespace host {
namespace {

bool clip(double& x0, double& y0, double& x1, double& y1, double w, double h) {
    double t0 = 0, t1 = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0, w - 1 - x0, y0, h - 1 - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    x1 = x0 + t1 * dx;
    y1 = y0 + t1 * dy;
    x0 = x0 + t0 * dx;
    y0 = y0 + t0 * dy;
    return true;
}

void line(std::vector<std::uint32_t>& pic, int w, int h, double x0, double y0, double x1, double y1,
          std::uint32_t colour) {
    if (!clip(x0, y0, x1, y1, w, h)) return;
    const int steps = int(std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)))) + 1;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const int x = int(std::lround(x0 + t * (x1 - x0)));
        const int y = int(std::lround(y0 + t * (y1 - y0)));
        if (x >= 0 && x < w && y >= 0 && y < h) pic[std::size_t(y) * w + x] = colour;
    }
}

constexpr std::uint32_t kind_colour[4] = {0x00ff00, 0xffff00, 0x00ffff, 0xff00ff};

}  // namespace

std::vector<std::uint32_t> draw_field(const std::vector<std::uint32_t>& picture, int width,
                                      int height, const std::vector<RecordedBlock>& field,
                                      int scale) {
    const int w = width * scale, h = height * scale;
    std::vector<std::uint32_t> out(std::size_t(w) * h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const std::uint32_t p = picture[std::size_t(r / scale) * width + c / scale];
            // Dimmed to 60% so the lines stand out.
            const std::uint32_t R = ((p >> 16) & 255) * 3 / 5, G = ((p >> 8) & 255) * 3 / 5,
                                B = (p & 255) * 3 / 5;
            out[std::size_t(r) * w + c] = (R << 16) | (G << 8) | B;
        }
    const int across = (width + 15) >> 4;
    auto draw = [&](const RecordedVector& v, double cx, double cy) {
        // Kinds 1 to 3 point half a sample further down, right, or both.
        const double hx = (v.kind == 2 || v.kind == 3) ? 0.5 : 0.0;
        const double hy = (v.kind == 1 || v.kind == 3) ? 0.5 : 0.0;
        const double x1 = cx + double(v.dx) + hx, y1 = cy + double(v.dy) + hy;
        const std::uint32_t colour = kind_colour[v.kind & 3];
        line(out, w, h, cx * scale + scale / 2.0, cy * scale + scale / 2.0,
             x1 * scale + scale / 2.0, y1 * scale + scale / 2.0, colour);
        const int px = int(cx * scale + scale / 2.0), py = int(cy * scale + scale / 2.0);
        if (px >= 0 && px < w && py >= 0 && py < h) out[std::size_t(py) * w + px] = 0xffffff;
    };
    for (std::size_t i = 0; i < field.size(); ++i) {
        const double x0 = double(int(i % std::size_t(across)) * 16);
        const double y0 = double(int(i / std::size_t(across)) * 16);
        const RecordedBlock& b = field[i];
        if (b.quarters.size() == 4) {
            for (int q = 0; q < 4; ++q)
                draw(b.quarters[std::size_t(q)], x0 + (q & 1) * 8 + 3.5, y0 + (q >> 1) * 8 + 3.5);
        } else {
            draw(b.block, x0 + 7.5, y0 + 7.5);
        }
    }
    return out;
}

int vectors_command(const VectorsCommand& cmd) {
    check_frame_size(cmd.width, cmd.height);
    if (lower_extension(cmd.output) != ".png")
        throw UsageError("velvane vectors writes a .png picture, not " + cmd.output);
    check_output(cmd.output, cmd.overwrite);
    const RecordedFrame recorded = read_recorded_frame(cmd.mvd, cmd.width, cmd.height, cmd.frame);
    std::vector<std::uint32_t> picture(std::size_t(cmd.width) * cmd.height, 0x808080);
    if (!cmd.input.empty()) {
        ReaderOptions options;
        options.width = cmd.width;
        options.height = cmd.height;
        std::unique_ptr<VideoReader> reader = open_video_reader(cmd.input, options);
        if (reader->info().width != cmd.width || reader->info().height != cmd.height)
            throw HostError(cmd.input + " is " + std::to_string(reader->info().width) + "x" +
                            std::to_string(reader->info().height) + ", the vectors are for " +
                            std::to_string(cmd.width) + "x" + std::to_string(cmd.height));
        // Run call N shows the filter's current frame, input N - 1 (0 on the first call).
        const std::int64_t wanted = cmd.frame > 0 ? cmd.frame - 1 : 0;
        Frame f;
        bool found = false;
        while (reader->read(f))
            if (f.number == wanted) {
                found = true;
                break;
            }
        if (!found) throw HostError(cmd.input + " has no frame " + std::to_string(wanted));
        picture = f.pixels;
    }
    const auto& field = cmd.next_field ? recorded.next_field : recorded.prev_field;
    const std::vector<std::uint32_t> out = draw_field(picture, cmd.width, cmd.height, field,
                                                      cmd.scale);
    write_png(cmd.output, out.data(), cmd.width * cmd.scale, cmd.height * cmd.scale);
    if (cmd.input.empty())
        std::printf("%s: %s field of run call %lld\n", cmd.output.c_str(),
                    cmd.next_field ? "next" : "prev", (long long)cmd.frame);
    else
        std::printf("%s: %s field of run call %lld over input frame %lld\n", cmd.output.c_str(),
                    cmd.next_field ? "next" : "prev", (long long)cmd.frame,
                    (long long)(cmd.frame > 0 ? cmd.frame - 1 : 0));
    return 0;
}

}  // namespace host
