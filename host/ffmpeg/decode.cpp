// SPDX-License-Identifier: GPL-2.0-or-later
// Decoding: the FFmpeg reader, from the demuxer's packets through the decoder to RGB
// frames, with what damage cost, and positioning at an exact frame.
#include <sys/stat.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdarg>
#include <algorithm>
#include <limits>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <mutex>

#include "common/usable_cpus.h"
#include "host/ffmpeg/convert.h"
#include "host/ffmpeg/decode.h"
#include "host/ffmpeg/demux.h"
#include "host/ffmpeg/streams.h"
#include "host/ffmpeg/ffmpeg_io.h"
#include "host/ffmpeg/rgb_stages.h"
#include "host/base/errors.h"
#include "host/base/messages.h"
#include "host/io/paths.h"
#include "host/io/raw_y4m.h"

namespace host {

namespace {

class FfmpegReader : public VideoReader, public FfmpegReaderStreams, public StagedReader {
public:
    FfmpegReader(const std::string& path, const ReaderOptions& options)
        : path_(path), options_(options), tolerate_damage_(options.tolerate_damage) {
        register_owner(&log_owner_);
        const ReadingAs reading(&log_owner_);
        // A throw leaves the constructor without the destructor: free what
        // was opened so far, or every refused file leaks its demuxer.
        try {
            open(path, options);
        } catch (...) {
            release();
            throw;
        }
    }

    ~FfmpegReader() override {
        stages_.reset();  // its threads use the decoder
        release();
    }

private:
    // format_ on the file, its streams found.
    void open_demuxer(const std::string& path, const ReaderOptions& options) {
        format_ = open_demuxer_for(path, options);
    }

    // decoder_ for the video stream; frame threads unless `one_thread`.
    void open_decoder(const AVCodec* codec, bool one_thread) {
        const AVStream* st_v = format_->streams[video_index_];
        decoder_ = avcodec_alloc_context3(codec);
        if (!decoder_) throw HostError("out of memory");
        avcodec_parameters_to_context(decoder_, st_v->codecpar);
        decoder_->pkt_timebase = st_v->time_base;
        decoder_->opaque = &log_owner_;
        // A few threads: frame threading holds back one frame per thread before
        // the first comes out.
        decoder_->thread_count = one_thread ? 1 : std::min(4, usable_cpus());
        const int rc = avcodec_open2(decoder_, codec, nullptr);
        if (rc < 0)
            throw HostError(path_ + ": cannot open the " + codec->name +
                            " decoder: " + av_error_text(rc));
    }

    void open(const std::string& path, const ReaderOptions& options) {
        open_demuxer(path, options);
        first_format_ = format_;
        video_index_ = pick_video_stream(format_, options.video_stream, path);
        AVStream* st_v = format_->streams[video_index_];
        const AVCodec* codec = avcodec_find_decoder(st_v->codecpar->codec_id);
        const AVCodecParameters* par = st_v->codecpar;
        if (par->format != AV_PIX_FMT_NONE && !sws_isSupportedInput(AVPixelFormat(par->format)))
            throw HostError(path + ": unsupported pixel format " + pixel_format_name(par->format));
        open_decoder(codec, false);
        // Read on this thread, the conversion to RGB is the larger part: a
        // few slice threads.
        to_rgb_.set_threads(std::clamp(usable_cpus() / 4, 1, 4));
        check_frame_size(par->width, par->height);
        info_.width = par->width;
        info_.height = par->height;
        AVRational rate = av_guess_frame_rate(format_, st_v, nullptr);
        if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
        info_.rate_num = rate.num;
        info_.rate_den = rate.den;
        info_.time_base_num = st_v->time_base.num;
        info_.time_base_den = st_v->time_base.den;
        // One frame at the nominal rate, for frames that carry no duration.
        nominal_duration_ = std::max<std::int64_t>(
            1, av_rescale_q(1, av_inv_q(rate), st_v->time_base));
        if (st_v->nb_frames > 0) {
            info_.frame_count = st_v->nb_frames;
        } else {
            double seconds = -1;
            if (st_v->duration != AV_NOPTS_VALUE && st_v->duration > 0)
                seconds = double(st_v->duration) * av_q2d(st_v->time_base);
            else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
                seconds = double(format_->duration) / AV_TIME_BASE;
            if (seconds > 0) info_.frame_count = std::int64_t(seconds * av_q2d(rate) + 0.5);
        }
        // A frame count in the header tells a truncated file from a short
        // one; durations do not (containers often carry stale ones).
        if (st_v->nb_frames > 0) promised_frames_ = damage_.announced = st_v->nb_frames;
        info_.description = std::string(codec->name) + ", " + pixel_format_name(par->format);
        describe_display(format_, st_v, info_);
        describe_colour(par, path_, info_);
        describe_other_streams(format_, video_index_, info_, copied_, other_);
        packet_ = av_packet_alloc();
        decoded_ = av_frame_alloc();
        if (!packet_ || !decoded_) throw HostError("out of memory");
    }

