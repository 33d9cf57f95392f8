// batch_plan.cpp - the plan of a run: its inputs in order, the output name
// and format of each, and the checks made before anything runs.
//
// The inputs are gathered once: the command line's, then the list's, read
// line by line from a single open (so a named pipe, a process substitution
// and standard input all work). A folder stands for its image files in name
// order. Output names are compared by a hash of their absolute, normal
// spelling, and only the few whose hashes meet are compared in full.

#include "batch_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "kit_image.h"
#include "output_names.h"
#include "page_io.h"

namespace fs = std::filesystem;

namespace {

// True when a file name's extension names a format the kit reads.
bool NamesImage(const std::string& name) {
    std::string ext = ExtensionOf(name);
    return !ext.empty() &&
           (ImageTypeFromExtension(ext) != kKitFormatUnknown || LowerCase(ext) == "pbm");
}

// The kit format of a file whose format has no signature to tell it by (TGA,
// WBMP), from its extension; kKitFormatUnknown for every other file.
int32_t SignaturelessFormat(const std::string& path) {
    int32_t format = ImageTypeFromExtension(ExtensionOf(path));
    return format == kKitFormatTga || format == kKitFormatWbmp ? format : kKitFormatUnknown;
}

// An input as gathered: its path and what kind of file stands there.
struct Gathered {
    std::vector<std::string> paths;
    std::vector<bool> pipes;  // true where the path is a named pipe (read once, while planning)
};

// Adds the image files of folder in name order: not hidden ones (temporary
// files among them), not the tool's own outputs (NAME.vantik.EXT), and
// those of subfolders only when recursive. Returns "" or the reason.
std::string AddFolder(const fs::path& folder, bool recursive, Gathered* gathered) {
    std::error_code error;
    std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
    for (fs::directory_iterator at(folder, error), end; !error && at != end; at.increment(error)) {
        std::string name = at->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code kindError;
        bool isFolder = at->is_directory(kindError);
        if (isFolder ? !recursive
                     : (!NamesImage(name) || name.find(".vantik.") != std::string::npos ||
                        !at->is_regular_file(kindError)))
            continue;
        entries.emplace_back(name, isFolder);
    }
    if (error) return error.message();
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, isFolder] : entries) {
        fs::path path = folder / name;
        if (isFolder) {
            std::string reason = AddFolder(path, recursive, gathered);
            if (!reason.empty()) return path.string() + ": " + reason;
            continue;
        }
        gathered->paths.push_back(path.string());
        gathered->pipes.push_back(false);
    }
    return "";
}

// Adds one input as named. Returns "" or the reason it cannot be used.
std::string AddInput(const std::string& path, bool recursive, Gathered* gathered) {
    struct stat info {};
    if (path != "-" && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        size_t before = gathered->paths.size();
        std::string reason = AddFolder(path, recursive, gathered);
        if (reason.empty() && gathered->paths.size() == before)
            reason = recursive ? "no image files in this folder or below"
                               : "no image files in this folder (-r reads its subfolders)";
        return reason;
    }
    gathered->paths.push_back(path);
    gathered->pipes.push_back(path != "-" && S_ISFIFO(info.st_mode));
    return "";
}

// The longest line a list may have: more than any path can be.
constexpr size_t kLongestListLine = 4096;

// Reads one line (without its newline) of at most kLongestListLine + 1
// bytes; a longer line is cut there and the rest of it skipped, so that a
// list without newlines (a device) never fills memory. False at the end.
bool ReadLine(std::istream* in, std::string* line) {
    line->clear();
    bool any = false;
    for (int c; (c = in->get()) != std::char_traits<char>::eof();) {
        any = true;
        if (c == '\n') return true;
        if (line->size() <= kLongestListLine) {
            line->push_back(static_cast<char>(c));
        } else {
            return true;  // the caller refuses it
        }
    }
    return any;
}

