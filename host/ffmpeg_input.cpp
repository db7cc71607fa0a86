#include <sys/stat.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdarg>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <mutex>

#include "common/usable_cpus.h"
#include "host/ffmpeg_internal.h"
#include "host/ffmpeg_io.h"
#include "host/plugin_host.h"

namespace host {

// The result of av_strerror is ignored because it leaves a generic text in the buffer even for a
// code it does not know.
std::string av_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

namespace {

std::mutex log_mutex;  // FFmpeg logs from its codec threads too
// Counts each warning kept, while log_lines holds the distinct texts with their own counts. Both
// are guarded by log_mutex, as is truncated_inputs.
long long log_count = 0;
std::map<std::string, long long> log_lines;
// The addresses are compared and never followed, so an entry must go before its demuxer's memory
// can be used again.
std::set<const void*> truncated_inputs;  // demuxers that said their file ends early

bool says_truncated(const std::string& text) {
    std::string lower = text;
    // The cast matters: tolower is undefined for a negative char, which a byte outside ASCII in a
    // file name can be.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("ended prematurely") != std::string::npos ||
           lower.find("partial file") != std::string::npos ||
           lower.find("truncat") != std::string::npos;
}

// A counter, so that MutedLog objects can nest, and one for each thread, so that muting here does
// not silence other threads.
thread_local int log_muted = 0;

// What one reader's demuxer and decoder added to the summary, so that a
// reader that decodes its file again can take back what it said the first
// time. Its lines come from the thread that reads it (demuxer, parser, a
// decoder without threads) or from its decoder's frame threads, which carry
// the reader's owner in the codec context's opaque.
struct LogOwner {
    long long count = 0;
    std::map<std::string, long long> lines;
};
std::set<const LogOwner*> log_owners;
thread_local LogOwner* reading_owner = nullptr;

LogOwner* owner_of(void* avcl) {
    if (avcl && *static_cast<const AVClass* const*>(avcl) == avcodec_get_class()) {
        auto* owner = static_cast<const LogOwner*>(static_cast<AVCodecContext*>(avcl)->opaque);
        if (log_owners.count(owner)) return const_cast<LogOwner*>(owner);
    }
    return reading_owner;
}

void log_callback(void* avcl, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING || log_muted) return;
    char line[1024];
    int print_prefix = 1;
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &print_prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) return;
    std::lock_guard<std::mutex> lock(log_mutex);
    if (avcl && says_truncated(text)) {
        const AVClass* cls = *static_cast<const AVClass* const*>(avcl);
        const AVClassCategory category =
            cls && cls->get_category ? cls->get_category(avcl) : (cls ? cls->category : AV_CLASS_CATEGORY_NA);
        if (category == AV_CLASS_CATEGORY_DEMUXER) truncated_inputs.insert(avcl);
    }
    LogOwner* owner = owner_of(avcl);
    ++log_count;
    if (owner) ++owner->count;
    if (log_lines.size() < 16 || log_lines.count(text)) {
        ++log_lines[text];
        if (owner) ++owner->lines[text];
    }
}

// Lines logged while it lives, on this thread, belong to `owner`.
class ReadingAs {
public:
    explicit ReadingAs(LogOwner* owner) : saved_(reading_owner) { reading_owner = owner; }
    ~ReadingAs() { reading_owner = saved_; }
    ReadingAs(const ReadingAs&) = delete;
    ReadingAs& operator=(const ReadingAs&) = delete;

private:
    LogOwner* saved_;
};

void register_owner(const LogOwner* owner) {
    std::lock_guard<std::mutex> lock(log_mutex);
    log_owners.insert(owner);
}

void unregister_owner(const LogOwner* owner) {
    std::lock_guard<std::mutex> lock(log_mutex);
    log_owners.erase(owner);
}

