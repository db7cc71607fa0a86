// velvane join, and the join behind velvane run --jobs.
#include "host/join.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "host/commands.h"
#include "host/ffmpeg_internal.h"
#include "host/fingerprint.h"
#include "host/join_audio.h"
#include "host/plugin_host.h"
#include "host/video_io.h"

namespace host {
namespace {

// Copies the video packets of several segment files into one container, in order, and can add the
// audio, subtitles and tags of the original input. join_command reads the tag in each segment's
// comment, sorts and checks the set, and passes a list of pieces to join_pieces. That makes a
// VideoSource over the pieces, creates the output's video stream, lets an AudioSource add its
// streams, writes the header and then merges both sources by time. The output grows under a
// temporary name and is renamed at the end. Errors are thrown as HostError, and the small owner
// structs release what was open.
struct Input {
    AVFormatContext* format = nullptr;
    // Does nothing while format is null, which is how a failed avformat_open_input and close_piece
    // both leave it.
    ~Input() { avformat_close_input(&format); }
};

// Only the header: our own segment files say what is needed there.
void open_input(Input& in, const std::string& path) {
    const int rc = avformat_open_input(&in.format, path.c_str(), nullptr, nullptr);
    if (rc < 0) throw HostError("cannot open " + path + ": " + av_error_text(rc));
}

// Streams of other types, such as data or attachments, are passed over without being listed as
// dropped.
bool copied_type(AVMediaType type) {
    return type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE;
}

// Looks at the streams known from the header, so that AudioSource can skip the slower probing when
// there is nothing to copy.
bool has_copied_streams(const Input& in) {
    for (unsigned i = 0; i < in.format->nb_streams; ++i)
        if (copied_type(in.format->streams[i]->codecpar->codec_type)) return true;
    return false;
}

// The one video stream of a segment file.
const AVStream* video_of(const Input& in, const std::string& path) {
    // The stream belongs to the input's format context and dies with it. A cover picture counts as
    // a video stream too, so a file with one beside its video is refused.
    const AVStream* video = nullptr;
    for (unsigned i = 0; i < in.format->nb_streams; ++i)
        if (in.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (video) throw HostError(path + " holds more than one video stream; not a segment");
            video = in.format->streams[i];
        }
    if (!video) throw HostError(path + " has no video stream");
    return video;
}

std::string size_text(const AVCodecParameters* p) {
    return std::to_string(p->width) + "x" + std::to_string(p->height);
}

// A mismatch between two pieces that a packet copy cannot bridge, or empty.
std::string mismatch(const AVStream* a, const AVStream* b) {
    // a is the piece that sets the standard and b the one tested. Each text completes "it has
    // ...": a 1280x720 piece after a 1920x1080 one gives "frames of 1280x720, not 1920x1080".
    const AVCodecParameters *pa = a->codecpar, *pb = b->codecpar;
    if (pa->width != pb->width || pa->height != pb->height)
        return "frames of " + size_text(pb) + ", not " + size_text(pa);
    if (pa->codec_id != pb->codec_id)
        return std::string(avcodec_get_name(pb->codec_id)) + " video, not " +
               avcodec_get_name(pa->codec_id);
    if (pa->format != pb->format) return "another pixel format";
    // Compares values, not spellings: 50/2 and 25/1 are equal.
    if (av_cmp_q(a->avg_frame_rate, b->avg_frame_rate) != 0) return "another frame rate";
    // The output has one set of codec headers, taken from the first piece, and the packets of all
    // pieces are decoded with it, so the bytes must be identical. The size test comes first so
    // that memcmp reads equal lengths and no null pointer.
    if (pa->extradata_size != pb->extradata_size ||
        (pa->extradata_size > 0 &&
         std::memcmp(pa->extradata, pb->extradata, std::size_t(pa->extradata_size)) != 0))
        return "other encoder settings";
    return {};
}

// Tags as they stand, but for the encoder, which is ours.
void copy_tags(AVDictionary** to, const AVDictionary* from) {
    // Entries already in the target are overwritten by those of the same key. Setting a null value
    // deletes the entry, and keys match without regard to case, so "ENCODER" goes as well.
    av_dict_copy(to, from, 0);
    av_dict_set(to, "encoder", nullptr, 0);
}

struct Output {
    AVFormatContext* format = nullptr;
    std::string temp;
    // opened is true while the temporary file is open for writing; done becomes true after the
    // rename. A HostError thrown between the two makes the destructor delete the partial file.
    bool opened = false, done = false;
    ~Output() {
        // The file is closed before it is removed, and the context is freed last because it holds
        // the pb pointer; freeing the context would not close the file.
        if (format && opened) avio_closep(&format->pb);
        if (opened && !done) std::remove(temp.c_str());
        avformat_free_context(format);
    }
};

struct Packet {
    AVPacket* p = av_packet_alloc();
    ~Packet() { av_packet_free(&p); }
};

// Audio of the original input, shifted so it keeps its place relative to the
// input's first video frame.
class AudioSource {
public:
    // The output must already have the video as stream 0, which receives the tags, and its header
    // must not be written yet, because streams are added here. until is in seconds after the first
    // video frame; infinity keeps everything.
    AudioSource(const std::string& path, AVFormatContext* out, double until) : until_(until) {
        open_input(in_, path);
        const AVStream* video = nullptr;
        for (unsigned i = 0; i < in_.format->nb_streams; ++i)
            if (in_.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !video)
                video = in_.format->streams[i];
        // The tags go with the input whether it has audio or not.
        copy_tags(&out->metadata, in_.format->metadata);
        if (video) {
            copy_tags(&out->streams[0]->metadata, video->metadata);
            out->streams[0]->disposition = video->disposition;
        }
        // map_ stays empty on this path; ended_ keeps next() from indexing it.
        if (!has_copied_streams(in_)) {
            ended_ = true;
            return;
        }
        // Decoding a little tells where the video starts, which the audio keeps its place to.
        const int rc = avformat_find_stream_info(in_.format, nullptr);
        if (rc < 0) throw HostError(path + ": cannot read stream information: " + av_error_text(rc));
        // Without a video stream or a known start, start_ stays 0 and the timestamps are not
        // shifted. A start of 126000 in a time base of 1/90000 gives 1.4 seconds.
        if (video && video->start_time != AV_NOPTS_VALUE)
            start_ = double(video->start_time) * av_q2d(video->time_base);
        // Indexed by input stream number; -1 marks a stream that is not copied.
        map_.assign(in_.format->nb_streams, -1);
        for (unsigned i = 0; i < in_.format->nb_streams; ++i) {
            const AVStream* s = in_.format->streams[i];
            const AVMediaType type = s->codecpar->codec_type;
            if (!copied_type(type)) continue;
            if (!muxer_takes(out->oformat, s)) {
                dropped_.push_back(std::string(type == AVMEDIA_TYPE_AUDIO ? "audio (" : "subtitle (") +
                                   avcodec_get_name(s->codecpar->codec_id) + ")");
                continue;
            }
            AVStream* o = avformat_new_stream(out, nullptr);
            if (!o) throw HostError("out of memory");
            avcodec_parameters_copy(o->codecpar, s->codecpar);
            // The tag belongs to the input's container; 0 lets the muxer choose one valid in its
            // own.
            o->codecpar->codec_tag = 0;
            // A wish only: writing the header may replace it, so packets are rescaled to the
            // stream's time base at the time they are written.
            o->time_base = s->time_base;
            o->disposition = s->disposition;
            copy_tags(&o->metadata, s->metadata);
            map_[i] = o->index;
        }
    }
    const std::vector<std::string>& dropped() const { return dropped_; }
    // The next audio packet, in the input's time base; its start in seconds.
    bool next(AVPacket* p, double& seconds) {
        while (!ended_) {
            if (av_read_frame(in_.format, p) < 0) {
                ended_ = true;
                break;
            }
            const int to = map_[std::size_t(p->stream_index)];
            const AVStream* s = in_.format->streams[p->stream_index];
            // The same start in this stream's own ticks: 1.4 seconds is 67200 at 1/48000 but 1400
            // at 1/1000.
            const std::int64_t shift = std::llround(start_ / av_q2d(s->time_base));
            if (to < 0) {
                av_packet_unref(p);
                continue;
            }
            if (p->pts != AV_NOPTS_VALUE) p->pts -= shift;
            if (p->dts != AV_NOPTS_VALUE) p->dts -= shift;
            // Decoding time is what the merge in join_pieces orders by; presentation time stands
            // in when it is missing.
            const std::int64_t t = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
            seconds = t == AV_NOPTS_VALUE ? 0 : double(t) * av_q2d(s->time_base);
            const double starts = p->pts == AV_NOPTS_VALUE ? seconds : double(p->pts) * av_q2d(s->time_base);
            // Skips the packet but reads on, since another stream may still have an earlier one.
            // With 250 frames at 25 per second the limit is 10 seconds: a packet starting at 9.99
            // is kept whole, one at 10 is left out.
            if (starts >= until_) {
                av_packet_unref(p);
                continue;
            }
            // Kept for the caller, who can no longer look it up once stream_index is the output's
            // number. It holds for the packet just returned, so it must be read before the next
            // call.
            time_base_ = s->time_base;
            p->stream_index = to;
            // The byte position in the old file means nothing in the new one.
            p->pos = -1;
            return true;
        }
        return false;
    }
    AVRational time_base() const { return time_base_; }

private:
    Input in_;
    double until_, start_ = 0;
    std::vector<int> map_;
    std::vector<std::string> dropped_;
    AVRational time_base_{1, 1};
    bool ended_ = false;
};

// The video packets of the pieces one after the other, timestamps running on.
class VideoSource {
public:
    // Opens and compares all pieces before any output exists. inputs_ gets its full size at once
    // and must not be copied or grown: an Input copies as a bare pointer, and two destructors
    // would close the same context.
    VideoSource(const std::vector<JoinPiece>& pieces) : pieces_(pieces), inputs_(pieces.size()) {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            open_input(inputs_[i], pieces[i].path);
            streams_.push_back(video_of(inputs_[i], pieces[i].path));
            if (i > 0) {
                const std::string why = mismatch(streams_[0], streams_[i]);
                if (!why.empty())
                    throw HostError(pieces[i].path + " does not fit " + pieces[0].path + ": it has " +
                                    why);
            }
        }
        const AVRational rate = streams_[0]->avg_frame_rate;
        // A usable rate is needed for the length of a frame, which turns a frame count into the
        // audio limit.
        if (rate.num <= 0 || rate.den <= 0)
            throw HostError(pieces[0].path + " does not say its frame rate");
        frame_seconds_ = av_q2d(av_inv_q(rate));
    }
    const AVStream* first_stream() const { return streams_[0]; }
    // Finished pieces plus the current one; the total once next() has returned false.
    std::int64_t frames() const { return frames_before_ + count_; }
    double frame_seconds() const { return frame_seconds_; }