    void release() {
        forget_demuxer(format_);
        for (AVFormatContext* f : retired_) forget_demuxer(f);
        av_frame_free(&decoded_);
        av_packet_free(&packet_);
        avcodec_free_context(&decoder_);  // joins its threads, which may log
        unregister_owner(&log_owner_);
        avformat_close_input(&format_);
        for (AVFormatContext*& f : retired_) avformat_close_input(&f);
    }

    // Frame threads conceal a damaged picture while the pictures after it
    // are already decoding from it, so what those show depends on timing.
    // At the first sign of damage the file is therefore decoded again on one
    // thread, from its start, skipping the frames already given, and what
    // the first decode logged is taken back: the same input always gives the
    // same frames and the same report. False when that cannot be done (a
    // pipe, a reader positioned by seek): the decode goes on as it is.
    bool decode_again_on_one_thread() {
        FramePattern pattern;
        if (one_thread_ || seeked_ || !(decoder_->active_thread_type & FF_THREAD_FRAME) ||
            !(frame_pattern(path_, pattern) || regular_file(path_)))
            return false;
        const std::int64_t delivered = decoded_count_, packets = packets_read_;
        // What the converters say of the frames before belongs to the
        // first decode, as on one thread.
        if (stages_) stages_->settle();
        av_frame_unref(decoded_);
        avcodec_free_context(&decoder_);
        take_back(log_owner_);
        forget_demuxer(format_);
        // The first demuxer's streams stay: the writer copies from them.
        retired_.push_back(format_);
        format_ = nullptr;
        open_demuxer(path_, options_);
        if (pick_video_stream(format_, options_.video_stream, path_) != video_index_)
            throw HostError(path_ + ": the file changed while it was read");
        const AVCodec* codec = avcodec_find_decoder(
            format_->streams[video_index_]->codecpar->codec_id);
        open_decoder(codec, true);
        one_thread_ = true;
        flushed_ = false;
        ended_ = false;
        read_error_ = 0;
        packets_read_ = 0;
        skip_copied_ = packets;  // their packets are queued already
        // Frame threads may give a concealed picture before they flag it:
        // the frames already given are counted as this decode flags them.
        redo_below_ = delivered;
        redo_concealed_.clear();
        for (std::int64_t k = 0; k < delivered; ++k) {
            if (!decode_next()) throw HostError(path_ + ": the file changed while it was read");
            if (decoded_->decode_error_flags || (decoded_->flags & AV_FRAME_FLAG_CORRUPT))
                redo_concealed_.push_back(k);
            av_frame_unref(decoded_);
        }
        concealed_decoded_ = std::int64_t(redo_concealed_.size());
        return true;
    }

public:
    bool read(Frame& frame) override {
        // After staged reads, the frames their threads decoded come first.
        if (stages_) return read_staged(frame, {});
        const ReadingAs reading(&log_owner_);
        if (!pending_ && !decode_next()) return false;
        pending_ = false;
        given(frame, prepare(frame));
        convert(to_rgb_, decoded_, frame);
        av_frame_unref(decoded_);
        return true;
    }

    bool seek(std::int64_t index) override {
        if (stages_) return false;  // frames are read already
        const ReadingAs reading(&log_owner_);
        return seek_to(index);
    }

    bool read_staged(Frame& frame, const std::function<bool()>& give_up) override {
        make_stages();
        bool damaged = false;
        const bool got = stages_->read(frame, damaged, give_up);
        if (got) given(frame, damaged);
        return got;
    }

    void begin_stages() override {
        make_stages();
        stages_->begin();
    }

