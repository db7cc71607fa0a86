// SPDX-License-Identifier: GPL-2.0-or-later
// velvane info: what a module says of itself.
#pragma once

#include <string>

namespace host {

int info_command(const std::string& module);

}  // namespace host
