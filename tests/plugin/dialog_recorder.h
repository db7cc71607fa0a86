// SPDX-License-Identifier: GPL-2.0-or-later
// Records what a scripted user of the settings dialog saw: a copy of every
// control after each step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/scripted_desktop.h"

namespace dialog_test {

// A copy of one scripted::ControlView that owns its strings, so tests can compare steps after the
// dialog has closed.
struct ControlState {
    int id = 0;
    scripted::ControlKind kind = scripted::ControlKind::other;
    std::string class_name, text;
    std::uint32_t style = 0;
    int enabled = 0, checked = 0;
    int selection_start = 0, selection_end = 0;
    int position = 0, range_min = 0, range_max = 0;
    int line_size = 0, page_size = 0, tic_frequency = 0;
    int buddy_id = 0;
    // Nonzero while a repaint is still due.
    int needs_paint = 0;
};

struct StepState {
    int step = 0;
    int focus_id = 0;
    std::vector<ControlState> controls;

    // The control with this id (the first, for the shared id -1).
    const ControlState* find(int id) const {
        for (const ControlState& c : controls)
            if (c.id == id) return &c;
        // A null result means that this step had no such control; tests that dereference the
        // result rely on the id being present.
        return nullptr;
    }
};

// A scripted desktop that keeps every snapshot.
struct Recorder {
    // Points back into this Recorder through actions and context, so the object has to stay in
    // place while a dialog uses it.
    scripted::Desktop desktop;
    std::vector<scripted::Action> actions;
    std::vector<std::string> texts;
    std::vector<StepState> steps;

    // Parses the script and connects the desktop to this object. A script that does not parse is
    // not thrown or reported here; its message is left in parse_error.
    explicit Recorder(const std::string& script) {
        std::string error;
        if (!scripted::parse_actions(script, actions, texts, error)) parse_error = error;
        // The desktop borrows the vector's storage. Adding actions later could move it and leave
        // this pointer dangling.
        desktop.actions = actions.data();
        desktop.action_count = std::int32_t(actions.size());
        desktop.observe = &Recorder::observe;
        desktop.context = this;
    }
    // A copy's desktop would still point at the original's actions and record into the original.
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    std::string parse_error;

    // The state after a step; -1 is the last one recorded.
    const StepState* at(int step) const {
        // The pointer refers into steps, so recording another step may invalidate it. An empty
        // recording or an unknown step gives null.
        if (step < 0) return steps.empty() ? nullptr : &steps.back();
        for (const StepState& s : steps)
            if (s.step == step) return &s;
        return nullptr;
    }

    // The desktop calls this as a plain function, and context brings back the Recorder set in the
    // constructor.
    static void observe(void* context, const scripted::Snapshot& snapshot) {
        auto& self = *static_cast<Recorder*>(context);
        StepState s;
        s.step = snapshot.step;
        s.focus_id = snapshot.focus_id;
        for (int i = 0; i < snapshot.control_count; ++i) {
            const scripted::ControlView& v = snapshot.controls[i];
            ControlState c;
            c.id = v.id;
            c.kind = v.kind;
            // Assigning to std::string copies the characters, so the state does not depend on the
            // view.
            c.class_name = v.class_name;
            c.text = v.text;
            c.style = v.style;
            c.enabled = v.enabled;
            c.checked = v.checked;
            c.selection_start = v.selection_start;
            c.selection_end = v.selection_end;
            c.position = v.position;
            c.range_min = v.range_min;
            c.range_max = v.range_max;
            c.line_size = v.line_size;
            c.page_size = v.page_size;
            c.tic_frequency = v.tic_frequency;
            c.buddy_id = v.buddy_id;
            c.needs_paint = v.needs_paint;
            s.controls.push_back(c);
        }
        self.steps.push_back(std::move(s));
    }
};

}  // namespace dialog_test
