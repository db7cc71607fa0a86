// SPDX-License-Identifier: GPL-2.0-or-later
// Line charts as plain SVG, for the demo's picture of quality: no script, no
// style sheet, so any browser or converter shows it.
#pragma once

#include <string>
#include <vector>

namespace host {

struct ChartSeries {
    std::string name, colour;
    std::vector<double> values;  // one per x position; +infinity is drawn at the top
    bool dashed = false;
};

struct Chart {
    std::string title, x_label, y_label;
    std::vector<std::string> x_ticks;  // labels at evenly spaced x positions; empty: numbered from 0
    std::vector<ChartSeries> series;
};

// The charts one below the other in one SVG document.
std::string charts_svg(const std::vector<Chart>& charts);

}  // namespace host
