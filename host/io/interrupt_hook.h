// SPDX-License-Identifier: GPL-2.0-or-later
// A deterministic Ctrl-C for the tests: with VELVANE_TEST_INTERRUPT set to
// SIGNAL:FRAME[:NAME] (SIGNAL INT or TERM), a writer that has just taken the
// frame numbered FRAME (of an output named NAME, when given) sends the
// signal as a terminal would, and waits until the handler has taken it. A
// run so stops at a frame of the test's choosing, however fast the machine.
// STOP:FRAME[:NAME] rather stops velvane alone there, so that a test holds
// one run at a known point while another runs, and then lets it go on.
#pragma once

#include <memory>
#include <string>

#include "host/io/video_io.h"

namespace host {

// The writer itself, or, when the variable asks for it, the writer wrapped
// so that it raises the interrupt.
std::unique_ptr<VideoWriter> with_interrupt_hook(std::unique_ptr<VideoWriter> writer,
                                                 const std::string& path);

}  // namespace host