// Reads the list once, line by line. Returns "" or the reason; *count is
// the number of paths it named.
std::string AddList(const ToolOptions& options, Gathered* gathered, int64_t* count) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (options.listPath != "-") {
        file.open(options.listPath);
        if (!file) return std::strerror(errno);
        in = &file;
    }
    *count = 0;
    std::string line;
    int64_t number = 0;
    while (ReadLine(in, &line)) {
        ++number;
        if (line.size() > kLongestListLine)
            return "line " + std::to_string(number) + " is longer than any path (" +
                   std::to_string(kLongestListLine) + " bytes at most)";
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        ++*count;
        std::string reason = AddInput(line, options.recursive, gathered);
        if (!reason.empty()) return line + ": " + reason;
    }
    if (in->bad()) return std::strerror(errno ? errno : EIO);
    return "";
}

std::string AbsoluteName(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    return absolute.lexically_normal().string();
}

OutputFormat FormatFor(const std::string& input, const Plan& plan) {
    const ToolOptions& options = *plan.options;
    if (options.format != OutputFormat::kNone) return options.format;
    if (!plan.folder && !options.output.empty() && options.output != "-") {
        OutputFormat named = FormatFromExtension(ExtensionOf(options.output));
        if (named != OutputFormat::kNone) return named;
    }
    if (input == "-") return plan.stdinFormat;
    return DefaultFormatForInput(input);
}

Task TaskFor(const std::string& input, const Plan& plan) {
    const ToolOptions& options = *plan.options;
    Task task;
    task.input = input;
    task.format = FormatFor(input, plan);
    if (input != "-") task.kitFormat = SignaturelessFormat(input);
    if (options.zonesOnly)
        task.output.clear();
    else if (options.output == "-")
        task.output = "-";
    else
        task.output =
            OutputPathFor(input, options.output, plan.folder, OutputExtension(task.format, input));
    return task;
}

// The page number k when path is PagePath(base, k) for some base, with the
// base; 0 otherwise.
int32_t PageNumberOf(const std::string& path, std::string* base) {
    fs::path name = fs::path(path).filename();
    std::string stem = name.stem().string();
    size_t dash = stem.rfind('-');
    if (dash == std::string::npos || stem.size() - dash - 1 < 4) return 0;
    std::string digits = stem.substr(dash + 1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        digits.size() > 9)
        return 0;
    int32_t page = std::stoi(digits);
    char formatted[16];
    std::snprintf(formatted, sizeof(formatted), "%04d", static_cast<int>(page));
    if (page < 1 || digits != formatted) return 0;
    *base = (fs::path(path).parent_path() / (stem.substr(0, dash) + name.extension().string()))
                .string();
    return page;
}

// The number of pages of an input, read now (0 when it cannot be read).
int32_t PagesOf(const std::string& input, const ToolOptions& options) {
    std::vector<uint8_t> bytes;
    if (!ReadInput(input, options.maxInputBytes, &bytes).empty()) return 0;
    PageSource source;
    if (!source.Open(bytes, SignaturelessFormat(input), 0).empty()) return 0;
    return source.Pages();
}

