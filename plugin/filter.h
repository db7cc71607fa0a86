// The filter definition and its lifecycle callbacks.
#pragma once

#include <cstddef>

#include "plugin/host_interface.h"

struct DenoiseState;

extern vd::FilterDefinition filter_definition;

int filter_init(vd::FilterActivation* fa, const vd::HostFunctions* host);
long filter_param(vd::FilterActivation* fa, const vd::HostFunctions* host);
int filter_config(vd::FilterActivation* fa, const vd::HostFunctions* host, void* parent);
void filter_string(const vd::FilterActivation* fa, const vd::HostFunctions* host, char* buffer);
int filter_start(vd::FilterActivation* fa, const vd::HostFunctions* host);
int filter_end(vd::FilterActivation* fa, const vd::HostFunctions* host);

// Start and end on a bare record, for the host callbacks and for tests.
void start_instance(DenoiseState& state, int width, int height);
void end_instance(DenoiseState& state);
void set_default_settings(DenoiseState& state, const char* filter_name);

// How start allocates the zero-filled plane arena (released with free):
// calloc, unless a test puts a function of its own here to see the request
// or to make it fail.
extern void* (*plane_arena_allocate)(std::size_t bytes);
