// batch_pool.cpp - running the units of a run here or in worker processes.

#include "batch_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "output_file.h"

namespace {

// ---------------------------------------------------------------------------
// Messages: an 8-byte length, then fields in a fixed order. Numbers are in
// the machine's byte order (both ends are the same program); strings and
// byte blocks are a 4- or 8-byte length and the bytes as they are.
// ---------------------------------------------------------------------------

class WireOut {
  public:
    // Each fixed-size field is appended as its in-memory bytes, so the reader must ask for the
    // same types in the same order. A flag takes one byte, an int32 four, and an int64 or a length
    // eight.
    void U8(uint8_t value) { Raw(&value, 1); }
    void I32(int32_t value) { Raw(&value, sizeof(value)); }
    void I64(int64_t value) { Raw(&value, sizeof(value)); }
    void F32(float value) { Raw(&value, sizeof(value)); }
    // A byte block is an 8-byte signed length followed by the bytes, so even an empty string costs
    // 8 bytes; WireIn::Strs relies on that minimum.
    void Bytes(const void* data, size_t size) {
        I64(static_cast<int64_t>(size));
        Raw(data, size);
    }
    void Str(const std::string& text) { Bytes(text.data(), text.size()); }
    void Blob(const std::vector<uint8_t>& bytes) { Bytes(bytes.data(), bytes.size()); }
    // A list is its item count as an int64, then each string in turn. GetOpened and GetPaged read
    // the error lists back with Strs at the same position.
    void Strs(const std::vector<std::string>& texts) {
        I64(static_cast<int64_t>(texts.size()));
        for (const std::string& text : texts) Str(text);
    }
    // Returned by reference so the finished message can be moved out rather than copied.
    std::string& text() { return text_; }

