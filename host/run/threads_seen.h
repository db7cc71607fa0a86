// SPDX-License-Identifier: GPL-2.0-or-later
// The filter's threads as the process shows them, whatever rule the module
// chose its count by.
#pragma once

namespace host {

// The threads of this process named `name` (Linux's task names); 0 where
// the names cannot be read.
int threads_named(const char* name);

// The threads a started Velvane instance works with: its named workers and
// the thread that calls it.
int filter_threads_running();

}  // namespace host
