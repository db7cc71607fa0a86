// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/module/plugin_host.h"
#include "plugin/denoise_state.h"
#include "plugin/filter.h"
#include "video/frame_store.h"
#include "video/pipeline.h"
#include "tests/support/module_paths.h"
#include "tests/support/registration_recorder.h"

namespace {

// Builds a record without a host. The record is cleared first, so a field that
// set_default_settings leaves alone is zero or null instead of stack garbage; clearing it
// afterwards would wipe the defaults.
DenoiseState fresh_state() {
    DenoiseState s;
    std::memset(&s, 0, sizeof s);
    set_default_settings(s, "Velvane");
    return s;
}

// One picture size and the geometry expected for it. Blocks are 16-sample steps rounded up, and
// padding adds 96 to each dimension: 100 x 50 gives 7 x 4 blocks, a padded plane of 196 x 146 =
// 28616 samples and a plain one of 5000.
struct Geometry {
    int width, height;
    int blocks_across, blocks_down, padded_width, padded_height, padded_size, plane_size;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing parameter as 100x50
// rather than as raw bytes.
void PrintTo(const Geometry& g, std::ostream* os) { *os << g.width << "x" << g.height; }

class GeometryTest : public ::testing::TestWithParam<Geometry> {};

TEST_P(GeometryTest, StartComputesGeometryAndEndReleases) {
    const Geometry g = GetParam();
    DenoiseState s = fresh_state();
    start_instance(s, g.width, g.height);
    ASSERT_TRUE(s.pipeline.ready);
    EXPECT_EQ(s.pipeline.geometry.blocks_across, g.blocks_across);
    EXPECT_EQ(s.pipeline.geometry.blocks_down, g.blocks_down);
    EXPECT_EQ(s.pipeline.geometry.padded_width, g.padded_width);
    EXPECT_EQ(s.pipeline.geometry.padded_height, g.padded_height);
    EXPECT_EQ(s.pipeline.geometry.padded_size, g.padded_size);
    EXPECT_EQ(s.pipeline.geometry.plane_size, g.plane_size);
    EXPECT_EQ(s.pipeline.frame_count, 0);
    EXPECT_EQ(s.pipeline.vector_file_offset, 0);
    // Fresh fields hold only initial records; planes are aligned and zeroed.
    for (std::size_t i = 0; i < block_count(s.pipeline); ++i) {
        EXPECT_EQ(s.pipeline.prev_field[i].kind, 1);
        EXPECT_EQ(s.pipeline.next_field[i].error, 2147483647);
        EXPECT_EQ(s.pipeline.prev_field[i].split, 0);
    }
    const PipelineState& w = s.pipeline;
    const PlaneSet* sets[] = {&w.prev.whole,        &w.prev.vertical_half,
                              &w.cur.diagonal_half, &w.next.horizontal_half,
                              &w.comp_prev,         &w.work,
                              &w.comp_next};
    for (const PlaneSet* p : sets) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p->Y) % 32, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p->U) % 32, 0u);
        EXPECT_EQ(p->Y[0], 0);
        EXPECT_EQ(p->V[g.plane_size - 1], 0);
    }
    end_instance(s);
    EXPECT_FALSE(s.pipeline.ready);
    EXPECT_EQ(s.pipeline.prev_field, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GeometryTest,
                         ::testing::Values(Geometry{100, 50, 7, 4, 196, 146, 28616, 5000},
                                           Geometry{16, 16, 1, 1, 112, 112, 12544, 256},
                                           Geometry{17, 17, 2, 2, 113, 113, 12769, 289},
                                           Geometry{720, 576, 45, 36, 816, 672, 548352, 414720}),
                         [](const auto& info) {
                             // Names each case by its size, such as 17x17. GoogleTest takes only
                             // letters, digits and underscores here, so a comma or space would not
                             // do as the separator.
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// What start asks the allocator for, and whether it fails.
struct ArenaRequests {
    // Static, because plane_arena_allocate is a plain function pointer and the replacement gets no
    // object. The state is therefore shared between guards, and the constructor resets it.
    static inline std::vector<std::size_t> sizes;
    static inline bool fail = false;
    static void* allocate(std::size_t bytes) {
        sizes.push_back(bytes);
        // The request is recorded before this point, so a test can count refused ones too.
        return fail ? nullptr : std::calloc(1, bytes);
    }
    ArenaRequests() {
        sizes.clear();
        fail = false;
        // By now saved holds the earlier allocator: member initialisers run before the constructor
        // body, even for a member declared last.
        plane_arena_allocate = allocate;
    }
    // Runs on scope exit, also when an ASSERT leaves the test early, so later tests get the
    // earlier allocator back.
    ~ArenaRequests() { plane_arena_allocate = saved; }
    void* (*saved)(std::size_t) = plane_arena_allocate;
};

TEST(Lifecycle, OneArenaHoldsThe45PlanesAt720x576) {
    // 12 bordered luma planes, 3 unbordered luma and 30 chroma planes of 2
    // bytes a sample, each with 64 bytes of slack rounded up to 64, and 64
    // bytes to align the first; in a sanitizer build, the guards besides.
    ArenaRequests requests;
    DenoiseState s = fresh_state();
    start_instance(s, 720, 576);
    ASSERT_TRUE(s.pipeline.ready);
    ASSERT_EQ(requests.sizes.size(), 1u);
    const std::size_t bordered = 548352 + 64, luma = 414720 + 64, chroma = 829440 + 64;
    EXPECT_EQ(requests.sizes[0],
              12 * bordered + 3 * luma + 30 * chroma + 64 + plane_arena_guard_bytes);
    EXPECT_EQ(requests.sizes[0], 32710528u + plane_arena_guard_bytes);
    // Every plane lies inside it, the last one (comp_next's V) ending within.
    const auto* arena = static_cast<const unsigned char*>(s.pipeline.plane_arena);
    const auto* last = reinterpret_cast<const unsigned char*>(s.pipeline.comp_next.V);
    EXPECT_GE(reinterpret_cast<const unsigned char*>(s.pipeline.prev.whole.Y), arena);
    EXPECT_LE(last + chroma, arena + requests.sizes[0]);
    end_instance(s);
}

TEST(Lifecycle, DefaultsOfANewInstance) {
    host::PluginModule module(tessfold_module);
    host::FilterInstance instance(module);
    const auto& s = *static_cast<const DenoiseState*>(instance.record());
    EXPECT_EQ(s.settings.me_quality, 100);
    EXPECT_EQ(s.settings.denoise_strength, 100);
    EXPECT_EQ(s.settings.show_denoised, 1);
    EXPECT_EQ(s.settings.show_source + s.settings.show_compensated +
                  s.settings.show_compensated_next + s.settings.draw_nothing,
              0);
    EXPECT_EQ(s.settings.write_log, 0);
    EXPECT_EQ(s.settings.use_vector_file, 0);
    EXPECT_EQ(s.settings.read_vectors, 0);
    EXPECT_EQ(s.settings.half_pixel, 0);
    EXPECT_STREQ(s.settings.log_path, "Velvane.txt");
    EXPECT_STREQ(s.settings.vector_path, "Velvane.mvd");
    EXPECT_EQ(instance.param(), 3);
    EXPECT_EQ(instance.description_text(), "");
}

TEST(Lifecycle, DefinitionTextsAndVersions) {
    for (const char* path : {denoising_module, tessfold_module}) {
        host::PluginModule module(path);
        EXPECT_STREQ(module.definition().name, "Velvane");
        EXPECT_STREQ(module.definition().description, "Denoising task filter");
        EXPECT_STREQ(module.definition().maker, "YOUR NAME HERE");
        // The tests cast the host's instance record to DenoiseState, which works only while module
        // and test agree on its size.
        EXPECT_EQ(module.definition().instance_size, sizeof(DenoiseState));
        EXPECT_EQ(module.definition().deinit, nullptr);
        EXPECT_EQ(module.version(), 7);
        EXPECT_EQ(module.compatible_version(), 4);
        ASSERT_NE(module.definition().script, nullptr);
        EXPECT_STREQ(module.definition().script->functions[0].name, "Config");
        // After the leading 0 come twelve argument types, i for a number and s for a string: four
        // numbers, the log name, four numbers, the vector name and two numbers.
        EXPECT_STREQ(module.definition().script->functions[0].signature, "0iiiisiiiisii");
        // The null handler ends the function list.
        EXPECT_EQ(module.definition().script->functions[1].handler, nullptr);
    }
}

// A host whose add-filter refuses the filter.
namespace recorder = registration_recorder;

// Loads the library by hand, because it needs a host table whose add_filter refuses. The deinit
// call still follows the failed init and has to cope with having no filter handle.
TEST(Lifecycle, RefusedRegistrationReturnsOneAndWritesNoVersion) {
    void* lib = dlopen(tessfold_module, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    auto init = reinterpret_cast<vd::ModuleInitExport>(dlsym(lib, vd::module_init_name));
    auto deinit = reinterpret_cast<vd::ModuleDeinitExport>(dlsym(lib, vd::module_deinit_name));
    vd::HostFunctions host{};
    host.add_filter = recorder::refuse;
    host.remove_filter = recorder::remove;
    // Starts at a non-null handle, so that null afterwards proves remove_filter was called with
    // null, not that it was never called.
    recorder::removed = &recorder::linked;
    vd::HostModule module{};
    // Negative values the module has no reason to write, so a stray write shows.
    int version = -5, compatible = -6;
    EXPECT_EQ(init(&module, &host, &version, &compatible), 1);
    EXPECT_EQ(version, -5);
    EXPECT_EQ(compatible, -6);
    deinit(&module, &host);
    EXPECT_EQ(recorder::removed, nullptr);  // the stored null handle
    dlclose(lib);
}

TEST(Lifecycle, SecondPassStartsAfresh) {
    host::PluginModule module(tessfold_module);
    host::FilterInstance instance(module);
    auto& s = *static_cast<DenoiseState*>(instance.record());
    instance.apply_script("Config(50, 1, 0, 0, \"a.txt\", 0, 0, 0, 0, \"a.mvd\", 0, 30)");
    instance.start(32, 32);
    for (int f = 0; f < 3; ++f) EXPECT_EQ(instance.run(f), "");
    EXPECT_EQ(s.pipeline.frame_count, 3);
    instance.end();
    instance.start(48, 16);
    EXPECT_EQ(s.pipeline.frame_count, 0);
    EXPECT_EQ(s.pipeline.vector_file_offset, 0);
    EXPECT_EQ(s.pipeline.geometry.width, 48);
    EXPECT_EQ(s.settings.me_quality, 50);
    EXPECT_EQ(s.settings.half_pixel, 1);
    EXPECT_EQ(s.settings.denoise_strength, 30);
    EXPECT_EQ(instance.run(0), "");
    instance.end();
}

// Global, because the except callback is a plain function with no pointer to the test. The test
// clears it before the call it watches.
std::string raised;
// The filter raises its messages as except("%s", message).
void record_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The argument is read only for the exact format "%s"; another format is kept unexpanded, as
    // the types of its arguments are not known here.
    raised = std::string(format) == "%s" ? va_arg(args, const char*) : format;
    va_end(args);
}

TEST(Lifecycle, UnreadyInstanceRaisesAndTouchesNothing) {
    // The plane arena cannot be had: start leaves the instance unready and
    // holding nothing, and the run call refuses.
    ArenaRequests requests;
    requests.fail = true;
    DenoiseState s = fresh_state();
    start_instance(s, 16, 16);
    ASSERT_EQ(requests.sizes.size(), 1u);
    EXPECT_FALSE(s.pipeline.ready);
    EXPECT_EQ(s.pipeline.plane_arena, nullptr);
    EXPECT_EQ(s.pipeline.prev_field, nullptr);
    EXPECT_EQ(s.pipeline.estimator, nullptr);
    std::vector<std::uint32_t> pixels(16 * 16, 0x123456u), out(16 * 16, 7u);
    vd::FrameBitmap src{}, dst{};
    src.data = pixels.data();
    dst.data = out.data();
    for (vd::FrameBitmap* b : {&src, &dst}) b->width = 16, b->height = 16, b->pitch = 64;
    vd::FilterActivation fa{};
    fa.instance = &s;
    fa.src = &src;
    fa.dst = &dst;
    vd::HostFunctions host{};
    host.except = record_error;
    raised.clear();
    EXPECT_EQ(filter_run(&fa, &host), 0);
    EXPECT_EQ(raised, "Velvane could not allocate its frame store.");
    EXPECT_EQ(s.pipeline.frame_count, 0);
    EXPECT_EQ(out, std::vector<std::uint32_t>(16 * 16, 7u));
    end_instance(s);
}

// Only the two entry points appear in the dynamic symbol table.
std::set<std::string> exported_functions(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
    // Expects a 64-bit ELF file and lays its header structures over the bytes read. The names are
    // copied into the set, so they outlive this buffer.
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(file.data());
    const auto* sh = reinterpret_cast<const Elf64_Shdr*>(file.data() + eh->e_shoff);
    std::set<std::string> names;
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sh[i].sh_type != SHT_DYNSYM) continue;
        // The sh_link of a symbol section is the index of the section holding its names.
        const char* strtab = file.data() + sh[sh[i].sh_link].sh_offset;
        const auto* sym = reinterpret_cast<const Elf64_Sym*>(file.data() + sh[i].sh_offset);
        // Undefined entries are imports, and unnamed or section symbols are no exports. Data
        // symbols do count, so an exported variable would fail the test too.
        for (std::size_t k = 0; k < sh[i].sh_size / sizeof(Elf64_Sym); ++k)
            if (sym[k].st_shndx != SHN_UNDEF && sym[k].st_name != 0 &&
                ELF64_ST_TYPE(sym[k].st_info) != STT_SECTION)
                names.insert(strtab + sym[k].st_name);
    }
    return names;
}

TEST(Lifecycle, ModulesExportOnlyTheTwoEntryPoints) {
    const std::set<std::string> expected{"VirtualdubFilterModuleInit2",
                                         "VirtualdubFilterModuleDeinit"};
    EXPECT_EQ(exported_functions(denoising_module), expected);
    EXPECT_EQ(exported_functions(tessfold_module), expected);
}

}  // namespace
