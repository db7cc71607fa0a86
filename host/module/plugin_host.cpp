// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/module/plugin_host.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <type_traits>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {
namespace {

// The host keeps one pending error per thread: an instance's callbacks run
// one at a time, but the instances of velvane run --jobs run at once, each
// on a thread of its own, and an error belongs to the callback that raised it.
thread_local std::string g_raised;
thread_local bool g_has_raised = false;
std::int32_t g_cpu_flags = vd::host_cpu_sse2;
LinkedFilter* g_registering = nullptr;
RecordAllocator g_records;
HostCalls g_calls;
std::mutex g_calls_lock;  // errors may be raised on several threads at once

// Leaves the callback by a C++ exception.
struct FilterExit {};
bool call_catching(void (*callback)(void*), void* context) {
    try {
        callback(context);
    } catch (const FilterExit&) {
        return true;
    }
    return false;
}
void leave_by_throw() { throw FilterExit{}; }
ErrorExit g_exit{call_catching, leave_by_throw};

// Runs a callback under the error exit; true when the filter raised.
template <class F>
bool guarded(F&& f) {
    g_has_raised = false;
    g_raised.clear();
    using Fn = std::remove_reference_t<F>;
    return g_exit.call([](void* context) { (*static_cast<Fn*>(context))(); }, &f) || g_has_raised;
}

void fill_poison(void* record, std::size_t bytes) { std::memset(record, poison_byte, bytes); }

vd::FilterDefinition* host_add_filter(void* module, const vd::FilterDefinition* definition,
                                      int size) {
    // Copied as the editor copies it: the bytes given, the rest of the
    // host's record zero; the module's own definition is never written.
    if (!g_registering || size <= 0 || std::size_t(size) > sizeof(LinkedFilter)) return nullptr;
    LinkedFilter& linked = *g_registering;
    std::memset(&linked, 0, sizeof linked);
    std::memcpy(&linked, definition, std::size_t(size));
    fill_poison(&linked.definition.link[0], sizeof(void*));
    fill_poison(&linked.definition.link[1], sizeof(void*));
    linked.definition.link[2] = module;
    return &linked.definition;
}
void host_remove_filter(vd::FilterDefinition*) {}

bool host_is_fpu_enabled() {
    ++g_calls.unused_words;
    return true;
}
bool host_is_mmx_enabled() {
    ++g_calls.unused_words;
    return true;
}
void host_init_vtables(void*) { ++g_calls.unused_words; }
std::int32_t host_version_info(char*, int) {
    ++g_calls.unused_words;
    return 0;
}
std::int32_t host_cpu_flags() { return g_cpu_flags; }

// Both keep the message, then leave the callback; nothing in this frame
// needs releasing when it is abandoned.
void host_except(const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    {
        std::lock_guard<std::mutex> hold(g_calls_lock);
        ++g_calls.except;
        g_calls.last_format = format;
    }
    g_raised = message;
    g_has_raised = true;
    g_exit.leave();
}
void host_except_out_of_memory() {
    {
        std::lock_guard<std::mutex> hold(g_calls_lock);
        ++g_calls.out_of_memory;
    }
    g_raised = "out of memory";
    g_has_raised = true;
    g_exit.leave();
}

void* open_library(const std::string& path, std::string& why) {
#if defined(_WIN32)
    HMODULE h = LoadLibraryA(path.c_str());
    if (!h) why = "cannot load (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(h);
#else
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) why = dlerror();
    return h;
#endif
}
void* find_symbol(void* library, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}
void close_library(void* library) {
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(library));
#else
    dlclose(library);
#endif
}

std::string raised_message() { return g_raised.empty() ? std::string("filter error") : g_raised; }

}  // namespace

void set_error_exit(const ErrorExit& exit) { g_exit = exit; }
ErrorExit error_exit() { return g_exit; }
void set_host_cpu_flags(std::int32_t flags) { g_cpu_flags = flags; }
HostCalls& host_calls() { return g_calls; }

