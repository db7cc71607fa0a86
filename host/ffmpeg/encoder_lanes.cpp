// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/ffmpeg/encoder_lanes.h"

#include <algorithm>
#include <cstring>

#include "common/usable_cpus.h"
#include "host/base/errors.h"

namespace host {

int ffv1_lanes(int width, int height, int writers) {
    // Segments run at once already keep the CPUs busy, and the memory each
    // takes is planned for one encoder.
    if (writers > 1) return 1;
    // Each encoder keeps an output buffer of about 160 bytes a pixel, all of
    // it touched once and given back to the kernel at the end (30 ms at
    // 1080p), and codes its 16 slices on its own threads: four lanes of four
    // threads ran 1080p fastest here, ahead of three of five and five of three.
    const int by_memory = int(3e9 / (160.0 * width * height));
    const int by_cpus = (usable_cpus() + 3) / 4;
    return std::clamp(std::min(by_memory, by_cpus), 1, 6);
}

int ffv1_lane_threads(int lanes, int writers) {
    // Segments' encoders sharing the CPUs ran slower than each with all of
    // them: their filters leave CPUs idle while they wait.
    if (writers > 1) return 0;
    const int n = std::max(1, lanes);
    return std::max(1, (usable_cpus() + n - 1) / n);
}

EncoderLanes::EncoderLanes(const std::string& path, const VideoInfo& info,
                           const WriterOptions& options, const EncoderChoice& choice,
                           bool global_header) {
    const bool one_lane = choice.codec->id != AV_CODEC_ID_FFV1 || !options.codec_options.empty();
    const int lanes = one_lane               ? 1
                      : options.encoders > 0 ? options.encoders
                                             : ffv1_lanes(info.width, info.height, options.writers);
    const int threads = one_lane ? 0 : ffv1_lane_threads(lanes, options.writers);
    try {
        for (int i = 0; i < lanes; ++i) {
            lanes_.push_back(
                std::make_unique<Lane>(path, info, options, choice, global_header, threads));
            Lane& lane = *lanes_.back();
            lane.picture = av_frame_alloc();
            if (!lane.picture) throw HostError("out of memory");
            const AVCodecContext* e = lane.encoder.context();
            lane.picture->format = e->pix_fmt;
            lane.picture->width = e->width;
            lane.picture->height = e->height;
            // Some encoders (ProRes) write the tags of each picture, not of the stream.
            lane.picture->colorspace = e->colorspace;
            lane.picture->color_primaries = e->color_primaries;
            lane.picture->color_trc = e->color_trc;
            lane.picture->color_range = e->color_range;
            if (av_frame_get_buffer(lane.picture, 0) < 0) throw HostError("out of memory");
        }
        check_headers();
        if (lanes_.size() > 1)
            for (auto& lane : lanes_)
                lane->worker = std::make_unique<JobThread>(
                    [this, l = lane.get()] { code(*l, l->picture); });
    } catch (...) {
        stop();
        throw;
    }
}

EncoderLanes::~EncoderLanes() { stop(); }

// The stream carries lane 0's headers, so every lane must code to the same.
void EncoderLanes::check_headers() const {
    const AVCodecContext* first = context();
    for (const auto& lane : lanes_) {
        const AVCodecContext* e = lane->encoder.context();
        if (e->extradata_size != first->extradata_size ||
            (e->extradata_size > 0 &&
             std::memcmp(e->extradata, first->extradata, std::size_t(e->extradata_size)) != 0))
            throw HostError("the encoders of one stream disagree on its headers");
    }
}

void EncoderLanes::stop() {
    for (auto& lane : lanes_) {
        lane->worker.reset();
        for (AVPacket*& p : lane->packets) av_packet_free(&p);
        av_frame_free(&lane->picture);
    }
}

// Codes one picture (null: the end) into the lane's own packets.
void EncoderLanes::code(Lane& lane, AVFrame* picture) {
    lane.ready = 0;
    lane.encoder.encode(picture, [&lane](AVPacket* p) {
        if (lane.ready == lane.packets.size()) {
            AVPacket* spare = av_packet_alloc();
            if (!spare) throw HostError("out of memory");
            lane.packets.push_back(spare);
        }
        av_packet_move_ref(lane.packets[lane.ready++], p);
    });
}

void EncoderLanes::collect(Lane& lane, const std::function<void(AVPacket*)>& take) {
    if (lane.worker) lane.worker->wait();
    for (std::size_t i = 0; i < lane.ready; ++i) {
        take(lane.packets[i]);
        av_packet_unref(lane.packets[i]);
    }
    lane.ready = 0;
}

AVFrame* EncoderLanes::picture(const std::function<void(AVPacket*)>& take) {
    Lane& lane = *lanes_[next_];
    collect(lane, take);
    if (av_frame_make_writable(lane.picture) < 0) throw HostError("out of memory");
    return lane.picture;
}

void EncoderLanes::send(const std::function<void(AVPacket*)>& take) {
    Lane& lane = *lanes_[next_];
    next_ = (next_ + 1) % lanes_.size();
    if (lane.worker) {
        lane.worker->start();
        return;
    }
    code(lane, lane.picture);
    collect(lane, take);
}

void EncoderLanes::finish(const std::function<void(AVPacket*)>& take) {
    // The frames still coding, oldest first; then each encoder's end.
    for (std::size_t i = 0; i < lanes_.size(); ++i)
        collect(*lanes_[(next_ + i) % lanes_.size()], take);
    for (auto& lane : lanes_) {
        code(*lane, nullptr);
        collect(*lane, take);
    }
}

}  // namespace host
