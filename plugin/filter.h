// SPDX-License-Identifier: GPL-2.0-or-later
// The filter definition and its lifecycle callbacks.
#pragma once

#include "plugin/host_interface.h"

struct DenoiseState;
struct EstimatorOps;

// The module's own definition; the host links a copy of it.
extern const vd::FilterDefinition filter_definition;

// The module's estimator: defined by each module's own file
// (plugin/denoising_module.cpp, plugin/tessfold_module.cpp).
extern const EstimatorOps* const module_estimator;

int filter_init(vd::FilterActivation* fa, const vd::HostFunctions* host);
int filter_run(const vd::FilterActivation* fa, const vd::HostFunctions* host);
long filter_param(vd::FilterActivation* fa, const vd::HostFunctions* host);
int filter_config(vd::FilterActivation* fa, const vd::HostFunctions* host, void* parent);
void filter_string(const vd::FilterActivation* fa, const vd::HostFunctions* host, char* buffer);
int filter_start(vd::FilterActivation* fa, const vd::HostFunctions* host);
int filter_end(vd::FilterActivation* fa, const vd::HostFunctions* host);

// Start and end on a bare record with the module's estimator, for the host
// callbacks and for tests. False when start could not allocate: it then
// holds nothing, and the record stays unready until the next start.
bool start_instance(DenoiseState& state, int width, int height);
void end_instance(DenoiseState& state);
void set_default_settings(DenoiseState& state, const char* filter_name);
