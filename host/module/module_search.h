// SPDX-License-Identifier: GPL-2.0-or-later
// --module NAME: the installed modules by name, so a command line works the
// same on every machine of a farm wherever velvane was installed.
#pragma once

#include <string>

namespace host {

// A name with a slash, or a file that exists, is taken as it is. Otherwise
// NAME (Denoising, Tessfold; ".vdf" added when missing) is looked for in the
// folders of VELVANE_MODULE_PATH (colon-separated), beside the velvane
// binary, and in the installed library folder (lib/velvane beside its bin/).
// Throws HostError naming the folders tried.
std::string find_module(const std::string& name);

}  // namespace host