    // The next packet rescaled to the output stream's time base; its
    // decoding time in seconds.
    bool next(AVPacket* p, AVRational to, double& seconds) {
        while (current_ < pieces_.size()) {
            const AVStream* s = streams_[current_];
            // The end of one piece leads straight on to the next; close_piece checks the count and
            // moves current_.
            if (av_read_frame(inputs_[current_].format, p) < 0) {
                close_piece();
                continue;
            }
            if (p->stream_index != s->index) {
                av_packet_unref(p);
                continue;
            }
            // Segment files keep the input's timestamps, counted from its
            // first frame, so the pieces run on as they are.
            av_packet_rescale_ts(p, s->time_base, to);
            const std::int64_t t = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
            // Tested at the first packet of each later piece. Both times are in ticks of to, so
            // the caller must pass the same time base throughout. At 1/1000, a piece whose last
            // packet is at 9960 may be followed by one starting at 10000, but not at 9960.
            if (count_ == 0 && current_ > 0 && t != AV_NOPTS_VALUE && last_ != AV_NOPTS_VALUE &&
                t <= last_)
                throw HostError(pieces_[current_].path + " does not follow on from " +
                                pieces_[current_ - 1].path +
                                ": its timestamps start before that one's end (retimed, or not "
                                "from the same input)");
            if (t != AV_NOPTS_VALUE) last_ = t;
            ++count_;
            seconds = double(t) * av_q2d(to);
            p->stream_index = 0;
            p->pos = -1;
            return true;
        }
        return false;
    }

private:
    void close_piece() {
        const JoinPiece& piece = pieces_[current_];
        if (piece.frames >= 0 && count_ != piece.frames)
            throw HostError(piece.path + " holds " + std::to_string(count_) + " frames, not the " +
                            std::to_string(piece.frames) + " of its part of the input");
        if (count_ < piece.at_least)
            throw HostError(piece.path + " holds " + std::to_string(count_) + " frames, fewer than the " +
                            std::to_string(piece.at_least) +
                            " its input has from its first frame on (cut short: a stopped run?)");
        frames_before_ += count_;
        count_ = 0;
        avformat_close_input(&inputs_[current_].format);
        ++current_;
    }