PluginModule::PluginModule(const std::string& path) {
    std::string why;
    library_ = open_library(path, why);
    if (!library_) throw HostError("cannot load module " + path + ": " + why);
    void* init = find_symbol(library_, vd::module_init_name);
    void* deinit = find_symbol(library_, vd::module_deinit_name);
    if (!init || !deinit) {
        close_library(library_);
        throw HostError(path + " is not a filter module (no " + vd::module_init_name + ")");
    }
    deinit_ = reinterpret_cast<vd::ModuleDeinitExport>(deinit);
    fill_poison(&module_record_, sizeof module_record_);
    module_record_.instance_handle = library_;
    functions_ = {host_add_filter,     host_remove_filter, host_is_fpu_enabled,
                  host_is_mmx_enabled, host_init_vtables,  host_except_out_of_memory,
                  host_except,         host_cpu_flags,     host_version_info};
    g_registering = &linked_;
    auto init_export = reinterpret_cast<vd::ModuleInitExport>(init);
    const int result = init_export(&module_record_, &functions_, &version_, &compatible_);
    g_registering = nullptr;
    // Registered only when add-filter linked the copy to this module.
    if (result == 0 && linked_.definition.link[2] == &module_record_)
        definition_ = &linked_.definition;
    if (!definition_) {
        deinit_(&module_record_, &functions_);
        close_library(library_);
        throw HostError("module " + path + " failed to register its filter");
    }
}

PluginModule::~PluginModule() {
    deinit_(&module_record_, &functions_);
    close_library(library_);
}

void set_record_allocator(const RecordAllocator& allocator) { g_records = allocator; }

FilterInstance::FilterInstance(PluginModule& module) : module_(module) {
    const std::size_t size = module.definition().instance_size;
    record_ = g_records.allocate ? g_records.allocate(size ? size : 1)
                                 : std::calloc(1, size ? size : 1);
    if (!record_) throw HostError("out of memory for the instance record");
    fill_poison(&activation_, sizeof activation_);
    fill_poison(&frame_state_, sizeof frame_state_);
    activation_.filter = &module.definition();
    activation_.instance = record_;
    activation_.dst = &dst_;
    activation_.src = &src_;
    activation_.frame_state = &frame_state_;
    if (module.definition().init)
        guarded([&] { module.definition().init(&activation_, module.functions()); });
}

FilterInstance::~FilterInstance() {
    if (started_) end();
    if (g_records.release)
        g_records.release(record_);
    else
        std::free(record_);
}

void FilterInstance::apply_script(const std::string& line) { apply_call(parse_script_line(line)); }

void FilterInstance::apply_call(const ScriptCall& call) {
    const vd::ScriptObject* object = module_.definition().script;
    const vd::ScriptFunction* fn = object ? object->functions : nullptr;
    for (; fn && fn->handler; ++fn)
        if (call.name == fn->name) break;
    if (!fn || !fn->handler) throw HostError("the filter has no script command " + call.name);
    const std::string signature = fn->signature ? fn->signature : "";
    const std::string expected = signature.empty() ? "" : signature.substr(1);
    if (expected.size() != call.kinds.size())
        throw HostError(call.name + " takes " + std::to_string(expected.size()) +
                        " arguments, the line gives " + std::to_string(call.kinds.size()));
    for (std::size_t k = 0; k < expected.size(); ++k)
        if (expected[k] != call.kinds[k])
            throw HostError(call.name + " argument " + std::to_string(k + 1) + " must be " +
                            (expected[k] == 's' ? "a string" : "an integer"));
    std::vector<vd::ScriptArgument> args(call.kinds.size());
    std::vector<std::string> texts = call.strings;
    std::vector<char*> text_addresses(texts.size());
    for (std::size_t k = 0; k < args.size(); ++k) {
        // The type, thisPtr, the padding and the unused value bytes too.
        fill_poison(&args[k], sizeof args[k]);
        if (call.kinds[k] == 's') {
            text_addresses[k] = texts[k].data();
            args[k].text = &text_addresses[k];
        } else {
            args[k].integer = call.integers[k];
        }
    }
    fn->handler(nullptr, &activation_, args.data(), int(args.size()));
}

