// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/filter.h"

#include <algorithm>
#include <cstring>

#include "common/workers.h"
#include "motion/estimator.h"
#include "plugin/denoise_state.h"
#include "plugin/dialog.h"
#include "plugin/settings.h"
#include "video/pipeline.h"
#include "video/vector_file.h"

namespace {

const vd::ScriptFunction script_functions[] = {
    {config_command, "Config", config_signature},
    {nullptr, nullptr, nullptr},
};

const vd::ScriptObject script_object = {nullptr, script_functions, nullptr, nullptr};

// Joins name and extension, then lets copy_path cut the result to the field: a filter named
// Velvane gets Velvane.txt.
void set_path(char (&field)[path_capacity], const char* name, const char* extension) {
    char text[path_capacity * 2];
    // The name may use 92 of the 100 bytes; the other 8 leave room for an extension of up to 7
    // characters and the terminator.
    std::size_t n = std::min(std::strlen(name), sizeof(text) - 8);
    std::memcpy(text, name, n);
    std::strcpy(text + n, extension);
    copy_path(field, text);
}

DenoiseState& instance_of(vd::FilterActivation* fa) {
    return *static_cast<DenoiseState*>(fa->instance);
}

constexpr const char* unready_message = "Velvane could not allocate its frame store.";

// Hands the message to the host's error, which abandons this frame: the
// pipeline holds no file, no allocation and no lock when it reports. A host
// whose error returns gets the run call left at once as well.
void raise(const vd::HostFunctions* host, const char* message) {
    if (host && host->except) host->except("%s", message);
}

}  // namespace

const vd::FilterDefinition filter_definition = {
    {nullptr, nullptr, nullptr},
    "Velvane",
    "Denoising task filter",
    "YOUR NAME HERE",
    nullptr,
    std::int32_t(sizeof(DenoiseState)),
    filter_init,
    nullptr,
    filter_run,
    filter_param,
    filter_config,
    filter_string,
    filter_start,
    filter_end,
    &script_object,
    settings_text,
};

void set_default_settings(DenoiseState& state, const char* name) {
    PipelineSettings& s = state.settings;
    s.show_compensated = 0;
    s.show_compensated_next = 0;
    s.draw_nothing = 0;
    s.show_source = 0;
    s.show_denoised = 1;
    s.write_log = 0;
    set_path(s.log_path, name, ".txt");
    s.use_vector_file = 0;
    set_path(s.vector_path, name, ".mvd");
    s.read_vectors = 0;
    s.me_quality = 100;
    s.half_pixel = 0;
    s.denoise_strength = 100;
    state.pipeline.vector_file_offset = 0;
}

int filter_init(vd::FilterActivation* fa, const vd::HostFunctions*) {
    set_default_settings(instance_of(fa), fa->filter->name);
    return 0;
}

long filter_param(vd::FilterActivation*, const vd::HostFunctions*) { return 3; }

int filter_config(vd::FilterActivation* fa, const vd::HostFunctions*, void* parent) {
    // The handle has to come through fa->filter, the host's own copy, since the link words of
    // filter_definition stay null.
    auto* module = static_cast<const vd::HostModule*>(fa->filter->link[2]);
    return run_settings_dialog(module ? module->instance_handle : nullptr, parent,
                               &instance_of(fa));
}

void filter_string(const vd::FilterActivation*, const vd::HostFunctions*, char* buffer) {
    buffer[0] = '\0';
}

bool start_instance(DenoiseState& s, int width, int height) {
    const int threads = threads_from_environment(default_threads(
        width, height, module_estimator->pixels_per_thread, module_estimator->thread_cap));
    return pipeline_start(s.pipeline, s.settings, *module_estimator, width, height, threads);
}

void end_instance(DenoiseState& s) { pipeline_end(s.pipeline); }

int filter_run(const vd::FilterActivation* fa, const vd::HostFunctions* host) {
    auto& s = *static_cast<DenoiseState*>(fa->instance);
    // The frame number serves the log alone; a call that is refused reads
    // nothing of the frame state.
    const std::int64_t source_frame = fa->frame_state ? fa->frame_state->source_frame : 0;
    switch (pipeline_run(s.pipeline, s.settings, fa->src->data, fa->dst->data, fa->src->pitch,
                         source_frame)) {
    case RunResult::done: break;
    case RunResult::unready: raise(host, unready_message); break;
    case RunResult::vector_read_failed: raise(host, read_error_message); break;
    case RunResult::vector_write_failed: raise(host, write_error_message); break;
    }
    return 0;
}

int filter_start(vd::FilterActivation* fa, const vd::HostFunctions* host) {
    // A failed start has released what it took, so the host's error may
    // abandon this frame. Should it return, the run calls refuse.
    if (!start_instance(instance_of(fa), fa->dst->width, fa->dst->height) &&
        host->except_out_of_memory)
        host->except_out_of_memory();
    return 0;
}

int filter_end(vd::FilterActivation* fa, const vd::HostFunctions*) {
    end_instance(instance_of(fa));
    return 0;
}
