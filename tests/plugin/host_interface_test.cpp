// SPDX-License-Identifier: GPL-2.0-or-later
// The editor's interface as the modules meet it: the record layouts, what
// registration hands over, the CPU cap, and errors that leave a callback.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/module/plugin_host.h"
#include "host/run/pass.h"
#include "common/cpu.h"
#include "plugin/filter.h"
#include "plugin/kernel_tables.h"
#include "plugin/denoise_state.h"
#include "plugin/host_cpu.h"
#include "tests/host/host_support.h"
#include "tests/support/host_layout.h"
#include "tests/support/module_paths.h"
#include "tests/support/registration_recorder.h"

// The registration export, linked into this binary to see what it selects.
extern "C" int VirtualdubFilterModuleInit2(void*, const vd::HostFunctions*, int*, int*);
extern "C" void VirtualdubFilterModuleDeinit(void*, const vd::HostFunctions*);

namespace {

// Uses EXPECT, so one run lists every field whose offset differs, not just the first.
TEST(HostLayout, EveryOffsetIsTheEditors) {
    for (const host_layout::Row& row : host_layout::rows())
        EXPECT_EQ(row.actual, row.expected()) << row.field;
}

namespace recorder = registration_recorder;

// A host table: the words a filter never needs answer true and count their
// calls; add-filter copies the definition as the editor does.
int unused_calls = 0;
// A global because the host callbacks are plain functions without a context argument. Tests set it
// before the call that reads it through flags().
std::int32_t cpu_flags = vd::host_cpu_sse2;

// Answers true and also counts, so a filter that consulted this word is noticed even when the
// answer makes no difference to its result.
bool answer_true() {
    ++unused_calls;
    return true;
}
void init_vtables(void*) { ++unused_calls; }
std::int32_t version_info(char*, int) {
    ++unused_calls;
    return 0;
}
std::int32_t flags() { return cpu_flags; }

// Value-initialised, so members not assigned below stay null.
vd::HostFunctions test_host() {
    vd::HostFunctions h{};
    h.add_filter = recorder::accept;
    h.remove_filter = recorder::remove;
    h.is_fpu_enabled = answer_true;
    h.is_mmx_enabled = answer_true;
    h.init_vtables = init_vtables;
    h.get_cpu_flags = flags;
    h.get_host_version_info = version_info;
    return h;
}

// Changes the environment of the whole process, so each test that uses it ends by passing null.
// Null removes the variable, while an empty string leaves it set but empty, and the cases treat
// these separately.
void set_cpu_variable(const char* value) {
    if (value)
        ::setenv("VELVANE_CPU", value, 1);
    else
        ::unsetenv("VELVANE_CPU");
}

// One row of the cap table: the host's flag word and the variable go in, and the highest level the
// host allows comes out.
struct CapCase {
    const char* name;
    std::int32_t flags;
    const char* variable;  // VELVANE_CPU, or null for none
    CpuLevel cap;
};
void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

class HostCpuCap : public ::testing::TestWithParam<CapCase> {};

// The variable can lower the cap but not raise it: with the bit set, "sse2" gives sse2, while
// "avx2" with flags of 0 still gives scalar. An unknown value such as "avx512" counts as no
// variable at all.
TEST_P(HostCpuCap, FollowsTheSse2BitAndTheVariableOnly) {
    const CapCase c = GetParam();
    set_cpu_variable(c.variable);
    cpu_flags = c.flags;
    unused_calls = 0;
    EXPECT_EQ(int(host_cpu_cap(test_host())), int(c.cap));
    EXPECT_EQ(unused_calls, 0);
    set_cpu_variable(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostCpuCap,
    ::testing::Values(CapCase{"sse2_bit", 0x20, nullptr, CpuLevel::avx2},
                      CapCase{"no_bits", 0, nullptr, CpuLevel::scalar},
                      CapCase{"every_bit_but_sse2", ~std::int32_t(0x20), nullptr, CpuLevel::scalar},
                      CapCase{"sse2_and_high_bits", std::int32_t(0xffffff20u), nullptr,
                              CpuLevel::avx2},
                      CapCase{"variable_scalar", 0x20, "scalar", CpuLevel::scalar},
                      CapCase{"variable_sse2", 0x20, "sse2", CpuLevel::sse2},
                      CapCase{"variable_avx2", 0x20, "avx2", CpuLevel::avx2},
                      CapCase{"variable_unknown", 0x20, "avx512", CpuLevel::avx2},
                      CapCase{"variable_empty", 0x20, "", CpuLevel::avx2},
                      CapCase{"variable_cannot_lift_the_bit", 0, "avx2", CpuLevel::scalar}),
    [](const auto& info) { return std::string(info.param.name); });

// Registration selects the kernels: the best the processor has for a host
// whose words 2 to 4 answer true, plain C for one that clears its SSE2 bit.
TEST(Registration, SelectsTheKernelsTheHostAllows) {
    const CpuLevel before = selected_cpu_level();
    const struct {
        std::int32_t flags;
        const char* variable;
        CpuLevel level;
    } cases[] = {
        {vd::host_cpu_sse2, nullptr, detect_cpu_level()},
        {0, nullptr, CpuLevel::scalar},
        {vd::host_cpu_sse2, "sse2", std::min(detect_cpu_level(), CpuLevel::sse2)},
    };
    for (const auto& c : cases) {
        set_cpu_variable(c.variable);
        cpu_flags = c.flags;
        unused_calls = 0;
        const vd::HostFunctions host = test_host();
        vd::HostModule module{};
        int version = 0, compatible = 0;
        ASSERT_EQ(VirtualdubFilterModuleInit2(&module, &host, &version, &compatible), 0);
        EXPECT_EQ(int(selected_cpu_level()), int(c.level)) << "flags " << c.flags;
        VirtualdubFilterModuleDeinit(&module, &host);
        EXPECT_EQ(unused_calls, 0);
    }
    set_cpu_variable(nullptr);
    select_kernels(before, *module_estimator);
}

// Whether the mapping holding p is read-only.
bool read_only(const void* p) {
    // Looks for the mapping whose half-open range contains the address and tests the second
    // permission character, so "r--p" is read-only and "rw-p" is not. An address in no mapping
    // gives false, which fails the caller's check.
    std::ifstream maps("/proc/self/maps");
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long from = 0, to = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &from, &to, perms) == 3 && at >= from &&
            at < to)
            return perms[1] != 'w';
    }
    return false;
}