std::string FilterInstance::settings_text(int buffer_length) {
    std::vector<char> buffer(std::size_t(buffer_length) + 1, '\0');
    if (!module_.definition().settings_text) return "";
    module_.definition().settings_text(&activation_, module_.functions(), buffer.data(),
                                       buffer_length);
    return std::string(buffer.data());
}

std::string FilterInstance::description_text() {
    char buffer[256] = {};
    if (module_.definition().string)
        module_.definition().string(&activation_, module_.functions(), buffer);
    return buffer;
}

long FilterInstance::param() {
    return module_.definition().param
               ? module_.definition().param(&activation_, module_.functions())
               : 0;
}

int FilterInstance::config(void* parent_window) {
    return module_.definition().config(&activation_, module_.functions(), parent_window);
}

std::string FilterInstance::start(int width, int height, std::ptrdiff_t pitch) {
    if (started_) end();
    if (width < 1 || height < 1) throw HostError("frame size must be at least 1 x 1");
    if (pitch == 0) pitch = std::ptrdiff_t(width) * 4;
    if (pitch < std::ptrdiff_t(width) * 4) throw HostError("pitch is smaller than a row of pixels");
    width_ = width;
    height_ = height;
    pitch_ = pitch;
    src_buffer_.clear();
    dst_buffer_.clear();
    buffer_bytes_ = 0;
    for (vd::FrameBitmap* b : {&src_, &dst_}) {
        fill_poison(b, sizeof *b);
        b->width = width;
        b->height = height;
        b->pitch = pitch;
    }
    started_ = true;
    // Start reads the frame size only; buffers wait until it succeeded.
    if (guarded([&] { module_.definition().start(&activation_, module_.functions()); }))
        return raised_message();
    buffer_bytes_ = std::size_t(pitch) * std::size_t(height);
    src_.data = dst_.data = nullptr;
    return {};
}

void FilterInstance::own_buffers() {
    if (buffer_bytes_ == 0 || src_buffer_.size() == buffer_bytes_) return;
    src_buffer_.assign(buffer_bytes_, 0);
    dst_buffer_.assign(buffer_bytes_, 0);
    src_.data = reinterpret_cast<std::uint32_t*>(src_buffer_.data());
    dst_.data = reinterpret_cast<std::uint32_t*>(dst_buffer_.data());
}

std::string FilterInstance::run(std::intptr_t source_frame) {
    own_buffers();
    return call_run(source_frame);
}

std::string FilterInstance::call_run(std::intptr_t source_frame) {
    frame_state_.source_frame = std::int32_t(source_frame);
    if (guarded([&] { module_.definition().run(&activation_, module_.functions()); }))
        return raised_message();
    return {};
}

std::string FilterInstance::run(std::intptr_t source_frame, const std::uint32_t* source,
                                std::uint32_t* destination) {
    std::uint32_t* const own_source = src_.data;
    std::uint32_t* const own_destination = dst_.data;
    // The filter only reads its source; the bitmap's field is not const.
    src_.data = const_cast<std::uint32_t*>(source);
    dst_.data = destination;
    std::string error = call_run(source_frame);
    src_.data = own_source;
    dst_.data = own_destination;
    return error;
}

void FilterInstance::end() {
    if (!started_) return;
    guarded([&] { module_.definition().end(&activation_, module_.functions()); });
    started_ = false;
}

std::uint32_t* FilterInstance::source_row(int r) {
    own_buffers();
    return reinterpret_cast<std::uint32_t*>(src_buffer_.data() + std::ptrdiff_t(r) * pitch_);
}
std::uint32_t* FilterInstance::destination_row(int r) {
    own_buffers();
    return reinterpret_cast<std::uint32_t*>(dst_buffer_.data() + std::ptrdiff_t(r) * pitch_);
}

}  // namespace host
