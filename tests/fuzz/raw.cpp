// SPDX-License-Identifier: GPL-2.0-or-later
// The host's .rgb reader on any bytes, at any --size: the first four bytes
// are the width and the height (16 bits each, so zero and sizes past the
// host's limits come up too), the rest is the file. It reads whole frames
// or stops with a clear error (HostError).
#include "host/base/errors.h"
#include "host/io/formats.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    host::ReaderOptions options;
    options.width = in.u16();
    options.height = in.u16();
    static const std::string path = fuzz::scratch_file("input.rgb");
    fuzz::write_file(path, in.rest());
    try {
        const auto reader = host::open_video_reader(path, options);
        host::Frame frame;
        for (int k = 0; k < 64 && reader->read(frame); ++k) {
            FUZZ_CHECK(frame.pixels.size() ==
                       std::size_t(options.width) * std::size_t(options.height));
            for (std::uint32_t w : frame.pixels) FUZZ_CHECK(w <= 0xffffffu);
        }
    } catch (const host::HostError&) {
    }
    return 0;
}
