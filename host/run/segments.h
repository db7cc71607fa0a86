// SPDX-License-Identifier: GPL-2.0-or-later
// velvane run --jobs N and --segment K/N: the input's frames in contiguous
// segments, each through its own filter instance, decoder and encoder.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "host/io/formats.h"
#include "host/io/video_io.h"
#include "host/module/plugin_host.h"
#include "host/run/job.h"

namespace host {

// velvane run with --jobs or --segment, with the input read as `reading`
// says, the module loaded and an instance configured as the command says
// (its settings decide what is refused). Empty when the input cannot be
// split exactly: the note is printed and the caller runs it as one job.
std::optional<int> run_segments(const RunCommand& command, const ReaderOptions& reading,
                                PluginModule& module, FilterInstance& configured);

}  // namespace host
