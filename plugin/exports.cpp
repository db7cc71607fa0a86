// The module's only two exports.
#include "plugin/kernel_tables.h"
#include "plugin/filter.h"
#include "plugin/host_interface.h"

#if defined(_WIN32)
#define VELVANE_EXPORT extern "C" __declspec(dllexport)
#else
#define VELVANE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {
void* registration_handle = nullptr;

CpuLevel cpu_cap(const vd::HostFunctions* host) {
    const int limit = host->cpu_limit ? host->cpu_limit() : vd::cpu_auto;
    if (limit >= vd::cpu_scalar && limit <= vd::cpu_avx2) return CpuLevel(limit);
    return CpuLevel::avx2;
}
}  // namespace

VELVANE_EXPORT int VirtualdubFilterModuleInit2(void* module, const vd::HostFunctions* host,
                                               int* version, int* compatible_version) {
    select_kernels(cpu_cap(host));
    registration_handle =
        host->add_filter(module, &filter_definition, int(sizeof(vd::FilterDefinition)));
    if (!registration_handle) return 1;
    *version = 7;
    *compatible_version = 4;
    return 0;
}

VELVANE_EXPORT void VirtualdubFilterModuleDeinit(void*, const vd::HostFunctions* host) {
    host->remove_filter(registration_handle);
}
