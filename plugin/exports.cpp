// SPDX-License-Identifier: GPL-2.0-or-later
// The module's only two exports; the module's own file names its estimator.
#include "plugin/filter.h"
#include "plugin/host_cpu.h"
#include "plugin/host_interface.h"
#include "plugin/kernel_tables.h"

#if defined(_WIN32)
#define VELVANE_EXPORT extern "C" __declspec(dllexport)
#else
#define VELVANE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {
// The host's copy of the definition.
vd::FilterDefinition* registration_handle = nullptr;
}  // namespace

VELVANE_EXPORT int VirtualdubFilterModuleInit2(void* module, const vd::HostFunctions* host,
                                               int* version, int* compatible_version) {
    select_kernels(host_cpu_cap(*host), *module_estimator);
    registration_handle = host->add_filter(module, &filter_definition,
                                           int(sizeof(vd::FilterDefinition)));
    if (!registration_handle) return 1;
    *version = 7;
    *compatible_version = 4;
    return 0;
}

// Gives back the handle stored by the init export, which is the host's copy and not
// filter_definition itself.
VELVANE_EXPORT void VirtualdubFilterModuleDeinit(void*, const vd::HostFunctions* host) {
    host->remove_filter(registration_handle);
}