// The host gets the module's definition read-only and returns its own copy,
// which unregistration hands back.
TEST(Registration, TheHostsCopyIsTheHandle) {
    for (const char* path : {denoising_module, tessfold_module}) {
        // Both modules export the same names, so each is opened with local symbols and looked up
        // through its own handle.
        void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        auto init = reinterpret_cast<vd::ModuleInitExport>(dlsym(lib, vd::module_init_name));
        auto deinit = reinterpret_cast<vd::ModuleDeinitExport>(dlsym(lib, vd::module_deinit_name));
        const vd::HostFunctions host = test_host();
        vd::HostModule module{};
        int version = 0, compatible = 0;
        // Cleared in each round, so a pointer left by the first module cannot satisfy the check
        // for the second.
        recorder::removed = nullptr;
        ASSERT_EQ(init(&module, &host, &version, &compatible), 0);
        EXPECT_EQ(recorder::offered_size, 144);
        // Has to run while the library is loaded, because the offered definition lies in its
        // mapping.
        EXPECT_TRUE(read_only(recorder::offered)) << path;
        EXPECT_EQ(recorder::offered->link[2], nullptr);
        EXPECT_STREQ(recorder::linked.name, "Velvane");
        deinit(&module, &host);
        // Compares addresses: the module must hand back the host's copy, not its own definition
        // with equal contents.
        EXPECT_EQ(recorder::removed, &recorder::linked);
        dlclose(lib);
    }
}

// ------------------------------------------------------------ errors

// A host whose Except returns instead of leaving the callback.
bool call_plainly(void (*callback)(void*), void* context) {
    // Returning false tells the host that the callback ended normally. Together with stay(),
    // control comes back to the filter after it has raised an error, so the filter itself has to
    // stop its work.
    callback(context);
    return false;
}
void stay() {}

