// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/io/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <vector>

#include "host/base/errors.h"
#include "host/base/messages.h"
#include "host/io/pending_file.h"

namespace host {

std::string lower_extension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return ext;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FramePattern::name(std::int64_t k) const {
    std::string number = std::to_string(k);
    if (int(number.size()) < digits) number.insert(0, std::size_t(digits) - number.size(), '0');
    return prefix + number + suffix;
}

bool frame_pattern(const std::string& name, FramePattern& pattern) {
    FramePattern p;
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
        const bool padded = width.empty() || (width[0] == '0' && width.size() <= 3);
        if (j >= name.size() || name[j] != 'd' || !padded) return false;
        p.digits = width.empty() ? 0 : std::stoi(width);
        part = &p.suffix;
        ++conversions;
        i = j;
    }
    if (conversions != 1) return false;
    const std::string ext = lower_extension(p.suffix);
    if (ext == ".png") {
        pattern = p;
        return true;
    }
    for (const char* image : {".jpg", ".jpeg", ".bmp", ".tif", ".tiff", ".webp", ".gif", ".ppm"})
        if (ext == image)
            throw HostError("cannot write " + name + ": picture sequences are written as PNG (" +
                            p.prefix + "%0" + std::to_string(std::max(p.digits, 1)) + "d.png)");
    return false;
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// The frame number a name in the pattern's folder stands for, or -1.
std::int64_t frame_named(const FramePattern& pattern, const std::string& n) {
    const std::size_t slash = pattern.prefix.find_last_of('/');
    const std::string head = slash == std::string::npos ? pattern.prefix
                                                        : pattern.prefix.substr(slash + 1);
    if (n.size() <= head.size() + pattern.suffix.size() || n.compare(0, head.size(), head) != 0 ||
        n.compare(n.size() - pattern.suffix.size(), pattern.suffix.size(), pattern.suffix) != 0)
        return -1;
    const std::string digits = n.substr(head.size(),
                                        n.size() - head.size() - pattern.suffix.size());
    if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const std::int64_t k = std::stoll(digits);
    // Only the names this pattern writes: 7 is frame7.png or frame0007.png, not both.
    const std::string dir_part = slash == std::string::npos ? ""
                                                            : pattern.prefix.substr(0, slash + 1);
    return pattern.name(k) == dir_part + n ? k : -1;
}

// The frame numbers of a pattern that name existing files.
std::vector<std::int64_t> existing_frames(const FramePattern& pattern) {
    std::vector<std::int64_t> found;
    DIR* dir = ::opendir(folder_of(pattern.prefix).c_str());
    if (!dir) return found;
    while (const dirent* e = ::readdir(dir)) {
        const std::int64_t k = frame_named(pattern, e->d_name);
        if (k >= 0) found.push_back(k);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

// Leftovers of a run killed outright (kill -9, a power cut): named, so the
// space they hold is found, and removed with -y.
void tell_stale_leftovers(const std::string& path, bool overwrite) {
    FramePattern pattern;
    const bool sequence = frame_pattern(path, pattern);
    const std::vector<std::string> stale = sequence ? stale_leftovers(
                                                          folder_of(pattern.prefix),
                                                          [&](const std::string& n) {
                                                              return frame_named(pattern, n) >= 0;
                                                          })
                                                    : stale_leftovers(path);
    for (const std::string& name : stale) {
        const std::string of = "left by a run of " + path + " that no longer exists";
        if (overwrite && std::remove(name.c_str()) == 0)
            std::fprintf(notes(), "velvane: note: removed %s, %s\n", name.c_str(), of.c_str());
        else
            std::fprintf(notes(), "velvane: note: %s is %s; give -y to remove it\n", name.c_str(),
                         of.c_str());
    }
}

}  // namespace

void check_output(const std::string& path, bool overwrite) {
    if (path == "-") return;
    if (overwrite) allow_replacing(true);
    tell_stale_leftovers(path, overwrite);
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
    if (::stat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) throw HostError("cannot write " + path + ": it is a folder");
    if (!overwrite) throw HostError(path + " already exists; give -y to overwrite it");
    // Marked read-only counts even for a user who may write anyway.
    if ((st.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0)
        throw HostError(path + " is read-only; it is not overwritten");
}

std::int64_t first_frame(const FramePattern& pattern) {
    const std::vector<std::int64_t> all = existing_frames(pattern);
    return all.empty() ? -1 : all.front();
}

std::int64_t frames_past(const FramePattern& pattern, std::int64_t written) {
    const std::vector<std::int64_t> all = existing_frames(pattern);
    return std::count_if(all.begin(), all.end(), [&](std::int64_t k) { return k >= written; });
}

}  // namespace host
