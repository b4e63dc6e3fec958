// What the harnesses share: a private scratch directory for the files they read and write, and
// a check that stops the run with a message (libFuzzer then keeps the input that broke it).
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fuzz {

namespace detail {

// The scratch directory's path for the removal at the end, where no allocation may happen.
inline char scratchPath[256] = {};

// Removes the scratch directory with its files (the harnesses make no subdirectories) using
// system calls only, so that a signal handler may call it.
inline void RemoveScratch()
{
    if (!scratchPath[0])
        return;
    const int fd = ::open(scratchPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        alignas(8) char buffer[4096];
        for (;;) {
            const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (long at = 0; at < n;) {
                struct Entry {
                    uint64_t inode;
                    int64_t offset;
                    unsigned short length;
                    unsigned char type;
                    char name[1];
                };
                const auto* e = reinterpret_cast<const Entry*>(buffer + at);
                if (std::strcmp(e->name, ".") != 0 && std::strcmp(e->name, "..") != 0)
                    ::unlinkat(fd, e->name, 0);
                at += e->length;
            }
        }
        ::close(fd);
    }
    ::rmdir(scratchPath);
    scratchPath[0] = 0;
}

// The handlers that were there before (libFuzzer's, which ends the run with its statistics).
inline struct sigaction previous[65];

inline void OnSignal(int signal, siginfo_t* info, void* context)
{
    RemoveScratch();
    const struct sigaction& before = previous[signal];
    if (before.sa_flags & SA_SIGINFO) {
        if (before.sa_sigaction)
            before.sa_sigaction(signal, info, context);
        return;
    }
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN && before.sa_handler) {
        before.sa_handler(signal);
        return;
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Directories of this pattern whose process has ended without removing them (a kill -9, the
// machine stopped): removed when the next harness starts.
inline void RemoveOrphans(const std::string& parent)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(parent, ec)) {
        const std::string name = entry.path().filename().string();
        const std::string prefix = "zorvatone-fuzz-";
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // Only "zorvatone-fuzz-<pid>-XXXXXX": a name without the process number is left alone.
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        if (end == name.c_str() + prefix.size() || *end != '-' || std::strlen(end) != 7)
            continue;
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            std::filesystem::remove_all(entry.path(), ec);
    }
}

}  // namespace detail

// A directory of this process's own, made once; tmpfs when the machine has it, for speed. It is
// removed at exit, on a termination signal and on an abort (a failed check); a process that ends
// otherwise (kill -9, a sanitizer's report, which ends by _exit) leaves it to the next harness
// that starts.
inline const std::string& ScratchDir()
{
    static const std::string dir = [] {
        const std::string parent = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        detail::RemoveOrphans(parent);
        const std::string pattern = parent + "/zorvatone-fuzz-" + std::to_string(::getpid()) + "-XXXXXX";
        if (pattern.size() >= sizeof detail::scratchPath)
            std::abort();
        // The handlers come first and the directory is made in place, so that no moment is left
        // in which it exists and a signal would not remove it.
        std::atexit(detail::RemoveScratch);
        for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGABRT}) {
            // A signal ignored from the start (nohup) stays ignored, and the directory in use.
            struct sigaction now {};
            sigaction(signal, nullptr, &now);
            if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN)
                continue;
            struct sigaction action {};
            action.sa_sigaction = detail::OnSignal;
            action.sa_flags = SA_SIGINFO;
            sigemptyset(&action.sa_mask);
            sigaction(signal, &action, &detail::previous[signal]);
        }
        std::memcpy(detail::scratchPath, pattern.c_str(), pattern.size() + 1);
        if (!mkdtemp(detail::scratchPath)) {
            detail::scratchPath[0] = 0;
            std::abort();
        }
        return std::string(detail::scratchPath);
    }();
    return dir;
}

inline std::string ScratchFile(const char* name)
{
    return ScratchDir() + "/" + name;
}

inline void WriteWhole(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] inline void Fail(const char* what, const std::string& detail = std::string())
{
    std::fprintf(stderr, "fuzz check failed: %s %s\n", what, detail.c_str());
    std::abort();
}

inline void Check(bool ok, const char* what, const std::string& detail = std::string())
{
    if (!ok)
        Fail(what, detail);
}

}  // namespace fuzz
