// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/module/module_search.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "host/base/messages.h"
#include "host/base/errors.h"

namespace host {
namespace {

bool is_file(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// The folder of the running binary, from the kernel: argv[0] may be a bare
// name found through PATH.
std::string binary_folder() {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    const std::string path(buffer.data(), std::size_t(n));
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string find_module(const std::string& name) {
    if (name.find('/') != std::string::npos || is_file(name)) return name;
    const std::string file = name.size() > 4 && name.compare(name.size() - 4, 4, ".vdf") == 0
                                 ? name
                                 : name + ".vdf";
    std::vector<std::string> folders;
    if (const char* list = std::getenv("VELVANE_MODULE_PATH")) {
        const std::string text = list;
        for (std::size_t at = 0; at <= text.size();) {
            std::size_t end = text.find(':', at);
            if (end == std::string::npos) end = text.size();
            if (end > at) folders.push_back(text.substr(at, end - at));
            at = end + 1;
        }
    }
    if (const std::string bin = binary_folder(); !bin.empty()) {
        folders.push_back(bin);
        folders.push_back(bin + "/../lib/velvane");
    }
    std::string tried;
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + file;
        if (is_file(path)) {
            std::fprintf(details(), "velvane: module %s is %s\n", name.c_str(), path.c_str());
            return path;
        }
        tried += (tried.empty() ? "" : ", ") + folder;
    }
    throw HostError("no module " + name + ": no " + file + " in " +
                    (tried.empty() ? std::string("any folder") : tried) +
                    " (give its path, or its folder in VELVANE_MODULE_PATH)");
}

}  // namespace host