    // A reference: the caller's list must outlive this object.
    const std::vector<JoinPiece>& pieces_;
    std::vector<Input> inputs_;
    std::vector<const AVStream*> streams_;
    double frame_seconds_ = 0;
    std::size_t current_ = 0;
    std::int64_t frames_before_ = 0, count_ = 0;
    std::int64_t last_ = AV_NOPTS_VALUE;  // the latest decoding time written
};

}  // namespace

// Gives "velvane segment 2/4 frames 100-200", or "300-end" as the range of a last segment.
// parse_segment_comment reads this exact form, so the two must change together.
std::string segment_comment(const SegmentTag& t) {
    return "velvane segment " + std::to_string(t.index) + "/" + std::to_string(t.count) +
           " frames " + std::to_string(t.first) + "-" + (t.to_end ? "end" : std::to_string(t.end));
}

bool parse_segment_comment(const std::string& mark, SegmentTag& t) {
    const std::string text = without_print(mark);
    long long first = 0, end = 0;
    int k = 0, n = 0, used = 0;
    if (std::sscanf(text.c_str(), "velvane segment %d/%d frames %lld-%n", &k, &n, &first, &used) != 3 ||
        used == 0)
        return false;
    const std::string rest = text.substr(std::size_t(used));
    t.to_end = rest == "end";
    if (!t.to_end) {
        char* stop = nullptr;
        end = std::strtoll(rest.c_str(), &stop, 10);
        if (rest.empty() || *stop || end < first) return false;
    }
    if (k < 1 || k > n || first < 0) return false;
    t.index = k;
    t.count = n;
    t.first = first;
    t.end = end;
    return true;
}

