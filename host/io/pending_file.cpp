// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/io/pending_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "host/base/errors.h"

namespace host {
namespace {

std::atomic<bool> replacing{false};

const char* const appeared =
    "the file appeared while this run wrote it and is kept; give -y to replace it";

std::string folder_part(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A part no other run picks: the PID alone repeats once a PID is reused.
std::string random_part() {
    static const char* hex = "0123456789abcdef";
    std::random_device device;
    std::uint64_t r = (std::uint64_t(device()) << 32) ^ device();
    std::string s(16, '0');
    for (char& c : s) {
        c = hex[r & 15];
        r >>= 4;
    }
    return s;
}

// The run of `pid` no longer exists. A PID taken since by another process
// keeps its leftovers: they are left rather than a live run's removed.
bool gone(long pid) {
    return pid != long(::getpid()) && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string leftover_prefix(const std::string& path, long pid) {
    return path + ".velvane" + std::to_string(pid) + "-";
}

std::vector<std::string> stale_leftovers(const std::string& path) {
    const std::string target = written_through(path);
    const std::string folder = folder_part(target), name = target.substr(folder.size());
    return stale_leftovers(folder.empty() ? "." : folder.substr(0, folder.size() - 1),
                           [&](const std::string& n) { return n == name; });
}

std::vector<std::string> stale_leftovers(const std::string& folder,
                                         const std::function<bool(const std::string&)>& ours) {
    std::vector<std::string> found;
    DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir) return found;
    const std::string prefix = folder == "." ? "" : folder.back() == '/' ? folder : folder + "/";
    while (const dirent* e = ::readdir(dir)) {
        const std::string n = e->d_name;
        // NAME.velvanePID-...: the first such mark, as a piece's own
        // temporary file carries two.
        const std::size_t mark = n.find(".velvane");
        if (mark == std::string::npos || !ours(n.substr(0, mark))) continue;
        const std::size_t head = mark + 8, dash = n.find('-', head);
        if (dash == std::string::npos) continue;
        const std::string digits = n.substr(head, dash - head);
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (gone(std::stol(digits))) found.push_back(prefix + n);
    }
    ::closedir(dir);
    return found;
}

std::string written_through(const std::string& path) {
    std::string at = path;
    // As many links as the kernel follows; a loop is then left for the
    // write itself to refuse.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::string to(std::size_t(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(at.c_str(), to.data(), to.size());
        if (n <= 0 || std::size_t(n) >= to.size()) return at;
        to.resize(std::size_t(n));
        at = to.front() == '/' ? to : folder_part(at) + to;
    }
    return at;
}

void allow_replacing(bool allowed) { replacing = allowed; }

PendingFile::PendingFile(const std::string& path) : path_(path), target_(written_through(path)) {
    struct stat st {};
    existed_ = ::lstat(target_.c_str(), &st) == 0;
    temp_ = leftover_prefix(target_, long(::getpid())) + random_part() + ".part";
}

int PendingFile::create() {
    for (int attempt = 0;; ++attempt) {
        const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            claimed_ = true;
            return fd;
        }
        if (errno != EEXIST || attempt == 8) fail_errno();
        temp_ = leftover_prefix(target_, long(::getpid())) + random_part() + ".part";
    }
}

// Without -y, a file that another run (or anyone) put under the name while
// this one worked is kept: the rename refuses to replace it, atomically.
void PendingFile::put_in_place() {
    if (existed_ || replacing) {
        if (std::rename(temp_.c_str(), target_.c_str()) != 0) fail_errno();
        return;
    }
    if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno == EEXIST) fail(appeared);
    if (errno != EINVAL && errno != ENOSYS) fail_errno();
    // A file system without the exclusive rename: a hard link is as exclusive.
    if (::link(temp_.c_str(), target_.c_str()) != 0) {
        if (errno == EEXIST) fail(appeared);
        fail_errno();
    }
    ::unlink(temp_.c_str());
}

void PendingFile::commit() {
    try {
        put_in_place();
    } catch (...) {
        discard();
        throw;
    }
    committed_ = true;
}

void PendingFile::discard() {
    if (claimed_ && !committed_) std::remove(temp_.c_str());
    claimed_ = false;
}

void PendingFile::fail(const std::string& why) const {
    throw HostError("cannot write " + path_ + ": " + why);
}

void PendingFile::fail_errno() const { fail(std::strerror(errno)); }

PendingStream::PendingStream(const std::string& path) : file_(path), to_stdout_(path == "-") {
    f_ = to_stdout_ ? fdopen(::dup(1), "wb") : fdopen(file_.create(), "wb");
    if (!f_) file_.fail_errno();
}

PendingStream::~PendingStream() {
    if (f_) std::fclose(f_);
}

void PendingStream::write(const void* data, std::size_t bytes) {
    if (std::fwrite(data, 1, bytes, f_) != bytes) file_.fail_errno();
}

void PendingStream::close() {
    if (!f_) return;
    const int rc = std::fclose(f_);
    f_ = nullptr;
    if (rc != 0) file_.fail_errno();
}

void PendingStream::commit() {
    close();
    if (!to_stdout_) file_.commit();
}

}  // namespace host
