// SPDX-License-Identifier: GPL-2.0-or-later
// Readers for the two formats the host handles itself (.rgb, .y4m).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "host/base/errors.h"
#include "host/io/raw_y4m.h"
#include "host/io/yuv.h"

namespace host {
namespace {

struct File {
    std::FILE* f = nullptr;
    ~File() {
        if (f) std::fclose(f);
    }
};

std::string system_error(const std::string& path) { return path + ": " + std::strerror(errno); }

void open_input(File& file, const std::string& path) {
    if (path == "-") {
        file.f = fdopen(::dup(0), "rb");
        if (!file.f)
            throw HostError("cannot read standard input: " + std::string(std::strerror(errno)));
        return;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw HostError("cannot open " + system_error(path));
    if (S_ISDIR(st.st_mode)) throw HostError("cannot read " + path + ": it is a directory");
    file.f = std::fopen(path.c_str(), "rb");
    if (!file.f) throw HostError("cannot open " + system_error(path));
}

long long file_size(std::FILE* f) {
    struct stat st {};
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

class RawReader : public VideoReader {
public:
    RawReader(const std::string& path, const ReaderOptions& options)
        : path_(path), tolerate_damage_(options.tolerate_damage) {
        if (options.width == 0 && options.height == 0)
            throw HostError(path + ": a raw .rgb input needs --size WxH");
        check_frame_size(options.width, options.height);
        open_input(file_, path);
        info_.width = options.width;
        info_.height = options.height;
        if (options.rate_num > 0) {
            info_.rate_num = info_.time_base_den = options.rate_num;
            info_.rate_den = info_.time_base_num = options.rate_den;
        }
        frame_bytes_ = (long long)options.width * options.height * 4;
        const long long size = file_size(file_.f);
        if (size >= 0) {
            if (size % frame_bytes_ != 0)
                throw HostError(
                    path + " is not a whole number of " + std::to_string(options.width) + "x" +
                    std::to_string(options.height) + " frames (" + std::to_string(size) +
                    " bytes, " + std::to_string(frame_bytes_) + " per frame)");
            info_.frame_count = size / frame_bytes_;
        }
        info_.description = "raw 32-bit RGB";
    }

    bool read(Frame& frame) override {
        // A file of known size holds whole frames only (checked above): past
        // them nothing is allocated for a frame that is not there.
        if (info_.frame_count >= 0 && next_ >= info_.frame_count) return false;
        frame.pixels.resize(std::size_t(info_.width) * info_.height);
        const std::size_t got = std::fread(frame.pixels.data(), 1, std::size_t(frame_bytes_),
                                           file_.f);
        if (got == 0 && std::feof(file_.f)) return false;
        if (got != std::size_t(frame_bytes_)) {
            if (std::ferror(file_.f)) throw HostError("read error in " + system_error(path_));
            // Only a pipe gets here: a file's size was checked when it was opened.
            return ends_inside_frame(path_, next_, tolerate_damage_, damage_);
        }
        // Words are stored little-endian; the top byte is not part of the pixel.
        for (auto& w : frame.pixels) {
            const auto* b = reinterpret_cast<const unsigned char*>(&w);
            w = std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16);
        }
        frame.pts = next_;
        frame.number = next_++;
        return true;
    }

    bool seek(std::int64_t index) override {
        if (index < 0 || (info_.frame_count >= 0 && index > info_.frame_count)) return false;
        if (std::fseek(file_.f, long(index * frame_bytes_), SEEK_SET) != 0) return false;
        next_ = index;
        return true;
    }

private:
    std::string path_;
    File file_;
    long long frame_bytes_ = 0;
    std::int64_t next_ = 0;
    bool tolerate_damage_;
};

// A YUV4MPEG2 file of a kind our own reader does not convert (4:2:2, mono,
// more than 8 bits): FFmpeg reads it instead.
struct OtherY4m : HostError {
    using HostError::HostError;
};

class Y4mReader : public VideoReader {
public:
    Y4mReader(const std::string& path, bool tolerate_damage)
        : path_(path), tolerate_damage_(tolerate_damage) {
        open_input(file_, path);
        std::string header;
        if (!read_line(header, 4096) || header.rfind("YUV4MPEG2", 0) != 0)
            throw HostError(path + " is not a YUV4MPEG2 file");
        std::string chroma = "420jpeg";
        std::size_t i = 9;
        while (i < header.size()) {
            while (i < header.size() && header[i] == ' ') ++i;
            std::size_t end = header.find(' ', i);
            if (end == std::string::npos) end = header.size();
            const std::string token = header.substr(i, end - i);
            i = end;
            if (token.empty()) continue;
            const std::string value = token.substr(1);
            switch (token[0]) {
            case 'W': info_.width = parse_int(value, "width"); break;
            case 'H': info_.height = parse_int(value, "height"); break;
            case 'F': {
                const std::size_t colon = value.find(':');
                if (colon == std::string::npos) throw HostError(path + ": bad frame rate " + value);
                info_.rate_num = parse_int(value.substr(0, colon), "frame rate");
                info_.rate_den = parse_int(value.substr(colon + 1), "frame rate");
                break;
            }
            case 'C': chroma = value; break;
            case 'A': {
                const std::size_t colon = value.find(':');
                if (colon == std::string::npos) throw HostError(path + ": bad aspect " + value);
                info_.sar_num = parse_int(value.substr(0, colon), "aspect");
                info_.sar_den = parse_int(value.substr(colon + 1), "aspect");
                if (info_.sar_num == 0 || info_.sar_den == 0) info_.sar_num = 0, info_.sar_den = 1;
                break;
            }
            case 'I':
                info_.field_order = value == "p"   ? FieldOrder::progressive
                                    : value == "t" ? FieldOrder::top_first
                                    : value == "b" ? FieldOrder::bottom_first
                                                   : FieldOrder::unknown;
                break;
            default: break;  // extensions do not change the samples
            }
        }
        if (chroma == "420jpeg" || chroma == "420paldv" || chroma == "420mpeg2" ||
            chroma == "420") {
            info_.y4m_chroma = ChromaFormat::yuv420;
        } else if (chroma == "444") {
            info_.y4m_chroma = ChromaFormat::yuv444;
        } else {
            throw OtherY4m(path + ": pixel format C" + chroma);
        }
        if (info_.rate_num <= 0 || info_.rate_den <= 0) {
            info_.rate_num = 25;
            info_.rate_den = 1;
        }
        info_.time_base_num = info_.rate_den;
        info_.time_base_den = info_.rate_num;
        check_frame_size(info_.width, info_.height);
        const long long w = info_.width, h = info_.height;
        const long long chroma_samples = info_.y4m_chroma == ChromaFormat::yuv420
                                             ? ((w + 1) / 2) * ((h + 1) / 2)
                                             : w * h;
        sample_bytes_ = w * h + 2 * chroma_samples;
        frame_bytes_ = sample_bytes_ + 6;
        data_start_ = (long long)header.size() + 1;
        size_ = file_size(file_.f);
        if (size_ >= 0) {
            info_.frame_count = (size_ - data_start_) / frame_bytes_;
            // Frame headers with parameters would shift every later frame.
            fixed_layout_ = size_ == data_start_ + info_.frame_count * frame_bytes_;
        }
        info_.description = std::string("YUV4MPEG2 ") +
                            (info_.y4m_chroma == ChromaFormat::yuv420 ? "4:2:0" : "4:4:4") +
                            ", BT.601 limited range";
    }

    bool read(Frame& frame) override {
        std::string line;
        const int c = std::fgetc(file_.f);
        if (c == EOF) {
            if (std::ferror(file_.f)) throw HostError("read error in " + system_error(path_));
            return false;
        }
        std::ungetc(c, file_.f);
        if (!read_line(line, 4096) || line.rfind("FRAME", 0) != 0) {
            if (std::feof(file_.f))
                return ends_inside_frame(path_, next_, tolerate_damage_, damage_);
            throw HostError(path_ + ": frame " + std::to_string(next_) + " has no FRAME header");
        }
        // The header alone decides the frame size: a file of known size must
        // hold the frame before its buffers are made.
        const long long at = std::ftell(file_.f);
        if (size_ >= 0 && (at < 0 || size_ - at < sample_bytes_))
            return ends_inside_frame(path_, next_, tolerate_damage_, damage_);
        if (planes_.y.empty()) resize_planes(planes_, info_.width, info_.height, info_.y4m_chroma);
        for (auto* plane : {&planes_.y, &planes_.u, &planes_.v})
            if (std::fread(plane->data(), 1, plane->size(), file_.f) != plane->size()) {
                if (std::ferror(file_.f)) throw HostError("read error in " + system_error(path_));
                return ends_inside_frame(path_, next_, tolerate_damage_, damage_);
            }
        frame.pixels.resize(std::size_t(info_.width) * info_.height);
        planes_to_rgb(planes_, frame.pixels.data());
        frame.pts = next_;
        frame.number = next_++;
        return true;
    }

    bool seek(std::int64_t index) override {
        if (index < 0 || index > info_.frame_count) return false;
        if (fixed_layout_) {
            if (std::fseek(file_.f, long(data_start_ + index * frame_bytes_), SEEK_SET) != 0)
                return false;
            next_ = index;
            return true;
        }
        // Frames of differing header length: read our way there.
        Frame skipped;
        while (next_ < index)
            if (!read(skipped)) return false;
        return next_ == index;
    }

private:
    bool read_line(std::string& line, std::size_t limit) {
        line.clear();
        for (;;) {
            const int c = std::fgetc(file_.f);
            if (c == EOF) return false;
            if (c == '\n') return true;
            if (line.size() >= limit) return false;
            line += char(c);
        }
    }
    int parse_int(const std::string& text, const char* what) {
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || errno != 0 || v < 0 || v > 1000000000)
            throw HostError(path_ + ": bad " + what + " '" + text + "' in the header");
        return int(v);
    }

    std::string path_;
    File file_;
    YuvPlanes planes_;            // made at the first frame
    long long sample_bytes_ = 0;  // Y, U and V of one frame
    long long frame_bytes_ = 0;   // with its FRAME line
    long long size_ = -1;         // of the file, -1 for a pipe
    long long data_start_ = 0;
    std::int64_t next_ = 0;
    bool fixed_layout_ = false;
    bool tolerate_damage_;
};

}  // namespace

std::unique_ptr<VideoReader> open_raw_reader(const std::string& path,
                                             const ReaderOptions& options) {
    return std::make_unique<RawReader>(path, options);
}

std::unique_ptr<VideoReader> open_y4m_reader(const std::string& path, bool tolerate_damage) {
    try {
        return std::make_unique<Y4mReader>(path, tolerate_damage);
    } catch (const OtherY4m&) {
        return nullptr;
    }
}

bool ends_inside_frame(const std::string& path, std::int64_t frame, bool tolerate,
                       InputDamage& damage) {
    const std::string cut = "ends inside frame " + std::to_string(frame);
    if (!tolerate) throw HostError(path + " " + cut);
    damage.cut = cut;
    return false;
}

std::int64_t y4m_cut_frame(const std::string& path, std::int64_t frame_bytes) {
    File file;
    file.f = std::fopen(path.c_str(), "rb");
    const long long size = file.f ? file_size(file.f) : -1;
    if (size < 0 || frame_bytes <= 0) return -1;
    // Past the stream header, then each frame's header line and its picture.
    const auto skip_line = [&] {
        for (int c, n = 0; n < 4096; ++n)
            if ((c = std::fgetc(file.f)) == '\n')
                return true;
            else if (c == EOF)
                return false;
        return false;
    };
    if (!skip_line()) return -1;
    for (std::int64_t k = 0;; ++k) {
        const long long at = ftello(file.f);
        if (at == size) return -1;
        char magic[5] = {};
        if (std::fread(magic, 1, 5, file.f) != 5) return k;
        if (std::memcmp(magic, "FRAME", 5) != 0) return -1;  // not a frame: the demuxer's to tell
        if (!skip_line()) return k;
        const long long end = ftello(file.f) + frame_bytes;
        if (end > size) return k;
        if (fseeko(file.f, end, SEEK_SET) != 0) return -1;
    }
}

}  // namespace host
