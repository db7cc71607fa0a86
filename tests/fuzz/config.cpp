// SPDX-License-Identifier: GPL-2.0-or-later
// The Config command with any arguments, then the settings text into
// buffers of every length from 0 to 200. The input gives, per argument of
// the registered signature, an integer (4 bytes) or a string (a length byte,
// then up to that many bytes of text, NUL included if the input holds one).
// The text always ends inside its buffer, a cut text is the start of the
// whole one, and the whole text, read back by the host's own parser and
// given to Config again, reproduces the settings.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/module/plugin_host.h"
#include "plugin/denoise_state.h"
#include "plugin/filter.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const vd::ScriptFunction& config_function() {
    const vd::ScriptFunction* fn = filter_definition.script->functions;
    FUZZ_CHECK(fn && fn->handler && std::strcmp(fn->name, "Config") == 0);
    return *fn;
}

// A record as the host makes one: zero-filled, then init, with the host's
// copy of the definition in the activation record.
struct Instance {
    Instance()
        : definition(filter_definition),
          record(std::calloc(1, std::size_t(definition.instance_size))) {
        FUZZ_CHECK(record);
        activation.filter = &definition;
        activation.instance = record;
        definition.init(&activation, &host);
    }
    ~Instance() { std::free(record); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    const PipelineSettings& state() const {
        return static_cast<const DenoiseState*>(record)->settings;
    }

    // One Config call with these argument values, in the host's entries.
    void config(const std::vector<std::int32_t>& integers, const std::vector<std::string>& texts) {
        const std::string kinds = config_function().signature + 1;
        std::vector<vd::ScriptArgument> args(kinds.size());
        std::vector<std::string> owned = texts;
        std::vector<char*> addresses(kinds.size());
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            // Bytes of the entry the handler must not need hold a poison value.
            std::memset(static_cast<void*>(&args[k]), 0xa5, sizeof args[k]);
            if (kinds[k] == 's') {
                addresses[k] = owned[k].data();
                args[k].text = &addresses[k];
            } else {
                args[k].integer = integers[k];
            }
        }
        config_function().handler(nullptr, &activation, args.data(), int(args.size()));
    }

    std::string text(char* buffer, int length) {
        FUZZ_CHECK(definition.settings_text(&activation, &host, buffer, length));
        return buffer;
    }

    vd::FilterDefinition definition;
    void* record;
    vd::FilterActivation activation{};
    vd::HostFunctions host{};
};

bool terminated(const PipelineSettings& s) {
    return std::memchr(s.log_path, 0, sizeof s.log_path) &&
           std::memchr(s.vector_path, 0, sizeof s.vector_path);
}

bool same_settings(const PipelineSettings& a, const PipelineSettings& b) {
    return a.me_quality == b.me_quality && a.half_pixel == b.half_pixel &&
           a.draw_nothing == b.draw_nothing && a.write_log == b.write_log &&
           std::strcmp(a.log_path, b.log_path) == 0 && a.show_source == b.show_source &&
           a.show_compensated == b.show_compensated &&
           a.show_compensated_next == b.show_compensated_next &&
           a.use_vector_file == b.use_vector_file &&
           std::strcmp(a.vector_path, b.vector_path) == 0 && a.read_vectors == b.read_vectors &&
           a.denoise_strength == b.denoise_strength && a.show_denoised == b.show_denoised;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::string kinds = config_function().signature + 1;
    std::vector<std::int32_t> integers(kinds.size());
    std::vector<std::string> texts(kinds.size());
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        if (kinds[k] == 's')
            texts[k] = in.bytes(in.byte());
        else
            integers[k] = std::int32_t(in.u32());
    }

    Instance first;
    first.config(integers, texts);
    const PipelineSettings& s = first.state();
    FUZZ_CHECK(terminated(s));
    for (std::uint8_t flag :
         {s.half_pixel, s.draw_nothing, s.write_log, s.show_source, s.show_compensated,
          s.show_compensated_next, s.use_vector_file, s.read_vectors})
        FUZZ_CHECK(flag <= 1);

    std::vector<char> roomy(4096, 'x');
    const std::string whole = first.text(roomy.data(), int(roomy.size()));
    // Each buffer ends where the heap block does, so AddressSanitizer
    // reports a write past it.
    constexpr int longest = 200;
    static char* const block = new char[longest];
    for (int length = 0; length <= longest; ++length) {
        char* buffer = block + (longest - length);
        std::memset(buffer, 'x', std::size_t(length));
        FUZZ_CHECK(first.definition.settings_text(&first.activation, &first.host, buffer, length));
        if (length == 0) continue;
        const char* end = static_cast<const char*>(std::memchr(buffer, 0, std::size_t(length)));
        FUZZ_CHECK(end);
        const std::size_t cut = std::size_t(end - buffer);
        FUZZ_CHECK(whole.compare(0, cut, buffer, cut) == 0);
        if (std::size_t(length) > whole.size()) FUZZ_CHECK(cut == whole.size());
    }

    const host::ScriptCall call = host::parse_script_line(whole);
    FUZZ_CHECK(call.name == "Config");
    FUZZ_CHECK(std::string(call.kinds.begin(), call.kinds.end()) == kinds);
    Instance second;
    second.config(call.integers, call.strings);
    FUZZ_CHECK(same_settings(second.state(), s));
    FUZZ_CHECK(second.text(roomy.data(), int(roomy.size())) == whole);
    return 0;
}