// One failing setup with the text the host must receive.
struct ErrorCase {
    const char* name;
    const char* config;  // {dir} is the scratch folder
    int width, height;
    const char* message;
};

// The two file cases are expected to start and then fail in run, through Except. The last is
// expected to fail in start, through the out-of-memory call: 50000 x 50000 is 2,500,000,000
// pixels, more than a signed 32-bit integer holds.
const ErrorCase error_cases[] = {
    {"replay_from_missing_file",
     "Config(100, 0, 0, 1, \"{dir}/log.txt\", 0, 0, 0, 1, \"{dir}/none.mvd\", 1, 100)", 40, 24,
     "Can't read motions from file!"},
    {"recording_into_unopenable_file",
     "Config(100, 0, 0, 1, \"{dir}/log.txt\", 0, 0, 0, 1, \"{dir}/no/v.mvd\", 0, 100)", 40, 24,
     "Can't write motions to file!"},
    // The padded size does not fit the 32-bit geometry.
    {"start_too_large",
     "Config(100, 0, 0, 1, \"{dir}/log.txt\", 0, 0, 0, 0, \"{dir}/v.mvd\", 0, 100)", 50000, 50000,
     "out of memory"},
};
const char* const recovered_config =
    "Config(100, 1, 0, 1, \"{dir}/log.txt\", 0, 0, 0, 0, \"{dir}/v.mvd\", 0, 100)";

std::string in_dir(std::string text, const hosttest::ScratchDir& dir) {
    for (std::size_t p; (p = text.find("{dir}")) != std::string::npos;)
        text.replace(p, 5, dir.path());
    return text;
}

void load_frame(host::FilterInstance& f, int k) {
    for (int r = 0; r < f.height(); ++r)
        for (int c = 0; c < f.width(); ++c) {
            // A repeatable pattern in which k moves the main term by two columns per frame. For r
            // = 0, c = 0, k = 1 it is 74 ^ 0 ^ 1 = 75, and the next line turns that into 0x4be277;
            // its mask keeps the top byte zero.
            const std::uint32_t v = std::uint32_t((c + 2 * k) * 37 ^ r * 91 ^ (c * r + k) % 23);
            f.source_row(r)[c] = (v * 0x010305u) & 0xffffffu;
        }
}

// Destination bytes of four run calls at 40 x 24.
std::string four_frames(host::FilterInstance& f) {
    // EXPECT is used because ASSERT needs a function that returns void. Errors are reported, yet
    // the function still reaches end() and returns the bytes it has.
    EXPECT_EQ(f.start(40, 24), "");
    std::string out;
    for (int k = 0; k < 4; ++k) {
        load_frame(f, k);
        EXPECT_EQ(f.run(k), "");
        // Copied after each run, before the next frame can overwrite the destination.
        out.append(reinterpret_cast<const char*>(f.destination_bytes().data()),
                   f.destination_bytes().size());
    }
    f.end();
    return out;
}

struct ErrorParam {
    const char* module;
    ErrorCase error;
    bool except_returns;
};
void PrintTo(const ErrorParam& p, std::ostream* os) { *os << p.error.name; }

class HostErrors : public ::testing::TestWithParam<ErrorParam> {
protected:
    // The error exit is global to the host, so the value saved when the fixture was built is put
    // back after each case, including one that stopped early.
    void TearDown() override { host::set_error_exit(saved_); }
    host::ErrorExit saved_ = host::error_exit();
};

