#include "plugin/settings.h"

#include <cstdio>
#include <cstring>

#include "plugin/denoise_state.h"

void copy_path(char (&field)[50], const char* text) {
    std::size_t n = 0;
    while (n < sizeof(field) - 1 && text[n] != '\0') ++n;
    std::memcpy(field, text, n);
    field[n] = '\0';
}

void config_command(void*, void* activation, vd::ScriptArgument* args, int) {
    auto* fa = static_cast<vd::FilterActivation*>(activation);
    auto& s = *static_cast<DenoiseState*>(fa->instance);
    auto flag = [&](int i) { return std::uint8_t(args[i].integer != 0 ? 1 : 0); };
    s.me_quality = std::uint8_t(args[0].integer);
    s.half_pixel = flag(1);
    s.draw_nothing = flag(2);
    s.write_log = flag(3);
    copy_path(s.log_path, *args[4].text);
    s.show_source = flag(5);
    s.show_compensated = flag(6);
    s.show_compensated_next = flag(7);
    s.use_vector_file = flag(8);
    copy_path(s.vector_path, *args[9].text);
    s.read_vectors = flag(10);
    s.denoise_strength = args[11].integer;
}

int format_settings(const DenoiseState& s, char* buffer, int buffer_length) {
    char scratch[1];
    if (buffer_length <= 0) {
        buffer = scratch;
        buffer_length = 0;
    }
    return std::snprintf(buffer, std::size_t(buffer_length),
                         "Config(%d, %d, %d, %d, \"%s\", %d, %d, %d, %d, \"%s\", %d, %d)",
                         int(s.me_quality), int(s.half_pixel), int(s.draw_nothing),
                         int(s.write_log), s.log_path, int(s.show_source),
                         int(s.show_compensated), int(s.show_compensated_next),
                         int(s.use_vector_file), s.vector_path, int(s.read_vectors),
                         int(s.denoise_strength));
}

bool settings_text(vd::FilterActivation* fa, const vd::HostFunctions*, char* buffer,
                   int buffer_length) {
    format_settings(*static_cast<const DenoiseState*>(fa->instance), buffer, buffer_length);
    return true;
}
