// Writers for .rgb and .y4m, and the choice of writer by output name.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/ffmpeg_io.h"
#include "host/frame_records.h"
#include "host/interrupt_hook.h"
#include "host/messages.h"
#include "host/plugin_host.h"
#include "host/video_io.h"
#include "host/yuv.h"

namespace host {
namespace {

// A file written under a temporary name and renamed into place on commit;
// removed if never committed.
class PendingFile {
public:
    // The temporary name sits beside the target, so the rename stays on one file system and the
    // target keeps its old content until commit. For "out.y4m" the bytes go to "out.y4m.part".
    explicit PendingFile(const std::string& path) : path_(path), temp_(path + ".part") {
        // Standard output is written as it goes; there is nothing to rename.
        if (path == "-") {
            // The duplicate lets fclose end this stream while descriptor 1 itself stays open.
            f_ = fdopen(::dup(1), "wb");
            // An empty temp_ is the mark by which commit skips the rename and the destructor skips
            // the removal.
            temp_.clear();
        } else {
            f_ = std::fopen(temp_.c_str(), "wb");
        }
        if (!f_) throw HostError("cannot write " + path + ": " + std::strerror(errno));
    }
    ~PendingFile() {
        if (f_) std::fclose(f_);
        // This also covers a commit that failed halfway: committed_ is still false then, so the
        // temporary file goes.
        if (!committed_ && !temp_.empty()) std::remove(temp_.c_str());
    }
    void write(const void* data, std::size_t bytes) {
        if (std::fwrite(data, 1, bytes, f_) != bytes)
            throw HostError("cannot write " + path_ + ": " + std::strerror(errno));
    }
    // Closing comes before renaming because fclose flushes the last buffered bytes, and a full
    // disk may show up only there. f_ is cleared before the result is checked, so the destructor
    // cannot close it a second time. Call it once, after the last write.
    void commit() {
        const int rc = std::fclose(f_);
        f_ = nullptr;
        if (rc != 0) throw HostError("cannot write " + path_ + ": " + std::strerror(errno));
        if (!temp_.empty() && std::rename(temp_.c_str(), path_.c_str()) != 0)
            throw HostError("cannot write " + path_ + ": " + std::strerror(errno));
        committed_ = true;
    }

private:
    std::string path_, temp_;
    std::FILE* f_ = nullptr;
    bool committed_ = false;
};

// .rgb and .y4m: the header, then one record per frame.
class RecordWriter : public VideoWriter {
public:
    RecordWriter(const std::string& path, bool y4m, const VideoInfo& info, ChromaFormat chroma)
        : file_(path), info_(info), records_(y4m, info, chroma) {
        // For .rgb no header text is built, so this writes zero bytes and the count still matches.
        file_.write(records_.header().data(), records_.header().size());
    }
    void write(const Frame& frame) override {
        // The reference points at one buffer that the next call to record fills again, so it is
        // written out at once.
        const std::vector<std::uint8_t>& r = records_.record(frame);
        file_.write(r.data(), r.size());
    }
    void finish() override { file_.commit(); }
    std::vector<std::string> left_out() const override {
        return left_out_of(info_, records_.holds());
    }

private:
    PendingFile file_;
    VideoInfo info_;
    FrameRecords records_;
};

}  // namespace

// Settles the record size once and allocates the buffer that every record reuses. At 720x576 an
// .rgb record takes 1658880 bytes; a 4:2:0 .y4m record takes 6 + 414720 + 2 * 103680 = 622086.
FrameRecords::FrameRecords(bool y4m, const VideoInfo& info, ChromaFormat chroma) : y4m_(y4m) {
    if (!y4m) {
        record_bytes_ = std::size_t(info.width) * info.height * 4;
    } else {
        resize_planes(planes_, info.width, info.height, chroma);
        // Whatever is neither top first nor bottom first is labelled progressive.
        const char* fields = info.field_order == FieldOrder::top_first      ? "t"
                             : info.field_order == FieldOrder::bottom_first ? "b"
                                                                             : "p";
        // In YUV4MPEG2 an aspect of 0:0 means unknown.
        const std::string aspect = info.sar_num > 0 ? std::to_string(info.sar_num) + ":" +
                                                          std::to_string(info.sar_den)
                                                    : "0:0";
        // The colour tags must agree with rgb_to_planes: 420jpeg places chroma at the centre of
        // each 2x2 block, which fits a mean of its pixels, and LIMITED fits the scaled
        // coefficients.
        header_ = "YUV4MPEG2 W" + std::to_string(info.width) + " H" + std::to_string(info.height) +
                  " F" + std::to_string(info.rate_num) + ":" + std::to_string(info.rate_den) +
                  " I" + fields + " A" + aspect +
                  (chroma == ChromaFormat::yuv420 ? " C420jpeg" : " C444") + " XCOLORRANGE=LIMITED\n";
        // The 6 is the length of the "FRAME\n" marker that record puts before the planes.
        record_bytes_ = 6 + planes_.y.size() + planes_.u.size() + planes_.v.size();
    }
    bytes_.resize(record_bytes_);
}

// The frame must have the width and height given to the constructor, since the buffer was sized
// from them and is not resized here.
const std::vector<std::uint8_t>& FrameRecords::record(const Frame& frame) {
    std::uint8_t* out = bytes_.data();
    if (!y4m_) {
        // Little-endian words whatever the machine.
        for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
            const std::uint32_t w = frame.pixels[i];
            // Red is in bits 16 to 23 of the word, so the bytes come out as blue, green, red,
            // zero: 0x112233 becomes 33 22 11 00. The top byte of the word is dropped.
            out[4 * i] = std::uint8_t(w);
            out[4 * i + 1] = std::uint8_t(w >> 8);
            out[4 * i + 2] = std::uint8_t(w >> 16);
            out[4 * i + 3] = 0;
        }
        return bytes_;
    }
    rgb_to_planes(frame.pixels.data(), planes_);
    std::memcpy(out, "FRAME\n", 6);
    out += 6;
    // The planes follow each other as Y, U, V without padding, which is the order readers of the
    // format expect.
    for (const auto* plane : {&planes_.y, &planes_.u, &planes_.v}) {
        std::memcpy(out, plane->data(), plane->size());
        out += plane->size();
    }
    return bytes_;
}

