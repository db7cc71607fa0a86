// SPDX-License-Identifier: GPL-2.0-or-later
// The settings and the working state inside a module instance's record, for
// tests that drive a module through the host and look inside it.
#pragma once

#include "host/module/plugin_host.h"
#include "video/pipeline.h"

struct InstanceRecord {
    PipelineSettings& settings;
    PipelineState& pipeline;
};

InstanceRecord record_of(host::FilterInstance& instance);
