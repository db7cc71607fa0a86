// SPDX-License-Identifier: GPL-2.0-or-later
// `velvane join --audio-from IN` takes IN's audio as the segments' own: it
// must be the input they were made from, which lasts as long as they do.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Refuses (HostError) an audio source whose length differs from the
// segments' video by more than one frame period and half a second. The
// video is `frames` frames, and those of `last_segment` as well when
// `count_last`, at its frame rate. Short of the input's end (`to_end`
// false) only a shorter source is refused: audio past the last frame is
// not copied anyway. A file that states no length is taken as it is.
void check_audio_length(const std::string& audio_from, std::int64_t frames,
                        const std::string& last_segment, bool count_last, bool to_end);

}  // namespace host
