// SPDX-License-Identifier: GPL-2.0-or-later
// The records that cross the boundary between the video editor and a filter
// module, laid out as the editor's compiler lays out its C structs on 32-bit
// and 64-bit Windows: pointers and pointer-sized integers take 4 or 8 bytes,
// the editor's int and long take 4 on both. Every field has a fixed width
// (long is 8 bytes on Linux), so the Linux build sees the 64-bit Windows
// layout. Only the fields the filter or our hosts use carry names; the
// filter reads nothing else. Every callback is cdecl, the compilers' default.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vd {

struct FilterDefinition;
struct FilterActivation;
struct HostFunctions;
struct ScriptArgument;

// Bit of get_cpu_flags: the host lets its plug-ins use SSE2 (its user can
// switch it off). The bits above 0x80 mean different things in different
// host versions; none of them is read.
inline constexpr std::int32_t host_cpu_sse2 = 0x20;

// Host function table, nine words.
struct HostFunctions {
    // Copies the definition (size bytes), links the copy to the host module
    // record and returns it as the registration handle; null refuses.
    FilterDefinition* (*add_filter)(void* module, const FilterDefinition* definition, int size);
    void (*remove_filter)(FilterDefinition* handle);
    bool (*is_fpu_enabled)();     // never called
    bool (*is_mmx_enabled)();     // never called
    void (*init_vtables)(void*);  // never called
    // Both raise the host's error and do not return: the host abandons the
    // filter's frames, unwinding nothing in them. The caller holds nothing
    // that needs releasing. A host whose function does return gets the
    // callback left at once.
    void (*except_out_of_memory)();
    void (*except)(const char* format, ...);
    std::int32_t (*get_cpu_flags)();
    std::int32_t (*get_host_version_info)(char* buffer, int length);  // never called
};

// A frame bitmap: 32-bit pixels (R << 16) | (G << 8) | B. The editor's
// record goes on after `offset`; the filter reads data, width, height and
// pitch only.
struct FrameBitmap {
    void* vtable;
    std::uint32_t* data;  // first pixel of the first row in memory
    void* palette;
    std::int32_t depth;
    std::int32_t width;
    std::int32_t height;
    std::intptr_t pitch;  // bytes from one row's start to the next
    std::intptr_t modulo;
    std::intptr_t size;
    std::intptr_t offset;
};

// Frame-state record: seven int32 and one uint32; the third is the host's
// source frame number.
struct FrameState {
    std::int32_t reserved0;
    std::int32_t reserved1;
    std::int32_t source_frame;
    std::int32_t reserved3[4];
    std::uint32_t flags;
};

// Host module record: word 2 is the instance handle of the plug-in module
// (the HMODULE on Windows, the loader's handle elsewhere).
struct HostModule {
    void* next;
    void* previous;
    void* instance_handle;
};

// Activation record: what every callback receives first. The editor's
// record goes on after the frame-state record.
struct FilterActivation {
    FilterDefinition* filter;  // the host's copy of the definition
    void* instance;            // the instance record
    FrameBitmap* dst;
    FrameBitmap* src;
    FrameBitmap* more_bitmaps[2];
    std::uint32_t rectangle[4];
    FrameState* frame_state;
};

using InitCallback = int (*)(FilterActivation*, const HostFunctions*);
using DeinitCallback = void (*)(FilterActivation*, const HostFunctions*);
using RunCallback = int (*)(const FilterActivation*, const HostFunctions*);
using ParamCallback = long (*)(FilterActivation*, const HostFunctions*);
using ConfigCallback = int (*)(FilterActivation*, const HostFunctions*, void* parent_window);
using StringCallback = void (*)(const FilterActivation*, const HostFunctions*, char* buffer);
using StartCallback = int (*)(FilterActivation*, const HostFunctions*);
using EndCallback = int (*)(FilterActivation*, const HostFunctions*);
using SettingsTextCallback = bool (*)(FilterActivation*, const HostFunctions*, char* buffer,
                                      int buffer_length);

// Script interpreter argument entry: a type, the interpreter's `thisPtr`,
// then an 8-byte value holding the integer, or for a string the address of
// a location that holds the address of the NUL-terminated text.
struct ScriptArgument {
    std::int32_t type;
    void* thisPtr;
    union {
        std::int32_t integer;
        char** text;
        alignas(8) std::int64_t integer64;
        alignas(8) double real;
    };
};

