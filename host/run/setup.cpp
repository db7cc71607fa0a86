// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run/setup.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/base/interrupts.h"
#include "host/base/messages.h"
#include "host/io/paths.h"
#include "host/module/velvane_settings.h"

namespace host {

void set_environment(const RunCommand& cmd) {
    // The filter reads its thread count at start.
    if (cmd.threads > 0) setenv("VELVANE_THREADS", std::to_string(cmd.threads).c_str(), 1);
    hold_interrupts();  // until the threads are up; see catch_interrupt
    // The module caps its kernels by the variable as it registers.
    if (cmd.cpu == "auto")
        unsetenv("VELVANE_CPU");
    else if (!cmd.cpu.empty())
        setenv("VELVANE_CPU", cmd.cpu.c_str(), 1);
}

WriterOptions writer_options(const RunCommand& cmd, const VideoInfo& info) {
    WriterOptions wopt;
    wopt.crf = cmd.crf;
    wopt.pix_fmt = cmd.pix_fmt;
    wopt.codec = cmd.codec;
    wopt.codec_options = cmd.codec_options;
    wopt.y4m_chroma = info.y4m_chroma;
    wopt.raw_to_pipe = lower_extension(cmd.input) == ".rgb" || (cmd.input == "-" && cmd.width > 0);
    return wopt;
}

void configure_instance(FilterInstance& instance, const RunCommand& cmd, bool warn) {
    for (const std::string& line : cmd.config_lines) {
        instance.apply_script(line);
        if (warn && is_velvane(instance.module()))
            for (const std::string& w : config_warnings(parse_script_line(line)))
                std::fprintf(notes(), "velvane: warning: --config: %s\n", w.c_str());
    }
    select_view(instance, cmd.view);
}

}  // namespace host
