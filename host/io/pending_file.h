// Every output is written under NAME.part beside its name and renamed into
// place once complete, so no one ever finds half a file under the real name.
#pragma once

#include <cstdio>
#include <string>

namespace host {

class PendingFile {
public:
    explicit PendingFile(const std::string& path) : path_(path), temp_(path + ".part") {}
    ~PendingFile() { discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& path() const { return path_; }
    const std::string& temp() const { return temp_; }
    // The temporary file now exists and is ours: it is removed unless committed.
    void claim() { claimed_ = true; }
    // Renames the temporary file into place; throws HostError.
    void commit();
    // Removes the temporary file now, if it is ours and not yet in place.
    void discard();
    [[noreturn]] void fail(const std::string& why) const;  // "cannot write NAME: why"
    [[noreturn]] void fail_errno() const;                  // why: the system's last error

private:
    std::string path_, temp_;
    bool claimed_ = false, committed_ = false;
};

// A pending file written through stdio, or standard output for "-" (written
// as it goes, with nothing to rename).
class PendingStream {
public:
    explicit PendingStream(const std::string& path);
    ~PendingStream();
    void write(const void* data, std::size_t bytes);
    void commit();

private:
    PendingFile file_;
    std::FILE* f_ = nullptr;
    bool to_stdout_;
};

}  // namespace host