// Takes the owner's lines out of the summary.
void take_back(LogOwner& owner) {
    std::lock_guard<std::mutex> lock(log_mutex);
    log_count -= owner.count;
    for (const auto& [text, n] : owner.lines) {
        const auto it = log_lines.find(text);
        if (it != log_lines.end() && (it->second -= n) <= 0) log_lines.erase(it);
    }
    owner = LogOwner{};
}

}  // namespace

// The object must be destroyed on the thread that made it, since each thread has its own counter.
MutedLog::MutedLog() { ++log_muted; }
MutedLog::~MutedLog() { --log_muted; }

namespace {

struct Colour {
    int sws_space;  // also the matrix's code point in the colour tags
    bool full_range;
    std::string text;
    bool guessed = false;
};

// Players take an untagged picture of 1280x720 or more as BT.709 (HD), a
// smaller one as BT.601.
bool hd_size(int width, int height) { return width >= 1280 || height >= 720; }

// Picks the matrix and range from the frame's own tags, and words the choice for the description.
// An untagged 1920x1080 frame in plain yuv420p gives "BT.709 (guessed from the size), limited
// range (assumed)"; at 720x576 the same frame gives BT.601.
Colour colour_of(const AVFrame* f, AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    // RGB has no matrix to undo, and convert() skips the colour setup for it, so the space given
    // here has no effect.
    if (d && (d->flags & AV_PIX_FMT_FLAG_RGB)) return {SWS_CS_DEFAULT, true, "RGB"};
    Colour c{SWS_CS_ITU601, false, ""};
    std::string matrix = "BT.601";
    std::string matrix_tag;
    switch (f->colorspace) {
        case AVCOL_SPC_BT709: c.sws_space = SWS_CS_ITU709; matrix = "BT.709"; break;
        case AVCOL_SPC_FCC: c.sws_space = SWS_CS_FCC; matrix = "FCC"; break;
        case AVCOL_SPC_SMPTE240M: c.sws_space = SWS_CS_SMPTE240M; matrix = "SMPTE 240M"; break;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: c.sws_space = SWS_CS_BT2020; matrix = "BT.2020"; break;
        // Both tags mean the BT.601 matrix that is already set; they are listed so that they do
        // not fall into the guess below.
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M: break;
        default:
            if (hd_size(f->width, f->height)) {
                c.sws_space = SWS_CS_ITU709;
                matrix = "BT.709";
            }
            matrix_tag = " (guessed from the size)";
            break;
    }
    // The YUVJ formats are full range by definition, so they count as tagged even when color_range
    // is unset.
    const bool jpeg_format = format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
                             format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P ||
                             format == AV_PIX_FMT_YUVJ411P;
    bool tagged_range = true;
    if (f->color_range == AVCOL_RANGE_JPEG || jpeg_format)
        c.full_range = true;
    else if (f->color_range != AVCOL_RANGE_MPEG)
        tagged_range = false;
    c.text = matrix + matrix_tag +
             (c.full_range ? ", full range" : ", limited range") + (tagged_range ? "" : " (assumed)");
    c.guessed = !matrix_tag.empty();
    return c;
}

class FfmpegReader : public VideoReader, public FfmpegReaderStreams {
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

