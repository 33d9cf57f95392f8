// batch.cpp - a run of the tool over all its inputs.
//
// The inputs are read twice from their sources (the command line, then the
// list file, line by line): a first pass counts them and checks the output
// names (no two inputs may give the same output), keeping only a hash of
// each name; the second pass hands the inputs of this shard out one by one,
// to this process or to worker processes. Results come back in any order
// and are put back in input order before their messages and JSON lines are
// written, so the run reads the same whatever the number of workers.

#include "batch.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <utility>

#include "output_file.h"
#include "page_io.h"
#include "progress.h"
#include "zones_json.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStdoutName = "stdout";

// ---------------------------------------------------------------------------
// Inputs
// ---------------------------------------------------------------------------

// The inputs in order: those of the command line, then the lines of the list
// (blank lines skipped, a trailing carriage return dropped). The list is read
// as it goes, so a list of millions of paths is never held; a list read from
// standard input is kept, since it cannot be read twice.
class InputSequence {
public:
    InputSequence(const ToolOptions& options, const std::vector<std::string>* stdinList)
        : options_(options), stdinList_(stdinList) {}

    // Starts again from the first input. Returns "" or why the list cannot be read.
    std::string Rewind() {
        argAt_ = 0;
        listAt_ = 0;
        list_.close();
        list_.clear();
        if (!options_.listPath.empty() && options_.listPath != "-") {
            list_.open(options_.listPath);
            if (!list_) return std::strerror(errno);
        }
        return "";
    }

    // The next input; false at the end.
    bool Next(std::string* path) {
        if (argAt_ < options_.inputs.size()) {
            *path = options_.inputs[argAt_++];
            return true;
        }
        if (stdinList_ != nullptr) {
            if (listAt_ >= stdinList_->size()) return false;
            *path = (*stdinList_)[listAt_++];
            return true;
        }
        if (!list_.is_open()) return false;
        std::string line;
        while (std::getline(list_, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find_first_not_of(" \t") == std::string::npos) continue;
            *path = line;
            return true;
        }
        return false;
    }

private:
    const ToolOptions& options_;
    const std::vector<std::string>* stdinList_;
    size_t argAt_ = 0;
    size_t listAt_ = 0;
    std::ifstream list_;
};

