// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/ffmpeg/mux.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "host/base/errors.h"
#include "host/ffmpeg/log.h"

namespace host {
namespace {

// The muxer's output buffer: as large as the writes FFmpeg's own file
// protocol ends up making.
constexpr int io_buffer_bytes = 256 << 10;

int write_to(void* opaque, std::uint8_t* data, int size) {
    const int fd = *static_cast<const int*>(opaque);
    for (int done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, std::size_t(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return AVERROR(errno);
        }
        done += int(n);
    }
    return size;
}

std::int64_t seek_in(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<const int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? std::int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : std::int64_t(at);
}

}  // namespace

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
    if (out_) close_file();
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
    // FFmpeg writes the file created here, through this descriptor. Opened
    // again by name it would be truncated, and ext4 then writes a file
    // truncated to nothing out to disk as it is closed: 20 ms for 160 MB.
    fd_ = file_.create();
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(io_buffer_bytes));
    if (buffer)
        out_->pb = avio_alloc_context(buffer, io_buffer_bytes, 1, &fd_, nullptr, write_to, seek_in);
    if (!out_->pb) {
        av_free(buffer);
        fail(AVERROR(ENOMEM));
    }
    out_->flags |= AVFMT_FLAG_CUSTOM_IO;
    const int rc = avformat_write_header(out_, nullptr);
    if (rc < 0) fail(rc);
}

int Muxer::close_file() {
    int rc = 0;
    if (out_->pb) {
        avio_flush(out_->pb);
        rc = out_->pb->error;
        av_freep(&out_->pb->buffer);
        avio_context_free(&out_->pb);
    }
    if (fd_ >= 0) {
        if (::close(fd_) != 0 && rc == 0) rc = AVERROR(errno);
        fd_ = -1;
    }
    return rc;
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
    rc = close_file();
    if (rc < 0) {
        file_.discard();
        fail(rc);
    }
    file_.commit();
}

}  // namespace host
