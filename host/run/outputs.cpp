// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run/outputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/io/paths.h"

namespace host {

FileKind file_kind(const std::string& path) {
    if (path.find('%') != std::string::npos) return FileKind::pictures;
    const std::string ext = lower_extension(path);
    if (ext == ".rgb" || ext == ".y4m") return FileKind::records;
    return FileKind::container;
}

RecordFile::RecordFile(const std::string& path, const VideoInfo& info, ChromaFormat chroma)
    : file_(path), y4m_(lower_extension(path) == ".y4m"), records_(y4m_, info, chroma) {
    fd_ = file_.create();
    put(records_.header().data(), records_.header().size(), 0);
}

RecordFile::~RecordFile() {
    if (fd_ >= 0) ::close(fd_);
}

void RecordFile::put(const void* data, std::size_t bytes, off_t at) {
    const auto* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::pwrite(fd_, p, bytes, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) file_.fail_errno();
        p += n;
        bytes -= std::size_t(n);
        at += n;
    }
}

void RecordFile::commit(std::int64_t frames) {
    if (::ftruncate(fd_, offset_of(frames)) != 0) file_.fail_errno();
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) file_.fail_errno();
    file_.commit();
}

void RecordSegmentWriter::write(const Frame& frame) {
    const std::vector<std::uint8_t>& r = records_.record(frame);
    file_.put(r.data(), r.size(), file_.offset_of(frame.number));
}

PieceFiles::~PieceFiles() {
    for (const std::string& p : paths) std::remove(p.c_str());
}

}  // namespace host