using ScriptHandler = void (*)(void* interpreter, void* activation, ScriptArgument* args,
                               int count);

// Command table entry; a table ends with an entry of three null words.
struct ScriptFunction {
    ScriptHandler handler;
    const char* name;
    const char* signature;  // result type, then one letter per argument: i integer, s string
};

struct ScriptObject {
    void* lookup;
    const ScriptFunction* functions;
    void* objects;
    void* next;
};

// Filter definition, 18 pointer-sized slots in the host's order; the
// instance size is an int32 in slot 7. The host fills link word 2 of its
// own copy with the HostModule record and never writes the module's.
struct FilterDefinition {
    void* link[3];
    const char* name;
    const char* description;
    const char* maker;
    void* private_data;
    std::int32_t instance_size;
    InitCallback init;
    DeinitCallback deinit;
    RunCallback run;
    ParamCallback param;
    ConfigCallback config;
    StringCallback string;
    StartCallback start;
    EndCallback end;
    const ScriptObject* script;
    SettingsTextCallback settings_text;
};

// Byte offsets the editor's 32- and 64-bit builds use.
#if UINTPTR_MAX == 0xffffffffu
#define VD_LAYOUT(i686, x86_64) (i686)
#else
#define VD_LAYOUT(i686, x86_64) (x86_64)
#endif
static_assert(sizeof(HostFunctions) == VD_LAYOUT(36, 72));
static_assert(offsetof(HostFunctions, except_out_of_memory) == VD_LAYOUT(20, 40));
static_assert(offsetof(HostFunctions, except) == VD_LAYOUT(24, 48));
static_assert(offsetof(HostFunctions, get_cpu_flags) == VD_LAYOUT(28, 56));
static_assert(offsetof(FrameBitmap, data) == VD_LAYOUT(4, 8));
static_assert(offsetof(FrameBitmap, width) == VD_LAYOUT(16, 28));
static_assert(offsetof(FrameBitmap, height) == VD_LAYOUT(20, 32));
static_assert(offsetof(FrameBitmap, pitch) == VD_LAYOUT(24, 40));
static_assert(offsetof(FilterActivation, instance) == VD_LAYOUT(4, 8));
static_assert(offsetof(FilterActivation, dst) == VD_LAYOUT(8, 16));
static_assert(offsetof(FilterActivation, src) == VD_LAYOUT(12, 24));
static_assert(offsetof(FilterActivation, frame_state) == VD_LAYOUT(40, 64));
static_assert(offsetof(FrameState, source_frame) == 8 && sizeof(FrameState) == 32);
static_assert(offsetof(HostModule, instance_handle) == VD_LAYOUT(8, 16));
static_assert(offsetof(ScriptArgument, thisPtr) == VD_LAYOUT(4, 8));
static_assert(offsetof(ScriptArgument, integer) == VD_LAYOUT(8, 16));
static_assert(offsetof(ScriptArgument, text) == VD_LAYOUT(8, 16));
static_assert(sizeof(ScriptArgument) == VD_LAYOUT(16, 24));
static_assert(sizeof(ScriptFunction) == VD_LAYOUT(12, 24));
static_assert(sizeof(ScriptObject) == VD_LAYOUT(16, 32));
static_assert(offsetof(FilterDefinition, instance_size) == VD_LAYOUT(28, 56));
static_assert(offsetof(FilterDefinition, init) == VD_LAYOUT(32, 64));
static_assert(offsetof(FilterDefinition, settings_text) == VD_LAYOUT(68, 136));
static_assert(sizeof(FilterDefinition) == VD_LAYOUT(72, 144));
#undef VD_LAYOUT

// The two exports every module provides, unmangled.
using ModuleInitExport = int (*)(void* module, const HostFunctions* host, int* version,
                                 int* compatible_version);
using ModuleDeinitExport = void (*)(void* module, const HostFunctions* host);

inline constexpr const char* module_init_name = "VirtualdubFilterModuleInit2";
inline constexpr const char* module_deinit_name = "VirtualdubFilterModuleDeinit";

}  // namespace vd