  private:
    void Raw(const void* data, size_t size) { text_.append(static_cast<const char*>(data), size); }
    std::string text_;
};

// Reads fields back; any read past the end makes ok() false (and gives zeros).
class WireIn {
  public:
    // Keeps a reference, not a copy, so the string must outlive the reader. The local message
    // strings in TakeAnswer and UnitFromMessage do.
    explicit WireIn(const std::string& text) : text_(text) {}
    uint8_t U8() { return Fixed<uint8_t>(); }
    int32_t I32() { return Fixed<int32_t>(); }
    int64_t I64() { return Fixed<int64_t>(); }
    float F32() { return Fixed<float>(); }
    bool Flag() { return U8() != 0; }
    std::string Str() {
        // Count(1) refuses a length longer than the bytes left. This means substr never runs past
        // the end, and a bad length turns ok_ false instead of allocating.
        size_t size = Count(1);
        std::string text = ok_ ? text_.substr(at_, size) : std::string();
        at_ += ok_ ? size : 0;
        return text;
    }
    std::vector<uint8_t> Blob() {
        std::string text = Str();
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    std::vector<std::string> Strs() {
        // Each string takes at least its 8-byte length, hence Count(8). With 20 bytes left, a
        // count of 3 fails because 20 / 8 is 2.
        std::vector<std::string> texts(Count(8));
        for (std::string& text : texts) text = Str();
        return texts;
    }
    // A count of items of at least minSize bytes each that the rest can hold.
    size_t Count(size_t minSize) {
        int64_t count = I64();
        // Checked before any vector is sized, so a garbled count cannot ask for more items than
        // the message could hold. Dividing instead of multiplying count by minSize avoids
        // overflow.
        if (count < 0 || static_cast<uint64_t>(count) > (text_.size() - at_) / minSize) {
            ok_ = false;
            return 0;
        }
        return static_cast<size_t>(count);
    }
    // The whole message must be consumed: trailing bytes count as a broken message, just as a
    // short one does.
    bool ok() const { return ok_ && at_ == text_.size(); }

  private:
    template <typename T>
    T Fixed() {
        T value{};
        // Once ok_ is false, every later read returns a zero value without moving at_. Callers can
        // therefore read all fields and check ok() once at the end.
        if (!ok_ || text_.size() - at_ < sizeof(T)) {
            ok_ = false;
            return value;
        }
        std::memcpy(&value, text_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return value;
    }
    const std::string& text_;
    size_t at_ = 0;
    bool ok_ = true;
};

// The tag in the first byte of each worker answer, telling TakeAnswer whether GetOpened or
// GetPaged follows.
enum Answer : uint8_t { kOpened = 1, kPaged = 2 };

// The field order here must match GetReport exactly. A box is four int32 values, which is why
// GetReport counts boxes with a 16-byte minimum.
void PutReport(WireOut* out, const PageReport& report) {
    out->Str(report.file);
    out->I32(report.page);
    out->U8(report.ok);
    out->Str(report.reason);
    out->I32(report.width);
    out->I32(report.height);
    out->I32(report.dpiX);
    out->I32(report.dpiY);
    out->I64(static_cast<int64_t>(report.zones.size()));
    for (const PictureBox& box : report.zones) {
        out->I32(box.x0);
        out->I32(box.y0);
        out->I32(box.x1);
        out->I32(box.y1);
    }
    out->I32(static_cast<int32_t>(report.mode));
    out->U8(report.readingOrder);
}

PageReport GetReport(WireIn* in) {
    PageReport report;
    report.file = in->Str();
    report.page = in->I32();
    report.ok = in->Flag();
    report.reason = in->Str();
    report.width = in->I32();
    report.height = in->I32();
    report.dpiX = in->I32();
    report.dpiY = in->I32();
    report.zones.resize(in->Count(16));
    for (PictureBox& box : report.zones) {
        box.x0 = in->I32();
        box.y0 = in->I32();
        box.x1 = in->I32();
        box.y1 = in->I32();
    }
    // The mode travels as an int32 and is cast back without a range check.
    report.mode = static_cast<AnalysisMode>(in->I32());
    report.readingOrder = in->Flag();
    return report;
}

// A unit message carries no tag: the tool only ever sends units, so the worker decodes one
// straight away.
std::string UnitMessage(const Unit& unit) {
    WireOut out;
    out.U8(unit.kind);
    out.I64(unit.ordinal);
    out.I32(unit.page);
    out.I32(unit.pages);
    out.U8(unit.multiTiff);
    return std::move(out.text());
}

bool UnitFromMessage(const std::string& text, Unit* unit) {
    WireIn in(text);
    unit->kind = static_cast<Unit::Kind>(in.U8());
    unit->ordinal = in.I64();
    unit->page = in.I32();
    unit->pages = in.I32();
    unit->multiTiff = in.Flag();
    // ok() also fails when the message is longer than these fields.
    return in.ok();
}

// Written in the order GetOpened reads, after the kOpened tag, which TakeAnswer consumes before
// calling GetOpened.
std::string OpenedMessage(const OpenResult& result) {
    WireOut out;
    out.U8(kOpened);
    out.I64(result.ordinal);
    out.I32(result.pages);
    out.Blob(result.skip);
    out.U8(result.multiTiff);
    out.Strs(result.errors);
    out.U8(result.hasReport);
    PutReport(&out, result.report);
    out.U8(result.inputFailed);
    out.U8(result.outputFailed);
    out.U8(result.skipped);
    return std::move(out.text());
}

OpenResult GetOpened(WireIn* in) {
    OpenResult result;
    result.ordinal = in->I64();
    result.pages = in->I32();
    result.skip = in->Blob();
    result.multiTiff = in->Flag();
    result.errors = in->Strs();
    result.hasReport = in->Flag();
    result.report = GetReport(in);
    result.inputFailed = in->Flag();
    result.outputFailed = in->Flag();
    result.skipped = in->Flag();
    return result;
}

std::string PagedMessage(const PageOutcome& outcome) {
    WireOut out;
    out.U8(kPaged);
    out.I64(outcome.ordinal);
    out.I32(outcome.page);
    out.Strs(outcome.errors);
    PutReport(&out, outcome.report);
    out.U8(outcome.corrected);
    out.U8(outcome.skipped);
    out.U8(outcome.inputFailed);
    out.U8(outcome.outputFailed);
    out.U8(outcome.inBook);
    // Strip sizes go as int64 and are cast back to uint32 on reading. The strip bytes go as a
    // block, so a multi-page TIFF page reaches the tool already coded.
    const KitTiffStripPage& book = outcome.bookPage;
    out.I64(book.width);
    out.I64(book.height);
    out.U8(book.hasResolution);
    out.F32(book.xResolution);
    out.F32(book.yResolution);
    out.Blob(book.strip);
    return std::move(out.text());
}

PageOutcome GetPaged(WireIn* in) {
    PageOutcome outcome;
    outcome.ordinal = in->I64();
    outcome.page = in->I32();
    outcome.errors = in->Strs();
    outcome.report = GetReport(in);
    outcome.corrected = in->Flag();
    outcome.skipped = in->Flag();
    outcome.inputFailed = in->Flag();
    outcome.outputFailed = in->Flag();
    outcome.inBook = in->Flag();
    KitTiffStripPage& book = outcome.bookPage;
    book.width = static_cast<uint32_t>(in->I64());
    book.height = static_cast<uint32_t>(in->I64());
    book.hasResolution = in->Flag();
    book.xResolution = in->F32();
    book.yResolution = in->F32();
    book.strip = in->Blob();
    return outcome;
}

bool SendMessage(int fd, const std::string& text) {
    uint64_t length = text.size();
    // The 8-byte length goes first, in native byte order, then the body; both are sent by the same
    // loop.
    const std::string head(reinterpret_cast<const char*>(&length), sizeof(length));
    for (const std::string* part : {&head, &text}) {
        const char* at = part->data();
        size_t left = part->size();
        while (left > 0) {
            // MSG_NOSIGNAL turns a closed peer into an error return rather than a SIGPIPE, so a
            // dead worker, or a tool that closed the socket, shows up as false.
            ssize_t sent = send(fd, at, left, MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            // send may take only part of the buffer; the rest goes on the next pass.
            at += sent;
            left -= static_cast<size_t>(sent);
        }
    }
    return true;
}

bool ReceiveExactly(int fd, char* at, size_t count) {
    while (count > 0) {
        ssize_t got = recv(fd, at, count, 0);
        if (got < 0 && errno == EINTR) continue;
        // A return of 0 means the peer closed the socket. That, or any error other than EINTR,
        // ends the read as a failure.
        if (got <= 0) return false;
        at += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

bool ReceiveMessage(int fd, std::string* text) {
    uint64_t length = 0;
    if (!ReceiveExactly(fd, reinterpret_cast<char*>(&length), sizeof(length))) return false;
    // Lengths above 2^40 bytes are refused before the buffer is sized, so a corrupt head cannot
    // cause a huge allocation.
    if (length > (uint64_t{1} << 40)) return false;
    text->assign(static_cast<size_t>(length), '\0');
    return ReceiveExactly(fd, text->data(), text->size());
}

// Does one unit with runner and passes its results to answer, in order.
template <typename Answer>
void DoUnit(UnitRunner* runner, const Unit& unit, const Answer& answer) {
    switch (unit.kind) {
        case Unit::kOpen: {
            OpenResult opened = runner->Open(unit.ordinal);
            // Computed before opened is moved into answer. Page 0 follows only when the input has
            // pages and the first one is not marked to skip.
            const bool firstPage = opened.pages > 0 && opened.skip[0] == 0;
            // Page reads only the page count and the TIFF flag. Those two are kept in a fresh
            // OpenResult because opened itself is moved away on the next line.
            OpenResult copy;
            copy.pages = opened.pages;
            copy.multiTiff = opened.multiTiff;
            answer(std::move(opened));
            // Mirrors TakeAnswer, which on the same condition keeps the worker busy with page 0
            // instead of handing it a new unit.
            if (firstPage) answer(runner->Page(unit.ordinal, 0, copy));
            break;
        }
        case Unit::kPage: {
            // A page unit arrives without its OpenResult, so the count and TIFF flag carried in
            // the unit rebuild the part Page reads.
            OpenResult opened;
            opened.pages = unit.pages;
            opened.multiTiff = unit.multiTiff;
            answer(runner->Page(unit.ordinal, unit.page, opened));
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Workers
// ---------------------------------------------------------------------------

struct Worker {
    pid_t pid = -1;
    int fd = -1;  // this process's end of the socket pair
    // Set when a unit is sent and cleared by the answer that ends it. For an open unit whose first
    // page follows, TakeAnswer keeps it set and swaps the unit for page 0.
    bool busy = false;
    Unit unit;  // the unit in hand while busy
};

// The loop of a worker process: units in, results out, until the tool closes
// the connection. Never returns.
[[noreturn]] void WorkerLoop(int fd, const Plan& plan) {
    // Until this runs, a worker forked after HandleSignalsHere(true) ends at once on SIGINT or
    // SIGTERM through the handler it inherited.
    RemoveTemporariesOnSignal();
    HoldSignalsAfterCommit(true);
    UnitRunner runner(plan);
    std::string text;
    bool alive = true;
    // Ends when the tool closes its end of the socket, since the receive then fails, or after a
    // send has failed.
    while (alive && ReceiveMessage(fd, &text)) {
        Unit unit;
        if (!UnitFromMessage(text, &unit)) break;
        DoUnit(&runner, unit, [&](auto result) {
            using Result = decltype(result);
            std::string message;
            if constexpr (std::is_same_v<Result, OpenResult>)
                message = OpenedMessage(result);
            else
                message = PagedMessage(result);
            // After a send fails, the unit's remaining answers are still computed but not sent.
            // ReleaseHeldSignals still runs after every answer.
            if (alive && !SendMessage(fd, message)) alive = false;
            ReleaseHeldSignals();
        });
    }
    // _exit skips static destructors, atexit handlers and stdio flushing in this forked copy of
    // the tool.
    _exit(0);
}

// The signal that interrupts the run, for the tool while its workers work,
// and a pipe that wakes its wait.
volatile sig_atomic_t gInterruption = 0;
// The write end of the wake pipe. It is -1 when no wait is in progress, and the handler then
// writes nothing.
int gWakeWrite = -1;
// The tool's pid, set before any fork, so the handler can tell the tool from a freshly forked
// worker.
pid_t gTool = 0;

extern "C" void OnSignalWhileWorkersRun(int signal) {
    // A worker between its fork and its own handlers has nothing to clean up.
    if (getpid() != gTool) _exit(signal == SIGINT ? 130 : 143);
    // The handler only records the signal and wakes poll. The actual stopping happens in
    // Interrupt, outside the handler.
    gInterruption = signal;
    // errno is saved and restored because write may change it while the interrupted code is still
    // reading it.
    int saved = errno;
    if (gWakeWrite >= 0) {
        // The pipe is non-blocking, so when it is full this write fails rather than hangs the
        // handler.
        ssize_t ignored = write(gWakeWrite, "!", 1);
        (void)ignored;
    }
    errno = saved;
}

void HandleSignalsHere(bool here) {
    if (!here) {
        RemoveTemporariesOnSignal();
        return;
    }
    struct sigaction action {};
    action.sa_handler = OnSignalWhileWorkersRun;
    sigemptyset(&action.sa_mask);
    // Both signals are blocked while the handler runs, so a second one cannot interleave with the
    // first.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Starts worker `slot`. Returns false when no process could be made.
bool StartWorker(std::vector<Worker>* workers, size_t slot, const Plan& plan, int wakeRead) {
    int pair[2];
    // Each worker gets its own connected pair: pair[0] stays with the tool and pair[1] goes to the
    // child.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    // Flushes stdio buffers before the fork, so output the tool has buffered is not written a
    // second time by the child.
    std::fflush(nullptr);
    pid_t pid = ForkWorker();
    if (pid < 0) {
        close(pair[0]);
        close(pair[1]);
        return false;
    }
    if (pid == 0) {
        close(pair[0]);
        // The child drops the wake pipe, which only the tool waits on. It also resets gWakeWrite
        // so its inherited handler writes nothing there.
        close(wakeRead);
        close(gWakeWrite);
        gWakeWrite = -1;
        // Closes the tool's ends of the sockets of earlier workers. If the child kept them, the
        // tool closing its copies would not give those workers end of file.
        for (const Worker& other : *workers)
            if (other.fd >= 0) close(other.fd);
        WorkerLoop(pair[1], plan);
    }
    // The tool closes the child's end so that the child's exit shows as end of file on pair[0].
    close(pair[1]);
    Worker& worker = (*workers)[slot];
    worker.pid = pid;
    worker.fd = pair[0];
    worker.busy = false;
    return true;
}

// The exit status of a worker that ended because the run was interrupted,
// or 0.
int InterruptionOf(int status) {
    // Covers both a kill by signal and the exit statuses 130 and 143 that OnSignalWhileWorkersRun
    // and Interrupt use, which are 128 plus the signal's number.
    if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGTERM))
        return WTERMSIG(status);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 130) return SIGINT;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 143) return SIGTERM;
    return 0;
}

std::string HowItEnded(int status) {
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "status " + std::to_string(WEXITSTATUS(status));
    return "unknown cause";
}

int WaitFor(pid_t pid) {
    int status = 0;
    // Retries when a signal interrupts the wait, so the status returned is always the reaped
    // child's.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ForgetWorker(pid);
    return status;
}

// Takes one answer of a worker. Returns false when there was none (the
// worker ended or broke the protocol).
bool TakeAnswer(Worker* worker, UnitSource* source) {
    std::string text;
    if (!ReceiveMessage(worker->fd, &text)) return false;
    WireIn in(text);
    switch (in.U8()) {
        case kOpened: {
            OpenResult result = GetOpened(&in);
            // An answer is accepted only if it fits the unit in hand: the right kind, the same
            // ordinal, and exactly one skip entry per page. After a refusal or a failed load, both
            // the page count and the skip list are 0.
            if (!in.ok() || result.ordinal != worker->unit.ordinal ||
                worker->unit.kind != Unit::kOpen || result.pages < 0 ||
                result.skip.size() != static_cast<size_t>(result.pages))
                return false;
            // Computed before result is moved to the source, using the same test DoUnit used to
            // decide whether page 0 follows.
            const bool firstPage = result.pages > 0 && result.skip[0] == 0;
            Unit next;
            next.kind = Unit::kPage;
            next.ordinal = result.ordinal;
            next.page = 0;
            next.pages = result.pages;
            next.multiTiff = result.multiTiff;
            source->OnOpen(std::move(result));
            // The worker stays busy only when it is going on with page 0; otherwise it is free for
            // the next unit.
            worker->busy = firstPage;
            if (firstPage) worker->unit = next;
            return true;
        }
        case kPaged: {
            PageOutcome outcome = GetPaged(&in);
            // The page number must match too, so a stale or misrouted answer is treated as a
            // protocol break.
            if (!in.ok() || worker->unit.kind != Unit::kPage ||
                outcome.ordinal != worker->unit.ordinal || outcome.page != worker->unit.page)
                return false;
            worker->busy = false;
            source->OnPage(std::move(outcome));
            return true;
        }
        default:
            return false;
    }
}

// Reports the unit of a worker that ended without answering.
void ReportLost(const Plan& plan, const Worker& worker, int status, UnitSource* source) {
    // For example, a worker killed by signal 9 gives "the worker process ended unexpectedly
    // (signal 9)".
    std::string reason = "the worker process ended unexpectedly (" + HowItEnded(status) + ")";
    switch (worker.unit.kind) {
        case Unit::kOpen:
            source->OnOpen(LostOpen(plan, worker.unit.ordinal, reason));
            break;
        case Unit::kPage:
            source->OnPage(LostPage(plan, worker.unit, reason));
            break;
    }
}

// Ends the run after SIGINT or SIGTERM: the workers are stopped (each
// removes its temporary file), the answers they gave before are taken, the
// run keeps what finished, and the process ends with 130 or 143.
[[noreturn]] void Interrupt(std::vector<Worker>* workers, UnitSource* source, int signal) {
    // Every live worker is signalled first, so they all stop together rather than one by one as
    // each is waited for.
    for (Worker& worker : *workers)
        if (worker.fd >= 0) kill(worker.pid, signal);
    for (Worker& worker : *workers) {
        if (worker.fd < 0) continue;
        // Answers a busy worker already sent are still taken, so results finished before the
        // signal are kept. The loop ends when the socket reports end of file.
        while (worker.busy && TakeAnswer(&worker, source)) {
        }
        close(worker.fd);
        worker.fd = -1;
        WaitFor(worker.pid);
    }
    source->Interrupted();
    _exit(signal == SIGINT ? 130 : 143);
}

}  // namespace

OpenResult LostOpen(const Plan& plan, int64_t ordinal, const std::string& reason) {
    // The ordinal indexes this shard's tasks directly, so it must come from a unit of this plan.
    const Task& task = plan.tasks[static_cast<size_t>(ordinal)];
    OpenResult lost;
    lost.ordinal = ordinal;
    const std::string file = DisplayName(task.input);
    // The loss is reported as a failed input on page 1, carrying the run's mode and reading order
    // like any other report line.
    lost.errors.push_back("vantik: " + file + ": " + reason);
    lost.hasReport = true;
    lost.report.file = file;
    lost.report.page = 1;
    lost.report.mode = plan.options->mode;
    lost.report.readingOrder = plan.options->readingOrder;
    lost.report.reason = reason;
    lost.inputFailed = true;
    return lost;
}

PageOutcome LostPage(const Plan& plan, const Unit& unit, const std::string& reason) {
    const Task& task = plan.tasks[static_cast<size_t>(unit.ordinal)];
    PageOutcome lost;
    lost.ordinal = unit.ordinal;
    lost.page = unit.page;
    const std::string file = DisplayName(task.input);
    // Page numbers are shown from 1, and only for inputs of more than one page. Page index 2 of 5
    // shows as "file: page 3".
    const std::string who =
        unit.pages > 1 ? file + ": page " + std::to_string(unit.page + 1) : file;
    lost.errors.push_back("vantik: " + who + ": " + reason);
    lost.report.file = file;
    lost.report.page = unit.page + 1;
    lost.report.mode = plan.options->mode;
    lost.report.readingOrder = plan.options->readingOrder;
    lost.report.reason = reason;
    lost.inputFailed = true;
    return lost;
}

void RunHere(const Plan& plan, UnitSource* source) {
    UnitRunner runner(plan);
    // Results reach the source in the order DoUnit produces them, and held signals are released
    // after each one, as in a worker's loop.
    HoldSignalsAfterCommit(true);
    Unit unit;
    while (source->Next(&unit)) {
        DoUnit(&runner, unit, [source](auto result) {
            using Result = decltype(result);
            if constexpr (std::is_same_v<Result, OpenResult>)
                source->OnOpen(std::move(result));
            else
                source->OnPage(std::move(result));
            ReleaseHeldSignals();
        });
    }
    HoldSignalsAfterCommit(false);
}

bool RunInWorkers(const Plan& plan, int32_t jobs, UnitSource* source) {
    constexpr int kPollMilliseconds = 250;
    int wake[2];
    // Non-blocking so the signal handler's write can never block; O_CLOEXEC closes both ends
    // across exec.
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // Recorded before the first fork, so every child's getpid differs from it.
    gTool = getpid();
    gInterruption = 0;
    gWakeWrite = wake[1];
    std::vector<Worker> workers(static_cast<size_t>(jobs));
    size_t started = 0;
    for (size_t slot = 0; slot < workers.size(); ++slot)
        if (StartWorker(&workers, slot, plan, wake[0])) ++started;
    // With no worker at all, nothing has been sent yet, so the caller can run every unit itself.
    if (started == 0) {
        gWakeWrite = -1;
        close(wake[0]);
        close(wake[1]);
        return false;
    }
    // Installed only after the first workers are forked. Replacements forked later inherit it,
    // which is why the handler checks the pid.
    HandleSignalsHere(true);

    for (;;) {
        for (Worker& worker : workers) {
            if (worker.busy || worker.fd < 0) continue;
            Unit unit;
            // No unit is ready now, so the remaining free workers wait until answers make more
            // ready.
            if (!source->Next(&unit)) break;
            worker.busy = true;
            SendMessage(worker.fd, UnitMessage(unit));  // a failure shows as the worker's end
            worker.unit = unit;
        }
        // Entry 0 of waits is the wake pipe, so slots[0] is a placeholder and the scan of answers
        // starts at 1.
        std::vector<pollfd> waits{{wake[0], POLLIN, 0}};
        std::vector<size_t> slots{0};
        for (size_t slot = 0; slot < workers.size(); ++slot) {
            if (!workers[slot].busy) continue;
            waits.push_back({workers[slot].fd, POLLIN, 0});
            slots.push_back(slot);
        }
        // Only the wake pipe is left: no worker is busy and the source had nothing ready, so the
        // loop ends.
        if (waits.size() == 1) break;
        // The 250 ms timeout lets Tick run a few times a second even when no answer comes.
        int ready = poll(waits.data(), waits.size(), kPollMilliseconds);
        // Checked after every wake, whether it came from an answer, the signal pipe or the
        // timeout.
        if (gInterruption != 0) Interrupt(&workers, source, gInterruption);
        source->Tick();
        if (ready <= 0) continue;
        for (size_t i = 1; i < waits.size(); ++i) {
            if (waits[i].revents == 0) continue;
            Worker& worker = workers[slots[i]];
            if (TakeAnswer(&worker, source)) continue;
            // The worker ended (or broke the protocol) without an answer.
            kill(worker.pid, SIGKILL);
            close(worker.fd);
            worker.fd = -1;
            int status = WaitFor(worker.pid);
            // A worker ended by SIGINT or SIGTERM means the run is being interrupted. The signal
            // is passed on instead of the unit being reported as lost.
            if (int signal = InterruptionOf(status); signal != 0)
                Interrupt(&workers, source, signal);
            worker.busy = false;
            ReportLost(plan, worker, status, source);
            // If no process can be made, the slot keeps fd -1 and is skipped from then on.
            StartWorker(&workers, slots[i], plan, wake[0]);
        }
    }
    for (Worker& worker : workers) {
        // Closing the socket makes the idle worker's receive fail, so it leaves its loop and exits
        // with 0.
        if (worker.fd < 0) continue;
        close(worker.fd);
        worker.fd = -1;
        int status = WaitFor(worker.pid);
        if (int signal = InterruptionOf(status); signal != 0) Interrupt(&workers, source, signal);
    }
    HandleSignalsHere(false);
    gWakeWrite = -1;
    close(wake[0]);
    close(wake[1]);
    // Units left when no worker could be started again are done here.
    RunHere(plan, source);
    return true;
}
