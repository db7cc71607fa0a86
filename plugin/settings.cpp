// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/settings.h"

#include <cstdio>
#include <cstring>

#include "plugin/denoise_state.h"
#include "plugin/settings_fields.h"

static_assert(path_capacity == velvane_settings::max_name_length + 1,
              "a path field holds the name the settings keep and its terminator");

// Keeps the first 49 characters of a longer text and always terminates the field.
void copy_path(char (&field)[path_capacity], const char* text) {
    std::size_t n = 0;
    while (n < sizeof(field) - 1 && text[n] != '\0') ++n;
    std::memcpy(field, text, n);
    field[n] = '\0';
}

void config_command(void*, void* activation, vd::ScriptArgument* args, int) {
    auto* fa = static_cast<vd::FilterActivation*>(activation);
    auto& s = static_cast<DenoiseState*>(fa->instance)->settings;
    using namespace velvane_settings;
    auto flag = [&](int i) { return std::uint8_t(args[i].integer != 0 ? 1 : 0); };
    s.me_quality = std::uint8_t(args[quality].integer);
    s.half_pixel = flag(half_pixel);
    s.draw_nothing = flag(draw_nothing);
    s.write_log = flag(write_log);
    copy_path(s.log_path, *args[log_file].text);
    s.show_source = flag(show_source);
    s.show_compensated = flag(show_compensated);
    s.show_compensated_next = flag(show_compensated_next);
    s.use_vector_file = flag(use_vector_file);
    copy_path(s.vector_path, *args[vector_file].text);
    s.read_vectors = flag(read_vectors);
    s.denoise_strength = args[strength].integer;
}

namespace {

// Fills the host's buffer piece by piece. A piece that does not fit before
// the terminator ends the text there, so an escape is never cut in half;
// outside strings every character is its own piece.
class SettingsWriter {
public:
    SettingsWriter(char* buffer, int buffer_length)
        : buffer_(buffer), capacity_(buffer_length > 0 ? std::size_t(buffer_length) : 0) {}

    void plain(const char* text) {
        for (; *text != '\0'; ++text) piece(text, 1);
    }
    void argument(int value) {
        separate();
        // The longest int, -2147483648, needs 11 characters and the terminator.
        char digits[16];
        std::snprintf(digits, sizeof digits, "%d", value);
        plain(digits);
    }
    // Escaped as the editor's script language writes its strings, which is
    // how it reads them back.
    void argument(const char* text) {
        static constexpr char hex[] = "0123456789abcdef";
        separate();
        plain("\"");
        for (; *text != '\0'; ++text) {
            // Unsigned, so that a byte above 0x7f gives a valid index into the hex digits: 0xe9 is
            // written as \xe9.
            const auto byte = static_cast<unsigned char>(*text);
            if (byte == '\\' || byte == '"') {
                const char escape[] = {'\\', char(byte)};
                piece(escape, 2);
            } else if (byte < 0x20 || byte > 0x7e) {
                const char escape[] = {'\\', 'x', hex[byte >> 4], hex[byte & 15]};
                piece(escape, 4);
            } else {
                piece(text, 1);
            }
        }
        plain("\"");
    }
    // Terminates what was written; returns the length of the whole text.
    int finish() {
        // piece keeps used_ below the capacity, so there is room for the terminator.
        if (capacity_ > 0) buffer_[used_] = '\0';
        return int(total_);
    }

private:
    void separate() {
        if (arguments_++ > 0) plain(", ");
    }
    // The length is counted before the fit test, so finish reports the full length even when the
    // text was cut.
    void piece(const char* text, std::size_t n) {
        total_ += n;
        // After one piece is dropped all later ones are too. With capacity 8 and 5 bytes used, a
        // 4-byte escape is refused, and a single character after it must not slip into the gap.
        if (cut_ || used_ + n >= capacity_) {
            cut_ = true;
            return;
        }
        std::memcpy(buffer_ + used_, text, n);
        used_ += n;
    }

    char* buffer_;
    std::size_t capacity_, used_ = 0, total_ = 0;
    int arguments_ = 0;
    bool cut_ = false;
};

}  // namespace

int format_settings(const DenoiseState& state, char* buffer, int buffer_length) {
    const PipelineSettings& s = state.settings;
    SettingsWriter out(buffer, buffer_length);
    out.plain("Config(");
    // Every field in the order of the description.
    for (int i = 0; i < velvane_settings::field_count; ++i) {
        using namespace velvane_settings;
        switch (Index(i)) {
        case quality: out.argument(int(s.me_quality)); break;
        case half_pixel: out.argument(int(s.half_pixel)); break;
        case draw_nothing: out.argument(int(s.draw_nothing)); break;
        case write_log: out.argument(int(s.write_log)); break;
        case log_file: out.argument(s.log_path); break;
        case show_source: out.argument(int(s.show_source)); break;
        case show_compensated: out.argument(int(s.show_compensated)); break;
        case show_compensated_next: out.argument(int(s.show_compensated_next)); break;
        case use_vector_file: out.argument(int(s.use_vector_file)); break;
        case vector_file: out.argument(s.vector_path); break;
        case read_vectors: out.argument(int(s.read_vectors)); break;
        case strength: out.argument(int(s.denoise_strength)); break;
        case field_count: break;
        }
    }
    out.plain(")");
    return out.finish();
}

bool settings_text(vd::FilterActivation* fa, const vd::HostFunctions*, char* buffer,
                   int buffer_length) {
    format_settings(*static_cast<const DenoiseState*>(fa->instance), buffer, buffer_length);
    return true;
}