    ~FfmpegReader() override { release(); }

private:
    // format_ on the file, its streams found.
    void open_demuxer(const std::string& path, const ReaderOptions& options) {
        FramePattern pattern;
        const AVInputFormat* demuxer = nullptr;
        AVDictionary* demuxer_options = nullptr;
        if (frame_pattern(path, pattern)) {
            // A picture sequence from its lowest number, at --fps or 25.
            const std::int64_t first = first_frame(pattern);
            if (first < 0) throw HostError("cannot open " + path + ": no file of the sequence exists");
            demuxer = av_find_input_format("image2");
            av_dict_set_int(&demuxer_options, "start_number", first, 0);
            const std::string rate = options.rate_num > 0 ? std::to_string(options.rate_num) + "/" +
                                                                std::to_string(options.rate_den)
                                                          : "25";
            av_dict_set(&demuxer_options, "framerate", rate.c_str(), 0);
        } else {
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0)
                throw HostError("cannot open " + path + ": " + std::strerror(errno));
            if (S_ISDIR(st.st_mode)) throw HostError("cannot read " + path + ": it is a directory");
        }
        const int rc = avformat_open_input(&format_, path.c_str(), demuxer, &demuxer_options);
        av_dict_free(&demuxer_options);
        if (rc < 0) {
            if (rc == AVERROR_INVALIDDATA)
                throw HostError(path + " is not a video file FFmpeg can read, or it is damaged");
            throw HostError("cannot open " + path + ": " + av_error_text(rc));
        }
        // The tty demuxer takes any text file as a picture of its characters.
        if (std::strcmp(format_->iformat->name, "tty") == 0)
            throw HostError(path + " is not a video file FFmpeg can read");
        const int found = avformat_find_stream_info(format_, nullptr);
        if (found < 0)
            throw HostError(path + ": cannot read stream information: " + av_error_text(found));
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
        if (rc < 0) throw HostError(path_ + ": cannot open the " + codec->name + " decoder: " +
                                    av_error_text(rc));
    }

    void open(const std::string& path, const ReaderOptions& options) {
        open_demuxer(path, options);
        first_format_ = format_;
        const AVCodec* codec = nullptr;
        int rc = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (rc == AVERROR_STREAM_NOT_FOUND) throw HostError(path + " has no video stream");
        if (rc == AVERROR_DECODER_NOT_FOUND || !codec)
            throw HostError(path + ": no decoder for its video codec");
        if (rc < 0) throw HostError(path + ": " + av_error_text(rc));
        video_index_ = rc;
        AVStream* st_v = format_->streams[video_index_];
        const AVCodecParameters* par = st_v->codecpar;
        if (par->format != AV_PIX_FMT_NONE && !sws_isSupportedInput(AVPixelFormat(par->format)))
            throw HostError(path + ": unsupported pixel format " + pixel_format_name(par->format));
        open_decoder(codec, false);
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
        read_display(st_v);
        read_colour(par);
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            const AVStream* st = format_->streams[i];
            const AVMediaType type = st->codecpar->codec_type;
            if (int(i) == video_index_) continue;
            const std::string name =
                stream_kind(st) + " (" + avcodec_get_name(st->codecpar->codec_id) + ")";
            info_.other_streams.push_back(name);
            if (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE)
                copied_.push_back({int(i), st});
            else
                other_.push_back(name);
        }
        packet_ = av_packet_alloc();
        decoded_ = av_frame_alloc();
        if (!packet_ || !decoded_) throw HostError("out of memory");
    }

    void release() {
        {
            std::lock_guard<std::mutex> lock(log_mutex);
            truncated_inputs.erase(format_);
            for (AVFormatContext* f : retired_) truncated_inputs.erase(f);
        }
        for (AVPacket* p : queued_) av_packet_free(&p);
        sws_freeContext(scaler_);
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
        av_frame_unref(decoded_);
        avcodec_free_context(&decoder_);
        take_back(log_owner_);
        {
            std::lock_guard<std::mutex> lock(log_mutex);
            truncated_inputs.erase(format_);
        }
        // The first demuxer's streams stay: the writer copies from them.
        retired_.push_back(format_);
        format_ = nullptr;
        open_demuxer(path_, options_);
        const AVCodec* codec = nullptr;
        if (av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0) != video_index_ ||
            !codec)
            throw HostError(path_ + ": the file changed while it was read");
        open_decoder(codec, true);
        one_thread_ = true;
        flushed_ = false;
        ended_ = false;
        read_error_ = 0;
        packets_read_ = 0;
        skip_copied_ = packets;  // their packets are queued already
        for (std::int64_t k = 0; k < delivered; ++k) {
            if (!decode_next()) throw HostError(path_ + ": the file changed while it was read");
            av_frame_unref(decoded_);
        }
        return true;
    }

