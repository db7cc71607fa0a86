// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/base/huge_pages.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace host {

namespace {

constexpr const char* tunable = "glibc.malloc.hugetlb";

}  // namespace

std::optional<std::string> tunables_with_huge_pages(const char* current) {
    const std::string setting = std::string(tunable) + "=1";
    if (!current || !*current) return setting;
    // The user's own setting of it stands, whatever it is.
    const std::string list = std::string(":") + current;
    if (list.find(std::string(":") + tunable + "=") != std::string::npos) return std::nullopt;
    return std::string(current) + ":" + setting;
}

void restart_with_huge_pages(char** argv) {
#if defined(__linux__) && defined(__GLIBC__) &&                     \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35)) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const char* current = std::getenv("GLIBC_TUNABLES");
    const std::optional<std::string> value = tunables_with_huge_pages(current);
    if (!value) return;
    const std::optional<std::string> before = current ? std::optional<std::string>(current)
                                                      : std::nullopt;
    if (setenv("GLIBC_TUNABLES", value->c_str(), 1) != 0) return;
    execv("/proc/self/exe", argv);
    // Not started again: run as we are, with the environment as it was.
    if (before)
        setenv("GLIBC_TUNABLES", before->c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
#else
    (void)argv;
#endif
}

}  // namespace host
