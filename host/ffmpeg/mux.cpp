// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/ffmpeg/mux.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "host/base/errors.h"
#include "host/ffmpeg/log.h"

namespace host {

bool muxer_takes(const AVOutputFormat* container, const AVStream* stream) {
    if (avformat_query_codec(container, stream->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1)
        return false;
    AVFormatContext* trial = nullptr;
    if (avformat_alloc_output_context2(&trial, container, nullptr, nullptr) < 0 || !trial)
        return false;
    bool takes = false;
    AVStream* s = avformat_new_stream(trial, nullptr);
    if (s && avcodec_parameters_copy(s->codecpar, stream->codecpar) >= 0 &&
        avio_open_dyn_buf(&trial->pb) >= 0) {
        s->codecpar->codec_tag = 0;
        s->time_base = stream->time_base;
        const MutedLog muted;
        takes = avformat_write_header(trial, nullptr) >= 0;
        std::uint8_t* bytes = nullptr;
        avio_close_dyn_buf(trial->pb, &bytes);
        av_free(bytes);
        trial->pb = nullptr;
    }
    avformat_free_context(trial);
    return takes;
}

void copy_tags(AVDictionary** to, const AVDictionary* from) {
    av_dict_copy(to, from, 0);
    av_dict_set(to, "encoder", nullptr, 0);
}

Muxer::Muxer(const std::string& path) : file_(path) {
    const AVOutputFormat* container = av_guess_format(nullptr, path.c_str(), nullptr);
    if (!container) throw HostError(path + ": no container for this extension");
    const int rc = avformat_alloc_output_context2(&out_, container, nullptr, file_.temp().c_str());
    if (rc < 0 || !out_) throw HostError(path + ": " + av_error_text(rc));
}

Muxer::~Muxer() {
    if (out_ && opened_) avio_closep(&out_->pb);
    file_.discard();
    avformat_free_context(out_);
}

bool Muxer::mov() const {
    const std::string name = out_->oformat->name;
    return name.find("mp4") != std::string::npos || name.find("mov") != std::string::npos;
}

AVStream* Muxer::new_stream() {
    AVStream* s = avformat_new_stream(out_, nullptr);
    if (!s) throw HostError("out of memory");
    return s;
}

AVStream* Muxer::copy_stream(const AVStream* from) {
    AVStream* s = new_stream();
    avcodec_parameters_copy(s->codecpar, from->codecpar);
    s->codecpar->codec_tag = 0;
    s->time_base = from->time_base;
    return s;
}

void Muxer::copy_description(AVStream* to, const AVStream* from) {
    to->disposition = from->disposition;
    copy_tags(&to->metadata, from->metadata);
}

void Muxer::fail(int code) const { file_.fail(av_error_text(code)); }

void Muxer::open() {
    // The name is taken exclusively first; FFmpeg then writes the file that is ours.
    ::close(file_.create());
    int rc = avio_open(&out_->pb, file_.temp().c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) fail(rc);
    opened_ = true;
    rc = avformat_write_header(out_, nullptr);
    if (rc < 0) fail(rc);
}

// As FFmpeg's command line does, a packet whose decoding time does not
// follow its stream's last one (a small step back in a copied stream, or
// what is left of a clock's restart) is moved to just after it.
void Muxer::keep_order(AVPacket* packet) {
    if (packet->dts == AV_NOPTS_VALUE) return;
    const std::size_t i = std::size_t(packet->stream_index);
    if (last_dts_.size() <= i) last_dts_.resize(i + 1, AV_NOPTS_VALUE);
    if (last_dts_[i] != AV_NOPTS_VALUE) {
        const std::int64_t least = last_dts_[i] + !(out_->oformat->flags & AVFMT_TS_NONSTRICT);
        if (packet->dts < least) {
            if (packet->pts != AV_NOPTS_VALUE && packet->pts >= packet->dts)
                packet->pts = std::max(packet->pts, least);
            packet->dts = least;
        }
    }
    last_dts_[i] = packet->dts;
}

void Muxer::write(AVPacket* packet) {
    keep_order(packet);
    const int rc = av_interleaved_write_frame(out_, packet);
    if (rc < 0) fail(rc);
}

void Muxer::finish() {
    int rc = av_write_trailer(out_);
    if (rc < 0) fail(rc);
    rc = avio_closep(&out_->pb);
    opened_ = false;
    if (rc < 0) {
        file_.discard();
        fail(rc);
    }
    file_.commit();
}

}  // namespace host