// The lines of a list read from standard input.
std::vector<std::string> ReadListLines(std::istream& in) {
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

// ---------------------------------------------------------------------------
// The plan of the run
// ---------------------------------------------------------------------------

struct Plan {
    const ToolOptions* options = nullptr;
    bool folder = false;                  // outputs go into the folder options->output
    int64_t total = 0;                    // inputs of every shard
    int64_t inShard = 0;                  // inputs of this shard
    std::vector<uint8_t> stdinBytes;      // standard input, when it is an input
    OutputFormat stdinFormat = OutputFormat::kPng;
    std::vector<uint64_t> inputKeys;      // sorted name keys of every input file
};

// One input to process.
struct Task {
    int64_t ordinal = 0;  // position among this shard's inputs
    std::string input;    // as given
    std::string output;   // output path for a single page or a TIFF ("-": standard output)
    OutputFormat format = OutputFormat::kPng;
};

// What became of one input.
struct TaskResult {
    int64_t ordinal = 0;
    std::vector<std::string> errors;      // whole messages, "vantik: FILE: reason"
    std::vector<std::string> zoneLines;   // JSON lines without newline
    int64_t pages = 0;                    // pages corrected
    bool inputFailed = false;
    bool outputFailed = false;
    bool skipped = false;
};

// A key of a path that two spellings of the same path share (absolute,
// lexically normal), hashed.
uint64_t PathKey(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    return std::hash<std::string>{}(absolute.lexically_normal().string());
}

std::string FileExtension(const std::string& path) {
    std::string ext = fs::path(path).filename().extension().string();
    return ext.empty() ? ext : ext.substr(1);
}

OutputFormat FormatFor(const std::string& input, const Plan& plan) {
    const ToolOptions& options = *plan.options;
    if (options.format != OutputFormat::kNone) return options.format;
    if (!plan.folder && !options.output.empty() && options.output != "-") {
        OutputFormat named = FormatFromExtension(FileExtension(options.output));
        if (named != OutputFormat::kNone) return named;
    }
    if (input == "-") return plan.stdinFormat;
    return DefaultFormatForInput(input);
}

Task TaskFor(int64_t ordinal, const std::string& input, const Plan& plan) {
    Task task;
    task.ordinal = ordinal;
    task.input = input;
    task.format = FormatFor(input, plan);
    task.output = plan.options->output == "-"
                      ? std::string("-")
                      : OutputPathFor(input, plan.options->output, plan.folder,
                                      OutputExtension(task.format, input));
    return task;
}

bool InShard(int64_t index, const ToolOptions& options) {
    return index % options.shardCount == options.shardIndex;
}

void Complain(const std::string& file, const std::string& reason) {
    std::cerr << "vantik: " << file << ": " << reason << "\n";
}

// Counts the inputs, settles the names and checks them before anything runs.
// Returns kExitOk, or the exit status of the problem (after saying what it is).
int MakePlan(const ToolOptions& options, InputSequence* inputs, Plan* plan) {
    plan->options = &options;
    std::string reason = inputs->Rewind();
    if (!reason.empty()) {
        Complain(options.listPath, reason);
        return kExitUsage;
    }
    std::string path;
    int64_t stdinCount = 0;
    while (inputs->Next(&path)) {
        ++plan->total;
        if (InShard(plan->total - 1, options)) ++plan->inShard;
        if (path == "-") {
            ++stdinCount;
        } else {
            plan->inputKeys.push_back(PathKey(path));
        }
    }
    if (plan->total == 0) {
        Complain("usage", "no input given (see --help)");
        return kExitUsage;
    }
    if (stdinCount > 1) {
        Complain("usage", "standard input ('-') can be an input only once");
        return kExitUsage;
    }
    if (stdinCount == 1 && options.output.empty()) {
        Complain("stdin", "an input from standard input needs -o (a file, a folder or '-')");
        return kExitUsage;
    }
    if (options.output == "-") {
        if (plan->total > 1) {
            Complain("usage", "-o - (standard output) takes one input only");
            return kExitUsage;
        }
        if (options.format == OutputFormat::kNone) {
            Complain("usage", "-o - (standard output) needs --format");
            return kExitUsage;
        }
        if (options.zonesPath == "-") {
            Complain("usage", "--zones - and -o - cannot share standard output");
            return kExitUsage;
        }
    }
    plan->folder = NamesFolder(options.output) || (!options.output.empty() && options.output != "-" &&
                                                   plan->total > 1);
    if (plan->folder) {
        std::error_code error;
        if (fs::exists(options.output, error) && !fs::is_directory(options.output, error)) {
            Complain(options.output, "not a folder (several inputs need a folder for -o)");
            return kExitUsage;
        }
    } else if (!options.output.empty() && options.output != "-" &&
               options.format == OutputFormat::kNone &&
               ExtensionNamesUnwritableImage(FileExtension(options.output))) {
        Complain(options.output, "the tool writes BMP, PNG, TIFF and PBM only (use --format)");
        return kExitUsage;
    }
    if (stdinCount == 1) {
        reason = ReadWholeFile("-", &plan->stdinBytes);
        if (!reason.empty()) {
            Complain("stdin", reason);
            return kExitInputFailed;
        }
        plan->stdinFormat = FormatOfData(plan->stdinBytes);
    }
    std::sort(plan->inputKeys.begin(), plan->inputKeys.end());

    // Two inputs with the same output: keys first, then the names themselves
    // of the few inputs whose keys meet.
    if (options.output == "-") return kExitOk;
    std::vector<std::pair<uint64_t, int64_t>> outputs;
    outputs.reserve(static_cast<size_t>(plan->total));
    inputs->Rewind();
    for (int64_t index = 0; inputs->Next(&path); ++index)
        outputs.emplace_back(PathKey(TaskFor(index, path, *plan).output), index);
    std::sort(outputs.begin(), outputs.end());
    std::set<int64_t> suspects;
    for (size_t i = 1; i < outputs.size(); ++i) {
        if (outputs[i].first == outputs[i - 1].first) {
            suspects.insert(outputs[i - 1].second);
            suspects.insert(outputs[i].second);
        }
    }
    outputs.clear();
    outputs.shrink_to_fit();
    if (suspects.empty()) return kExitOk;
    std::map<std::string, std::string> firstInputOf;
    inputs->Rewind();
    for (int64_t index = 0; inputs->Next(&path); ++index) {
        if (suspects.count(index) == 0) continue;
        std::string output = fs::absolute(TaskFor(index, path, *plan).output).lexically_normal();
        auto [at, fresh] = firstInputOf.emplace(output, path);
        if (!fresh) {
            Complain(TaskFor(index, path, *plan).output,
                     "would be the output of both " + at->second + " and " + path);
            return kExitUsage;
        }
    }
    return kExitOk;
}

// ---------------------------------------------------------------------------
// One input
// ---------------------------------------------------------------------------

bool Exists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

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

// Corrects every page of one input and writes its outputs. onPage is called
// after each page.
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
    std::vector<OutputPage> tiffPages;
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
        if (reason.empty() && task.format == OutputFormat::kTiff)
            tiffPages.push_back(MakeOutputPage(std::move(engine.dib), input, options.dpi));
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

// ---------------------------------------------------------------------------
// Worker processes
// ---------------------------------------------------------------------------

// Messages between the tool and its workers: a 4-byte length, then JSON.
bool SendMessage(int fd, const std::string& text) {
    uint32_t length = static_cast<uint32_t>(text.size());
    std::string framed(reinterpret_cast<const char*>(&length), sizeof(length));
    framed += text;
    const char* at = framed.data();
    size_t left = framed.size();
    while (left > 0) {
        ssize_t sent = send(fd, at, left, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += sent;
        left -= static_cast<size_t>(sent);
    }
    return true;
}

bool ReceiveExactly(int fd, char* at, size_t count) {
    while (count > 0) {
        ssize_t got = recv(fd, at, count, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

bool ReceiveMessage(int fd, std::string* text) {
    uint32_t length = 0;
    if (!ReceiveExactly(fd, reinterpret_cast<char*>(&length), sizeof(length))) return false;
    text->assign(length, '\0');
    return ReceiveExactly(fd, text->data(), length);
}

std::string TaskMessage(const Task& task) {
    nlohmann::json message = {{"ordinal", task.ordinal},
                              {"input", task.input},
                              {"output", task.output},
                              {"format", static_cast<int32_t>(task.format)}};
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Task TaskFromMessage(const std::string& text) {
    nlohmann::json message = nlohmann::json::parse(text);
    Task task;
    task.ordinal = message["ordinal"];
    task.input = message["input"];
    task.output = message["output"];
    task.format = static_cast<OutputFormat>(message["format"].get<int32_t>());
    return task;
}

std::string ResultMessage(const TaskResult& result) {
    nlohmann::json message = {{"ordinal", result.ordinal},   {"errors", result.errors},
                              {"lines", result.zoneLines},    {"pages", result.pages},
                              {"input", result.inputFailed},  {"output", result.outputFailed},
                              {"skipped", result.skipped}};
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool ResultFromMessage(const std::string& text, TaskResult* result) {
    nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (message.is_discarded()) return false;
    result->ordinal = message["ordinal"];
    result->errors = message["errors"].get<std::vector<std::string>>();
    result->zoneLines = message["lines"].get<std::vector<std::string>>();
    result->pages = message["pages"];
    result->inputFailed = message["input"];
    result->outputFailed = message["output"];
    result->skipped = message["skipped"];
    return true;
}

struct Worker {
    pid_t pid = -1;
    int fd = -1;        // this process's end of the socket pair
    bool busy = false;
    Task task;          // the task in hand while busy
};

// The loop of a worker process: tasks in, results out, until the tool closes
// the connection. Never returns.
[[noreturn]] void WorkerLoop(int fd, const Plan& plan) {
    std::string text;
    while (ReceiveMessage(fd, &text)) {
        TaskResult result = ProcessInput(TaskFromMessage(text), plan, nullptr);
        if (!SendMessage(fd, ResultMessage(result))) break;
    }
    _exit(0);
}

// Starts worker `slot`. Returns false when no process could be made.
bool StartWorker(std::vector<Worker>* workers, size_t slot, const Plan& plan) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    std::fflush(nullptr);
    pid_t pid = ForkWorker();
    if (pid < 0) {
        close(pair[0]);
        close(pair[1]);
        return false;
    }
    if (pid == 0) {
        close(pair[0]);
        for (const Worker& other : *workers)
            if (other.fd >= 0) close(other.fd);
        WorkerLoop(pair[1], plan);
    }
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

// ---------------------------------------------------------------------------
// Results in input order
// ---------------------------------------------------------------------------

class Collector {
public:
    Collector(const ToolOptions& options, Progress* progress, StreamedFile* zonesFile)
        : options_(options), progress_(progress), zonesFile_(zonesFile) {}

    void Add(TaskResult result) {
        ++inputsDone_;
        pagesDone_ += result.pages;
        int64_t ordinal = result.ordinal;
        waiting_.emplace(ordinal, std::move(result));
        while (!waiting_.empty() && waiting_.begin()->first == next_) {
            Emit(waiting_.begin()->second);
            waiting_.erase(waiting_.begin());
            ++next_;
        }
        progress_->Update(inputsDone_, pagesDone_);
    }

    void PageDone() { progress_->Update(inputsDone_, ++pagesDone_); }
    // Pages counted by PageDone are counted again by Add: take them back.
    void ForgetPages(int64_t pages) { pagesDone_ -= pages; }

    void Tick() { progress_->Update(inputsDone_, pagesDone_); }

    bool inputFailed() const { return inputFailed_; }
    bool outputFailed() const { return outputFailed_ || zonesFailed_; }

private:
    void Emit(const TaskResult& result) {
        if (!result.errors.empty()) {
            progress_->Clear();
            for (const std::string& error : result.errors) std::cerr << error << "\n";
            std::cerr.flush();
        }
        inputFailed_ = inputFailed_ || result.inputFailed;
        outputFailed_ = outputFailed_ || result.outputFailed;
        for (const std::string& line : result.zoneLines) {
            if (options_.zonesPath == "-") {
                std::string text = line + "\n";
                if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) zonesFailed_ = true;
                std::fflush(stdout);
            } else if (!options_.zonesPath.empty()) {
                if (!zonesFile_->Write(line + "\n")) zonesFailed_ = true;
            }
        }
    }

    const ToolOptions& options_;
    Progress* progress_;
    StreamedFile* zonesFile_;
    std::map<int64_t, TaskResult> waiting_;
    int64_t next_ = 0;
    int64_t inputsDone_ = 0;
    int64_t pagesDone_ = 0;
    bool inputFailed_ = false;
    bool outputFailed_ = false;
    bool zonesFailed_ = false;
};

// The tasks of this shard, one by one.
class TaskStream {
public:
    TaskStream(InputSequence* inputs, const Plan& plan) : inputs_(inputs), plan_(plan) {}
    bool Next(Task* task) {
        std::string path;
        while (inputs_->Next(&path)) {
            int64_t index = index_++;
            if (!InShard(index, *plan_.options)) continue;
            *task = TaskFor(ordinal_++, path, plan_);
            return true;
        }
        return false;
    }

private:
    InputSequence* inputs_;
    const Plan& plan_;
    int64_t index_ = 0;
    int64_t ordinal_ = 0;
};

void RunHere(TaskStream* tasks, const Plan& plan, Collector* collector) {
    Task task;
    while (tasks->Next(&task)) {
        TaskResult result = ProcessInput(task, plan, [collector] { collector->PageDone(); });
        collector->ForgetPages(result.pages);
        collector->Add(std::move(result));
    }
}

// Hands the tasks to `jobs` worker processes. Returns false when no worker
// could be started at all (the caller then runs the tasks itself).
bool RunInWorkers(TaskStream* tasks, const Plan& plan, int32_t jobs, Collector* collector) {
    constexpr int kPollMilliseconds = 250;
    std::vector<Worker> workers(static_cast<size_t>(jobs));
    size_t started = 0;
    for (size_t slot = 0; slot < workers.size(); ++slot)
        if (StartWorker(&workers, slot, plan)) ++started;
    if (started == 0) return false;

    bool more = true;
    for (;;) {
        for (Worker& worker : workers) {
            if (!more || worker.busy || worker.fd < 0) continue;
            Task task;
            if (!tasks->Next(&task)) {
                more = false;
                break;
            }
            worker.task = task;
            worker.busy = true;
            SendMessage(worker.fd, TaskMessage(task));  // a failure shows as the worker's end
        }
        std::vector<pollfd> waits;
        std::vector<size_t> slots;
        for (size_t slot = 0; slot < workers.size(); ++slot) {
            if (!workers[slot].busy) continue;
            waits.push_back({workers[slot].fd, POLLIN, 0});
            slots.push_back(slot);
        }
        if (waits.empty()) break;
        int ready = poll(waits.data(), waits.size(), kPollMilliseconds);
        collector->Tick();
        if (ready <= 0) continue;
        for (size_t i = 0; i < waits.size(); ++i) {
            if (waits[i].revents == 0) continue;
            size_t slot = slots[i];
            Worker& worker = workers[slot];
            std::string text;
            TaskResult result;
            if (ReceiveMessage(worker.fd, &text) && ResultFromMessage(text, &result)) {
                worker.busy = false;
                collector->Add(std::move(result));
                continue;
            }
            // The worker ended without an answer.
            close(worker.fd);
            worker.fd = -1;
            int status = 0;
            while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
            }
            ForgetWorker(worker.pid);
            if (int signal = InterruptionOf(status); signal != 0) raise(signal);
            TaskResult lost;
            lost.ordinal = worker.task.ordinal;
            std::string reason = "the worker process ended unexpectedly (" + HowItEnded(status) + ")";
            lost.errors.push_back("vantik: " + DisplayName(worker.task.input) + ": " + reason);
            PageReport line;
            line.file = DisplayName(worker.task.input);
            line.mode = plan.options->mode;
            line.reason = reason;
            lost.zoneLines.push_back(ZonesLine(line));
            lost.inputFailed = true;
            worker.busy = false;
            collector->Add(std::move(lost));
            StartWorker(&workers, slot, plan);
        }
    }
    for (Worker& worker : workers) {
        if (worker.fd < 0) continue;
        close(worker.fd);
        int status = 0;
        while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
        ForgetWorker(worker.pid);
        if (int signal = InterruptionOf(status); signal != 0) raise(signal);
    }
    return true;
}

}  // namespace

int RunBatch(const ToolOptions& options) {
    std::vector<std::string> stdinList;
    bool listFromStdin = options.listPath == "-";
    if (listFromStdin) {
        if (std::find(options.inputs.begin(), options.inputs.end(), "-") != options.inputs.end()) {
            Complain("usage", "standard input cannot be both an input and the list");
            return kExitUsage;
        }
        stdinList = ReadListLines(std::cin);
    }
    InputSequence inputs(options, listFromStdin ? &stdinList : nullptr);
    Plan plan;
    int status = MakePlan(options, &inputs, &plan);
    if (status != kExitOk) return status;

    RemoveTemporariesOnSignal();
    if (plan.folder && plan.inShard > 0) {
        std::error_code error;
        fs::create_directories(options.output, error);
        if (error) {
            Complain(options.output, error.message());
            return kExitOutputFailed;
        }
    }
    StreamedFile zonesFile;
    if (!options.zonesPath.empty() && options.zonesPath != "-") {
        if (std::binary_search(plan.inputKeys.begin(), plan.inputKeys.end(), PathKey(options.zonesPath))) {
            Complain(options.zonesPath, "would overwrite an input (refused, even with --overwrite)");
            return kExitOutputFailed;
        }
        if (!options.overwrite && !options.skipExisting && Exists(options.zonesPath)) {
            Complain(options.zonesPath, "exists (use --overwrite to replace it)");
            return kExitOutputFailed;
        }
        std::string reason = zonesFile.Open(options.zonesPath);
        if (!reason.empty()) {
            Complain(options.zonesPath, reason);
            return kExitOutputFailed;
        }
    }

    Progress progress(plan.inShard, !options.quiet);
    Collector collector(options, &progress, &zonesFile);
    inputs.Rewind();
    TaskStream tasks(&inputs, plan);
    int32_t jobs = static_cast<int32_t>(std::min<int64_t>({options.jobs, plan.inShard, kMaxWorkers}));
    if (jobs <= 1 || !RunInWorkers(&tasks, plan, jobs, &collector)) RunHere(&tasks, plan, &collector);
    progress.Finish();

    bool zonesFailed = false;
    if (!options.zonesPath.empty() && options.zonesPath != "-") {
        std::string reason = zonesFile.Commit(options.overwrite || options.skipExisting);
        if (!reason.empty()) {
            Complain(options.zonesPath, reason);
            zonesFailed = true;
        }
    }
    if (collector.outputFailed() || zonesFailed) return kExitOutputFailed;
    if (collector.inputFailed()) return kExitInputFailed;
    return kExitOk;
}
