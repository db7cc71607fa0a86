// SPDX-License-Identifier: GPL-2.0-or-later
// What a video editor does for a filter module: load it, register it, keep
// instance records, pass settings through the script command, and drive
// start / run / end with frame bitmaps. Shared by the velvane command line,
// the tests and the Windows test host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/base/errors.h"
#include "host/module/script_line.h"
#include "plugin/host_interface.h"

namespace host {

// The host's error functions (Except, ExceptOutOfMemory) keep the message and
// leave the filter's callback without returning. By default they throw a C++
// exception that the host catches around the callback. A host whose runtime
// cannot unwind the module's frames (a Windows module carries its own
// unwinder) sets call to run the callback under a jump buffer and leave to
// jump back to it, abandoning the frames in between.
struct ErrorExit {
    // Runs callback(context); true when the filter's error left it.
    bool (*call)(void (*callback)(void*), void* context);
    void (*leave)();
};
void set_error_exit(const ErrorExit& exit);
ErrorExit error_exit();

// What get_cpu_flags returns; vd::host_cpu_sse2 unless set.
void set_host_cpu_flags(std::int32_t flags);

// The filter's calls of the host functions, counted for the whole process.
struct HostCalls {
    int unused_words = 0;  // words 2, 3, 4 and 8, which a filter never needs
    int except = 0, out_of_memory = 0;
    std::string last_format;  // of the latest except
};
HostCalls& host_calls();

// The byte the host fills every record field with that the filter must not
// read; as a pointer it faults.
inline constexpr unsigned char poison_byte = 0xa5;

// The host's copy of a filter definition, in a record of its own that is
// larger than the module's; the copy is the registration handle.
struct LinkedFilter {
    vd::FilterDefinition definition;
    unsigned char host_fields[64];
};

class PluginModule {
public:
    // Loads the module and calls its registration export. Throws HostError
    // when the file is missing, is not a plug-in, or registration fails. The
    // module reads VELVANE_CPU from the environment as it registers.
    explicit PluginModule(const std::string& path);
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    const vd::FilterDefinition& definition() const { return *definition_; }
    vd::FilterDefinition& definition() { return *definition_; }
    const vd::HostFunctions* functions() const { return &functions_; }
    int version() const { return version_; }
    int compatible_version() const { return compatible_; }

private:
    void* library_ = nullptr;
    vd::HostModule module_record_{};
    vd::HostFunctions functions_{};
    LinkedFilter linked_{};
    vd::FilterDefinition* definition_ = nullptr;
    vd::ModuleDeinitExport deinit_ = nullptr;
    int version_ = 0, compatible_ = 0;
};

// Where FilterInstance takes its instance records from: zero-filled memory
// of the given size, released by the matching function. A test host sets
// its own to place records at addresses that expose a pointer cut to 32 bits;
// null functions mean calloc and free.
struct RecordAllocator {
    void* (*allocate)(std::size_t bytes) = nullptr;
    void (*release)(void* record) = nullptr;
};
void set_record_allocator(const RecordAllocator& allocator);

class FilterInstance {
public:
    explicit FilterInstance(PluginModule& module);  // zero-filled record, then init
    ~FilterInstance();
    FilterInstance(const FilterInstance&) = delete;
    FilterInstance& operator=(const FilterInstance&) = delete;

    // Runs a script command of the filter; the arguments must match its
    // registered signature. Throws HostError otherwise.
    void apply_script(const std::string& line);
    void apply_call(const ScriptCall& call);
    std::string settings_text(int buffer_length = 1024);
    std::string description_text();
    long param();
    int config(void* parent_window = nullptr);

    // Start with frames of this size; pitch 0 means 4 x width. Returns the
    // error the filter raised, or an empty string; end the pass either way.
    // The instance's frame buffers exist once the filter has started, taken
    // (zero-filled) on first use: a pass on buffers of the caller's never
    // takes them.
    std::string start(int width, int height, std::ptrdiff_t pitch = 0);
    // One run call on the source buffer as it stands. Returns the error the
    // filter raised, or an empty string.
    std::string run(std::intptr_t source_frame);
    // One run call on buffers of the caller's, of the started size and
    // pitch: the filter reads `source` and writes `destination` in place of
    // the instance's own buffers, which the next plain run uses again.
    std::string run(std::intptr_t source_frame, const std::uint32_t* source,
                    std::uint32_t* destination);
    void end();
    bool started() const { return started_; }

    std::uint32_t* source_row(int r);
    std::uint32_t* destination_row(int r);
    std::vector<std::uint8_t>& source_bytes() {
        own_buffers();
        return src_buffer_;
    }
    std::vector<std::uint8_t>& destination_bytes() {
        own_buffers();
        return dst_buffer_;
    }
    std::ptrdiff_t pitch() const { return pitch_; }
    int width() const { return width_; }
    int height() const { return height_; }

    void* record() { return record_; }
    vd::FilterActivation& activation() { return activation_; }
    PluginModule& module() { return module_; }

private:
    void own_buffers();
    std::string call_run(std::intptr_t source_frame);
    PluginModule& module_;
    void* record_ = nullptr;
    vd::FilterActivation activation_{};
    vd::FrameBitmap src_{}, dst_{};
    vd::FrameState frame_state_{};
    std::vector<std::uint8_t> src_buffer_, dst_buffer_;
    std::size_t buffer_bytes_ = 0;  // of each, once the filter has started
    std::ptrdiff_t pitch_ = 0;
    int width_ = 0, height_ = 0;
    bool started_ = false;
};

}  // namespace host