// Builds one phrase for each property that the source has and the output cannot hold; an empty
// list means there is nothing to report.
std::vector<std::string> left_out_of(const VideoInfo& info, const Holds& holds) {
    std::vector<std::string> out;
    if (!holds.rotation && info.display_matrix.size() == 9) {
        // The matrix is 3x3 with its first two columns in 16.16 fixed point, so 65536 stands for
        // 1.0. With m[0] = 0 and m[1] = 65536 the angle comes out as -90.
        const std::int32_t* m = info.display_matrix.data();
        // Counter-clockwise degrees, as FFmpeg reports a display matrix.
        const long degrees = std::lround(-std::atan2(double(m[1]), double(m[0])) * 180 / M_PI);
        // The entries are tested rather than the angle, because a vertical flip has angle 0 and
        // still changes the picture.
        const bool identity = m[0] == 65536 && m[1] == 0 && m[3] == 0 && m[4] == 65536;
        if (!identity) out.push_back("the display rotation (" + std::to_string(degrees) + "°)");
    }
    // Equal terms mean square pixels, and a numerator of 0 means no ratio is known; neither is a
    // loss.
    if (!holds.aspect && info.sar_num > 0 && info.sar_num != info.sar_den)
        out.push_back("the sample aspect ratio " + std::to_string(info.sar_num) + ":" +
                      std::to_string(info.sar_den));
    if (!holds.fields &&
        (info.field_order == FieldOrder::top_first || info.field_order == FieldOrder::bottom_first))
        out.push_back(std::string("the field order (") +
                      (info.field_order == FieldOrder::top_first ? "top" : "bottom") + " first)");
    if (!holds.streams) out.insert(out.end(), info.other_streams.begin(), info.other_streams.end());
    return out;
}

std::string FramePattern::name(std::int64_t k) const {
    std::string number = std::to_string(k);
    // Pads as printf does and never cuts: with digits = 4, 7 becomes "0007" and 12345 stays
    // "12345".
    if (int(number.size()) < digits) number.insert(0, std::size_t(digits) - number.size(), '0');
    return prefix + number + suffix;
}

// Splits a name around its single frame number. "a%%b%04d.png" gives prefix "a%b", digits 4 and
// suffix ".png". The caller's pattern is set only when the result is true; a sequence in another
// listed picture type throws instead of returning false.
bool frame_pattern(const std::string& name, FramePattern& pattern) {
    FramePattern p;
    // Literal text goes to the prefix until a conversion is met, then to the suffix.
    std::string* part = &p.prefix;
    int conversions = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') {
            *part += name[i];
            continue;
        }
        if (i + 1 < name.size() && name[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j]))) ++j;
        const std::string width = name.substr(i + 1, j - i - 1);
        // Accepts %d, %04d or %012d but not %4d, which would pad with spaces. The length limit
        // also keeps stoi within range.
        const bool padded = width.empty() || (width[0] == '0' && width.size() <= 3);
        if (j >= name.size() || name[j] != 'd' || !padded) return false;
        p.digits = width.empty() ? 0 : std::stoi(width);
        part = &p.suffix;
        ++conversions;
        // Leaves i on the 'd', which the loop's own increment then steps over.
        i = j;
    }
    if (conversions != 1) return false;
    const std::string ext = lower_extension(p.suffix);
    if (ext == ".png") {
        pattern = p;
        return true;
    }
    // The suggested name uses a width of at least 1, so "f%d.jpg" is answered with "f%01d.png" and
    // not with "%00d".
    for (const char* image : {".jpg", ".jpeg", ".bmp", ".tif", ".tiff", ".webp", ".gif", ".ppm"})
        if (ext == image)
            throw HostError("cannot write " + name + ": picture sequences are written as PNG (" +
                            p.prefix + "%0" + std::to_string(std::max(p.digits, 1)) + "d.png)");
    return false;
}

