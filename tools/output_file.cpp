// output_file.cpp - files written whole or not at all.

#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// The temporary file being written, for the signal handler; empty when none.
// A fixed buffer, since a signal handler may not allocate.
char gTemporary[4096];
volatile sig_atomic_t gHaveTemporary = 0;

extern "C" void OnTerminatingSignal(int signal) {
    if (gHaveTemporary) unlink(gTemporary);
    _exit(signal == SIGINT ? 130 : 143);
}

bool WriteAll(int fd, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        ssize_t written = write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

std::string WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::path target(path);
    std::filesystem::path folder = target.parent_path();
    std::string pattern =
        (folder.empty() ? std::string(".") : folder.string()) + "/." + target.filename().string() +
        ".XXXXXX";
    if (pattern.size() >= sizeof(gTemporary)) return "path too long";
    std::memcpy(gTemporary, pattern.c_str(), pattern.size() + 1);
    // Block the signals while the name is being made so that the handler
    // never sees a half-made name.
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &previous);
    int fd = mkstemp(gTemporary);
    int error = errno;
    if (fd >= 0) gHaveTemporary = 1;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) return std::strerror(error);

    // mkstemp makes the file private; give it the permissions a new file gets.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    std::string reason;
    if (!WriteAll(fd, bytes.data(), bytes.size())) reason = std::strerror(errno);
    if (close(fd) != 0 && reason.empty()) reason = std::strerror(errno);
    if (reason.empty() && std::rename(gTemporary, path.c_str()) != 0) reason = std::strerror(errno);
    sigprocmask(SIG_BLOCK, &block, &previous);
    if (!reason.empty()) unlink(gTemporary);
    gHaveTemporary = 0;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return reason;
}

void RemoveTemporariesOnSignal() {
    struct sigaction action {};
    action.sa_handler = OnTerminatingSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
