// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/host/host_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/module_paths.h"

namespace hosttest {

ScratchDir::ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/velvane-host-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable buffer that ends in a
    // zero byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
}

ScratchDir::~ScratchDir() { shell("rm -rf '" + path_ + "'"); }

int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    // A shell that did not exit normally gives -1, which no test can mistake for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened yields an empty string, not an error.
    s << in.rdbuf();
    return s.str();
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

bool exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    // readdir promises no order.
    std::sort(names.begin(), names.end());
    return names;
}

pid_t spawn_velvane(const std::vector<std::string>& arguments, const std::string& err,
                    const std::string& interrupt) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<std::string> args = arguments;
    args.insert(args.begin(), velvane_host);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("VELVANE_TEST_INTERRUPT=", 0) != 0) env.emplace_back(*e);
    if (!interrupt.empty()) env.push_back("VELVANE_TEST_INTERRUPT=" + interrupt);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, velvane_host, &actions, &attributes, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int exit_status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> run_leftovers(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& n : list_dir(folder)) {
        const std::size_t at = n.find(".velvane");
        if (at != std::string::npos && at + 8 < n.size() &&
            std::isdigit(static_cast<unsigned char>(n[at + 8])))
            found.push_back(n);
    }
    return found;
}

CliResult velvane(const std::vector<std::string>& args) {
    ScratchDir io;
    std::string command = std::string("'") + velvane_host + "'";
    for (const std::string& a : args) {
        std::string quoted = "'";
        // A quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
        for (char c : a) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += " " + quoted + "'";
    }
    command += " >'" + io.file("out") + "' 2>'" + io.file("err") + "' </dev/null";
    CliResult r{shell(command), "", ""};
    r.out = read_bytes(io.file("out"));
    r.err = read_bytes(io.file("err"));
    return r;
}

std::string raw_bytes(const std::vector<std::vector<std::uint32_t>>& frames) {
    std::string out;
    // Lowest byte first: 0x00AABBCC is written as CC BB AA 00.
    for (const auto& f : frames)
        for (std::uint32_t w : f)
            for (int b = 0; b < 4; ++b) out += char((w >> (8 * b)) & 255);
    return out;
}

std::vector<host::Frame> read_all(const std::string& path, int w, int h, host::VideoInfo* info) {
    host::ReaderOptions o;
    o.width = w;
    o.height = h;
    auto reader = host::open_video_reader(path, o);
    std::vector<host::Frame> frames;
    host::Frame f;
    while (reader->read(f)) frames.push_back(f);
    if (info) *info = reader->info();
    return frames;
}

}  // namespace hosttest
