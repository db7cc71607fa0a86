#include "host/io/pending_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/base/errors.h"

namespace host {

void PendingFile::commit() {
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        discard();
        fail(std::strerror(error));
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
    f_ = to_stdout_ ? fdopen(::dup(1), "wb") : std::fopen(file_.temp().c_str(), "wb");
    if (!f_) file_.fail_errno();
    if (!to_stdout_) file_.claim();
}

PendingStream::~PendingStream() {
    if (f_) std::fclose(f_);
}

void PendingStream::write(const void* data, std::size_t bytes) {
    if (std::fwrite(data, 1, bytes, f_) != bytes) file_.fail_errno();
}

void PendingStream::commit() {
    const int rc = std::fclose(f_);
    f_ = nullptr;
    if (rc != 0) file_.fail_errno();
    if (!to_stdout_) file_.commit();
}

}  // namespace host
