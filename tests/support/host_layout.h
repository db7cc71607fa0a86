// SPDX-License-Identifier: GPL-2.0-or-later
// The byte offsets of the editor's records that the filter and our hosts
// rely on, as the editor's 32- and 64-bit builds lay them out; checked by
// the Linux tests and by the Windows test host on both architectures.
#pragma once

#include <cstddef>
#include <vector>

#include "plugin/host_interface.h"

namespace host_layout {

// One layout check: the value this build's compiler gives, beside the values required on 32-bit
// and 64-bit x86.
struct Row {
    const char* field;
    std::size_t actual, i686, x86_64;
    // Pointer size picks the column, so one table serves both builds.
    std::size_t expected() const { return sizeof(void*) == 4 ? i686 : x86_64; }
};

// Only builds the table; the caller compares actual with expected() and can name a mismatch by
// field.
inline std::vector<Row> rows() {
    using namespace vd;
    // Runs of pointer-sized words double between the builds: nine function words take 9 x 4 = 36
    // or 9 x 8 = 72 bytes, and word 5 sits at 20 or 40. Records that mix in 32-bit fields do not
    // scale this way, so both values are written out: bitmap width and height stay four bytes
    // apart, at 16 and 20 or at 28 and 32. The integer and text of a script argument overlap,
    // hence their equal offsets. Link word 2 is reached by adding two pointer sizes to the start
    // of link.
    return {
        {"host function table size (nine words)", sizeof(HostFunctions), 36, 72},
        {"host function add_filter (word 0)", offsetof(HostFunctions, add_filter), 0, 0},
        {"host function remove_filter (word 1)", offsetof(HostFunctions, remove_filter), 4, 8},
        {"host function except_out_of_memory (word 5)",
         offsetof(HostFunctions, except_out_of_memory), 20, 40},
        {"host function except (word 6)", offsetof(HostFunctions, except), 24, 48},
        {"host function get_cpu_flags (word 7)", offsetof(HostFunctions, get_cpu_flags), 28, 56},
        {"frame bitmap data", offsetof(FrameBitmap, data), 4, 8},
        {"frame bitmap width", offsetof(FrameBitmap, width), 16, 28},
        {"frame bitmap height", offsetof(FrameBitmap, height), 20, 32},
        {"frame bitmap pitch", offsetof(FrameBitmap, pitch), 24, 40},
        {"activation definition", offsetof(FilterActivation, filter), 0, 0},
        {"activation instance", offsetof(FilterActivation, instance), 4, 8},
        {"activation destination", offsetof(FilterActivation, dst), 8, 16},
        {"activation source", offsetof(FilterActivation, src), 12, 24},
        {"activation frame state", offsetof(FilterActivation, frame_state), 40, 64},
        {"frame state source frame", offsetof(FrameState, source_frame), 8, 8},
        {"frame state size", sizeof(FrameState), 32, 32},
        {"host module instance handle", offsetof(HostModule, instance_handle), 8, 16},
        {"script argument size", sizeof(ScriptArgument), 16, 24},
        {"script argument thisPtr", offsetof(ScriptArgument, thisPtr), 4, 8},
        {"script argument integer", offsetof(ScriptArgument, integer), 8, 16},
        {"script argument text", offsetof(ScriptArgument, text), 8, 16},
        {"filter definition size", sizeof(FilterDefinition), 72, 144},
        {"filter definition link word 2", offsetof(FilterDefinition, link) + 2 * sizeof(void*), 8,
         16},
        {"filter definition instance size", offsetof(FilterDefinition, instance_size), 28, 56},
        {"filter definition settings text", offsetof(FilterDefinition, settings_text), 68, 136},
    };
}

}  // namespace host_layout
