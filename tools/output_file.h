// output_file.h - files written whole or not at all, and a clean end on
// SIGINT and SIGTERM.
//
// Bytes go to a temporary file in the target's folder, which is renamed onto
// the target once complete, so a reader never sees half a file and a failure
// or an interruption leaves nothing behind. The process remembers the
// temporary files it is writing (one output page and one streamed file at a
// time) and the worker processes it started, so that a terminating signal
// removes the temporaries, stops the workers (which remove theirs) and ends
// the process with status 130 (SIGINT) or 143 (SIGTERM).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Writes bytes to path through a temporary file in the same folder. With
// replace false an existing path is left as it is and the write fails with
// "exists". Returns "" on success, else the reason (no temporary file is left).
std::string WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                                bool replace = true);

// A file written piece by piece through a temporary file in its folder, and
// renamed into place by Commit. Destroying it uncommitted removes the
// temporary file. One at a time per process.
class StreamedFile {
  public:
    StreamedFile() = default;
    StreamedFile(const StreamedFile&) = delete;
    StreamedFile& operator=(const StreamedFile&) = delete;
    ~StreamedFile();

    // Creates the temporary file for path. Returns "" or the reason.
    std::string Open(const std::string& path);
    // Appends text. Returns false when writing failed (Commit then fails).
    bool Write(const std::string& text);
    // The temporary file's descriptor, open for reading and writing, for a
    // writer that goes back in the file; such a writer uses only the
    // descriptor, never Write. -1 when not open.
    int Descriptor() const;
    // Flushes, closes and renames onto the path (replacing it when replace is
    // true, else failing with "exists"). Returns "" or the reason; on failure
    // the temporary file is removed.
    std::string Commit(bool replace);
    // Removes the temporary file.
    void Discard();

  private:
    std::string path_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

// Makes SIGINT and SIGTERM remove the temporary files being written, stop
// the registered workers, and end the process with status 130 or 143.
void RemoveTemporariesOnSignal();

// With hold true, SIGINT and SIGTERM stay blocked from the moment a file
// written whole is renamed into place until ReleaseHeldSignals, so that a
// process cannot end between putting an output in place and reporting it
// (an interrupted run keeps a zones line for every output it left).
void HoldSignalsAfterCommit(bool hold);
// Unblocks the signals held since an output was put in place (a pending one
// is then delivered); nothing when none are held.
void ReleaseHeldSignals();

// Forks a worker process. The parent remembers the child, so that a
// terminating signal is passed on to it and waited for; in the child the
// parent's workers and streamed file are forgotten (the child removes only
// its own temporaries on a signal). Returns fork's result. At most
// kMaxWorkers children are remembered at a time.
constexpr int kMaxWorkers = 256;
pid_t ForkWorker();

// Forgets a worker that has ended.
void ForgetWorker(pid_t pid);
