// output_file.cpp - files written whole or not at all, and a clean end on
// SIGINT and SIGTERM.

#include "output_file.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// The temporary files being written, for the signal handler: slot 0 an output
// page, slot 1 a streamed file. Fixed buffers, since a signal handler may not
// allocate.
constexpr int kPageSlot = 0;
constexpr int kStreamSlot = 1;
constexpr size_t kMaxPath = 4096;
char gTemporary[2][kMaxPath];
volatile sig_atomic_t gHaveTemporary[2] = {0, 0};

// Whether SIGINT and SIGTERM stay blocked once an output is in place, and
// the mask to go back to when they are released.
bool gHoldAfterCommit = false;
bool gHolding = false;
sigset_t gMaskBeforeHold;

// The worker processes started by this process (0: free entry).
volatile pid_t gWorkers[kMaxWorkers];

extern "C" void OnTerminatingSignal(int signal) {
    for (int slot = 0; slot < 2; ++slot)
        if (gHaveTemporary[slot]) unlink(gTemporary[slot]);
    for (int i = 0; i < kMaxWorkers; ++i)
        if (gWorkers[i] > 0) kill(gWorkers[i], signal);
    for (int i = 0; i < kMaxWorkers; ++i) {
        if (gWorkers[i] <= 0) continue;
        while (waitpid(gWorkers[i], nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    _exit(signal == SIGINT ? 130 : 143);
}

// Blocks SIGINT and SIGTERM for its lifetime, so that the handler never sees
// half-made state.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGINT);
        sigaddset(&block, SIGTERM);
        sigprocmask(SIG_BLOCK, &block, &previous_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous_;
};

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

// Makes the temporary file for path in slot. Returns its descriptor, or -1
// with *reason set.
int MakeTemporary(const std::string& path, int slot, std::string* reason) {
    std::filesystem::path target(path);
    std::filesystem::path folder = target.parent_path();
    std::string folderName = folder.empty() ? std::string(".") : folder.string();
    // ".NAME.XXXXXX", NAME shortened when needed so that the temporary name
    // fits wherever the output's own name does.
    long longest = pathconf(folderName.c_str(), _PC_NAME_MAX);
    if (longest <= 0) longest = NAME_MAX;
    std::string name = target.filename().string();
    const size_t room = static_cast<size_t>(longest) > 8 ? static_cast<size_t>(longest) - 8 : 1;
    if (name.size() > room) name.resize(room);
    std::string pattern = folderName + "/." + name + ".XXXXXX";
    if (pattern.size() >= kMaxPath) {
        *reason = "path too long";
        return -1;
    }
    int fd;
    int error;
    {
        SignalsHeld held;
        std::memcpy(gTemporary[slot], pattern.c_str(), pattern.size() + 1);
        fd = mkstemp(gTemporary[slot]);
        error = errno;
        if (fd >= 0) gHaveTemporary[slot] = 1;
    }
    if (fd < 0) {
        *reason = std::strerror(error);
        return -1;
    }
    // mkstemp makes the file private; give it the permissions a new file gets.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return fd;
}

// Renames the temporary file of slot onto path, or removes it when reason is
// already set or the rename fails. Without replace an existing path is kept:
// the rename is refused by the kernel when it can, else checked first.
void FinishTemporary(const std::string& path, int slot, bool replace, std::string* reason) {
    sigset_t before;
    const bool hold = gHoldAfterCommit && !gHolding && reason->empty();
    if (hold) {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGINT);
        sigaddset(&block, SIGTERM);
        sigprocmask(SIG_BLOCK, &block, &before);
    }
    if (reason->empty()) {
        int result;
        if (replace) {
            result = std::rename(gTemporary[slot], path.c_str());
        } else {
            result =
                renameat2(AT_FDCWD, gTemporary[slot], AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
            if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
                std::error_code error;
                if (std::filesystem::exists(path, error)) {
                    errno = EEXIST;
                    result = -1;
                } else {
                    result = std::rename(gTemporary[slot], path.c_str());
                }
            }
        }
        if (result != 0) *reason = errno == EEXIST ? "exists" : std::strerror(errno);
    }
    {
        SignalsHeld held;
        if (!reason->empty()) unlink(gTemporary[slot]);
        gHaveTemporary[slot] = 0;
    }
    if (hold && reason->empty()) {
        gMaskBeforeHold = before;
        gHolding = true;
    } else if (hold) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
}

}  // namespace

std::string WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                                bool replace) {
    std::string reason;
    int fd = MakeTemporary(path, kPageSlot, &reason);
    if (fd < 0) return reason;
    if (!WriteAll(fd, bytes.data(), bytes.size())) reason = std::strerror(errno);
    if (close(fd) != 0 && reason.empty()) reason = std::strerror(errno);
    FinishTemporary(path, kPageSlot, replace, &reason);
    return reason;
}

StreamedFile::~StreamedFile() {
    Discard();
}

std::string StreamedFile::Open(const std::string& path) {
    Discard();
    std::string reason;
    int fd = MakeTemporary(path, kStreamSlot, &reason);
    if (fd < 0) return reason;
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        reason = std::strerror(errno);
        close(fd);
        FinishTemporary(path, kStreamSlot, false, &reason);
        return reason;
    }
    path_ = path;
    failed_ = false;
    return "";
}

bool StreamedFile::Write(const std::string& text) {
    if (file_ == nullptr) return false;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
    return !failed_;
}

int StreamedFile::Descriptor() const {
    return file_ == nullptr ? -1 : fileno(file_);
}

std::string StreamedFile::Commit(bool replace) {
    if (file_ == nullptr) return "not open";
    std::string reason;
    if (std::fflush(file_) != 0 || failed_) reason = std::strerror(errno ? errno : EIO);
    if (std::fclose(file_) != 0 && reason.empty()) reason = std::strerror(errno);
    file_ = nullptr;
    FinishTemporary(path_, kStreamSlot, replace, &reason);
    return reason;
}

void StreamedFile::Discard() {
    if (file_ == nullptr) return;
    std::fclose(file_);
    file_ = nullptr;
    std::string reason = "discarded";
    FinishTemporary(path_, kStreamSlot, false, &reason);
}

void HoldSignalsAfterCommit(bool hold) {
    gHoldAfterCommit = hold;
}

void ReleaseHeldSignals() {
    if (!gHolding) return;
    gHolding = false;
    sigprocmask(SIG_SETMASK, &gMaskBeforeHold, nullptr);
}

void RemoveTemporariesOnSignal() {
    struct sigaction action {};
    action.sa_handler = OnTerminatingSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void ForgetWorker(pid_t pid) {
    SignalsHeld held;
    for (int i = 0; i < kMaxWorkers; ++i)
        if (gWorkers[i] == pid) gWorkers[i] = 0;
}

pid_t ForkWorker() {
    SignalsHeld held;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        for (int i = 0; i < kMaxWorkers; ++i) gWorkers[i] = 0;
        gHaveTemporary[kStreamSlot] = 0;
        // A parent killed outright cannot pass its signal on: end with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(143);
    } else if (pid > 0) {
        for (int i = 0; i < kMaxWorkers; ++i) {
            if (gWorkers[i] == 0) {
                gWorkers[i] = pid;
                break;
            }
        }
    }
    return pid;
}
