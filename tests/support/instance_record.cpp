// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/instance_record.h"

#include "plugin/denoise_state.h"

InstanceRecord record_of(host::FilterInstance& instance) {
    auto& record = *static_cast<DenoiseState*>(instance.record());
    return {record.settings, record.pipeline};
}