    void make_stages() {
        if (!stages_) {
            RgbStages::Work work;
            work.decode = [this](AVFrame* picture, Frame& f, bool& damaged) {
                if (!pending_ && !decode_next()) return false;
                pending_ = false;
                damaged = prepare(f);
                av_frame_move_ref(picture, decoded_);
                return true;
            };
            work.convert = [this](ToRgb& to_rgb, const AVFrame* picture, Frame& f) {
                convert(to_rgb, picture, f);
            };
            work.prepare = [this](Frame& f) {
                f.pixels.resize(std::size_t(info_.width) * info_.height);
                f.alpha.resize(info_.alpha ? f.pixels.size() : 0);
            };
            work.log_owner = &log_owner_;
            // One frame ready beyond those converting: each slot holds a
            // picture and its RGB words, which at 2160p is 45 MB.
            const int converters = converter_threads_ > 0
                                       ? converter_threads_
                                       : rgb_converter_threads(info_.width, info_.height);
            stages_ = std::make_unique<RgbStages>(std::move(work), converters, 1);
        }
    }

    void stop_stages() override {
        if (stages_) stages_->stop();
    }

    double stages_busy() const override { return stages_ ? stages_->busy() : 0; }

    void set_converter_threads(int threads) override { converter_threads_ = threads; }

    // The next decoded picture into decoded_; false at the end.
    bool decode_next() {
        for (;;) {
            int rc = avcodec_receive_frame(decoder_, decoded_);
            if (rc == 0) {
                if ((decoded_->decode_error_flags || (decoded_->flags & AV_FRAME_FLAG_CORRUPT)) &&
                    decode_again_on_one_thread())
                    continue;
                return true;
            }
            if (rc == AVERROR_EOF) {
                check_complete();
                ended_ = true;
                return false;
            }
            if (rc != AVERROR(EAGAIN)) {
                if (!tolerate_damage_)
                    throw HostError(path_ + ": cannot decode frame " +
                                    std::to_string(decoded_count_) + ": " + av_error_text(rc));
                // A frame-threaded decoder reports a packet it rejects here,
                // in the frame's place. The decoder goes on with the next.
                if (decode_again_on_one_thread()) continue;
                damage_.failed_at.push_back(decoded_count_);
                continue;
            }
            if (flushed_) {
                check_complete();
                ended_ = true;
                return false;
            }
            feed();
        }
    }

    std::string warnings() const override {
        // Frames before a decode done again count as that decode flags them.
        long long damaged = 0;
        for (const std::int64_t k : concealed_given_) damaged += k >= redo_below_;
        for (const std::int64_t k : redo_concealed_) damaged += k < given_end_;
        if (damaged == 0) return {};
        return std::to_string(damaged) + " damaged frame" + (damaged == 1 ? "" : "s") +
               " decoded with concealment in " + path_;
    }

    // The first demuxer's: the writer uses them on its own thread, while a
    // decode done again may replace format_.
    const AVFormatContext* input_format() const override { return first_format_; }
    const AVStream* video_stream() const override { return first_format_->streams[video_index_]; }
    const std::vector<CopiedTrack>& copied_tracks() const override { return copied_; }
    const std::vector<std::string>& other_streams() const override { return other_; }
    void keep_packets() override { copied_packets_.start_keeping(); }
    bool take_packet(AVPacket* packet, double until) override {
        return copied_packets_.take(packet, first_format_, start_seconds_, until);
    }
    void read_remaining_packets() override {
        read_copied_packets(std::numeric_limits<double>::infinity());
    }
    void read_packets_until(double until) override {
        if (!ended_ && regular_file(path_)) read_copied_packets(until);
    }
    bool reached_end() const override { return ended_; }
    double video_start_seconds() const override { return start_seconds_; }

private:
    // Demuxes on for the copied streams' packets, until each of them has one
    // starting at `until` or later (seconds from the first video frame), or
    // the file ends.
    void read_copied_packets(double until) {
        if (copied_.empty()) return;
        const ReadingAs reading(&log_owner_);
        std::vector<char> reached(copied_.size(), 0);
        std::size_t short_of = copied_.size();
        while (short_of > 0) {
            if (av_read_frame(format_, packet_) < 0) return;
            mender_.mend(packet_, format_);
            for (std::size_t k = 0; k < copied_.size(); ++k) {
                if (reached[k] || copied_[k].input_index != packet_->stream_index ||
                    packet_->pts == AV_NOPTS_VALUE)
                    continue;
                const AVRational tb = format_->streams[packet_->stream_index]->time_base;
                if (double(packet_->pts) * av_q2d(tb) - start_seconds_ >= until) {
                    reached[k] = 1;
                    --short_of;
                }
            }
            if (++packets_read_ > skip_copied_) copied_packets_.keep(packet_, copied_);
            av_packet_unref(packet_);
        }
    }

