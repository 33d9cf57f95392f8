// batch_work.cpp - one unit of a run's work: the pages of one input through
// the engine, its outputs written whole, and what became of it.

#include "batch_work.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "output_file.h"
#include "page_io.h"
#include "zones_json.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStdoutName = "stdout";

}  // namespace

bool Exists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

namespace {

// Same file, or the same path when the output does not exist yet.
bool IsSameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    if (fs::equivalent(a, b, error)) return true;
    return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

// Why output may not be written for input, or "".
std::string Refusal(const Task& task, const std::string& output, const Plan& plan) {
    if ((task.input != "-" && IsSameFile(task.input, output)) ||
        std::binary_search(plan.inputKeys.begin(), plan.inputKeys.end(), PathKey(output)))
        return "would overwrite an input (refused, even with --overwrite)";
    const ToolOptions& options = *plan.options;
    if (!options.overwrite && !options.skipExisting && Exists(output))
        return "exists (use --overwrite to replace it, or --skip-existing to leave it)";
    return "";
}

bool WriteToStdout(const std::vector<uint8_t>& bytes) {
    const uint8_t* at = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = write(STDOUT_FILENO, at, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

std::string WriteOutput(const std::string& path, const std::vector<uint8_t>& bytes,
                        const ToolOptions& options) {
    if (path == "-") return WriteToStdout(bytes) ? "" : std::strerror(errno);
    std::string reason = WriteFileAtomically(path, bytes, options.overwrite);
    if (reason == "exists") reason = "exists (use --overwrite to replace it)";
    return reason;
}

std::string EngineFailure(int32_t status) {
    switch (status) {
        case 1: return "the engine failed (status 1: out of memory)";
        case 2: return "the engine failed (status 2: the page was rejected)";
        default: return "the engine failed (status " + std::to_string(status) + ")";
    }
}

}  // namespace

TaskResult ProcessInput(const Task& task, const Plan& plan, const std::function<void()>& onPage) {
    const ToolOptions& options = *plan.options;
    TaskResult result;
    result.ordinal = task.ordinal;
    const std::string file = DisplayName(task.input);
    const bool toStdout = task.output == "-";
    auto complain = [&](const std::string& who, const std::string& reason) {
        result.errors.push_back("vantik: " + who + ": " + reason);
    };
    auto report = [&](int32_t page) {
        PageReport line;
        line.file = file;
        line.page = page;
        line.mode = options.mode;
        return line;
    };

    if (!toStdout) {
        if (options.skipExisting && Exists(task.output)) {
            result.skipped = true;
            return result;
        }
        std::string refusal = Refusal(task, task.output, plan);
        if (!refusal.empty()) {
            complain(task.output, refusal);
            result.outputFailed = true;
            return result;
        }
    }

    std::vector<uint8_t> ownBytes;
    const std::vector<uint8_t>* bytes = task.input == "-" ? &plan.stdinBytes : &ownBytes;
    std::string reason = task.input == "-" ? "" : ReadWholeFile(task.input, &ownBytes);
    PageSource source;
    if (reason.empty()) reason = source.Open(*bytes);
    if (!reason.empty()) {
        complain(file, reason);
        PageReport line = report(1);
        line.reason = reason;
        result.zoneLines.push_back(ZonesLine(line));
        result.inputFailed = true;
        return result;
    }

    const int32_t pages = source.Pages();
    const bool perPage = pages > 1 && task.format != OutputFormat::kTiff;
    std::vector<std::string> outputs(static_cast<size_t>(pages), task.output);
    std::vector<bool> skip(static_cast<size_t>(pages), false);
    if (perPage) {
        if (toStdout) {
            complain(kStdoutName, std::to_string(pages) +
                                      " pages cannot go to standard output as one file of this "
                                      "format (use --format tiff)");
            result.outputFailed = true;
            return result;
        }
        for (int32_t page = 0; page < pages; ++page) {
            outputs[page] = PagePath(task.output, page + 1);
            if (options.skipExisting && Exists(outputs[page])) {
                skip[page] = true;
                continue;
            }
            std::string refusal = Refusal(task, outputs[page], plan);
            if (!refusal.empty()) {
                complain(outputs[page], refusal);
                result.outputFailed = true;
                return result;
            }
        }
    }

    std::vector<PageReport> reports;
    std::vector<KitImage> tiffPages;
    for (int32_t page = 0; page < pages; ++page) {
        if (skip[page]) continue;
        PageReport line = report(page + 1);
        const std::string who = pages > 1 ? file + ": page " + std::to_string(page + 1) : file;
        EnginePage input;
        reason = source.LoadPage(page, &input);
        PageResult engine;
        if (reason.empty()) {
            line.width = input.width;
            line.height = input.height;
            line.dpiX = options.dpi > 0 ? options.dpi : input.dpiX;
            line.dpiY = options.dpi > 0 ? options.dpi : input.dpiY;
            engine = RunPage(input.dib, options.mode);
            if (engine.status != 0) reason = EngineFailure(engine.status);
        }
        if (reason.empty() && task.format == OutputFormat::kTiff) {
            KitImage image;
            reason = MakeOutputImage(engine, input, options.dpi, &image);
            if (reason.empty()) tiffPages.push_back(std::move(image));
        }
        if (!reason.empty()) {
            complain(who, reason);
            line.reason = reason;
            result.inputFailed = true;
            reports.push_back(line);
            continue;
        }
        line.ok = true;
        for (const KeptZone& zone : engine.zones)
            line.zones.push_back(ToPictureBox(zone, input.height, input.topDown));
        if (task.format != OutputFormat::kTiff) {
            std::vector<uint8_t> encoded;
            reason = EncodeOutputPage(engine, input, options.dpi, task.format, &encoded);
            if (reason.empty()) reason = WriteOutput(outputs[page], encoded, options);
            if (!reason.empty()) {
                complain(toStdout ? std::string(kStdoutName) : outputs[page], reason);
                result.outputFailed = true;
                line.ok = false;
                line.zones.clear();
                line.reason = "output not written: " + reason;
            }
        }
        reports.push_back(line);
        ++result.pages;
        if (onPage) onPage();
    }

    if (!tiffPages.empty()) {
        std::vector<uint8_t> encoded;
        reason = EncodeTiffPages(tiffPages, &encoded);
        if (reason.empty()) reason = WriteOutput(task.output, encoded, options);
        if (!reason.empty()) {
            complain(toStdout ? std::string(kStdoutName) : task.output, reason);
            result.outputFailed = true;
            for (PageReport& line : reports) {
                if (!line.ok) continue;
                line.ok = false;
                line.zones.clear();
                line.reason = "output not written: " + reason;
            }
        }
    }
    for (const PageReport& line : reports) result.zoneLines.push_back(ZonesLine(line));
    return result;
}
