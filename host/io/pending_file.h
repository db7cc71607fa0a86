// SPDX-License-Identifier: GPL-2.0-or-later
// Every output is written under a name of its own run's beside its name and
// renamed into place once complete, so no one ever finds half a file under
// the real name, and two runs onto one name never share a temporary file.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace host {

// What a run leaves beside OUT while it works: OUT.velvanePID-... (its
// temporary files, and the segment pieces of --jobs). The PID tells a
// leftover of a run that no longer exists from one still under way.
std::string leftover_prefix(const std::string& path, long pid);
// The leftovers beside `path` (followed through a symbolic link) of runs
// whose process no longer exists.
std::vector<std::string> stale_leftovers(const std::string& path);
// The same in a folder, for every file name `ours` takes (the frames of a
// picture sequence).
std::vector<std::string> stale_leftovers(const std::string& folder,
                                         const std::function<bool(const std::string&)>& ours);
// Where a write to `path` lands: a symbolic link is followed to its target,
// existing or not, as FFmpeg writes through one.
std::string written_through(const std::string& path);

// -y: a file that appears under an output's name while the run writes it
// is replaced. Without it the run fails and leaves that file as it is.
void allow_replacing(bool allowed);

class PendingFile {
public:
    explicit PendingFile(const std::string& path);
    ~PendingFile() { discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& path() const { return path_; }
    const std::string& temp() const { return temp_; }
    // Creates the temporary file, exclusively, and claims it: it is removed
    // unless committed. Returns its descriptor for the caller to close;
    // throws HostError.
    int create();
    // Renames the temporary file into place; throws HostError.
    void commit();
    // Removes the temporary file now, if it is ours and not yet in place.
    void discard();
    [[noreturn]] void fail(const std::string& why) const;  // "cannot write NAME: why"
    [[noreturn]] void fail_errno() const;                  // why: the system's last error

private:
    void put_in_place();
    std::string path_, target_, temp_;
    bool existed_ = false;  // the target existed as the run began (so -y was given)
    bool claimed_ = false, committed_ = false;
};

// A pending file written through stdio, or standard output for "-" (written
// as it goes, with nothing to rename).
class PendingStream {
public:
    explicit PendingStream(const std::string& path);
    ~PendingStream();
    void write(const void* data, std::size_t bytes);
    // Completes the temporary file, to be put in place later; throws HostError.
    void close();
    // Completes it and puts it in place.
    void commit();

private:
    PendingFile file_;
    std::FILE* f_ = nullptr;
    bool to_stdout_;
};

}  // namespace host