// Checks that no two inputs give the same output and that the zones file is
// none of them, page-numbered names of multi-page inputs included. Returns
// kExitOk or the exit status (after saying why).
int CheckNames(const std::vector<std::string>& inputs, const Plan& plan) {
    const ToolOptions& options = *plan.options;
    const bool zonesToFile = !options.zonesPath.empty() && options.zonesPath != "-";
    if (zonesToFile && std::binary_search(plan.inputKeys.begin(), plan.inputKeys.end(),
                                          PathKey(options.zonesPath))) {
        Complain(options.zonesPath, "would overwrite an input (refused, even with --overwrite)");
        return kExitOutputFailed;
    }
    if (options.zonesOnly || options.output == "-") return kExitOk;

    // Same single names: hashes first, then the names of the few that meet.
    std::vector<std::pair<uint64_t, int64_t>> keys;
    keys.reserve(inputs.size());
    for (size_t index = 0; index < inputs.size(); ++index)
        keys.emplace_back(PathKey(TaskFor(inputs[index], plan).output),
                          static_cast<int64_t>(index));
    std::sort(keys.begin(), keys.end());
    std::set<int64_t> suspects;
    for (size_t i = 1; i < keys.size(); ++i) {
        if (keys[i].first == keys[i - 1].first) {
            suspects.insert(keys[i - 1].second);
            suspects.insert(keys[i].second);
        }
    }
    std::map<std::string, std::string> firstInputOf;
    for (int64_t index : suspects) {
        const std::string& path = inputs[static_cast<size_t>(index)];
        std::string output = TaskFor(path, plan).output;
        auto [at, fresh] = firstInputOf.emplace(AbsoluteName(output), path);
        if (!fresh) {
            Complain(output, "would be the output of both " + at->second + " and " + path);
            return kExitUsage;
        }
    }

    // Names that a page of another input would take ("p-0001.png" beside
    // "p.tif" split into pages), and the zones file among the outputs. The
    // pages of the few inputs concerned are counted now.
    auto outputIndex = [&](const std::string& name) -> int64_t {
        uint64_t key = PathKey(name);
        auto at = std::lower_bound(keys.begin(), keys.end(), std::make_pair(key, int64_t{-1}));
        for (; at != keys.end() && at->first == key; ++at) {
            const std::string& input = inputs[static_cast<size_t>(at->second)];
            if (AbsoluteName(TaskFor(input, plan).output) == AbsoluteName(name)) return at->second;
        }
        return -1;
    };
    // Input whose page `page` would be written to name, or -1.
    auto pageOwner = [&](const std::string& name, int32_t* page) -> int64_t {
        std::string base;
        *page = PageNumberOf(name, &base);
        if (*page == 0) return -1;
        int64_t owner = outputIndex(base);
        if (owner < 0) return -1;
        const std::string& input = inputs[static_cast<size_t>(owner)];
        if (TaskFor(input, plan).format == OutputFormat::kTiff || input == "-") return -1;
        int32_t pages = PagesOf(input, options);
        return pages > 1 && pages >= *page ? owner : -1;
    };
    for (size_t index = 0; index < inputs.size(); ++index) {
        std::string output = TaskFor(inputs[index], plan).output;
        int32_t page = 0;
        int64_t owner = pageOwner(output, &page);
        if (owner >= 0 && static_cast<size_t>(owner) != index) {
            Complain(output, "would be the output of both " + inputs[static_cast<size_t>(owner)] +
                                 " (page " + std::to_string(page) + ") and " + inputs[index]);
            return kExitUsage;
        }
    }
    if (zonesToFile) {
        int64_t owner = outputIndex(options.zonesPath);
        int32_t page = 0;
        std::string what;
        if (owner >= 0) {
            what = inputs[static_cast<size_t>(owner)];
        } else if ((owner = pageOwner(options.zonesPath, &page)) >= 0) {
            what = inputs[static_cast<size_t>(owner)] + " (page " + std::to_string(page) + ")";
        }
        if (!what.empty()) {
            Complain(options.zonesPath,
                     "is also the image output of " + what + " (use another --zones file)");
            return kExitUsage;
        }
    }
    return kExitOk;
}

}  // namespace

uint64_t PathKey(const std::string& path) {
    return std::hash<std::string>{}(AbsoluteName(path));
}

void Complain(const std::string& file, const std::string& reason) {
    std::cerr << "vantik: " << file << ": " << reason << "\n";
}

std::string ReadInput(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes) {
    bytes->clear();
    const bool standard = path == "-";
    int fd = standard ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::strerror(errno);
    const std::string tooLarge = "larger than " + std::to_string(maxBytes) +
                                 " bytes, the input size limit (raise it with --max-input-size)";
    std::string reason;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        reason = "is a folder";
    } else if (!standard && !S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode) && !isatty(fd)) {
        reason = "not a regular file (devices and sockets are not read; use '-' for a stream)";
    } else if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > maxBytes) {
        reason = tooLarge;
    }
    if (reason.empty() && S_ISREG(info.st_mode)) bytes->reserve(static_cast<size_t>(info.st_size));
    std::vector<uint8_t> buffer(reason.empty() ? size_t{1} << 16 : 0);
    while (reason.empty()) {
        ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            reason = std::strerror(errno);
            break;
        }
        if (got == 0) break;
        if (bytes->size() + static_cast<size_t>(got) > maxBytes) {
            reason = tooLarge;
            break;
        }
        bytes->insert(bytes->end(), buffer.data(), buffer.data() + got);
    }
    if (!standard) close(fd);
    if (!reason.empty()) {
        bytes->clear();
        bytes->shrink_to_fit();
    } else if (bytes->empty()) {
        reason = "empty file";
    }
    return reason;
}

