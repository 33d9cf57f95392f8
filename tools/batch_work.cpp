// batch_work.cpp - the units of a run's work, each done whole by one
// process.

#include "batch_work.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "output_file.h"

namespace fs = std::filesystem;

namespace {

// The name used in messages for an output of "-".
constexpr const char* kStdoutName = "stdout";

// Same file, or the same path when the output does not exist yet.
bool IsSameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    // fs::equivalent with an error_code is false when either path does not exist. A
    // not-yet-written output therefore falls through to comparing the normalised paths.
    if (fs::equivalent(a, b, error)) return true;
    return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

// Why output may not be written for the task's input, or "".
std::string Refusal(const Task& task, const std::string& output, const Plan& plan) {
    // Checked first, so neither --overwrite nor --skip-existing can let an input be replaced. The
    // key lookup catches inputs spelled differently, and it needs inputKeys sorted.
    if ((task.input != "-" && IsSameFile(task.input, output)) ||
        std::binary_search(plan.inputKeys.begin(), plan.inputKeys.end(), PathKey(output)))
        return "would overwrite an input (refused, even with --overwrite)";
    struct stat info {};
    // stat follows links, so a link to a regular file is judged by its target.
    if (stat(output.c_str(), &info) != 0) {
        // Nothing there, or a link to nothing (replaced as a file would be).
        struct stat link {};
        // lstat succeeding after stat failed means a dangling link. It needs --overwrite or
        // --skip-existing, like any existing file.
        if (lstat(output.c_str(), &link) == 0 && !plan.options->overwrite &&
            !plan.options->skipExisting)
            return "exists (use --overwrite to replace it, or --skip-existing to leave it)";
        return "";
    }
    // Devices and FIFOs, such as /dev/null, are written into rather than replaced, so they need no
    // --overwrite.
    if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) return "";
    if (!S_ISREG(info.st_mode))
        return std::string(S_ISDIR(info.st_mode) ? "is a folder" : "is not a regular file") +
               " (only regular files are replaced, even with --overwrite)";
    const ToolOptions& options = *plan.options;
    if (!options.overwrite && !options.skipExisting)
        return "exists (use --overwrite to replace it, or --skip-existing to leave it)";
    return "";
}

