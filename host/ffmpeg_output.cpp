extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

#include "common/usable_cpus.h"
#include "host/ffmpeg_internal.h"
#include "host/ffmpeg_io.h"
#include "host/plugin_host.h"

namespace host {
namespace {

// Rows are copied one at a time because FFmpeg may align linesize beyond the picture's width. With
// a width of 3, each row takes 12 bytes from rgb, while the frame's next row may start further on
// than that.
void copy_rgb_into(AVFrame* f, const std::uint32_t* rgb, int width, int height) {
    for (int r = 0; r < height; ++r)
        std::memcpy(f->data[0] + std::ptrdiff_t(r) * f->linesize[0], rgb + std::size_t(r) * width,
                    std::size_t(width) * 4);
}

}  // namespace

// Asks twice, cheaply first: the codec query settles the plain refusals, then a throwaway output
// context with this one stream tries to write a real header. Failing at any step counts as a
// refusal, so the caller can drop the track and carry on.
bool muxer_takes(const AVOutputFormat* container, const AVStream* stream) {
    // The query answers 1 for yes, 0 for no and a negative code when the muxer cannot tell;
    // anything but a clear yes is taken as no.
    if (avformat_query_codec(container, stream->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1)
        return false;
    AVFormatContext* trial = nullptr;
    if (avformat_alloc_output_context2(&trial, container, nullptr, nullptr) < 0 || !trial)
        return false;
    bool takes = false;
    AVStream* s = avformat_new_stream(trial, nullptr);
    // The dynamic buffer keeps the trial header in memory, so no file is touched.
    if (s && avcodec_parameters_copy(s->codecpar, stream->codecpar) >= 0 &&
        avio_open_dyn_buf(&trial->pb) >= 0) {
        // The tag came from the input's container and may mean nothing in this one. Zero lets the
        // muxer pick its own; open() clears it for the real stream too, so the trial matches it.
        s->codecpar->codec_tag = 0;
        s->time_base = stream->time_base;
        // Lives to the end of this block, so a refusal that is merely being probed leaves no line
        // in the log summary.
        const MutedLog muted;
        takes = avformat_write_header(trial, nullptr) >= 0;
        std::uint8_t* bytes = nullptr;
        // Closing hands the buffer to the caller, whether or not the header succeeded, so it has
        // to be freed here. pb is then cleared so that the context keeps no pointer to the closed
        // buffer.
        avio_close_dyn_buf(trial->pb, &bytes);
        av_free(bytes);
        trial->pb = nullptr;
    }
    avformat_free_context(trial);
    return takes;
}

namespace {

// The matrix for H.264 output: the input's, BT.601 for RGB sources. Colour
// tag code points and the scaler's matrix numbers agree.
int yuv_matrix(const VideoInfo& info) {
    switch (info.colour_matrix) {
        case AVCOL_SPC_BT709: case AVCOL_SPC_FCC: case AVCOL_SPC_SMPTE240M:
        case AVCOL_SPC_BT470BG: case AVCOL_SPC_BT2020_NCL:
            return info.colour_matrix;
        // Also reached by an unspecified matrix and by those not listed above, so the result is
        // always one of the six values named here.
        default: return AVCOL_SPC_SMPTE170M;
    }
}

class FfmpegWriter : public VideoWriter {
public:
    FfmpegWriter(const std::string& path, const VideoInfo& info, const WriterOptions& options,
                 bool h264)
        : path_(path), temp_(path + ".part"), info_(info), coded_width_(info.width),
          coded_height_(info.height) {
        // A constructor that throws runs no destructor: release here.
        try {
            open(path, info, options, h264);
        } catch (...) {
            release();
            throw;
        }
    }

    ~FfmpegWriter() override { release(); }

private:
    void open(const std::string& path, const VideoInfo& info, const WriterOptions& options,
              bool h264) {
        const AVOutputFormat* container = av_guess_format(nullptr, path.c_str(), nullptr);
        if (!container) throw HostError(path + ": no container for this extension");
        int rc = avformat_alloc_output_context2(&out_, container, nullptr, temp_.c_str());
        if (rc < 0 || !out_) throw HostError(path + ": " + av_error_text(rc));

        const AVCodec* codec = nullptr;
        if (h264) {
            codec = avcodec_find_encoder_by_name("libx264");
            if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
            if (!codec)
                throw HostError("no H.264 encoder is available for " + path +
                                "; write .mkv (FFV1) instead");
        } else {
            codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
            if (!codec) throw HostError("no FFV1 encoder is available for " + path);
        }
        encoder_ = avcodec_alloc_context3(codec);
        if (!encoder_) throw HostError("out of memory");
        // 4:2:0 needs even sides: an odd size is padded by repeating the last
        // column and row, unless 4:4:4 is asked for.
        if (h264 && !options.yuv444) {
            coded_width_ = (info.width + 1) & ~1;
            coded_height_ = (info.height + 1) & ~1;
        }
        encoder_->width = coded_width_;
        encoder_->height = coded_height_;
        // The input's own time base, so every frame keeps its timestamp.
        encoder_->time_base = AVRational{info.time_base_num, info.time_base_den};
        encoder_->framerate = AVRational{info.rate_num, info.rate_den};
        encoder_->thread_count = usable_cpus();
        if (info.sar_num > 0) encoder_->sample_aspect_ratio = AVRational{info.sar_num, info.sar_den};
        switch (info.field_order) {
            case FieldOrder::progressive: encoder_->field_order = AV_FIELD_PROGRESSIVE; break;
            case FieldOrder::top_first: encoder_->field_order = AV_FIELD_TT; break;
            case FieldOrder::bottom_first: encoder_->field_order = AV_FIELD_BB; break;
            case FieldOrder::unknown: break;
        }
        if (h264) {
            encoder_->pix_fmt = options.yuv444 ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
            // Back to YUV with the matrix the input was decoded with, tagged so.
            encoder_->colorspace = AVColorSpace(yuv_matrix(info));
            encoder_->color_range = AVCOL_RANGE_MPEG;
            av_opt_set_double(encoder_->priv_data, "crf", options.crf, 0);
            av_opt_set(encoder_->priv_data, "preset", "medium", 0);
        } else {
            encoder_->pix_fmt = AV_PIX_FMT_BGR0;
            encoder_->colorspace = AVCOL_SPC_RGB;
            if (info.colour_matrix == AVCOL_SPC_UNSPECIFIED) {
                // An RGB source passes its own tags on.
                encoder_->color_primaries = AVColorPrimaries(info.colour_primaries);
                encoder_->color_trc = AVColorTransferCharacteristic(info.colour_transfer);
            }
            encoder_->level = 3;
            encoder_->gop_size = 1;
            av_opt_set_int(encoder_->priv_data, "slicecrc", 1, 0);
            // Slices let the encoder spread a frame over its threads.
            av_opt_set_int(encoder_->priv_data, "slices", 16, 0);
        }
        // The samples stay in the source's primaries and transfer; an
        // untagged source gets those of the matrix it was taken as.
        if (info.colour_matrix != AVCOL_SPC_UNSPECIFIED || h264) {
            // BT.709, BT.601 625 and 525 lines; the two BT.601 share a transfer.
            const int matrix = yuv_matrix(info);
            const bool known = matrix == AVCOL_SPC_BT709 || matrix == AVCOL_SPC_BT470BG ||
                               matrix == AVCOL_SPC_SMPTE170M;
            const int primaries = known ? matrix : AVCOL_PRI_UNSPECIFIED;
            const int transfer = !known ? AVCOL_TRC_UNSPECIFIED
                                 : matrix == AVCOL_SPC_BT709 ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
            encoder_->color_primaries = AVColorPrimaries(
                info.colour_primaries != AVCOL_PRI_UNSPECIFIED ? info.colour_primaries : primaries);
            encoder_->color_trc = AVColorTransferCharacteristic(
                info.colour_transfer != AVCOL_TRC_UNSPECIFIED ? info.colour_transfer : transfer);
        }
        if (out_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        rc = avcodec_open2(encoder_, codec, nullptr);
        if (rc < 0)
            throw HostError(path + ": cannot open the " + codec->name + " encoder: " +
                            av_error_text(rc));
        video_ = avformat_new_stream(out_, nullptr);
        if (!video_) throw HostError("out of memory");
        avcodec_parameters_from_context(video_->codecpar, encoder_);
        video_->time_base = encoder_->time_base;
        video_->avg_frame_rate = encoder_->framerate;
        video_->sample_aspect_ratio = encoder_->sample_aspect_ratio;
        const std::string muxer = out_->oformat->name;
        const bool mov = muxer.find("mp4") != std::string::npos ||
                         muxer.find("mov") != std::string::npos;
        if (info.display_matrix.size() == 9) add_display_matrix(info.display_matrix);
        // Matroska takes the display matrix from FFmpeg 7 on; MP4 keeps the
        // field order only in the H.264 stream, which is coded progressive here.
        holds_ = {true, !mov, mov || LIBAVFORMAT_VERSION_MAJOR >= 61};

        if (auto* source = dynamic_cast<FfmpegReaderStreams*>(options.streams_from)) {
            source_ = source;
            holds_.streams = true;
            copy_tags(&out_->metadata, source->input_format()->metadata);
            copy_tags(&video_->metadata, source->video_stream()->metadata);
            video_->disposition = source->video_stream()->disposition;
            for (const CopiedTrack& t : source->copied_tracks()) {
                const AVCodecParameters* par = t.stream->codecpar;
                if (!muxer_takes(out_->oformat, t.stream)) {
                    dropped_.push_back(std::string(par->codec_type == AVMEDIA_TYPE_AUDIO
                                                       ? "audio"
                                                       : "subtitle") +
                                       " (" + avcodec_get_name(par->codec_id) + ")");
                    continue;
                }
                AVStream* s = avformat_new_stream(out_, nullptr);
                if (!s) throw HostError("out of memory");
                avcodec_parameters_copy(s->codecpar, par);
                s->codecpar->codec_tag = 0;
                s->time_base = t.stream->time_base;
                s->disposition = t.stream->disposition;
                copy_tags(&s->metadata, t.stream->metadata);
                track_map_.push_back({t.input_index, s->index, t.stream->time_base});
            }
            const std::vector<std::string>& other = source->other_streams();
            dropped_.insert(dropped_.end(), other.begin(), other.end());
            if (!track_map_.empty()) source->keep_packets();
        }

        if (!options.comment.empty()) av_dict_set(&out_->metadata, "comment", options.comment.c_str(), 0);
        rc = avio_open(&out_->pb, temp_.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) throw HostError("cannot write " + path + ": " + av_error_text(rc));
        opened_file_ = true;
        rc = avformat_write_header(out_, nullptr);
        if (rc < 0) throw HostError("cannot write " + path + ": " + av_error_text(rc));

        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        copied_packet_ = av_packet_alloc();
        if (!frame_ || !packet_ || !copied_packet_) throw HostError("out of memory");
        frame_->format = encoder_->pix_fmt;
        frame_->width = coded_width_;
        frame_->height = coded_height_;
        if (av_frame_get_buffer(frame_, 0) < 0) throw HostError("out of memory");
        if (h264) {
            scaler_ = sws_getContext(coded_width_, coded_height_, AV_PIX_FMT_BGR0, coded_width_,
                                     coded_height_, encoder_->pix_fmt,
                                     SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr,
                                     nullptr, nullptr);
            if (!scaler_) throw HostError("cannot convert RGB for the H.264 encoder");
            sws_setColorspaceDetails(scaler_, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                     sws_getCoefficients(yuv_matrix(info)), 0, 0, 1 << 16,
                                     1 << 16);
        }
    }

    // Runs from the destructor and from a constructor that failed at any point, so each member may
    // still be null; the FFmpeg free functions used here accept that. The file is closed before
    // the context is freed, because avformat_free_context does not close it. video_ belongs to
    // out_ and goes with it.
    void release() {
        if (out_ && opened_file_) avio_closep(&out_->pb);
        if (!finished_ && opened_file_) std::remove(temp_.c_str());
        opened_file_ = false;
        sws_freeContext(scaler_);
        scaler_ = nullptr;
        av_packet_free(&copied_packet_);
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&encoder_);
        avformat_free_context(out_);
        out_ = nullptr;
    }

public:
    // Fills the shared frame, settles its timestamp, encodes it, then lets the copied tracks catch
    // up. The pixels must have the width and height given in info.
    void write(const Frame& frame) override {
        // The encoder may still hold a reference to the previous picture's buffer; in that case
        // this gives the frame a buffer of its own, so that the earlier picture is not
        // overwritten.
        int rc = av_frame_make_writable(frame_);
        if (rc < 0) throw HostError("out of memory");
        if (scaler_) {
            const std::uint32_t* rgb = frame.pixels.data();
            // For 5x3 padded to 6x4, row 3 is read from row 2 again, and column 5 of each row
            // repeats column 4.
            if (coded_width_ != info_.width || coded_height_ != info_.height) {
                padded_.resize(std::size_t(coded_width_) * coded_height_);
                for (int r = 0; r < coded_height_; ++r) {
                    const std::uint32_t* from = rgb + std::size_t(std::min(r, info_.height - 1)) * info_.width;
                    std::uint32_t* to = padded_.data() + std::size_t(r) * coded_width_;
                    std::copy(from, from + info_.width, to);
                    std::fill(to + info_.width, to + coded_width_, from[info_.width - 1]);
                }
                rgb = padded_.data();
            }
            const std::uint8_t* src[4] = {reinterpret_cast<const std::uint8_t*>(rgb), nullptr,
                                          nullptr, nullptr};
            const int stride[4] = {coded_width_ * 4, 0, 0, 0};
            sws_scale(scaler_, src, stride, 0, coded_height_, frame_->data, frame_->linesize);
        } else {
            // Reached for FFV1 alone, where the coded size equals the input's, so no padding is
            // needed.
            copy_rgb_into(frame_, frame.pixels.data(), info_.width, info_.height);
        }
        // Timestamps must rise; an input that gives them out of order keeps its order.
        frame_->pts = written_ > 0 && frame.pts <= last_pts_ ? last_pts_ + 1 : frame.pts;
        // Remembers the timestamp as written, not as given: inputs of 10, 10, 9 go out as 10, 11,
        // 12, and a following 20 is kept.
        last_pts_ = frame_->pts;
        // Stored under the adjusted timestamp, the one the packet will carry, and before encode(),
        // which may look it up at once.
        durations_[frame_->pts] = frame.duration;
        // The limit for copy_packets(): at a time base of 1/25, timestamp 100 with duration 1
        // gives 4.04 seconds.
        end_seconds_ = double(frame_->pts + frame.duration) * av_q2d(encoder_->time_base);
        ++written_;
        encode(frame_);
        copy_packets(false);
    }

    bool keeps_timestamps() const override { return true; }
    // Joins three sources: what the container cannot hold of info_, the padding if the size was
    // changed, and the streams that were refused or could not be copied.
    std::vector<std::string> left_out() const override {
        std::vector<std::string> out = left_out_of(info_, holds_);
        if (coded_width_ != info_.width || coded_height_ != info_.height)
            out.push_back("the odd size " + std::to_string(info_.width) + "x" +
                          std::to_string(info_.height) + " (padded to " +
                          std::to_string(coded_width_) + "x" + std::to_string(coded_height_) +
                          " for 4:2:0 by repeating the last column and row; --pix-fmt yuv444p "
                          "keeps it)");
        out.insert(out.end(), dropped_.begin(), dropped_.end());
        return out;
    }

    // Frames still inside the encoder come out first, then the last copied packets, then the
    // trailer, which must follow every packet. The file takes its real name only after a
    // successful close, so a file under path_ is a finished one.
    void finish() override {
        encode(nullptr);
        copy_packets(true);
        int rc = av_write_trailer(out_);
        if (rc < 0) throw HostError("cannot write " + path_ + ": " + av_error_text(rc));
        // Buffered data may reach the disk only now, so a full disk can first show up here.
        rc = avio_closep(&out_->pb);
        // The file is closed, so release() will neither close nor delete it any more; the two
        // failures below therefore delete the temporary file themselves.
        opened_file_ = false;
        if (rc < 0) {
            std::remove(temp_.c_str());
            throw HostError("cannot write " + path_ + ": " + av_error_text(rc));
        }
        if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
            std::remove(temp_.c_str());
            throw HostError("cannot write " + path_ + ": " + std::strerror(errno));
        }
        finished_ = true;
    }

private:
    // Tags as they stand, but for the encoder, which is ours now.
    static void copy_tags(AVDictionary** to, const AVDictionary* from) {
        av_dict_copy(to, from, 0);
        // A null value deletes the key.
        av_dict_set(to, "encoder", nullptr, 0);
    }

    // Links a stream of the input to its copy in the output; copy_packets() looks it up for each
    // packet.
    struct TrackMap {
        int input_index, output_index;
        AVRational input_time_base;
    };

    // Copies 36 bytes, so the caller checks for nine values beforehand. The side data lives in the
    // stream's codec parameters from libavformat 61 on and in the stream itself before that;
    // either way the stream owns the memory.
    void add_display_matrix(const std::vector<std::int32_t>& matrix) {
        const std::size_t bytes = 9 * sizeof(std::int32_t);
#if LIBAVFORMAT_VERSION_MAJOR < 61
        std::uint8_t* data = av_stream_new_side_data(video_, AV_PKT_DATA_DISPLAYMATRIX, bytes);
#else
        AVPacketSideData* side = av_packet_side_data_new(
            &video_->codecpar->coded_side_data, &video_->codecpar->nb_coded_side_data,
            AV_PKT_DATA_DISPLAYMATRIX, bytes, 0);
        std::uint8_t* data = side ? side->data : nullptr;
#endif
        if (!data) throw HostError("out of memory");
        std::memcpy(data, matrix.data(), bytes);
    }

    // Sends one frame and writes whatever packets are ready, which can be none or several, because
    // the encoder may hold frames back and reorder them. A null frame starts the final drain,
    // after which no more frames can be sent.
    void encode(AVFrame* f) {
        int rc = avcodec_send_frame(encoder_, f);
        if (rc < 0) throw HostError("cannot encode " + path_ + ": " + av_error_text(rc));
        for (;;) {
            rc = avcodec_receive_packet(encoder_, packet_);
            // The first code means the encoder wants another frame, the second that the drain is
            // complete.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) throw HostError("cannot encode " + path_ + ": " + av_error_text(rc));
            // The encoders leave durations out; the container's last frame needs one.
            if (const auto d = durations_.find(packet_->pts); d != durations_.end()) {
                // Looked up by timestamp because packets can come out in another order than the
                // frames went in, and before the rescaling below, as the keys are in the encoder's
                // time base. Erasing the entry keeps the map as small as the encoder's backlog.
                if (packet_->duration <= 0) packet_->duration = d->second;
                durations_.erase(d);
            }
            // For example, timestamp 1 at 1/25 becomes 40 in a stream counted in milliseconds.
            av_packet_rescale_ts(packet_, encoder_->time_base, video_->time_base);
            packet_->stream_index = video_->index;
            // The call takes over the packet's data and leaves packet_ blank, ready for the next
            // round without an unref.
            rc = av_interleaved_write_frame(out_, packet_);
            if (rc < 0) throw HostError("cannot write " + path_ + ": " + av_error_text(rc));
        }
    }

    // Audio and subtitle packets go out unchanged, shifted so they keep their
    // place relative to the first video frame, and no further ahead of the
    // video than the frames written so far. At the end of a shortened run
    // (--frames, interruption) packets past the last video frame are dropped.
    void copy_packets(bool at_end) {
        if (!source_) return;
        double until = end_seconds_;
        // Only when the reader got to the end of the video are the remaining packets read and all
        // let through. Otherwise the limit stays at the end of the last written frame.
        if (at_end && source_->reached_end()) {
            source_->read_remaining_packets();
            until = std::numeric_limits<double>::infinity();
        }
        while (source_->take_packet(copied_packet_, until)) {
            const TrackMap* map = nullptr;
            for (const TrackMap& m : track_map_)
                if (m.input_index == copied_packet_->stream_index) map = &m;
            // The packet is of a track the container refused. It must be released here, as no
            // write call takes it over.
            if (!map) {
                av_packet_unref(copied_packet_);
                continue;
            }
            // The start of the video in the track's own ticks: 0.5 seconds at 1/48000 is 24000, so
            // a packet at 30000 moves to 6000.
            const std::int64_t shift = std::llround(source_->video_start_seconds() /
                                                    av_q2d(map->input_time_base));
            // A missing timestamp is a special value; subtracting from it would turn it into an
            // ordinary but meaningless time.
            if (copied_packet_->pts != AV_NOPTS_VALUE) copied_packet_->pts -= shift;
            if (copied_packet_->dts != AV_NOPTS_VALUE) copied_packet_->dts -= shift;
            AVStream* s = out_->streams[map->output_index];
            av_packet_rescale_ts(copied_packet_, map->input_time_base, s->time_base);
            copied_packet_->stream_index = map->output_index;
            // The byte position referred to the input file, so it is marked unknown.
            copied_packet_->pos = -1;
            const int rc = av_interleaved_write_frame(out_, copied_packet_);
            if (rc < 0) throw HostError("cannot write " + path_ + ": " + av_error_text(rc));
        }
    }

    std::string path_, temp_;
    VideoInfo info_;
    int coded_width_, coded_height_;  // the encoded picture's size
    // A member, so that its memory is reused from frame to frame.
    std::vector<std::uint32_t> padded_;
    AVFormatContext* out_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVStream* video_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVPacket* copied_packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    FfmpegReaderStreams* source_ = nullptr;
    std::vector<TrackMap> track_map_;
    std::vector<std::string> dropped_;  // the input's streams this container does not take
    Holds holds_;
    // written_ tells the first frame apart, as last_pts_ means nothing before it.
    std::int64_t written_ = 0, last_pts_ = 0;
    std::map<std::int64_t, std::int64_t> durations_;  // by pts, until the packet comes out
    double end_seconds_ = 0;  // where the video written so far ends
    bool opened_file_ = false, finished_ = false;
};

// One PNG file per frame, numbered from 0. On failure or interruption before
// finish, every file written so far is removed.
class PngSequenceWriter : public VideoWriter {
public:
    PngSequenceWriter(const FramePattern& pattern, const VideoInfo& info, std::int64_t first)
        : pattern_(pattern), info_(info), first_(first) {
        // Fail early when the folder cannot take files.
        const std::string probe = name_of(first_) + ".part";
        std::FILE* f = std::fopen(probe.c_str(), "wb");
        if (!f) throw HostError("cannot write " + name_of(first_) + ": " + std::strerror(errno));
        std::fclose(f);
        // The probe has the temporary name write_png() would use, so an existing picture under the
        // final name is left alone.
        std::remove(probe.c_str());
    }
    ~PngSequenceWriter() override {
        if (!finished_)
            for (const std::string& n : written_) std::remove(n.c_str());
    }
    // The number is the first index plus the files written so far: starting at 100 with two done,
    // the next is 102. The name is listed only after write_png() returns, so the destructor does
    // not delete a file that this writer failed to replace.
    void write(const Frame& frame) override {
        const std::string name = name_of(first_ + std::int64_t(written_.size()));
        write_png(name, frame.pixels.data(), info_.width, info_.height);
        written_.push_back(name);
    }
    void finish() override { finished_ = true; }
    std::vector<std::string> left_out() const override { return left_out_of(info_, {}); }

private:
    std::string name_of(std::int64_t index) const { return pattern_.name(index); }
    FramePattern pattern_;
    VideoInfo info_;
    std::int64_t first_;
    std::vector<std::string> written_;
    bool finished_ = false;
};

}  // namespace

// Failures are collected in a string instead of thrown on the spot; later steps are skipped while
// it is set, and the three FFmpeg objects are freed at one place before the throw.
void write_png(const std::string& path, const std::uint32_t* rgb, int width, int height) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) throw HostError("no PNG encoder is available");
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* f = av_frame_alloc();
    AVPacket* p = av_packet_alloc();
    std::string error;
    if (!ctx || !f || !p) error = "out of memory";
    if (error.empty()) {
        ctx->width = width;
        ctx->height = height;
        ctx->pix_fmt = AV_PIX_FMT_RGB24;
        // The encoder does not open without a time base; for a single picture its value is of no
        // consequence.
        ctx->time_base = AVRational{1, 25};
        if (avcodec_open2(ctx, codec, nullptr) < 0) error = "cannot open the PNG encoder";
    }
    if (error.empty()) {
        f->format = AV_PIX_FMT_RGB24;
        f->width = width;
        f->height = height;
        if (av_frame_get_buffer(f, 0) < 0) error = "out of memory";
    }
    if (error.empty()) {
        for (int r = 0; r < height; ++r) {
            std::uint8_t* row = f->data[0] + std::ptrdiff_t(r) * f->linesize[0];
            for (int c = 0; c < width; ++c) {
                // The word 0x00FF8000 becomes the bytes 255, 128, 0.
                const std::uint32_t w = rgb[std::size_t(r) * width + c];
                row[3 * c] = std::uint8_t(w >> 16);
                row[3 * c + 1] = std::uint8_t(w >> 8);
                row[3 * c + 2] = std::uint8_t(w);
            }
        }
        // The null frame tells the encoder that no more follows, so it gives up the packet at
        // once. One picture makes one packet, so a single receive is enough.
        if (avcodec_send_frame(ctx, f) < 0 || avcodec_send_frame(ctx, nullptr) < 0 ||
            avcodec_receive_packet(ctx, p) < 0)
            error = "cannot encode the PNG picture";
    }
    if (error.empty()) {
        const std::string temp = path + ".part";
        std::FILE* out = std::fopen(temp.c_str(), "wb");
        if (!out) {
            error = "cannot write " + path + ": " + std::strerror(errno);
        } else {
            const bool ok = std::fwrite(p->data, 1, std::size_t(p->size), out) == std::size_t(p->size);
            // Closed in a statement of its own, so that the file is closed even after a short
            // write.
            const bool closed = std::fclose(out) == 0;
            if (!ok || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
                // The message is built before the removal, which could change errno.
                error = "cannot write " + path + ": " + std::strerror(errno);
                std::remove(temp.c_str());
            }
        }
    }
    av_packet_free(&p);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
    if (!error.empty()) throw HostError(error);
}

// Numbered picture names are tested first; after that the extension decides, regardless of case.
std::unique_ptr<VideoWriter> open_ffmpeg_writer(const std::string& path, const VideoInfo& info,
                                                const WriterOptions& options) {
    FramePattern pattern;
    if (frame_pattern(path, pattern)) return std::make_unique<PngSequenceWriter>(pattern, info, options.first_frame);
    std::string ext;
    const std::size_t dot = path.find_last_of('.');
    // Keeps the dot and takes the last one, so "clip.final.MKV" gives ".mkv". Without a dot ext
    // stays empty and null is returned.
    if (dot != std::string::npos) ext = path.substr(dot);
    // The cast is needed because tolower is undefined for negative values, which a plain char can
    // have in non-ASCII names.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".mkv") return std::make_unique<FfmpegWriter>(path, info, options, false);
    if (ext == ".mp4") return std::make_unique<FfmpegWriter>(path, info, options, true);
    return nullptr;
}

}  // namespace host
