// SPDX-License-Identifier: GPL-2.0-or-later
// Whether two names, as a user spells them, lead to the same file: by the
// file's device and inode, and for a file not yet written by its folder's
// and its own name. A picture pattern stands for every frame it names.
#pragma once

#include <string>

namespace host {

// True when writing `b` could write over a file that `a` reads or names:
// the same existing file, the same folder and name for a file still to be
// written, or (for a frame pattern NAME%0Nd.png on either side) any frame
// the pattern names. "-" (a pipe) is nobody's file.
bool same_target(const std::string& a, const std::string& b);

// A frame of the pattern `pattern` that `name` (a file or another pattern)
// leads to, for messages; empty when none does.
std::string shared_frame(const std::string& name, const std::string& pattern);

}  // namespace host
