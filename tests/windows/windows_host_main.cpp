// SPDX-License-Identifier: GPL-2.0-or-later
// Test host for the Windows modules, run under wine (or on Windows):
//   velvane_windows_test MODULE_DIR REFERENCE_DIR INPUT.raw [--screenshot]
// in an empty working folder. It loads Denoising.vdf and Tessfold.vdf the way
// the editor does, with the host records above 4 GiB on 64-bit Windows, and
// checks registration, settings, processing (byte for byte against the
// Linux modules' outputs in REFERENCE_DIR), the file errors, capped CPU
// levels and the real settings dialog. Ends with "N passed, N failed".
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>
#include <windows.h>
#include <commctrl.h>

#include "host/module/plugin_host.h"
#include "plugin/denoise_state.h"
#include "tests/plugin/dialog_scenarios.h"
#include "tests/plugin/settings_cases.h"
#include "tests/support/host_layout.h"
#include "tests/support/registration_recorder.h"
#include "tests/windows/checks.h"
#include "tests/windows/dialog_driver.h"
#include "tests/windows/high_memory.h"
#include "tests/windows/scenarios.h"

namespace {

// The checks share this recorder. Each sets rec.section before it tests anything, and report_crash
// prints that text, so a stale section would blame the wrong step.
checks::Recorder& rec = checks::recorder();

#if defined(_WIN64)
constexpr const char* arch = "x86_64";
#else
constexpr const char* arch = "i686";
#endif

struct Paths {
    std::string modules, reference, input;
    bool screenshot = false;
    std::string module(const char* name) const { return modules + "/" + name + ".vdf"; }
};

const scenarios::Placement high_placement{high_allocate, high_release};

// Builds an object in its own high block. If the constructor throws, the destructor does not run
// and no caller has the pointer, so the block is released here before the exception goes on.
// Objects made this way must end in destroy_high, since plain delete would hand the block to the
// wrong allocator.
template <class T, class... Args>
T* make_high(Args&&... args) {
    void* block = high_allocate(sizeof(T));
    if (!block) throw std::bad_alloc();
    try {
        return new (block) T(std::forward<Args>(args)...);
    } catch (...) {
        high_release(block);
        throw;
    }
}
template <class T>
void destroy_high(T* object) {
    if (!object) return;
    object->~T();
    high_release(object);
}

// The loops below take their names from this array, so a name can also be told apart by its
// pointer, as check_settings does.
const char* const module_names[] = {"Denoising", "Tessfold"};
const std::string default_text =
    "Config(100, 0, 0, 0, \"Velvane.txt\", 0, 0, 0, 0, \"Velvane.mvd\", 0, 100)";

// ---------------------------------------------------------------- exports

namespace recorder = registration_recorder;

// Asks for the protection of the page that holds p; an address without committed memory counts as
// not read-only.
bool read_only(const void* p) {
    MEMORY_BASIC_INFORMATION info{};
    if (!VirtualQuery(p, &info, sizeof info) || info.State != MEM_COMMIT) return false;
    // Write-copy pages count as writable too: a loaded module's ordinary data pages can have that
    // protection until the first write to them.
    const DWORD writable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE |
                           PAGE_EXECUTE_WRITECOPY;
    return (info.Protect & writable) == 0;
}

// Except leaves the callback as the editor's throw leaves a mingw module's
// frames on 32-bit Windows: a jump back to the call site, nothing unwound.
void* jump_buffer[5];
// Returns false when the callback returned normally and true when jump_back left it:
// __builtin_setjmp gives 0 on the direct path and 1 after the jump. There is one global buffer, so
// calls must not nest, and jump_back is valid just while this function is still on the stack.
bool call_with_jump(void (*callback)(void*), void* context) {
    if (__builtin_setjmp(jump_buffer)) return true;
    callback(context);
    return false;
}
// The builtin accepts no second argument other than 1, and it must run in a different function
// from the matching __builtin_setjmp.
void jump_back() { __builtin_longjmp(jump_buffer, 1); }

void check_layout() {
    rec.section = "record layout";
    for (const host_layout::Row& row : host_layout::rows())
        rec.equal(row.actual, row.expected(), row.field);
}

template <class F>
F export_of(HMODULE lib, const char* name) {
    // GetProcAddress returns a generic function pointer; going through void* avoids a warning
    // about unlike function types. A name that is not found stays null, which callers test.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
}

void check_exports(const Paths& paths) {
    for (const char* name : module_names) {
        rec.section = std::string("exports ") + name;
        HMODULE lib = LoadLibraryA(paths.module(name).c_str());
        if (!rec.expect(lib != nullptr, "LoadLibraryA " + paths.module(name) + " (error " +
                                            std::to_string(GetLastError()) + ")"))
            continue;
        auto init = export_of<vd::ModuleInitExport>(lib, vd::module_init_name);
        auto deinit = export_of<vd::ModuleDeinitExport>(lib, vd::module_deinit_name);
        rec.expect(init && deinit, "both entry points by their plain names");
        for (const char* decorated :
             {"_VirtualdubFilterModuleInit2@16", "VirtualdubFilterModuleInit2@16",
              "_VirtualdubFilterModuleInit2"})
            rec.expect(GetProcAddress(lib, decorated) == nullptr,
                       std::string("no decorated export ") + decorated);
        if (init && deinit) {
            vd::HostModule module{};
            int version = -5, compatible = -6;
            vd::HostFunctions refusing{};
            refusing.add_filter = recorder::refuse;
            refusing.remove_filter = recorder::remove;
            recorder::removed = &recorder::linked;
            rec.equal(init(&module, &refusing, &version, &compatible), 1, "refused registration");
            rec.equal(version, -5, "version untouched after refusal");
            rec.equal(compatible, -6, "compatible version untouched after refusal");
            rec.equal(recorder::offered_size, sizeof(void*) == 4 ? 72 : 144,
                      "definition size given to add-filter");
            rec.expect(read_only(recorder::offered), "the module's own definition is read-only");
            deinit(&module, &refusing);
            rec.expect(recorder::removed == nullptr,
                       "unregistration passes the stored null handle");

            vd::HostFunctions accepting = refusing;
            accepting.add_filter = recorder::accept;
            rec.equal(init(&module, &accepting, &version, &compatible), 0, "registration");
            rec.equal(version, 7, "version");
            rec.equal(compatible, 4, "compatible version");
            rec.expect(recorder::offered->link[2] == nullptr,
                       "the module's own link words stay as built");
            deinit(&module, &accepting);
            rec.expect(recorder::removed == &recorder::linked,
                       "unregistration passes the host's copy");
        }
        FreeLibrary(lib);
    }
}

// ---------------------------------------------------------------- settings

PipelineSettings& state_of(host::FilterInstance& instance) {
    return static_cast<DenoiseState*>(instance.record())->settings;
}

// The escaped-name table; returns every text the module wrote, so the two
// modules can be compared.
std::vector<std::string> check_escaped_names(host::FilterInstance& instance,
                                             const vd::FilterDefinition& def,
                                             const vd::HostFunctions* functions) {
    std::vector<std::string> texts;
    const PipelineSettings& s = state_of(instance);
    for (const settings_cases::RoundTrip& c : settings_cases::round_trips) {
        const std::string text = c.text ? c.text : c.line;
        for (const std::string& line : {std::string(c.line), text}) {
            instance.apply_script(line);
            rec.equal(std::string(s.log_path), std::string(c.log_path),
                      std::string(c.name) + ": log name");
            rec.equal(std::string(s.vector_path), std::string(c.vector_path),
                      std::string(c.name) + ": vector file name");
            texts.push_back(instance.settings_text());
            rec.equal(texts.back(), text, std::string(c.name) + ": settings text");
        }
    }
    const std::string line = settings_cases::cut_line;
    instance.apply_script(line);
    for (const settings_cases::Cut& c : settings_cases::cuts) {
        const std::string what = "cut_line in a buffer of " + std::to_string(c.buffer_length);
        std::vector<char> buffer(std::size_t(c.buffer_length) + 8, '\x5a');
        def.settings_text(&instance.activation(), functions, buffer.data(), c.buffer_length);
        bool guard = true;
        for (std::size_t k = std::size_t(c.buffer_length); k < buffer.size(); ++k)
            guard = guard && buffer[k] == '\x5a';
        rec.expect(guard, what + ": nothing written past it");
        buffer.back() = '\0';
        texts.emplace_back(buffer.data());
        rec.equal(texts.back(), line.substr(0, std::size_t(c.kept)), what);
    }
    for (const char* bad : settings_cases::bad_escapes) {
        bool refused = false;
        try {
            instance.apply_script(bad);
        } catch (const host::ScriptEscapeError&) {
            refused = true;
        }
        rec.expect(refused, std::string("escape refused in ") + bad);
    }
    return texts;
}

void check_settings(const Paths& paths) {
    std::vector<std::string> escaped_texts[2];
    for (const char* name : module_names) {
        rec.section = std::string("settings ") + name;
        auto* module = make_high<host::PluginModule>(paths.module(name));
        const vd::FilterDefinition& def = module->definition();
        rec.equal(def.name, "Velvane", "filter name");
        rec.equal(def.description, "Denoising task filter", "description");
        rec.equal(def.maker, "YOUR NAME HERE", "maker");
        rec.equal(std::size_t(def.instance_size), sizeof(DenoiseState), "instance size");
        rec.expect(def.deinit == nullptr, "no deinit callback");
        rec.expect(def.script && def.script->functions &&
                       std::strcmp(def.script->functions[0].name, "Config") == 0 &&
                       std::strcmp(def.script->functions[0].signature, "0iiiisiiiisii") == 0 &&
                       def.script->functions[1].handler == nullptr,
                   "one script command Config(0iiiisiiiisii)");

        auto* instance = make_high<host::FilterInstance>(*module);
#if defined(_WIN64)
        rec.expect(is_above_4gib(instance->record()), "instance record above 4 GiB");
        rec.expect(is_above_4gib(&instance->activation()), "activation record above 4 GiB");
        rec.expect(is_above_4gib(instance->activation().filter),
                   "the definition's copy above 4 GiB");
        rec.expect(is_above_4gib(def.link[2]), "host module record above 4 GiB");
#endif
        const PipelineSettings& s = state_of(*instance);
        rec.equal(int(s.me_quality), 100, "default quality");
        rec.equal(s.denoise_strength, 100, "default strength");
        rec.equal(int(s.show_denoised), 1, "default view: denoised");
        rec.equal(s.show_source + s.show_compensated + s.show_compensated_next + s.draw_nothing, 0,
                  "no other view by default");
        rec.equal(s.write_log + s.use_vector_file + s.read_vectors + s.half_pixel, 0,
                  "no log, no vector file, whole samples");
        rec.equal(std::string(s.log_path), "Velvane.txt", "default log name");
        rec.equal(std::string(s.vector_path), "Velvane.mvd", "default vector file name");
        rec.equal(instance->param(), 3L, "param result");
        rec.equal(instance->description_text(), "", "string callback");
        rec.equal(instance->settings_text(), default_text, "default settings text");

        const std::string n49a(49, 'a'), n49b(49, 'b');
        const struct {
            std::string line, text;
        } configs[] = {
            {"Config(300, 0, 7, 0, \"a.txt\", 0, 0, 0, 0, \"b.mvd\", 0, -5)",
             "Config(44, 0, 1, 0, \"a.txt\", 0, 0, 0, 0, \"b.mvd\", 0, -5)"},
            {"Config(37, 1, 0, 1, \"log file.txt\", 1, 1, 1, 1, \"v.mvd\", 1, 2147483647)",
             "Config(37, 1, 0, 1, \"log file.txt\", 1, 1, 1, 1, \"v.mvd\", 1, 2147483647)"},
            {"Config(0, 0, 0, 0, \"" + n49a + "\", 0, 0, 0, 0, \"" + n49b + "\", 0, 0)",
             "Config(0, 0, 0, 0, \"" + n49a + "\", 0, 0, 0, 0, \"" + n49b + "\", 0, 0)"},
        };
        for (const auto& c : configs) {
            instance->apply_script(c.line);
            rec.equal(instance->settings_text(), c.text, "settings text after " + c.line);
            rec.equal(int(s.show_denoised), 1, "Config leaves the denoised view");
        }

        // A short buffer: nothing written past its end, and what the host
        // gets is a string it can read.
        for (int length : {1, 20, 69}) {
            std::vector<char> buffer(std::size_t(length) + 16, '\x5a');
            def.settings_text(&instance->activation(), module->functions(), buffer.data(), length);
            bool guard = true;
            for (std::size_t k = std::size_t(length); k < buffer.size(); ++k)
                guard = guard && buffer[k] == '\x5a';
            rec.expect(guard, "settings text within a buffer of " + std::to_string(length));
            rec.expect(std::memchr(buffer.data(), 0, std::size_t(length)) != nullptr,
                       "settings text terminated within a buffer of " + std::to_string(length));
        }
        escaped_texts[name == module_names[0] ? 0 : 1] = check_escaped_names(*instance, def,
                                                                             module->functions());
        destroy_high(instance);
        destroy_high(module);
    }
    rec.section = "settings";
    rec.expect(escaped_texts[0] == escaped_texts[1],
               "both modules write the same texts for escaped names");
}

// ---------------------------------------------------------------- processing

bool all_zero(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bool zero = true;
    long bytes = 0;
    for (int c; (c = std::fgetc(f)) != EOF; ++bytes) zero = zero && c == 0;
    std::fclose(f);
    return zero && bytes > 0;
}

void compare_with_reference(const Paths& paths, const scenarios::Outcome& outcome,
                            const std::string& suffix = "") {
    for (const std::string& file : outcome.outputs) {
        std::string reference = file;
        if (!suffix.empty()) {
            // Takes the run's suffix out to find the reference: "Denoising-half_pixel-sse2.frames"
            // is compared with "Denoising-half_pixel.frames". Logs and vector files carry no
            // suffix, so their names stay as they are.
            const std::size_t at = reference.find(suffix);
            if (at != std::string::npos) reference.erase(at, suffix.size());
        }
        const std::string diff = scenarios::compare_files(paths.reference + "/" + reference, file);
        rec.expect(diff.empty(), diff.empty() ? file : diff);
    }
}

const scenarios::Result* find(const std::vector<scenarios::Result>& results,
                              const std::string& module, const std::string& scenario) {
    for (const auto& r : results)
        if (r.names.self == module && scenario == r.scenario->name) return &r;
    return nullptr;
}

void check_processing(const Paths& paths, const scenarios::Clip& clip) {
    rec.section = "processing";
    auto* denoising = make_high<host::PluginModule>(paths.module("Denoising"));
    auto* tessfold = make_high<host::PluginModule>(paths.module("Tessfold"));
    const auto results = scenarios::run_table(*denoising, "Denoising", *tessfold, "Tessfold", clip,
                                              high_placement);
    destroy_high(tessfold);
    destroy_high(denoising);

    for (const auto& r : results) {
        rec.section = "processing " + r.names.self + " " + r.scenario->name;
        compare_with_reference(paths, r.outcome);
        const std::string scenario = r.scenario->name;
        const std::vector<std::string>& runs = r.outcome.runs;
        if (r.scenario->recover || r.scenario->start_too_large) {
            const std::string message = scenario == "read_missing" ? "Can't read motions from file!"
                                        : scenario == "write_denied"
                                            ? "Can't write motions to file!"
                                            : "start: out of memory";
            rec.equal(runs.empty() ? std::string() : runs[0], message, "error reaching the host");
            std::size_t ok = 0;
            for (const std::string& run : runs) ok += run == "ok";
            rec.equal(runs.size(), clip.frames.size() + 1, "the error, then a whole pass");
            rec.equal(ok, clip.frames.size(), "every run call after the error succeeds");
            // The pass after the error has the half_pixel row's settings.
            if (const auto* fresh = find(results, r.names.self, "half_pixel"))
                for (std::size_t k : {std::size_t(0), std::size_t(2)}) {
                    const std::string diff = scenarios::compare_files(fresh->outcome.outputs[k],
                                                                      r.outcome.outputs[k]);
                    rec.expect(diff.empty(), "as a fresh instance runs: " + diff);
                }
        } else {
            bool all_ok = runs.size() == clip.frames.size();
            for (const std::string& run : runs) all_ok = all_ok && run == "ok";
            rec.expect(all_ok, "every run call succeeds");
        }
    }
    rec.section = "processing";
    rec.equal(host::host_calls().last_format, "%s",
              "the filter's errors go through Except(\"%s\", ...)");
    rec.equal(host::host_calls().except, 4, "two file errors per module");
    rec.equal(host::host_calls().out_of_memory, 2, "one start too large per module");
    for (const char* name : module_names) {
        rec.section = std::string("processing ") + name;
        const char* other = std::strcmp(name, "Denoising") == 0 ? "Tessfold" : "Denoising";
        const auto* record = find(results, name, "record");
        const auto* replay = find(results, name, "replay");
        const auto* replay_other = find(results, name, "replay_other");
        const auto* recorded_by_other = find(results, other, "record");
        const auto* quiet = find(results, name, "draw_nothing");
        if (!record || !replay || !replay_other || !recorded_by_other || !quiet) {
            rec.expect(false, "scenario table incomplete");
            continue;
        }
        const std::string same_replay = scenarios::compare_files(record->outcome.outputs[0],
                                                                 replay->outcome.outputs[0]);
        rec.expect(same_replay.empty(), "replayed frames equal the recorded ones: " + same_replay);
        const std::string cross = scenarios::compare_files(recorded_by_other->outcome.outputs[0],
                                                           replay_other->outcome.outputs[0]);
        rec.expect(cross.empty(),
                   std::string("a file recorded by ") + other + " replays the same: " + cross);
        rec.expect(replay->outcome.settings.rfind("Config(100, 1, ", 0) == 0,
                   "the file's header turns half-sample accuracy on: " + replay->outcome.settings);
        rec.expect(all_zero(quiet->outcome.outputs[0]), "draw nothing leaves the output untouched");
        // The views compared above are drawn, and each is its own.
        const char* views[] = {"defaults", "source", "compensated"};
        for (int a = 0; a < 3; ++a) {
            const auto* first = find(results, name, views[a]);
            if (!first) continue;
            rec.expect(!all_zero(first->outcome.outputs[0]), std::string(views[a]) + " view drawn");
            for (int b = a + 1; b < 3; ++b)
                if (const auto* second = find(results, name, views[b]))
                    rec.expect(!scenarios::compare_files(first->outcome.outputs[0],
                                                         second->outcome.outputs[0])
                                    .empty(),
                               std::string(views[a]) + " and " + views[b] + " views differ");
        }
    }
}

// Capped CPU levels: the modules run without AVX2, and without SSE2 kernels
// when VELVANE_CPU says scalar or the host's SSE2 bit is clear, and compute
// the same frames.
void check_cpu_caps(const Paths& paths, const scenarios::Clip& clip) {
    const struct {
        const char* variable;
        std::int32_t flags;
        const char* suffix;
    } caps[] = {
        {"scalar", vd::host_cpu_sse2, "-scalar"},
        {"sse2", vd::host_cpu_sse2, "-sse2"},
        {nullptr, std::int32_t(0xffffffffu & ~std::uint32_t(vd::host_cpu_sse2)), "-nosse2"}};
    for (const auto& cap : caps)
        for (const char* name : module_names) {
            rec.section = std::string("cpu cap ") + name + cap.suffix;
            SetEnvironmentVariableA("VELVANE_CPU", cap.variable);
            host::set_host_cpu_flags(cap.flags);
            auto* module = make_high<host::PluginModule>(paths.module(name));
            SetEnvironmentVariableA("VELVANE_CPU", nullptr);
            host::set_host_cpu_flags(vd::host_cpu_sse2);
            const scenarios::ModuleNames names{name, ""};
            for (const auto& scenario : scenarios::table) {
                const std::string s = scenario.name;
                if (s != "half_pixel" && s != "tuned") continue;
                const auto outcome = scenarios::run(*module, names, scenario, clip, high_placement,
                                                    cap.suffix);
                compare_with_reference(paths, outcome, cap.suffix);
            }
            destroy_high(module);
        }
}

// The filter's own threads: one thread and eight compute the frames, vector
// files and logs the Linux modules did.
void check_threads(const Paths& paths, const scenarios::Clip& clip) {
    const struct {
        const char* setting;
        const char* suffix;
    } counts[] = {{"VELVANE_THREADS=1", "-threads1"}, {"VELVANE_THREADS=8", "-threads8"}};
    for (const auto& count : counts) {
        // The modules share this program's C runtime, whose getenv they call at start.
        _putenv(count.setting);
        for (const char* name : module_names) {
            rec.section = std::string("threads ") + name + count.suffix;
            auto* module = make_high<host::PluginModule>(paths.module(name));
            const scenarios::ModuleNames names{name, ""};
            for (const auto& scenario : scenarios::table) {
                const std::string s = scenario.name;
                if (s != "half_pixel" && s != "compensated" && s != "source" && s != "record")
                    continue;
                const auto outcome = scenarios::run(*module, names, scenario, clip, high_placement,
                                                    count.suffix);
                compare_with_reference(paths, outcome, count.suffix);
            }
            destroy_high(module);
        }
    }
    _putenv("VELVANE_THREADS=");
}

// ---------------------------------------------------------------- dialog

// The scenario table the Linux build runs against its own dialog engine.
dialog::Run run_of(const dialog_scenarios::Scenario& scenario) {
    dialog::Run run;
    std::string why;
    if (!dialog::parse_actions(scenario.actions, run.actions, why)) run.failures.push_back(why);
    for (std::size_t k = 0; k < scenario.check_count; ++k) {
        const auto& c = scenario.checks[k];
        run.checks.push_back(
            {c.step, c.id, dialog::Expect(int(c.what)), c.value, c.text ? c.text : ""});
    }
    return run;
}

const std::vector<dialog::Layout> template_layout = {
    {-1, "Button", 7, 3, 185, 78},
    {1005, "Button", 22, 13, 57, 10},
    {1007, "Button", 22, 25, 132, 10},
    {1008, "Button", 22, 37, 145, 10},
    {1009, "Button", 22, 50, 85, 10},
    {1031, "Button", 12, 64, 111, 10},
    {-1, "Button", 7, 83, 185, 61},
    {1022, "Static", 10, 93, 173, 8},
    {1015, TRACKBAR_CLASSA, 11, 101, 139, 19},
    {1010, "Edit", 152, 105, 36, 14},
    {1016, UPDOWN_CLASSA, 175, 107, 11, 10},
    {-1, "Button", 7, 193, 185, 63},
    {1011, "Button", 12, 204, 55, 10},
    {1012, "Edit", 76, 202, 112, 14},
    {1, "Button", 37, 263, 50, 14},
    {2, "Button", 108, 263, 50, 14},
    {1032, "Button", 13, 127, 76, 10},
    {1013, "Button", 12, 222, 60, 10},
    {1014, "Edit", 76, 219, 112, 14},
    {1017, "Button", 12, 238, 168, 10},
    {-1, "Button", 7, 147, 185, 43},
    {1023, "Static", 10, 158, 173, 8},
    {1018, TRACKBAR_CLASSA, 8, 166, 139, 19},
    {1019, "Edit", 149, 170, 36, 14},
    {1020, UPDOWN_CLASSA, 174, 171, 11, 10},
};

// Gives the config call the plain function shape that dialog::drive takes. It blocks until the
// dialog closes and returns the callback's result.
int open_config(void* instance) { return static_cast<host::FilterInstance*>(instance)->config(); }

constexpr std::size_t settings_bytes = offsetof(DenoiseState, settings.denoise_strength) + 4;

void check_dialog(const Paths& paths) {
    for (const char* name : module_names) {
        rec.section = std::string("dialog ") + name;
        auto* module = make_high<host::PluginModule>(paths.module(name));
        auto* handle = static_cast<HMODULE>(
            static_cast<vd::HostModule*>(module->definition().link[2])->instance_handle);
        if (!rec.expect(FindResourceA(handle, MAKEINTRESOURCEA(9), MAKEINTRESOURCEA(5)) != nullptr,
                        "dialog resource 9")) {
            destroy_high(module);
            continue;
        }
        bool first = true;
        for (const auto& c : dialog_scenarios::scenarios) {
            rec.section = std::string("dialog ") + name + ": " + c.name;
            auto* instance = make_high<host::FilterInstance>(*module);
            if (c.config) instance->apply_script(c.config);
            unsigned char before[settings_bytes];
            std::memcpy(before, instance->record(), settings_bytes);

            dialog::Run run = run_of(c);
            if (first) {
                run.layout = template_layout;
                run.screenshot = paths.screenshot && std::strcmp(name, "Denoising") == 0;
            }
            first = false;
            const int result = dialog::drive(run, open_config, instance, 60000);
            for (const std::string& f : run.failures) rec.expect(false, f);
            rec.equal(result, c.result, "config result");
            if (!c.settings) {
                rec.expect(std::memcmp(before, instance->record(), settings_bytes) == 0,
                           "the record is unchanged");
            } else {
                rec.equal(instance->settings_text(), std::string(c.settings),
                          "settings afterwards");
                rec.equal(int(state_of(*instance).show_denoised), c.show_denoised,
                          "denoised view afterwards");
            }
            destroy_high(instance);
        }
        destroy_high(module);
    }
}

LONG WINAPI report_crash(EXCEPTION_POINTERS* info) {
    // For an access violation the second information word is the address the code tried to reach;
    // exceptions with fewer words print null.
    std::printf("FAIL [%s] exception 0x%08lx at %p (address %p)\n", rec.section.c_str(),
                info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress,
                info->ExceptionRecord->NumberParameters > 1
                    ? reinterpret_cast<void*>(info->ExceptionRecord->ExceptionInformation[1])
                    : nullptr);
    // TerminateProcess skips the C runtime's exit work, so text still in the buffer would be lost
    // without this flush.
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 4);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s MODULE_DIR REFERENCE_DIR INPUT.raw [--screenshot]\n",
                     argv[0]);
        return 2;
    }
    // Keeps Windows from showing error boxes, which would wait for a click in an unattended run.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(report_crash);
    Paths paths{argv[1], argv[2], argv[3], argc > 4 && std::strcmp(argv[4], "--screenshot") == 0};

    // As the editor does before it opens any filter dialog.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_UPDOWN_CLASS};
    rec.section = "start";
    rec.expect(InitCommonControlsEx(&controls) != FALSE, "InitCommonControlsEx");
    // Set before any module or instance exists, so that the records the host makes for them come
    // from high memory; the address checks in check_settings depend on it.
    host::set_record_allocator({high_allocate, high_release});
    // Gives the host the pair it uses when a filter calls Except: the first wraps a callback, the
    // second leaves it.
    host::set_error_exit({call_with_jump, jump_back});

    try {
        scenarios::Clip clip;
        std::string why;
        if (!scenarios::read_clip(paths.input, clip, why)) {
            rec.expect(false, why);
        } else {
            // check_processing expects exact totals from the host's call counters, so a check that
            // raises filter errors must not be put ahead of it.
            check_layout();
            check_exports(paths);
            check_settings(paths);
            check_processing(paths, clip);
            check_cpu_caps(paths, clip);
            check_threads(paths, clip);
            check_dialog(paths);
            rec.section = "host calls";
            // Comes last so that it covers the calls made by all the checks above.
            rec.equal(host::host_calls().unused_words, 0, "calls of host words 2, 3, 4 and 8");
        }
    } catch (const std::exception& e) {
        // An exception ends the remaining checks but counts as a failure, so the totals are still
        // printed and the exit code is 1.
        rec.expect(false, std::string("host error: ") + e.what());
    }
    std::printf("wine-%s: %d passed, %d failed\n", arch, rec.passed, rec.failed);
    return rec.failed ? 1 : 0;
}