    // At the end of the stream: refuses an input that stops short of its
    // end, or, tolerating damage, notes that it does.
    void check_complete() {
        // FFmpeg's YUV4MPEG2 demuxer drops a last frame cut short without a
        // word: told as the built-in reader tells it.
        if (std::strcmp(format_->iformat->name, "yuv4mpegpipe") == 0 && regular_file(path_)) {
            const AVCodecParameters* par = format_->streams[video_index_]->codecpar;
            const int bytes = av_image_get_buffer_size(AVPixelFormat(par->format), par->width,
                                                       par->height, 1);
            const std::int64_t cut = y4m_cut_frame(path_, bytes);
            if (cut >= 0) {
                ends_inside_frame(path_, cut, tolerate_damage_, damage_);
                return;
            }
        }
        const int error = read_error_ < 0 ? read_error_ : format_->pb ? format_->pb->error : 0;
        const bool truncated = said_truncated(format_);
        // Packets the decoder rejected are not missing from the file.
        const std::int64_t found = decoded_count_ + std::int64_t(damage_.failed_at.size());
        const std::int64_t slack = std::max<std::int64_t>(2, promised_frames_ / 50);
        bool short_of_promise = promised_frames_ > 0 && found + slack < promised_frames_;
        // A file that ends cleanly, with nothing lost on the way, holds what
        // it holds: its header overstates its length, as some writers leave it.
        if (short_of_promise && !truncated && error >= 0 && damage_.failed_at.empty() &&
            concealed_decoded_ == 0) {
            std::fprintf(notes(),
                         "velvane: note: %s holds %lld frames, not the %lld its header announces; "
                         "it ends cleanly, so they are taken as the whole file\n",
                         path_.c_str(), (long long)decoded_count_, (long long)promised_frames_);
            short_of_promise = false;
        }
        if (tolerate_damage_) {
            // Without the demuxer's word, missing frames may be lost
            // anywhere in the file.
            if (truncated)
                damage_.cut = "ends early";
            else if (error < 0)
                damage_.cut = "ends early (" + av_error_text(error) + ")";
            else if (short_of_promise)
                damage_.cut = "is damaged or cut short";
            return;
        }
        if (error < 0) throw HostError("read error in " + path_ + ": " + av_error_text(error));
        if (truncated)
            throw HostError(path_ + " ends early after " + std::to_string(decoded_count_) +
                            " frames: the file is truncated or damaged");
        if (short_of_promise)
            throw HostError(path_ + " ends after " + std::to_string(decoded_count_) +
                            " frames of the " + std::to_string(promised_frames_) +
                            " it announces: the file is truncated or damaged");
    }

    // One packet into the decoder, or the end-of-stream flush.
    void feed() {
        for (;;) {
            const int rc = av_read_frame(format_, packet_);
            if (rc < 0 && rc != AVERROR_EOF) {
                if (!tolerate_damage_)
                    throw HostError("read error in " + path_ + ": " + av_error_text(rc));
                // As in FFmpeg's command line, the input ends at the first
                // packet that cannot be read: the frames before it are
                // decoded to the end.
                read_error_ = rc;
            }
            if (rc < 0) {
                avcodec_send_packet(decoder_, nullptr);
                flushed_ = true;
                return;
            }
            mender_.mend(packet_, format_);
            const bool queued_before = ++packets_read_ <= skip_copied_;
            if (packet_->stream_index != video_index_) {
                if (!queued_before) copied_packets_.keep(packet_, copied_);
                av_packet_unref(packet_);
                continue;
            }
            const int sent = avcodec_send_packet(decoder_, packet_);
            av_packet_unref(packet_);
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                if (tolerate_damage_ && decode_again_on_one_thread()) return;
                if (!tolerate_damage_)
                    throw HostError(path_ + " is damaged: cannot decode frame " +
                                    std::to_string(decoded_count_) + ": " + av_error_text(sent));
                damage_.failed_at.push_back(decoded_count_);  // the packet is skipped
            }
            return;
        }
    }

