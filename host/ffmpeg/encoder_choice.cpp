// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/ffmpeg/encoder_choice.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>

#include "host/base/errors.h"
#include "host/io/paths.h"

namespace host {
namespace {

struct ContainerDefault {
    const char* extension;
    std::array<const char*, 2> encoders;  // the first one this FFmpeg has
};

// Lossless RGB where users keep intermediates (.mkv, and .avi as VirtualDub
// reads it), what editors and players take elsewhere.
constexpr ContainerDefault defaults[] = {
    {".mkv", {"ffv1", nullptr}},      {".mp4", {"libx264", "h264"}},
    {".avi", {"utvideo", "ffv1"}},    {".mov", {"prores_ks", "prores"}},
    {".webm", {"libvpx-vp9", "vp9"}},
};

// What "would work" lists: the encoders a user of this field is likely to want.
constexpr const char* known_encoders[] = {
    "ffv1",       "utvideo",    "huffyuv",   "ffvhuff",   "libx264", "libx264rgb", "libx265",
    "libvpx-vp9", "libaom-av1", "libsvtav1", "prores_ks", "dnxhd",   "mjpeg",      "mpeg4",
};

const AVOutputFormat* container_of(const std::string& path) {
    const AVOutputFormat* f = av_guess_format(nullptr, path.c_str(), nullptr);
    if (!f) throw HostError(path + ": no container for this extension");
    return f;
}

bool holds(const AVOutputFormat* container, const AVCodec* codec) {
    return avformat_query_codec(container, codec->id, FF_COMPLIANCE_NORMAL) == 1;
}

std::string encoders_held(const AVOutputFormat* container) {
    std::string list;
    for (const char* name : known_encoders)
        if (const AVCodec* c = avcodec_find_encoder_by_name(name); c && holds(container, c))
            list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}

const AVCodec* default_encoder(const std::string& path) {
    const std::string ext = lower_extension(path);
    for (const ContainerDefault& d : defaults) {
        if (ext != d.extension) continue;
        for (const char* name : d.encoders)
            if (name)
                if (const AVCodec* c = avcodec_find_encoder_by_name(name)) return c;
        throw HostError("this FFmpeg has no encoder for " + path + "; choose one with --codec");
    }
    throw HostError("cannot write " + path);
}

bool takes(const AVCodec* codec, AVPixelFormat format) {
    if (!codec->pix_fmts) return true;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == format) return true;
    return false;
}

bool rgb(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

// A lossless-only encoder, or one that takes no YUV, gets the frames as they
// are in RGB; the others get YUV, 4:2:0 where they take it. With alpha, the
// same with an alpha plane where the encoder has one.
AVPixelFormat default_format(const AVCodec* codec, bool alpha) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(codec->id);
    bool any_yuv = !codec->pix_fmts;
    for (const AVPixelFormat* f = codec->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f)
        any_yuv = any_yuv || !rgb(*f);
    const bool lossless_only = d && (d->props & AV_CODEC_PROP_LOSSLESS) &&
                               !(d->props & AV_CODEC_PROP_LOSSY);
    if ((lossless_only || !any_yuv) && alpha)
        for (AVPixelFormat f : {AV_PIX_FMT_BGRA, AV_PIX_FMT_GBRAP, AV_PIX_FMT_RGBA})
            if (takes(codec, f)) return f;
    if (lossless_only || !any_yuv)
        for (AVPixelFormat f :
             {AV_PIX_FMT_BGR0, AV_PIX_FMT_GBRP, AV_PIX_FMT_BGR24, AV_PIX_FMT_RGB24})
            if (takes(codec, f)) return f;
    if (alpha && codec->pix_fmts)
        for (AVPixelFormat f : {AV_PIX_FMT_YUVA420P, AV_PIX_FMT_YUVA444P10LE, AV_PIX_FMT_YUVA444P})
            if (takes(codec, f)) return f;
    if (takes(codec, AV_PIX_FMT_YUV420P)) return AV_PIX_FMT_YUV420P;
    if (!codec->pix_fmts) return AV_PIX_FMT_YUV420P;
    return codec->pix_fmts[0];
}

std::string formats_taken(const AVCodec* codec) {
    std::string list;
    for (const AVPixelFormat* f = codec->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f)
        list += (list.empty() ? "" : ", ") + std::string(av_get_pix_fmt_name(*f));
    return list;
}

// The encoder's own options and those every encoder has.
bool has_option(const AVCodec* codec, const std::string& key) {
    // A class stands in for an object of it (AV_OPT_SEARCH_FAKE_OBJ).
    const AVClass* generic = avcodec_get_class();
    const AVClass* own = codec->priv_class;
    const auto finds = [&](const AVClass*& c, int flags) {
        return av_opt_find(static_cast<void*>(&c), key.c_str(), nullptr, flags,
                           AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
    };
    return finds(generic, AV_OPT_FLAG_ENCODING_PARAM) || (own && finds(own, 0));
}

const AVCodec* chosen_codec(const std::string& path, const WriterOptions& options) {
    if (options.codec.empty()) return default_encoder(path);
    const AVCodec* codec = avcodec_find_encoder_by_name(options.codec.c_str());
    if (!codec) {
        // FFmpeg takes a codec's name too (-c:v h264): its usual encoder.
        const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(options.codec.c_str());
        if (d) codec = avcodec_find_encoder(d->id);
    }
    if (!codec || codec->type != AVMEDIA_TYPE_VIDEO)
        throw UsageError("--codec: this FFmpeg has no video encoder '" + options.codec +
                         "' (ffmpeg -encoders lists them)");
    return codec;
}

}  // namespace

bool ffmpeg_encodes(const std::string& extension) {
    return std::any_of(std::begin(defaults), std::end(defaults),
                       [&](const ContainerDefault& d) { return extension == d.extension; });
}

EncoderChoice choose_encoder(const std::string& path, const WriterOptions& options, bool alpha) {
    EncoderChoice choice;
    choice.codec = chosen_codec(path, options);
    const AVOutputFormat* container = container_of(path);
    if (!holds(container, choice.codec))
        throw UsageError(path + ": " + container->long_name + " cannot hold " + choice.codec->name +
                         "; it holds " + encoders_held(container));
    choice.format = default_format(choice.codec, alpha);
    if (!options.pix_fmt.empty()) {
        choice.format = av_get_pix_fmt(options.pix_fmt.c_str());
        if (choice.format == AV_PIX_FMT_NONE)
            throw UsageError("--pix-fmt: no pixel format '" + options.pix_fmt + "'");
        if (!takes(choice.codec, choice.format))
            throw UsageError(std::string("--pix-fmt: ") + choice.codec->name + " does not take " +
                             options.pix_fmt + "; it takes " + formats_taken(choice.codec));
    }
    choice.yuv = !rgb(choice.format);
    choice.alpha = av_pix_fmt_desc_get(choice.format)->flags & AV_PIX_FMT_FLAG_ALPHA;
    for (const auto& [key, value] : options.codec_options)
        if (!has_option(choice.codec, key))
            throw UsageError(std::string("--codec-opt: the ") + choice.codec->name +
                             " encoder has no option '" + key + "'");
    choice.frame_time_base = std::string(container->name) == "avi";
    return choice;
}

std::vector<std::string> encoder_warnings(const std::string& path, const WriterOptions& options) {
    const EncoderChoice choice = choose_encoder(path, options);
    if (options.crf >= 0 && !has_option(choice.codec, "crf"))
        return {std::string("--crf does nothing: the ") + choice.codec->name + " encoder of " +
                path + " has no crf"};
    return {};
}

}  // namespace host