public:
    bool read(Frame& frame) override {
        const ReadingAs reading(&log_owner_);
        if (!pending_ && !decode_next()) return false;
        pending_ = false;
        convert(frame);
        av_frame_unref(decoded_);
        return true;
    }

    bool seek(std::int64_t index) override {
        const ReadingAs reading(&log_owner_);
        return seek_to(index);
    }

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
        if (damaged_frames_ == 0) return {};
        return std::to_string(damaged_frames_) + " damaged frame" + (damaged_frames_ == 1 ? "" : "s") +
               " decoded with concealment in " + path_;
    }

    // The first demuxer's: the writer uses them on its own thread, while a
    // decode done again may replace format_.
    const AVFormatContext* input_format() const override { return first_format_; }
    const AVStream* video_stream() const override { return first_format_->streams[video_index_]; }
    const std::vector<CopiedTrack>& copied_tracks() const override { return copied_; }
    const std::vector<std::string>& other_streams() const override { return other_; }
    void keep_packets() override { keep_packets_ = true; }
    bool take_packet(AVPacket* packet, double until) override {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        if (queued_.empty()) return false;
        AVPacket* p = queued_.front();
        if (p->pts != AV_NOPTS_VALUE) {
            const AVRational tb = first_format_->streams[p->stream_index]->time_base;
            if (double(p->pts) * av_q2d(tb) - start_seconds_ >= until) return false;
        }
        queued_.pop_front();
        av_packet_move_ref(packet, p);
        av_packet_free(&p);
        return true;
    }
    void read_remaining_packets() override {
        if (copied_.empty()) return;
        const ReadingAs reading(&log_owner_);
        for (;;) {
            const int rc = av_read_frame(format_, packet_);
            if (rc < 0) return;
            if (++packets_read_ > skip_copied_) keep_if_copied();
            av_packet_unref(packet_);
        }
    }
    bool reached_end() const override { return ended_; }
    double video_start_seconds() const override { return start_seconds_; }

