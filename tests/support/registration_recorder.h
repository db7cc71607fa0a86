// SPDX-License-Identifier: GPL-2.0-or-later
// Add-filter and remove-filter words for tests that call a module's
// registration export directly: they keep what the module handed over and
// link a copy of the definition, as the editor does.
#pragma once

#include <cstring>

#include "plugin/host_interface.h"

namespace registration_recorder {

inline int offered_size = -1;
inline const vd::FilterDefinition* offered = nullptr;  // the module's own definition
inline vd::FilterDefinition linked{};                  // the host's copy
inline vd::FilterDefinition* removed = nullptr;

inline vd::FilterDefinition* refuse(void*, const vd::FilterDefinition* definition, int size) {
    offered_size = size;
    offered = definition;
    return nullptr;
}
inline vd::FilterDefinition* accept(void* module, const vd::FilterDefinition* definition,
                                    int size) {
    refuse(module, definition, size);
    std::memcpy(&linked, definition, sizeof linked);
    linked.link[2] = module;
    return &linked;
}
inline void remove(vd::FilterDefinition* handle) { removed = handle; }

}  // namespace registration_recorder
