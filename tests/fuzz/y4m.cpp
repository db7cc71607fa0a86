// SPDX-License-Identifier: GPL-2.0-or-later
// The host's .y4m reader on any bytes: it reads frames or stops with a
// clear error (HostError). Anything else that escapes, a crash, or an
// allocation past libFuzzer's limit (scripts/fuzz.sh sets it) is a fault.
#include "host/base/errors.h"
#include "host/io/formats.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzz::scratch_file("input.y4m");
    fuzz::write_file(path, std::string(reinterpret_cast<const char*>(data), size));
    try {
        const auto reader = host::open_video_reader(path);
        const host::VideoInfo& info = reader->info();
        host::Frame frame;
        for (int k = 0; k < 64 && reader->read(frame); ++k)
            FUZZ_CHECK(frame.pixels.size() == std::size_t(info.width) * std::size_t(info.height));
    } catch (const host::HostError&) {
    }
    return 0;
}
