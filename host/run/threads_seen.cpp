// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run/threads_seen.h"

#include <dirent.h>

#include <fstream>
#include <string>

#include "common/workers.h"

namespace host {

int threads_named(const char* name) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return 0;
    int n = 0;
    while (const dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name) ++n;
    }
    closedir(tasks);
    return n;
}

int filter_threads_running() { return 1 + threads_named(worker_thread_name); }

}  // namespace host