// What can be refused beforehand is checked before the output file is opened, so those errors
// leave nothing on disk.
std::int64_t join_pieces(const std::vector<JoinPiece>& pieces, const std::string& output,
                         const JoinOptions& options) {
    if (pieces.empty()) throw HostError("nothing to join");
    VideoSource video(pieces);
    Output out;
    out.temp = output + ".part";
    // Chosen from the final name, because the temporary one ends in .part.
    const AVOutputFormat* container = av_guess_format(nullptr, output.c_str(), nullptr);
    if (!container) throw HostError(output + ": no container for this extension");
    int rc = avformat_alloc_output_context2(&out.format, container, nullptr, out.temp.c_str());
    if (rc < 0 || !out.format) throw HostError(output + ": " + av_error_text(rc));
    const AVStream* in_video = video.first_stream();
    // Anything but 1 is refused, including the negative answer for "not known".
    if (avformat_query_codec(container, in_video->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1)
        throw HostError(output + ": its container does not take " +
                        avcodec_get_name(in_video->codecpar->codec_id) + " video");
    // Has to be the first stream made: both sources count on the video being stream 0.
    AVStream* v = avformat_new_stream(out.format, nullptr);
    if (!v) throw HostError("out of memory");
    avcodec_parameters_copy(v->codecpar, in_video->codecpar);
    v->codecpar->codec_tag = 0;
    v->time_base = in_video->time_base;
    v->avg_frame_rate = in_video->avg_frame_rate;
    // MP4 gives the exact ratio in the codec parameters and a rounded one in
    // the stream, Matroska only the stream's.
    v->sample_aspect_ratio = in_video->codecpar->sample_aspect_ratio.num > 0
                                 ? in_video->codecpar->sample_aspect_ratio
                                 : in_video->sample_aspect_ratio;
    // Set alike in both places, so the muxer finds one ratio wherever it looks.
    v->codecpar->sample_aspect_ratio = v->sample_aspect_ratio;
#if LIBAVFORMAT_VERSION_MAJOR < 61
    // The display matrix lives beside the codec parameters before FFmpeg 7.
    for (int i = 0; i < in_video->nb_side_data; ++i) {
        const AVPacketSideData& side = in_video->side_data[i];
        std::uint8_t* data = av_stream_new_side_data(v, side.type, side.size);
        if (!data) throw HostError("out of memory");
        std::memcpy(data, side.data, side.size);
    }
#endif
    // Stays null without an audio input. It has to be made after the video stream and before the
    // header.
    std::unique_ptr<AudioSource> audio;
    if (!options.audio_from.empty())
        audio = std::make_unique<AudioSource>(
            options.audio_from, out.format,
            options.audio_frames < 0 ? std::numeric_limits<double>::infinity()
                                     : double(options.audio_frames) * video.frame_seconds());

    rc = avio_open(&out.format->pb, out.temp.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) throw HostError("cannot write " + output + ": " + av_error_text(rc));
    out.opened = true;
    rc = avformat_write_header(out.format, nullptr);
    if (rc < 0) throw HostError("cannot write " + output + ": " + av_error_text(rc));

    // Video and audio go to the muxer in time order, so it holds back little.
    Packet vp, ap;
    double vt = 0, at = 0;
    // One packet of each kind is held at a time, with its time in vt or at.
    bool have_v = video.next(vp.p, v->time_base, vt);
    bool have_a = audio && audio->next(ap.p, at);
    while (have_v || have_a) {
        AVPacket* p = nullptr;
        // The earlier packet goes first, and audio wins a tie.
        if (have_a && (!have_v || at <= vt)) {
            // Audio arrives in the input's time base; video was already rescaled by VideoSource.
            av_packet_rescale_ts(ap.p, audio->time_base(),
                                 out.format->streams[ap.p->stream_index]->time_base);
            p = ap.p;
        } else {
            p = vp.p;
        }
        // Takes over the packet's data and leaves it blank, so the same AVPacket can be filled
        // again.
        rc = av_interleaved_write_frame(out.format, p);
        if (rc < 0) throw HostError("cannot write " + output + ": " + av_error_text(rc));
        if (p == ap.p) have_a = audio->next(ap.p, at);
        else have_v = video.next(vp.p, v->time_base, vt);
    }
    rc = av_write_trailer(out.format);
    if (rc < 0) throw HostError("cannot write " + output + ": " + av_error_text(rc));
    // Closing can still report a failed write, so it comes before the rename.
    rc = avio_closep(&out.format->pb);
    // The destructor now neither closes nor deletes, which is why the failure branch removes the
    // file itself.
    out.opened = false;
    if (rc < 0 || std::rename(out.temp.c_str(), output.c_str()) != 0) {
        std::remove(out.temp.c_str());
        throw HostError("cannot write " + output + ": " + (rc < 0 ? av_error_text(rc) : std::strerror(errno)));
    }
    out.done = true;
    // Replaces the caller's list rather than adding to it; without an audio input the list is left
    // untouched.
    if (audio && options.not_copied) *options.not_copied = audio->dropped();
    else if (audio) print_left_out(audio->dropped(), output);
    return video.frames();
}

int join_command(const JoinCommand& cmd) {
    if (cmd.segments.empty()) throw UsageError("velvane join needs the segment files");
    check_output(cmd.output, cmd.overwrite);
    struct Found {
        SegmentTag tag;
        std::string path, mark;
    };
    std::vector<Found> found;
    std::vector<MarkedFile> marks;
    for (const std::string& path : cmd.segments) {
        const std::string ext = lower_extension(path);
        if (ext != ".mkv" && ext != ".mp4")
            throw HostError("velvane join takes .mkv and .mp4 segments, not " + path +
                            " (segments of .rgb join by concatenation)");
        if (same_file(path, cmd.output)) throw HostError("the output " + cmd.output + " is one of the segments");
        Input in;
        open_input(in, path);
        const AVDictionaryEntry* e = av_dict_get(in.format->metadata, "comment", nullptr, 0);
        Found f{{}, path, e ? e->value : ""};
        if (!e || !parse_segment_comment(e->value, f.tag))
            throw HostError(path + " is not a velvane segment (write segments with velvane run --segment K/N)");
        found.push_back(f);
        marks.push_back({path, e->value});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.tag.index < b.tag.index; });
    const int count = found[0].tag.count;
    std::vector<JoinPiece> pieces;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Found& f = found[i];
        if (f.tag.count != count)
            throw HostError(f.path + " is segment " + std::to_string(f.tag.index) + " of " +
                            std::to_string(f.tag.count) + ", " + found[0].path + " one of " +
                            std::to_string(count));
        if (i > 0 && f.tag.index == found[i - 1].tag.index)
            throw HostError("segment " + std::to_string(f.tag.index) + " of " + std::to_string(count) +
                            " is given twice: " + found[i - 1].path + " and " + f.path);
        const int expected = int(i) + 1;
        if (f.tag.index != expected)
            throw HostError("segment " + std::to_string(expected) + " of " + std::to_string(count) +
                            " is missing" +
                            (i > 0 ? " (the frames after " + found[i - 1].path + ")" : std::string()));
        if (i > 0 && (found[i - 1].tag.to_end || f.tag.first != found[i - 1].tag.end))
            throw HostError(found[i - 1].path + " and " + f.path +
                            " do not meet (frames up to " + std::to_string(found[i - 1].tag.end) +
                            ", then from " + std::to_string(f.tag.first) +
                            "): they come from different inputs or runs");
        pieces.push_back({f.path, f.tag.to_end ? -1 : f.tag.end - f.tag.first});
    }
    if (found.back().tag.index != count)
        throw HostError("segment " + std::to_string(found.back().tag.index + 1) + " of " +
                        std::to_string(count) + " is missing (the frames after " +
                        found.back().path + ")");
    if (found[0].tag.first != 0) throw HostError(found[0].path + " does not start at frame 0");
    // A length that does not match is told as such, marked segments or not;
    // the fingerprints then tell any other difference. The video is the
    // frames the segments are to hold: a last segment cut short is told
    // below as what it is.
    if (!cmd.audio_from.empty()) {
        std::int64_t frames = found.back().tag.to_end ? found.back().tag.first : found.back().tag.end;
        bool count_last = found.back().tag.to_end;
        if (SegmentPrint p; count_last && parse_print(found.back().mark, p) && p.input.frames > 0) {
            frames = p.input.frames;
            count_last = false;
        }
        check_audio_length(cmd.audio_from, frames, found.back().path, count_last,
                           found.back().tag.to_end);
    }
    check_prints(marks, cmd.audio_from);
    // The last segment reads to the input's end: cut short by a stopped run,
    // it holds fewer frames than the input announces past its first.
    if (SegmentPrint p; found.back().tag.to_end && parse_print(found.back().mark, p) &&
                        p.input.frames > found.back().tag.first)
        pieces.back().at_least = p.input.frames - found.back().tag.first;
    JoinOptions options;
    options.audio_from = cmd.audio_from;
    // Audio past the last frame is kept only when the segments reach the input's end.
    if (!found.back().tag.to_end) options.audio_frames = found.back().tag.end;
    const std::int64_t frames = join_pieces(pieces, cmd.output, options);
    if (!cmd.quiet)
        std::fprintf(stderr, "velvane: %s holds %lld frames from %zu segments\n", cmd.output.c_str(),
                     (long long)frames, pieces.size());
    return 0;
}

}  // namespace host
