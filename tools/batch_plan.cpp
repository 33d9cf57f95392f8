// batch_plan.cpp - the plan of a run: its inputs in order, the output name
// and format of each, and the checks made before anything runs.
//
// The inputs are read twice from their sources (the command line, then the
// list file, line by line): a first pass counts them and checks the output
// names (no two inputs may give the same output), keeping only a hash of
// each name; the second pass hands the inputs of this shard out one by one.

#include "batch_plan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "page_io.h"

namespace fs = std::filesystem;

std::string InputSequence::Rewind() {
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

bool InputSequence::Next(std::string* path) {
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

// A key of a path that two spellings of the same path share (absolute,
// lexically normal), hashed.
uint64_t PathKey(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    return std::hash<std::string>{}(absolute.lexically_normal().string());
}

namespace {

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

}  // namespace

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

bool TaskStream::Next(Task* task) {
    std::string path;
    while (inputs_->Next(&path)) {
        int64_t index = index_++;
        if (!InShard(index, *plan_.options)) continue;
        *task = TaskFor(ordinal_++, path, plan_);
        return true;
    }
    return false;
}