private:
    // A cover picture is stored as a video stream, and its disposition flag tells it from a real
    // one.
    static std::string stream_kind(const AVStream* st) {
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            return st->disposition & AV_DISPOSITION_ATTACHED_PIC ? "cover picture" : "video";
        const char* type = av_get_media_type_string(st->codecpar->codec_type);
        return type ? type : "stream";
    }

    static std::string pixel_format_name(int format) {
        const char* name = av_get_pix_fmt_name(AVPixelFormat(format));
        return name ? name : "unknown";
    }

    void read_display(AVStream* st) {
        const AVRational sar = av_guess_sample_aspect_ratio(format_, st, nullptr);
        if (sar.num > 0 && sar.den > 0) {
            info_.sar_num = sar.num;
            info_.sar_den = sar.den;
        }
        switch (st->codecpar->field_order) {
            case AV_FIELD_PROGRESSIVE: info_.field_order = FieldOrder::progressive; break;
            case AV_FIELD_TT:
            case AV_FIELD_TB: info_.field_order = FieldOrder::top_first; break;
            case AV_FIELD_BB:
            case AV_FIELD_BT: info_.field_order = FieldOrder::bottom_first; break;
            default: break;
        }
#if LIBAVFORMAT_VERSION_MAJOR < 61
        // From major version 61 on, the side data is read from the codec parameters. Either branch
        // leaves matrix null when the stream carries none.
        std::size_t size = 0;
        const std::uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
#else
        const AVPacketSideData* side = av_packet_side_data_get(
            st->codecpar->coded_side_data, st->codecpar->nb_coded_side_data,
            AV_PKT_DATA_DISPLAYMATRIX);
        const std::uint8_t* matrix = side ? side->data : nullptr;
        const std::size_t size = side ? side->size : 0;
#endif
        // The matrix is nine 32-bit integers, 36 bytes; a shorter block is ignored. The bytes are
        // copied because their address need not be aligned for integers.
        if (matrix && size >= 9 * sizeof(std::int32_t)) {
            info_.display_matrix.resize(9);
            std::memcpy(info_.display_matrix.data(), matrix, 9 * sizeof(std::int32_t));
        }
    }

    // The matrix the frames will be decoded with, as the stream's header
    // says; the first frame's own tags decide in the end.
    void read_colour(const AVCodecParameters* par) {
        info_.colour_primaries = par->color_primaries;
        info_.colour_transfer = par->color_trc;
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(par->format));
        // For RGB no matrix is recorded and no guess is noted.
        if (d && (d->flags & AV_PIX_FMT_FLAG_RGB)) return;
        switch (par->color_space) {
            case AVCOL_SPC_BT709: case AVCOL_SPC_FCC: case AVCOL_SPC_SMPTE240M:
            case AVCOL_SPC_BT470BG: case AVCOL_SPC_SMPTE170M:
                info_.colour_matrix = par->color_space;
                break;
            // Both kinds of BT.2020 are recorded as the non-constant one, matching colour_of(),
            // which converts both with the same coefficients.
            case AVCOL_SPC_BT2020_NCL: case AVCOL_SPC_BT2020_CL:
                info_.colour_matrix = AVCOL_SPC_BT2020_NCL;
                break;
            default: {
                // The same size rule as in colour_of(), so header and frames agree for an untagged
                // stream. The guess is put in words here and nowhere else.
                const bool hd = hd_size(par->width, par->height);
                info_.colour_matrix = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
                info_.colour_guess = path_ + " has no colour matrix tag; taken as " +
                                     (hd ? "BT.709 for its HD size" : "BT.601 for its SD size");
                break;
            }
        }
    }

    // At the end of the stream: refuses an input that stops short of its
    // end, or, tolerating damage, notes that it does.
    void check_complete() {
        // The error that stopped feed() comes first. The I/O layer's own error is asked too, since
        // a failed read can reach the demuxer's caller as an ordinary end of file. Some demuxers
        // have no I/O context, hence the null test.
        const int error = read_error_ < 0 ? read_error_ : format_->pb ? format_->pb->error : 0;
        bool said_truncated = false;
        {
            std::lock_guard<std::mutex> lock(log_mutex);
            said_truncated = truncated_inputs.count(format_) != 0;
        }
        // Packets the decoder rejected are not missing from the file.
        const std::int64_t found = decoded_count_ + std::int64_t(damage_.failed_at.size());
        // Header counts may be slightly off, so 2 frames or 2 percent, whichever is more, may be
        // missing. Of 1000 announced frames 980 pass and 979 do not; of 50 announced, 48 pass and
        // 47 do not. After a seek the count starts at the frame sought, so skipped frames are not
        // taken as missing.
        const std::int64_t slack = std::max<std::int64_t>(2, promised_frames_ / 50);
        const bool short_of_promise = promised_frames_ > 0 && found + slack < promised_frames_;
        if (tolerate_damage_) {
            // Without the demuxer's word, missing frames may be lost
            // anywhere in the file.
            if (said_truncated)
                damage_.cut = "ends early";
            else if (error < 0)
                damage_.cut = "ends early (" + av_error_text(error) + ")";
            else if (short_of_promise)
                damage_.cut = "is damaged or cut short";
            return;
        }
        // The most definite cause is reported first: a failed read, then the demuxer's own
        // message, then the frame count.
        if (error < 0) throw HostError("read error in " + path_ + ": " + av_error_text(error));
        if (said_truncated)
            throw HostError(path_ + " ends early after " + std::to_string(decoded_count_) +
                            " frames: the file is truncated or damaged");
        if (short_of_promise)
            throw HostError(path_ + " ends after " + std::to_string(decoded_count_) +
                            " frames of the " + std::to_string(promised_frames_) +
                            " it announces: the file is truncated or damaged");
    }

    void keep_if_copied() {
        // Until keep_packets() is called, packets of the other tracks are dropped, so it has to
        // come before reading starts if the tracks are to be complete.
        if (!keep_packets_) return;
        for (const CopiedTrack& t : copied_)
            if (t.input_index == packet_->stream_index) {
                // The clone holds its own reference to the data, so the caller still releases
                // packet_ as usual. The lock is taken just for the push, to keep the writer's wait
                // short.
                AVPacket* copy = av_packet_clone(packet_);
                if (!copy) throw HostError("out of memory");
                std::lock_guard<std::mutex> lock(queue_mutex_);
                queued_.push_back(copy);
                return;
            }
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
            const bool queued_before = ++packets_read_ <= skip_copied_;
            if (packet_->stream_index != video_index_) {
                if (!queued_before) keep_if_copied();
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

    void convert(Frame& frame) {
        const AVPixelFormat fmt = AVPixelFormat(decoded_->format);
        // The pixel buffer and the scaler are both laid out for the size in info_, so a frame of
        // another size cannot be converted.
        if (decoded_->width != info_.width || decoded_->height != info_.height)
            throw HostError(path_ + ": the frame size changes at frame " +
                            std::to_string(decoded_count_) + " (from " + std::to_string(info_.width) +
                            "x" + std::to_string(info_.height) + " to " +
                            std::to_string(decoded_->width) + "x" + std::to_string(decoded_->height) +
                            ")");
        if (!sws_isSupportedInput(fmt))
            throw HostError(path_ + ": unsupported pixel format " + pixel_format_name(fmt));
        // These frames are still delivered; they are counted for warnings().
        if (decoded_->decode_error_flags || (decoded_->flags & AV_FRAME_FLAG_CORRUPT))
            ++damaged_frames_;
        const std::int64_t ts = decoded_->best_effort_timestamp;
        // The first converted frame sets the zero of the timeline and the colour handling for the
        // whole stream. If it has no timestamp, the zero stays at 0.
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
        frame.pixels.resize(std::size_t(info_.width) * info_.height);
        std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(frame.pixels.data()), nullptr,
                                nullptr, nullptr};
        int dst_stride[4] = {info_.width * 4, 0, 0, 0};
        // These formats already have the wanted byte order. The rows are copied one by one in
        // effect, since the decoder may pad its lines while frame.pixels has no padding.
        if (fmt == AV_PIX_FMT_BGR0 || fmt == AV_PIX_FMT_BGRA) {
            av_image_copy_plane(dst[0], dst_stride[0], decoded_->data[0], decoded_->linesize[0],
                                info_.width * 4, info_.height);
        } else {
            // The scaler is kept from frame to frame and rebuilt when the pixel format changes.
            // Input and output sizes are equal, so it converts colour and interpolates chroma
            // without resizing.
            if (fmt != scaler_format_) {
                sws_freeContext(scaler_);
                scaler_ = sws_getContext(info_.width, info_.height, fmt, info_.width, info_.height,
                                         AV_PIX_FMT_BGR0,
                                         SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT |
                                             SWS_FULL_CHR_H_INP | SWS_BITEXACT,
                                         nullptr, nullptr, nullptr);
                if (!scaler_)
                    throw HostError(path_ + ": cannot convert pixel format " + pixel_format_name(fmt));
                // A YUV source needs its matrix and range set, since the scaler does not know the
                // frame's tags. The output is full range; brightness 0 and 1 << 16, which is 1.0
                // in 16.16 fixed point, for contrast and saturation leave the picture unaltered.
                const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
                if (!(d->flags & AV_PIX_FMT_FLAG_RGB))
                    sws_setColorspaceDetails(scaler_, sws_getCoefficients(colour_.sws_space),
                                             colour_.full_range ? 1 : 0,
                                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                                             1 << 16);
                scaler_format_ = fmt;
            }
            sws_scale(scaler_, decoded_->data, decoded_->linesize, 0, info_.height, dst, dst_stride);
        }
        // The fourth byte is padding or alpha and may hold anything; clearing it makes equal
        // colours equal words.
        for (auto& w : frame.pixels) w &= 0x00ffffffu;
        // The source's own timing, kept strictly increasing for the encoders;
        // a frame without a timestamp follows the one before it.
        std::int64_t pts = ts != AV_NOPTS_VALUE ? ts - first_ts_ : next_pts_;
        // next_pts_ less last_duration_ is the previous frame's pts. After a frame at 3600 lasting
        // 3600, a timestamp of 3600 or less becomes 3601, while 5000 is kept although it overlaps.
        // The first frame has nothing before it to compare with.
        if (decoded_count_ > 0 && pts < next_pts_ - last_duration_ + 1)
            pts = next_pts_ - last_duration_ + 1;
        frame.pts = pts;
        frame.duration = decoded_->pkt_duration > 0 ? decoded_->pkt_duration : nominal_duration_;
        last_duration_ = frame.duration;
        next_pts_ = pts + frame.duration;
        // Numbers count from 0, or from the frame sought, because walk_to() sets the counter to
        // its index.
        frame.number = decoded_count_++;
    }

    // Seeks to the keyframe before the frame, then decodes forward, counting
    // frames by their timestamps on the stream's frame grid. Every picture
    // from the keyframe on must land on the grid, one after the other, with
    // no damage; otherwise the position is not trusted.
    bool seek_to(std::int64_t index) {
        if (index == 0 && decoded_count_ == 0 && !pending_) return true;
        // Works on a reader that has not delivered anything yet. Once decoding has begun below, a
        // false result leaves the input somewhere past its start, so the caller should not read on
        // from this reader as if it stood at frame 0.
        if (decoded_count_ != 0 || pending_ || index < 0) return false;
        const AVStream* st = format_->streams[video_index_];
        // Pipes cannot go back, and a demuxer without an I/O context of its own gives no way to
        // tell.
        if (!format_->pb || !(format_->pb->seekable & AVIO_SEEKABLE_NORMAL)) return false;
        // The first picture's timestamp is frame 0 on the grid.
        if (!decode_next()) return false;
        const std::int64_t first = decoded_->best_effort_timestamp;
        av_frame_unref(decoded_);
        if (first == AV_NOPTS_VALUE) return false;
        start_seconds_ = double(first) * av_q2d(st->time_base);
        first_ts_ = first;
        // Keeps convert() from taking the frame sought as the zero of the timeline.
        seeked_ = true;
        // Timestamp units per frame: at 25 frames a second and a time base of 1/90000 this is
        // 3600. Written as a negated test, the check below also refuses a step that is not a
        // number.
        const double step = double(info_.rate_den) / info_.rate_num / av_q2d(st->time_base);
        if (!(step >= 1)) return false;  // timestamps too coarse to tell frames apart
        std::int64_t back = 0;
        // Starts 0, 16, 64, 256 and then 1024 frames ahead of the target, and the sixth try goes
        // to the first timestamp. A start at or before that timestamp is replaced by it and is the
        // last try.
        for (int attempt = 0; attempt < 6; ++attempt) {
            const double target = double(first) + (double(index) - double(back)) * step;
            const bool from_start = target <= double(first) || attempt == 5;
            const std::int64_t ts = from_start ? first : std::int64_t(std::floor(target));
            if (av_seek_frame(format_, video_index_, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
            // Pictures from the old position must be dropped. The flush also ends draining, which
            // may have begun if the first decode reached the end, so both end flags are reset with
            // it.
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
        // No picture seen yet; the first one decides whether the seek landed early enough.
        std::int64_t previous = -1;
        for (;;) {
            if (!decode_next()) return -1;
            const std::int64_t ts = decoded_->best_effort_timestamp;
            if (ts == AV_NOPTS_VALUE) return -1;
            const double position = double(ts - first) / step;
            const std::int64_t k = std::llround(position);
            // With a step of 33.37, a timestamp of 33 lies at 0.99 and counts as frame 1. A
            // quarter of a frame allows for such rounding but refuses streams whose frames are
            // unevenly spaced.
            if (std::fabs(position - double(k)) > 0.25) return -1;
            if (previous < 0 && k > index) {
                av_frame_unref(decoded_);
                return 0;
            }
            // A gap or a repeated number means that counting by timestamps would differ from
            // counting decoded pictures.
            if (previous >= 0 && k != previous + 1) return -1;
            // Concealment draws on the frames decoded before, which a
            // sequential decode has and this one does not.
            if (decoded_->decode_error_flags || (decoded_->flags & AV_FRAME_FLAG_CORRUPT)) return -1;
            if (k == index) {
                // Makes the next read() deliver this picture with its true number, without
                // decoding again.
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
    SwsContext* scaler_ = nullptr;
    // Matches no real format, so the first frame that needs the scaler builds it.
    AVPixelFormat scaler_format_ = AV_PIX_FMT_NONE;
    Colour colour_{SWS_CS_ITU601, false, ""};
    int video_index_ = -1;
    int read_error_ = 0;  // the demuxer's error that ended the input early
    // decoded_count_ is also the number of the next frame. promised_frames_ stays at -1 when the
    // header gives no count, which turns the length check off.
    std::int64_t decoded_count_ = 0, promised_frames_ = -1;
    // All in the stream's time base. nominal_duration_ is at least 1, so next_pts_ moves on even
    // when the time base is coarser than a frame.
    std::int64_t first_ts_ = 0, next_pts_ = 0, last_duration_ = 0, nominal_duration_ = 1;
    bool tolerate_damage_;
    long long damaged_frames_ = 0;
    bool flushed_ = false, pending_ = false, seeked_ = false, converted_any_ = false;
    std::atomic<bool> keep_packets_{false};
    // Atomic, as keep_packets_ is, so that another thread can ask while this one decodes.
    std::atomic<bool> ended_{false};
    std::mutex queue_mutex_;  // the writer takes packets while this reader decodes
    double start_seconds_ = 0;
    // The entries refer to streams that belong to format_, so they must not be used after the
    // reader is gone.
    std::vector<CopiedTrack> copied_;
    std::vector<std::string> other_;
    std::deque<AVPacket*> queued_;
};

}  // namespace

// The callback holds for the whole process and replaces FFmpeg's own printing. Without it no
// demuxer is noted as truncated, and check_complete() has to go by read errors and frame counts.
void capture_ffmpeg_log() { av_log_set_callback(log_callback); }

std::string ffmpeg_versions() {
    // FFmpeg packs a version as major, minor and micro in one integer, so 0x020304 reads as 2.3.4.
    auto text = [](const char* name, unsigned v) {
        return std::string(name) + " " + std::to_string(v >> 16) + "." +
               std::to_string((v >> 8) & 255) + "." + std::to_string(v & 255);
    };
    return "FFmpeg libraries: " + text("libavformat", avformat_version()) + ", " +
           text("libavcodec", avcodec_version()) + ", " + text("libswscale", swscale_version()) +
           ", " + text("libavutil", avutil_version());
}

std::string ffmpeg_log_summary() {
    std::lock_guard<std::mutex> lock(log_mutex);
    if (log_count == 0) return {};
    std::string text = std::to_string(log_count) + " warning" + (log_count == 1 ? "" : "s") +
                       " from FFmpeg";
    int shown = 0;
    // The map is sorted by text, so the three lines shown are the first in that order, not the
    // earliest or the most frequent.
    for (const auto& [line, n] : log_lines) {
        if (shown++ == 3) break;
        text += "\n  " + line + (n > 1 ? " (x" + std::to_string(n) + ")" : "");
    }
    if (log_lines.size() > 3) text += "\n  ...";
    return text;
}

void forget_ffmpeg_log() {
    // Meant for a moment when no reader is open: it would also wipe the mark that an open reader's
    // check_complete() looks for.
    std::lock_guard<std::mutex> lock(log_mutex);
    log_count = 0;
    log_lines.clear();
    truncated_inputs.clear();  // their demuxers are gone; the addresses may come back
}

std::unique_ptr<VideoReader> open_ffmpeg_reader(const std::string& path,
                                                const ReaderOptions& options) {
    return std::make_unique<FfmpegReader>(path, options);
}

}  // namespace host
