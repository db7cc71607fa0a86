// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/tools/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace host {
namespace {

constexpr double width = 760, height = 340;                      // of one chart
constexpr double left = 64, right = 170, top = 36, bottom = 48;  // margins; the key on the right

std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

std::string number(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", v);
    return b;
}

// A tick step of 1, 2 or 5 times a power of ten, about six to the range.
double tick_step(double range) {
    const double raw = range / 6, power = std::pow(10, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * power) return m * power;
    return 10 * power;
}

std::string text(double x, double y, const std::string& s, const char* anchor = "start",
                 int size = 12) {
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" font-size=\"" +
           std::to_string(size) + "\" text-anchor=\"" + anchor + "\">" + escape(s) + "</text>\n";
}

std::string line(double x0, double y0, double x1, double y1, const char* colour) {
    return "<line x1=\"" + number(x0) + "\" y1=\"" + number(y0) + "\" x2=\"" + number(x1) +
           "\" y2=\"" + number(y1) + "\" stroke=\"" + colour + "\"/>\n";
}

std::string chart_svg(const Chart& c, double y_offset) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    std::size_t points = c.x_ticks.size();
    for (const ChartSeries& s : c.series) {
        points = std::max(points, s.values.size());
        for (double v : s.values)
            if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    }
    if (!std::isfinite(lo)) lo = 0, hi = 1;
    if (hi - lo < 1) lo -= 0.5, hi += 0.5;
    const double step = tick_step(hi - lo);
    lo = std::floor(lo / step) * step;
    hi = std::ceil(hi / step) * step;
    const double x0 = left, x1 = width - right, y0 = y_offset + top,
                 y1 = y_offset + height - bottom;
    const auto px = [&](std::size_t i) {
        return points < 2 ? (x0 + x1) / 2 : x0 + (x1 - x0) * double(i) / double(points - 1);
    };
    const auto py = [&](double v) {
        return std::isfinite(v) ? y1 - (y1 - y0) * (v - lo) / (hi - lo) : y0;
    };
    std::string svg = text(width / 2 - right / 2, y_offset + 22, c.title, "middle", 14);
    svg += "<rect x=\"" + number(x0) + "\" y=\"" + number(y0) + "\" width=\"" + number(x1 - x0) +
           "\" height=\"" + number(y1 - y0) + "\" fill=\"none\" stroke=\"#888\"/>\n";
    for (double v = lo; v <= hi + step / 2; v += step) {
        svg += line(x0, py(v), x1, py(v), "#e4e4e4");
        svg += text(x0 - 6, py(v) + 4, number(v), "end");
    }
    const std::size_t every = std::max<std::size_t>(1, points / 10);
    for (std::size_t i = 0; i < points; i += every)
        svg += text(px(i), y1 + 16, i < c.x_ticks.size() ? c.x_ticks[i] : std::to_string(i),
                    "middle");
    svg += text((x0 + x1) / 2, y1 + 36, c.x_label, "middle");
    svg += "<text x=\"16\" y=\"" + number((y0 + y1) / 2) +
           "\" font-size=\"12\" text-anchor=\"middle\" " + "transform=\"rotate(-90 16 " +
           number((y0 + y1) / 2) + ")\">" + escape(c.y_label) + "</text>\n";
    for (std::size_t k = 0; k < c.series.size(); ++k) {
        const ChartSeries& s = c.series[k];
        std::string path;
        for (std::size_t i = 0; i < s.values.size(); ++i)
            path += (i ? " L" : "M") + number(px(i)) + " " + number(py(s.values[i]));
        const std::string dash = s.dashed ? "\" stroke-dasharray=\"6 3" : "";
        svg += "<path d=\"" + path + "\" fill=\"none\" stroke=\"" + s.colour +
               "\" stroke-width=\"1.5" + dash + "\"/>\n";
        const double ky = y0 + 8 + 18 * double(k);
        svg += "<line x1=\"" + number(x1 + 12) + "\" y1=\"" + number(ky) + "\" x2=\"" +
               number(x1 + 36) + "\" y2=\"" + number(ky) + "\" stroke=\"" + s.colour +
               "\" stroke-width=\"2" + dash + "\"/>\n";
        svg += text(x1 + 42, ky + 4, s.name);
    }
    return svg;
}

}  // namespace

std::string charts_svg(const std::vector<Chart>& charts) {
    const double total = height * double(charts.size());
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
        number(width) + "\" height=\"" + number(total) + "\" viewBox=\"0 0 " + number(width) + " " +
        number(total) +
        "\" font-family=\"sans-serif\">\n"
        "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    for (std::size_t i = 0; i < charts.size(); ++i) svg += chart_svg(charts[i], height * double(i));
    return svg + "</svg>\n";
}

}  // namespace host
