// The records that cross the boundary between a video-editor host and a
// filter module. Every record is an array of pointer-sized words; the word
// positions are fixed, so a host built by another compiler (or for 32-bit
// Windows) sees the same layout. Only the words the filter uses carry names;
// the others are reserved and left as the host set them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vd {

using Word = std::uintptr_t;

struct FilterDefinition;
struct FilterActivation;
struct HostFunctions;
struct ScriptArgument;

// CPU levels the host may cap the module's SIMD dispatch to.
enum CpuLimit : int {
    cpu_auto = 0,    // no limit: the best the processor offers
    cpu_scalar = 1,  // plain C++ kernels only
    cpu_sse2 = 2,
    cpu_avx2 = 3,
};

// Host function table.
//   word 0  add_filter(module, definition, size in bytes) -> registration
//           handle, or null when the host refuses the filter.
//   word 1  remove_filter(registration handle).
//   word 2  raise_error(message): the filter reports a failure of the
//           current callback. The host copies the message and returns; the
//           filter then leaves the callback at once, doing nothing further,
//           and the host treats the call as failed. (No exception crosses the
//           module boundary, so this works whatever runtime either side uses.)
//   word 3  cpu_limit() -> CpuLimit: read once at registration to cap the
//           kernels the module dispatches to; may be null (no limit).
struct HostFunctions {
    void* (*add_filter)(void* module, FilterDefinition* definition, int size);
    void (*remove_filter)(void* handle);
    void (*raise_error)(const char* message);
    int (*cpu_limit)();
};
static_assert(sizeof(HostFunctions) == 4 * sizeof(Word));

// A frame bitmap: 32-bit pixels (R << 16) | (G << 8) | B.
//   word 1 pixel address of the first row in memory, words 4, 5 width and
//   height, word 6 pitch in bytes from one row's start to the next.
struct FrameBitmap {
    Word reserved0;
    std::uint32_t* pixels;
    Word reserved2;
    Word reserved3;
    std::intptr_t width;
    std::intptr_t height;
    std::intptr_t pitch;
};
static_assert(sizeof(FrameBitmap) == 7 * sizeof(Word));

// Frame-state record: word 2 is the host's source frame number.
struct FrameState {
    Word reserved0;
    Word reserved1;
    std::intptr_t source_frame;
};
static_assert(sizeof(FrameState) == 3 * sizeof(Word));

// Host module record: word 2 is the instance handle of the plug-in module
// (the HMODULE on Windows, the loader's handle elsewhere).
struct HostModule {
    Word reserved0;
    Word reserved1;
    void* instance_handle;
};
static_assert(sizeof(HostModule) == 3 * sizeof(Word));

// Activation record: what every callback receives first.
struct FilterActivation {
    FilterDefinition* filter;  // word 0, as the host linked it
    void* instance;            // word 1, the instance record
    FrameBitmap* dst;          // word 2
    FrameBitmap* src;          // word 3
    Word reserved[6];          // words 4..9
    FrameState* frame_state;   // word 10
};
static_assert(sizeof(FilterActivation) == 11 * sizeof(Word));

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

// Script interpreter. An argument entry is 16 bytes; at byte 8 (32-bit word
// 2) it holds the integer, or for a string the address of a location that
// holds the address of the NUL-terminated text.
struct alignas(8) ScriptArgument {
    std::uint32_t header[2];
    union {
        std::int32_t integer;
        char** text;
    };
};
static_assert(sizeof(ScriptArgument) == 16);
static_assert(offsetof(ScriptArgument, integer) == 8);

using ScriptHandler = void (*)(void* interpreter, void* activation, ScriptArgument* args,
                               int count);

// Command table entry; a table ends with an entry of three null words.
struct ScriptFunction {
    ScriptHandler handler;
    const char* name;
    const char* signature;  // result type, then one letter per argument: i integer, s string
};
static_assert(sizeof(ScriptFunction) == 3 * sizeof(Word));

struct ScriptObject {
    void* lookup;
    const ScriptFunction* functions;
    void* objects;
    void* next;
};
static_assert(sizeof(ScriptObject) == 4 * sizeof(Word));

// Filter definition, 18 words in the host's order. The host fills the three
// link words at registration; link word 2 becomes the HostModule record.
struct FilterDefinition {
    void* link[3];
    const char* name;
    const char* description;
    const char* maker;
    void* private_data;
    Word instance_size;
    InitCallback init;
    DeinitCallback deinit;
    RunCallback run;
    ParamCallback param;
    ConfigCallback config;
    StringCallback string;
    StartCallback start;
    EndCallback end;
    ScriptObject* script;
    SettingsTextCallback settings_text;
};
static_assert(sizeof(FilterDefinition) == 18 * sizeof(Word));
#if UINTPTR_MAX == 0xffffffffu
static_assert(sizeof(FilterDefinition) == 72, "the 32-bit host expects 72 bytes");
#endif

// The two exports every module provides, unmangled.
using ModuleInitExport = int (*)(void* module, const HostFunctions* host, int* version,
                                 int* compatible_version);
using ModuleDeinitExport = void (*)(void* module, const HostFunctions* host);

inline constexpr const char* module_init_name = "VirtualdubFilterModuleInit2";
inline constexpr const char* module_deinit_name = "VirtualdubFilterModuleDeinit";

}  // namespace vd