    // What decoded_ becomes in the frame's order: its checks, the colour
    // taken from the first picture, the frame's number and timing. True
    // when the picture is concealed damage.
    bool prepare(Frame& frame) {
        const AVPixelFormat fmt = AVPixelFormat(decoded_->format);
        if (decoded_->width != info_.width || decoded_->height != info_.height)
            throw HostError(path_ + ": the frame size changes at frame " +
                            std::to_string(decoded_count_) + " (from " +
                            std::to_string(info_.width) + "x" + std::to_string(info_.height) +
                            " to " + std::to_string(decoded_->width) + "x" +
                            std::to_string(decoded_->height) + ")");
        if (!sws_isSupportedInput(fmt))
            throw HostError(path_ + ": unsupported pixel format " + pixel_format_name(fmt));
        const bool damaged = decoded_->decode_error_flags ||
                             (decoded_->flags & AV_FRAME_FLAG_CORRUPT);
        if (damaged && !tolerate_damage_)
            throw HostError(path_ + " is damaged: frame " + std::to_string(decoded_count_) +
                            " is decoded with concealment");
        concealed_decoded_ += damaged;
        const std::int64_t ts = decoded_->best_effort_timestamp;
        if (!converted_any_) {
            converted_any_ = true;
            const AVStream* st = format_->streams[video_index_];
            // After a seek the file's first frame gave these already.
            if (ts != AV_NOPTS_VALUE && !seeked_) {
                start_seconds_ = double(ts) * av_q2d(st->time_base);
                first_ts_ = ts;
            }
            colour_ = colour_of(decoded_, fmt);
            info_.description = std::string(decoder_->codec->name) + ", " + pixel_format_name(fmt) +
                                ", " + colour_.text;
        }
        // The source's own timing, kept strictly increasing for the encoders;
        // a frame without a timestamp follows the one before it.
        std::int64_t pts = ts != AV_NOPTS_VALUE ? ts - first_ts_ : next_pts_;
        if (decoded_count_ > 0 && pts < next_pts_ - last_duration_ + 1)
            pts = next_pts_ - last_duration_ + 1;
        frame.pts = pts;
        frame.duration = decoded_->pkt_duration > 0 ? decoded_->pkt_duration : nominal_duration_;
        last_duration_ = frame.duration;
        next_pts_ = pts + frame.duration;
        frame.number = decoded_count_++;
        return damaged;
    }

    // A frame handed to the caller, concealed or not.
    void given(const Frame& frame, bool damaged) {
        if (damaged) concealed_given_.push_back(frame.number);
        given_end_ = frame.number + 1;
    }

    // The picture's pixels into the frame: on the reading thread or a
    // converter's, with the colour the first picture gave.
    void convert(ToRgb& to_rgb, const AVFrame* picture, Frame& frame) const {
        frame.pixels.resize(std::size_t(info_.width) * info_.height);
        to_rgb.convert(picture, colour_, info_.width, info_.height, frame.pixels.data(), path_,
                       info_.alpha);
        // Alpha beside the colour: the filter's words carry none.
        frame.alpha.resize(info_.alpha ? frame.pixels.size() : 0);
        for (std::size_t i = 0; i < frame.alpha.size(); ++i)
            frame.alpha[i] = std::uint8_t(frame.pixels[i] >> 24);
        for (auto& w : frame.pixels) w &= 0x00ffffffu;
    }