bool WriteAllTo(int fd, const std::vector<uint8_t>& bytes) {
    const uint8_t* at = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        // write may take only part of the buffer or be interrupted. The loop retries until every
        // byte is out or a real error occurs, leaving errno set for the caller.
        ssize_t written = write(fd, at, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

std::string EngineFailure(int32_t status) {
    switch (status) {
        case 1:
            return "the engine failed (status 1: out of memory)";
        case 2:
            return "the engine failed (status 2: the page was rejected)";
        default:
            return "the engine failed (status " + std::to_string(status) + ")";
    }
}

// A kit refusal of a page above a limit, with the option that raises it.
std::string WithLimitHint(const std::string& reason) {
    // A reason that already names a --max- option is returned as it is. A reason containing "above
    // the memory limit" gets " (raise it with --max-memory)" appended.
    if (reason.find("--max-") != std::string::npos) return reason;
    if (reason.find("above the memory limit") != std::string::npos)
        return reason + " (raise it with --max-memory)";
    if (reason.find("above the limit") != std::string::npos)
        return reason + " (raise it with --max-pixels)";
    return reason;
}

std::string Message(const std::string& who, const std::string& reason) {
    return "vantik: " + who + ": " + reason;
}

}  // namespace

bool OutputExists(const std::string& path) {
    struct stat info {};
    // Only a regular file counts, so under --skip-existing a device or FIFO output is still
    // written.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsStreamOutput(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode));
}

std::string OutputTarget(const std::string& path) {
    std::error_code error;
    // For a link, the resolved target is returned so the atomic write replaces the file it points
    // to, not the link. If resolving fails, the path is used as given.
    if (fs::is_symlink(fs::symlink_status(path, error))) {
        fs::path resolved = fs::canonical(path, error);
        if (!error) return resolved.string();
    }
    return path;
}

std::string WriteOutput(const std::string& path, const std::vector<uint8_t>& bytes, bool replace) {
    // strerror(errno) reads the errno left by the failed write.
    if (path == "-") return WriteAllTo(STDOUT_FILENO, bytes) ? "" : std::strerror(errno);
    // A device or FIFO cannot be replaced by renaming, so it is opened and written directly.
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    if (IsStreamOutput(path)) {
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return std::strerror(errno);
        std::string reason = WriteAllTo(fd, bytes) ? "" : std::strerror(errno);
        // A close failure is reported only when the writes themselves succeeded, so the first
        // error wins.
        if (close(fd) != 0 && reason.empty()) reason = std::strerror(errno);
        return reason;
    }
    return WriteFileAtomically(OutputTarget(path), bytes, replace);
}

std::string UnitRunner::Load(int64_t ordinal, int32_t page) {
    // The same input stays loaded between Open and its pages in one process, so page 0 right after
    // opening reads the file only once.
    if (loaded_ == ordinal) return "";
    // Cleared before loading, so a failure leaves no input marked as loaded and the next call
    // tries again.
    loaded_ = -1;
    const Task& task = plan_.tasks[static_cast<size_t>(ordinal)];
    const std::vector<uint8_t>* bytes = &ownBytes_;
    std::string reason;
    // Inputs read while planning come from the plan, together with any error from that read. Other
    // inputs are read now into ownBytes_, replacing earlier bytes.
    if (task.held >= 0) {
        bytes = &plan_.heldBytes[static_cast<size_t>(task.held)];
        reason = plan_.heldErrors[static_cast<size_t>(task.held)];
    } else {
        reason = ReadInput(task.input, plan_.options->maxInputBytes, &ownBytes_);
    }
    // The kit's Open gets the bytes, the format taken from the extension and the page asked for.
    // The page only matters when the input is not already loaded.
    if (reason.empty()) reason = source_.Open(*bytes, task.kitFormat, page);
    if (!reason.empty()) return WithLimitHint(reason);
    loaded_ = ordinal;
    return "";
}

void UnitRunner::ForgetInput() {
    source_.Close();
    // Swapping with an empty vector releases the buffer's memory, which clear would keep.
    std::vector<uint8_t>().swap(ownBytes_);
    loaded_ = -1;
}

std::string UnitRunner::PageOutput(const Task& task, int32_t page, const OpenResult& open) const {
    // For example, output "scan.png" with three pages and page index 1 gives PagePath("scan.png",
    // 2). A TIFF keeps one name for all its pages.
    bool perPage = open.pages > 1 && task.format != OutputFormat::kTiff;
    return perPage ? PagePath(task.output, page + 1) : task.output;
}

OpenResult UnitRunner::Open(int64_t ordinal) {
    const ToolOptions& options = *plan_.options;
    const Task& task = plan_.tasks[static_cast<size_t>(ordinal)];
    OpenResult result;
    result.ordinal = ordinal;
    const std::string file = DisplayName(task.input);
    const bool writes = !options.zonesOnly;
    const bool toStdout = task.output == "-";
    if (writes && !toStdout) {
        // --skip-existing is checked before Refusal, so an existing output is skipped silently
        // rather than refused.
        if (options.skipExisting && OutputExists(task.output)) {
            result.skipped = true;
            return result;
        }
        std::string refusal = Refusal(task, task.output, plan_);
        if (!refusal.empty()) {
            result.errors.push_back(Message(task.output, refusal));
            result.outputFailed = true;
            return result;
        }
    }
    std::string reason = Load(ordinal, 0);
    if (!reason.empty()) {
        result.errors.push_back(Message(file, reason));
        result.hasReport = true;
        result.report.file = file;
        result.report.page = 1;
        result.report.mode = options.mode;
        result.report.readingOrder = options.readingOrder;
        result.report.reason = reason;
        result.inputFailed = true;
        return result;
    }
    // result.pages stays 0 until the end, so every early return below gives an OpenResult with no
    // pages and an empty skip list, and no page units follow.
    const int32_t pages = source_.Pages();
    result.skip.assign(static_cast<size_t>(pages), 0);
    // A multi-page TIFF keeps one output file, which the tool assembles from the pages' coded
    // strips.
    result.multiTiff = writes && pages > 1 && task.format == OutputFormat::kTiff;
    if (writes && pages > 1 && task.format != OutputFormat::kTiff) {
        if (toStdout) {
            result.errors.push_back(
                Message(kStdoutName, std::to_string(pages) +
                                         " pages cannot go to standard output as one file "
                                         "of this format (use --format tiff)"));
            result.outputFailed = true;
            result.skip.clear();
            return result;
        }
        // Every page's numbered output is checked before any page runs, so one refused name stops
        // the whole input. Pages whose file already exists under --skip-existing are marked 1 in
        // skip.
        for (int32_t page = 0; page < pages; ++page) {
            std::string output = PagePath(task.output, page + 1);
            if (options.skipExisting && OutputExists(output)) {
                result.skip[static_cast<size_t>(page)] = 1;
                continue;
            }
            std::string refusal = Refusal(task, output, plan_);
            if (!refusal.empty()) {
                result.errors.push_back(Message(output, refusal));
                result.outputFailed = true;
                result.skip.clear();
                return result;
            }
        }
    }
    result.pages = pages;
    return result;
}

PageOutcome UnitRunner::Page(int64_t ordinal, int32_t page, const OpenResult& open) {
    const ToolOptions& options = *plan_.options;
    const Task& task = plan_.tasks[static_cast<size_t>(ordinal)];
    PageOutcome out;
    out.ordinal = ordinal;
    out.page = page;
    const std::string file = DisplayName(task.input);
    // Page index 0 of a 4-page input is named "file: page 1"; a one-page input is just "file".
    const std::string who = open.pages > 1 ? file + ": page " + std::to_string(page + 1) : file;
    PageReport& line = out.report;
    line.file = file;
    line.page = page + 1;
    line.mode = options.mode;
    line.readingOrder = options.readingOrder;

    std::string reason = Load(ordinal, page);
    EnginePage input;
    if (reason.empty()) reason = WithLimitHint(source_.LoadPage(page, &input));
    // The page of a one-page file is all this process needs of the file from
    // here on: its bytes go before the engine's working set comes.
    if (reason.empty() && source_.Pages() == 1 && task.held < 0) ForgetInput();
    PageResult engine;
    if (reason.empty()) {
        line.width = input.width;
        line.height = input.height;
        // When --dpi is positive, it replaces the resolution read from the page in the report.
        line.dpiX = options.dpi > 0 ? options.dpi : input.dpiX;
        line.dpiY = options.dpi > 0 ? options.dpi : input.dpiY;
        // RunPageInPlace changes input.dib itself and the zones come from it. The encoding below
        // then reads the same corrected buffer.
        engine = RunPageInPlace(input.dib, options.mode);
        if (engine.status != 0) reason = EngineFailure(engine.status);
    }
    if (!reason.empty()) {
        out.errors.push_back(Message(who, reason));
        line.reason = reason;
        out.inputFailed = true;
        return out;
    }
    out.corrected = true;
    line.ok = true;
    for (const KeptZone& zone : engine.zones)
        line.zones.push_back(ToPictureBox(zone, input.height, input.topDown));
    // With --zones-only, the report and its zones are the whole result; nothing is encoded or
    // written.
    if (options.zonesOnly) return out;

    // The engine corrected the page where it was read: it is written from there.
    std::vector<uint8_t> encoded;
    reason = EncodeOutputPage(input.dib, input, options.dpi, task.format, &encoded);
    // A page of a multi-page TIFF goes back coded, for the tool to put into
    // its file in page order.
    if (task.format == OutputFormat::kTiff && reason.empty() && open.multiTiff &&
        KitTakeTiffStripPage(encoded.data(), encoded.size(), &out.bookPage, &reason)) {
        out.inBook = true;
        return out;
    }
    const std::string output = PageOutput(task, page, open);
    if (reason.empty() && !open.multiTiff) reason = WriteOutput(output, encoded, options.overwrite);
    // The exact reason "exists" means the file was there at write time although Open found none.
    // Under --skip-existing that counts as skipped rather than failed.
    if (reason == "exists" && options.skipExisting) {
        out.skipped = true;  // another run wrote it meanwhile
        return out;
    }
    if (reason == "exists") reason = "exists (use --overwrite to replace it)";
    if (!reason.empty()) {
        out.errors.push_back(Message(output == "-" ? std::string(kStdoutName) : output, reason));
        out.outputFailed = true;
        // A write failure turns the page's report into a failure: the zones found are dropped and
        // the reason names the output.
        line.ok = false;
        line.zones.clear();
        line.reason = "output not written: " + reason;
    }
    return out;
}