namespace {

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The frame numbers of a pattern that name existing files.
std::vector<std::int64_t> existing_frames(const FramePattern& pattern) {
    std::vector<std::int64_t> found;
    const std::size_t slash = pattern.prefix.find_last_of('/');
    // readdir returns bare names, so the folder part is taken off the prefix before comparing.
    const std::string head = slash == std::string::npos ? pattern.prefix : pattern.prefix.substr(slash + 1);
    DIR* dir = ::opendir(folder_of(pattern.prefix).c_str());
    // A folder that cannot be opened counts as holding no frames.
    if (!dir) return found;
    while (const dirent* e = ::readdir(dir)) {
        const std::string n = e->d_name;
        // Requiring a longer name than head and suffix together leaves at least one character for
        // the number and keeps the two matches from overlapping.
        if (n.size() <= head.size() + pattern.suffix.size() || n.compare(0, head.size(), head) != 0 ||
            n.compare(n.size() - pattern.suffix.size(), pattern.suffix.size(), pattern.suffix) != 0)
            continue;
        const std::string digits = n.substr(head.size(), n.size() - head.size() - pattern.suffix.size());
        // Eighteen digits always fit in 64 bits, so stoll cannot throw for range.
        if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::int64_t k = std::stoll(digits);
        // Only the names this pattern writes: 7 is frame7.png or frame0007.png, not both.
        const std::string dir_part = slash == std::string::npos ? "" : pattern.prefix.substr(0, slash + 1);
        if (pattern.name(k) == dir_part + n) found.push_back(k);
    }
    ::closedir(dir);
    // readdir promises no order, and callers take front and back as the lowest and highest frame.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

void check_output(const std::string& path, bool overwrite) {
    if (path == "-") return;
    FramePattern pattern;
    if (frame_pattern(path, pattern)) {
        const std::vector<std::int64_t> old = existing_frames(pattern);
        if (!old.empty() && !overwrite)
            throw HostError(std::to_string(old.size()) + " frame" + (old.size() == 1 ? "" : "s") +
                            " of " + path + " already exist (" + pattern.name(old.front()) +
                            (old.size() > 1 ? " ... " + pattern.name(old.back()) : "") +
                            "); give -y to overwrite them");
        return;
    }
    struct stat st {};
    // When stat fails there is taken to be nothing to protect; a bad path is left for the opening
    // of the file to report.
    if (::stat(path.c_str(), &st) != 0) return;
    // Tested before the overwrite flag, since -y cannot turn a folder into a file.
    if (S_ISDIR(st.st_mode)) throw HostError("cannot write " + path + ": it is a folder");
    // With -y the file's mode still has to be looked at below: a rename needs write permission on
    // the folder, not on the file it replaces.
    if (!overwrite) throw HostError(path + " already exists; give -y to overwrite it");
    // Marked read-only counts even for a user who may write anyway.
    if ((st.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0)
        throw HostError(path + " is read-only; it is not overwritten");
}

// Only digits are parsed as frame numbers, so -1 cannot be mistaken for a real frame.
std::int64_t first_frame(const FramePattern& pattern) {
    const std::vector<std::int64_t> all = existing_frames(pattern);
    return all.empty() ? -1 : all.front();
}

// Counts the files numbered from written upwards: with frames 0 to 99 on disk and written = 60 the
// result is 40.
std::int64_t frames_past(const FramePattern& pattern, std::int64_t written) {
    const std::vector<std::int64_t> all = existing_frames(pattern);
    return std::count_if(all.begin(), all.end(), [&](std::int64_t k) { return k >= written; });
}

void print_left_out(const VideoWriter& writer, const std::string& path) {
    print_left_out(writer.left_out(), path);
}

void print_left_out(const std::vector<std::string>& items, const std::string& path) {
    if (items.empty()) return;
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    std::fprintf(notes(), "velvane: note: %s does not keep %s\n", path.c_str(), text.c_str());
}

std::unique_ptr<VideoWriter> open_video_writer(const std::string& path, const VideoInfo& info,
                                               const WriterOptions& options) {
    check_frame_size(info.width, info.height);
    const std::string ext = path == "-" ? (options.raw_to_pipe ? ".rgb" : ".y4m")
                                        : lower_extension(path);
    FramePattern pattern;
    if (!frame_pattern(path, pattern)) {
        if (ext == ".rgb" || ext == ".y4m")
            return with_interrupt_hook(
                std::make_unique<RecordWriter>(path, ext == ".y4m", info, options.y4m_chroma), path);
    }
    if (auto writer = open_ffmpeg_writer(path, info, options))
        return with_interrupt_hook(std::move(writer), path);
    throw HostError("cannot write " + path + ": unknown output type '" + ext +
                    "' (use .mkv, .mp4, .y4m, .rgb or a pattern like frame%04d.png)");
}

}  // namespace host