    // Seeks to the keyframe before the frame, then decodes forward, counting
    // frames by their timestamps on the stream's frame grid. Every picture
    // from the keyframe on must land on the grid, one after the other, with
    // no damage; otherwise the position is not trusted.
    bool seek_to(std::int64_t index) {
        if (index == 0 && decoded_count_ == 0 && !pending_) return true;
        if (decoded_count_ != 0 || pending_ || index < 0) return false;
        const AVStream* st = format_->streams[video_index_];
        if (!format_->pb || !(format_->pb->seekable & AVIO_SEEKABLE_NORMAL)) return false;
        // The first picture's timestamp is frame 0 on the grid.
        if (!decode_next()) return false;
        const std::int64_t first = decoded_->best_effort_timestamp;
        av_frame_unref(decoded_);
        if (first == AV_NOPTS_VALUE) return false;
        start_seconds_ = double(first) * av_q2d(st->time_base);
        first_ts_ = first;
        seeked_ = true;
        const double step = double(info_.rate_den) / info_.rate_num / av_q2d(st->time_base);
        if (!(step >= 1)) return false;  // timestamps too coarse to tell frames apart
        std::int64_t back = 0;
        for (int attempt = 0; attempt < 6; ++attempt) {
            const double target = double(first) + (double(index) - double(back)) * step;
            const bool from_start = target <= double(first) || attempt == 5;
            const std::int64_t ts = from_start ? first : std::int64_t(std::floor(target));
            if (av_seek_frame(format_, video_index_, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
            avcodec_flush_buffers(decoder_);
            flushed_ = false;
            ended_ = false;
            const int found = walk_to(index, first, step);
            if (found > 0) return true;
            if (found < 0) return false;
            if (from_start) return false;
            back = back == 0 ? 16 : back * 4;  // landed past the frame: start earlier
        }
        return false;
    }

    // After a seek: 1 with frame `index` pending, 0 when the first picture
    // comes after it, -1 when the timestamps cannot be trusted.
    int walk_to(std::int64_t index, std::int64_t first, double step) {
        std::int64_t previous = -1;
        for (;;) {
            if (!decode_next()) return -1;
            const std::int64_t ts = decoded_->best_effort_timestamp;
            if (ts == AV_NOPTS_VALUE) return -1;
            const double position = double(ts - first) / step;
            const std::int64_t k = std::llround(position);
            if (std::fabs(position - double(k)) > 0.25) return -1;
            if (previous < 0 && k > index) {
                av_frame_unref(decoded_);
                return 0;
            }
            if (previous >= 0 && k != previous + 1) return -1;
            // Concealment draws on the frames decoded before, which a
            // sequential decode has and this one does not.
            if (decoded_->decode_error_flags || (decoded_->flags & AV_FRAME_FLAG_CORRUPT))
                return -1;
            if (k == index) {
                decoded_count_ = index;
                pending_ = true;
                return 1;
            }
            previous = k;
            av_frame_unref(decoded_);
        }
    }

    std::string path_;
    ReaderOptions options_;
    LogOwner log_owner_;
    AVFormatContext* format_ = nullptr;
    const AVFormatContext* first_format_ = nullptr;
    std::vector<AVFormatContext*> retired_;  // demuxers of a decode done again
    std::int64_t packets_read_ = 0, skip_copied_ = 0;
    bool one_thread_ = false;
    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* decoded_ = nullptr;
    ToRgb to_rgb_;
    Colour colour_{SWS_CS_ITU601, false, ""};
    int video_index_ = -1;
    int read_error_ = 0;  // the demuxer's error that ended the input early
    std::int64_t decoded_count_ = 0, promised_frames_ = -1;
    TimestampMender mender_;
    std::int64_t first_ts_ = 0, next_pts_ = 0, last_duration_ = 0, nominal_duration_ = 1;
    bool tolerate_damage_;
    // Concealed pictures: decoded, and given (by number) in the frames up to
    // given_end_; those a decode done again flags below redo_below_.
    std::int64_t concealed_decoded_ = 0, given_end_ = 0, redo_below_ = -1;
    std::vector<std::int64_t> concealed_given_, redo_concealed_;
    bool flushed_ = false, pending_ = false, seeked_ = false, converted_any_ = false;
    std::atomic<bool> ended_{false};
    double start_seconds_ = 0;
    std::vector<CopiedTrack> copied_;
    std::vector<std::string> other_;
    CopiedPackets copied_packets_;
    int converter_threads_ = 0;
    std::unique_ptr<RgbStages> stages_;  // last: its threads use the rest
};

}  // namespace

int rgb_converter_threads(int width, int height) {
    // Sized for swscale's bit-exact path, which takes about three times as
    // long per pixel as the filter on its threads (6 ns against 2 at 720x576
    // and 1080p): six keep it well ahead, within half the CPUs. The host's
    // own rows for 8-bit planar YUV are ten times faster and leave most of
    // them waiting. A small picture starts one per 40,000 pixels, three at
    // 384x288.
    const double pixels = double(width) * height;
    const int by_size = int(std::ceil(pixels / 40e3));
    return std::clamp(std::min(6, by_size), 1, std::max(1, usable_cpus() / 2));
}

std::unique_ptr<VideoReader> open_ffmpeg_reader(const std::string& path,
                                                const ReaderOptions& options) {
    return std::make_unique<FfmpegReader>(path, options);
}

}  // namespace host
