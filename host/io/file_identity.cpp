// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/io/file_identity.h"

#include <dirent.h>
#include <sys/stat.h>

#include <optional>
#include <vector>

#include "host/io/paths.h"

namespace host {
namespace {

// An existing file by its inode; a file still to be written by its folder's
// inode and its name, the one place it would be created.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;  // empty for an existing file
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return Identity{st.st_dev, st.st_ino, ""};
    if (::stat(folder_of(path).c_str(), &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino, base_of(path)};
}

// The frame number a file name in the pattern's folder stands for, when the
// pattern writes exactly that name.
std::optional<std::int64_t> frame_of(const FramePattern& p, const std::string& base) {
    const std::string head = base_of(p.prefix);
    if (p.suffix.find('/') != std::string::npos) return std::nullopt;
    if (base.size() <= head.size() + p.suffix.size() || base.compare(0, head.size(), head) != 0 ||
        base.compare(base.size() - p.suffix.size(), p.suffix.size(), p.suffix) != 0)
        return std::nullopt;
    const std::string digits = base.substr(head.size(),
                                           base.size() - head.size() - p.suffix.size());
    if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const std::int64_t k = std::stoll(digits);
    if (base_of(p.name(k)) != base) return std::nullopt;
    return k;
}

// The pattern's folder, as an existing file; its frames are named in it.
std::string pattern_folder(const FramePattern& p) { return folder_of(p.prefix + "0"); }

// The names of the pattern's existing frames.
std::vector<std::string> existing(const FramePattern& p) {
    std::vector<std::string> out;
    const std::string folder = pattern_folder(p);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    while (const dirent* e = ::readdir(dir))
        if (const auto k = frame_of(p, e->d_name)) out.push_back(p.name(*k));
    ::closedir(dir);
    return out;
}

// A frame of `p` that the single file `path` is, or would be once written.
std::string frame_for_file(const std::string& path, const FramePattern& p) {
    const std::optional<Identity> id = identity(path);
    if (!id) return "";
    if (id->name.empty()) {
        for (const std::string& frame : existing(p))
            if (identity(frame) == id) return frame;
        return "";
    }
    // Not yet written: only the pattern's own folder and spelling lead there.
    const std::optional<Identity> folder = identity(pattern_folder(p));
    if (!folder || !folder->name.empty() || folder->dev != id->dev || folder->ino != id->ino)
        return "";
    return frame_of(p, id->name) ? p.name(*frame_of(p, id->name)) : "";
}

bool pattern_of(const std::string& name, FramePattern& p) {
    try {
        return frame_pattern(name, p);
    } catch (const std::exception&) {
        return false;  // another picture type: a plain name here
    }
}

}  // namespace

std::string shared_frame(const std::string& name, const std::string& pattern) {
    FramePattern p, q;
    if (name == "-" || !pattern_of(pattern, p)) return "";
    if (!pattern_of(name, q)) return frame_for_file(name, p);
    // Two patterns meet where an existing frame of one is a frame of the
    // other (patterns without frames hold nothing to lose).
    for (const std::string& frame : existing(q))
        if (const std::string hit = frame_for_file(frame, p); !hit.empty()) return hit;
    for (const std::string& frame : existing(p))
        if (!frame_for_file(frame, q).empty()) return frame;
    return "";
}

bool same_target(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") return false;
    if (!shared_frame(a, b).empty() || !shared_frame(b, a).empty()) return true;
    FramePattern p;
    if (pattern_of(a, p) || pattern_of(b, p)) return false;
    const std::optional<Identity> ia = identity(a), ib = identity(b);
    return ia && ib && ia == ib;
}

}  // namespace host