int MakePlan(const ToolOptions& options, Plan* plan) {
    plan->options = &options;
    Gathered gathered;
    for (const std::string& input : options.inputs) {
        std::string reason = AddInput(input, options.recursive, &gathered);
        if (!reason.empty()) {
            Complain(input, reason);
            return kExitUsage;
        }
    }
    if (!options.listPath.empty()) {
        if (options.listPath == "-" &&
            std::find(options.inputs.begin(), options.inputs.end(), "-") != options.inputs.end()) {
            Complain("usage", "standard input cannot be both an input and the list");
            return kExitUsage;
        }
        int64_t listed = 0;
        std::string reason = AddList(options, &gathered, &listed);
        if (!reason.empty()) {
            Complain(options.listPath == "-" ? std::string("stdin") : options.listPath, reason);
            return kExitUsage;
        }
        if (listed == 0) {
            Complain(options.listPath == "-" ? std::string("stdin") : options.listPath,
                     "the list names no input");
            return kExitUsage;
        }
    }
    const std::vector<std::string>& inputs = gathered.paths;
    plan->total = static_cast<int64_t>(inputs.size());
    if (plan->total == 0) {
        Complain("usage", "no input given (see --help)");
        return kExitUsage;
    }
    int64_t stdinCount = std::count(inputs.begin(), inputs.end(), "-");
    if (stdinCount > 1) {
        Complain("usage", "standard input ('-') can be an input only once");
        return kExitUsage;
    }
    if (options.zonesOnly) {
        if (options.zonesPath.empty()) {
            Complain("usage", "--zones-only needs --zones (a file or '-')");
            return kExitUsage;
        }
        if (!options.output.empty()) {
            Complain("usage", "--zones-only writes no image: leave out -o");
            return kExitUsage;
        }
    }
    if (stdinCount == 1 && options.output.empty() && !options.zonesOnly) {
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
    plan->folder = NamesFolder(options.output) ||
                   (!options.output.empty() && options.output != "-" && plan->total > 1);
    if (plan->folder) {
        std::error_code error;
        if (fs::exists(options.output, error) && !fs::is_directory(options.output, error)) {
            Complain(options.output, "not a folder (several inputs need a folder for -o)");
            return kExitUsage;
        }
    } else if (!options.output.empty() && options.output != "-" &&
               options.format == OutputFormat::kNone &&
               ExtensionNamesUnwritableImage(ExtensionOf(options.output))) {
        Complain(options.output, "the tool writes BMP, PNG, TIFF and PBM only (use --format)");
        return kExitUsage;
    }
    if (stdinCount == 1) {
        plan->heldBytes.emplace_back();
        plan->heldErrors.push_back(ReadInput("-", options.maxInputBytes, &plan->heldBytes.back()));
        if (plan->heldErrors.back().empty())
            plan->stdinFormat = FormatOfData(plan->heldBytes.back());
    }
    for (const std::string& input : inputs)
        if (input != "-") plan->inputKeys.push_back(PathKey(input));
    std::sort(plan->inputKeys.begin(), plan->inputKeys.end());
    int status = CheckNames(inputs, *plan);
    if (status != kExitOk) return status;

    for (size_t index = 0; index < inputs.size(); ++index) {
        if (static_cast<int64_t>(index) % options.shardCount != options.shardIndex) continue;
        Task task = TaskFor(inputs[index], *plan);
        task.ordinal = static_cast<int64_t>(plan->tasks.size());
        if (inputs[index] == "-") {
            task.held = 0;
        } else if (gathered.pipes[index]) {
            // Read once, now: the workers share the bytes (a failure is the
            // input's, reported when its turn comes).
            task.held = static_cast<int32_t>(plan->heldBytes.size());
            plan->heldBytes.emplace_back();
            plan->heldErrors.push_back(
                ReadInput(inputs[index], options.maxInputBytes, &plan->heldBytes.back()));
        }
        plan->tasks.push_back(std::move(task));
    }
    return kExitOk;
}