// The message reaches Except exactly, nothing more of the frame runs, and
// after end the instance runs as a fresh one does.
TEST_P(HostErrors, ReachTheHostAndLeaveTheInstanceUsable) {
    const ErrorParam p = GetParam();
    if (p.except_returns) host::set_error_exit({call_plainly, stay});
    hosttest::ScratchDir dir;
    host::PluginModule module(p.module);
    host::FilterInstance instance(module);
    const auto& state = *static_cast<const DenoiseState*>(instance.record());
    host::host_calls() = {};
    instance.apply_script(in_dir(p.error.config, dir));

    std::string error = instance.start(p.error.width, p.error.height);
    if (error.empty()) {
        load_frame(instance, 0);
        error = instance.run(0);
        EXPECT_EQ(host::host_calls().except, 1);
        EXPECT_EQ(host::host_calls().last_format, "%s");
        EXPECT_EQ(state.pipeline.frame_count, 0);
        bool drawn = false;
        for (std::uint8_t b : instance.destination_bytes()) drawn = drawn || b != 0;
        EXPECT_FALSE(drawn);
        EXPECT_FALSE(hosttest::exists(dir.file("log.txt")));
    } else {
        EXPECT_EQ(host::host_calls().out_of_memory, 1);
    }
    EXPECT_EQ(error, p.error.message);
    instance.end();

    instance.apply_script(in_dir(recovered_config, dir));
    const std::string after = four_frames(instance);
    host::FilterInstance fresh(module);
    fresh.apply_script(in_dir(recovered_config, dir));
    EXPECT_TRUE(after == four_frames(fresh));
    EXPECT_EQ(host::host_calls().unused_words, 0);
}

// Builds each combination: two modules, three errors and two ways of leaving Except make 12 cases.
std::vector<ErrorParam> error_params() {
    std::vector<ErrorParam> params;
    for (const char* module : {denoising_module, tessfold_module})
        for (const ErrorCase& e : error_cases)
            for (bool returns : {false, true}) params.push_back({module, e, returns});
    return params;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostErrors, ::testing::ValuesIn(error_params()),
                         [](const auto& info) {
                             // Compares pointers, not text, which works because error_params
                             // stored this same pointer. The names come out as, for example,
                             // Denoising_start_too_large_ExceptReturns.
                             const ErrorParam& p = info.param;
                             return std::string(p.module == denoising_module ? "Denoising_"
                                                                             : "Tessfold_") +
                                    p.error.name + (p.except_returns ? "_ExceptReturns" : "");
                         });

// velvane's pass: a start that raises ends it before any frame is read.
TEST(HostPass, StartThatRaisesEndsThePass) {
    host::PluginModule module(tessfold_module);
    host::FilterInstance instance(module);
    int reads = 0;
    const host::PassResult r = host::run_pass(
        instance, 50000, 50000,
        [&](host::Frame&) {
            // Counts requests for a source frame; the count must stay 0, because the failed start
            // has to end the pass first.
            ++reads;
            return false;
        },
        [](const host::Frame&, const host::Frame&) {}, host::PassOptions{});
    EXPECT_TRUE(r.start_failed);
    EXPECT_EQ(r.filter_error, "out of memory");
    EXPECT_EQ(reads, 0);
    EXPECT_FALSE(instance.started());
}

// Through a whole session (record, log, replay, settings) the filter calls
// none of the host words it does not need.
TEST(HostCalls, NeverWordsTwoThreeFourOrEight) {
    hosttest::ScratchDir dir;
    for (const char* path : {denoising_module, tessfold_module}) {
        // Cleared before the module is loaded, so that calls made during registration are counted
        // too.
        host::host_calls() = {};
        host::PluginModule module(path);
        host::FilterInstance instance(module);
        instance.apply_script(in_dir(
            "Config(100, 1, 0, 1, \"{dir}/a.txt\", 0, 0, 0, 1, \"{dir}/a.mvd\", 0, 100)", dir));
        // Must come before the second configuration, which replays the a.mvd file recorded here.
        // four_frames has called end() by then.
        const std::string recorded = four_frames(instance);
        instance.apply_script(in_dir(
            "Config(100, 0, 0, 1, \"{dir}/b.txt\", 0, 0, 0, 1, \"{dir}/a.mvd\", 1, 100)", dir));
        // Replaying the recorded motion must give the same pixels as the run that recorded it.
        EXPECT_TRUE(four_frames(instance) == recorded);
        EXPECT_NE(instance.settings_text(), "");
        EXPECT_EQ(instance.param(), 3);
        EXPECT_EQ(instance.description_text(), "");
        EXPECT_EQ(host::host_calls().unused_words, 0) << path;
        EXPECT_EQ(host::host_calls().except + host::host_calls().out_of_memory, 0) << path;
    }
}

}  // namespace
