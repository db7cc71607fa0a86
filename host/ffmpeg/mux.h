// SPDX-License-Identifier: GPL-2.0-or-later
// Muxing: one output container, its streams, and the packets written into
// it, under a temporary name until finish puts the file in place. Both the writer
// of encoded video and the join of segment files go through here, and so
// does every stream copied packet for packet.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <string>
#include <vector>

#include "host/io/pending_file.h"

namespace host {

// Whether the container writes this stream as it stands: asked of the muxer
// itself, which refuses some codecs it lists (FLAC in MP4 is experimental).
bool muxer_takes(const AVOutputFormat* container, const AVStream* stream);

// Tags as they stand, but for the encoder, which is ours now.
void copy_tags(AVDictionary** to, const AVDictionary* from);

class Muxer {
public:
    // The container is chosen by the name's extension.
    explicit Muxer(const std::string& path);
    ~Muxer();
    Muxer(const Muxer&) = delete;
    Muxer& operator=(const Muxer&) = delete;

    AVFormatContext* format() { return out_; }
    const AVOutputFormat* container() const { return out_->oformat; }
    bool takes(const AVStream* stream) const { return muxer_takes(out_->oformat, stream); }
    // MP4 and QuickTime, which keep some properties elsewhere than Matroska.
    bool mov() const;
    AVStream* new_stream();
    // A stream copied packet for packet: the input's codec parameters and time base.
    AVStream* copy_stream(const AVStream* from);
    // What the input says of the stream beside its codec: disposition and tags.
    static void copy_description(AVStream* to, const AVStream* from);

    // Opens the file and writes the header; the streams are set by then.
    void open();
    void write(AVPacket* packet);
    // Writes the trailer, closes the file and puts it in place.
    void finish();

private:
    [[noreturn]] void fail(int code) const;
    void keep_order(AVPacket* packet);
    // Flushes and closes the file: the first error, or 0.
    int close_file();
    PendingFile file_;
    int fd_ = -1;  // the temporary file, which FFmpeg writes through our own calls
    std::vector<std::int64_t> last_dts_;  // per stream, AV_NOPTS_VALUE before its first
    AVFormatContext* out_ = nullptr;
};

}  // namespace host
