// SPDX-License-Identifier: GPL-2.0-or-later
// The set-up every job of velvane run shares, a single pass or segments:
// the environment the module reads, each filter instance as the command
// configures it, and how the output is written.
#pragma once

#include "host/io/video_io.h"
#include "host/module/plugin_host.h"
#include "host/run/job.h"

namespace host {

// What the module reads from the environment, set before it is loaded;
// interrupts are held back until the job's threads are up.
void set_environment(const RunCommand& command);
// The settings lines and the view of the command, applied to a new instance;
// `warn`: the warnings about the lines are printed (once per job).
void configure_instance(FilterInstance& instance, const RunCommand& command, bool warn);
// How the command's output is written, for an input of this kind.
WriterOptions writer_options(const RunCommand& command, const VideoInfo& info);

}  // namespace host
