// main.cpp - the command-line tool `vantik`: turns inverted (white-on-black)
// text regions of scanned pages black-on-white and reports the regions found.
// This file reads the command line; batch.cpp runs it.

#include <malloc.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "batch.h"
#include "kit_image.h"
#include "vantik.h"

namespace {

// Upper bound accepted by --dpi.
constexpr int32_t kLargestDpi = 1000000;

// Three lines: the tool's version, the library's, then the codec versions as KitCodecVersions
// gives them.
std::string VersionText() {
    return std::string("vantik ") + VANTIK_TOOL_VERSION + "\nlibvantik " + VANTIK_VERSION_STRING +
           "\n" + KitCodecVersions();
}

const char* kDescription =
    "vantik - turn inverted (white-on-black) text regions of scanned pages black-on-white.\n"
    "\n"
    "Each INPUT is an image file (BMP, PNG, TIFF with all its pages, JPEG, GIF, PNM, PCX, TGA,\n"
    "JPEG 2000, ...), a folder (its image files) or '-' for standard input. A page of more\n"
    "than one bit per pixel is first reduced to black and white (luminance below 128 is\n"
    "black). A 1-bit BMP goes to the engine exactly as stored and a BMP output keeps its\n"
    "layout.";

// CLI11 prints this after the option list in --help.
const char* kFooter =
    "Outputs:\n"
    "  Without -o each output goes beside its input as NAME.vantik.EXT. With -o and one input,\n"
    "  -o is the output file ('-' for standard output, with --format). With several inputs, or\n"
    "  when -o is an existing folder or ends with '/', outputs go to FOLDER/NAME.EXT (created\n"
    "  when missing); only the input's file name is used. The format is --format, else the\n"
    "  output's extension, else the input's own format when it is BMP, PNG, TIFF or PNM,\n"
    "  else PNG. TIFF outputs are CCITT G4 and keep every page in one file; other formats\n"
    "  write one file per page of a multi-page input: NAME-0001.EXT, NAME-0002.EXT, ...\n"
    "  The resolution of the input is kept; when it gives none the output gets none unless\n"
    "  --dpi is given. Outputs are written to a temporary file and renamed into place, so an\n"
    "  interrupted run never leaves a partial file. An existing output is refused unless\n"
    "  --overwrite or --skip-existing; an input is never overwritten. Two inputs that would\n"
    "  give the same output name are a usage error before anything runs.\n"
    "\n"
    "Zones (--zones): one JSON object per page and line, in input and page order whatever -j:\n"
    "  {\"file\": \"scan.tif\", \"page\": 1, \"width\": 2480, \"height\": 3508, \"dpi\": [300, "
    "300],\n"
    "   \"mode\": \"exact\", \"status\": \"ok\", \"zones\": [{\"x0\": 150, \"y0\": 150, \"x1\": "
    "2331, \"y1\": 331}]}\n"
    "  Boxes have their origin at the page's top-left; x0, y0 inclusive, x1, y1 exclusive.\n"
    "  \"dpi\" is null when the input gives none. A page that could not be read or corrected\n"
    "  has \"status\": \"error\", a \"reason\" and no \"zones\". Lines are written as pages\n"
    "  finish, so an interrupted run keeps them; each run's file holds its own pages.\n"
    "\n"
    "Batches: --list reads one path per line (blank lines ignored), after the INPUTs, once,\n"
    "  as a stream (a pipe or <(find ...) works). With -j the pages are shared out. Inputs\n"
    "  are numbered from 0 in order; --shard K/N processes those whose number mod N is K, so N\n"
    "  machines or array tasks share one list with no page lost or done twice.\n"
    "  --skip-existing makes a rerun finish what an interrupted run left.\n"
    "\n"
    "Messages: errors go to standard error as 'vantik: FILE: reason'. On a terminal a progress\n"
    "  line shows files and pages done, pages per second and time left (not with -q).\n"
    "\n"
    "Exit status:\n"
    "  0    every page was corrected and written (also --help, --version)\n"
    "  1    some input could not be read or corrected (the others were processed)\n"
    "  2    usage error (nothing was processed)\n"
    "  3    some output could not be written, or was refused because it exists\n"
    "  130  interrupted by SIGINT, 143 by SIGTERM (no partial output is left)\n"
    "  When several apply: 2, then 130/143, then 3, then 1.\n"
    "\n"
    "Examples:\n"
    "  vantik scan.png                         writes scan.vantik.png\n"
    "  vantik book.tif -o fixed/book.tif --zones book.jsonl\n"
    "  vantik scans/*.tif -o fixed/ -j 8 --zones zones.jsonl\n"
    "  vantik --list pages.txt --shard 3/16 -o fixed/ --skip-existing\n"
    "  vantik scans/ -r --zones-only --zones zones.jsonl\n"
    "  cat page.bmp | vantik - -o - --format png > page.png";

// Parses "K/N" with 0 <= K < N. Returns false when the text is not that.
bool ParseShard(const std::string& text, int64_t* index, int64_t* count) {
    // For "3/16" the two sides parse as 3 and 16, and 3 < 16 is accepted; with more than one
    // slash, as in "1/2/3", the right side stops parsing at the second slash and is refused.
    size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    try {
        size_t used = 0;
        std::string k = text.substr(0, slash), n = text.substr(slash + 1);
        // A leading '-' is refused here because stoll would otherwise accept a negative K or N.
        if (k.empty() || n.empty() || k[0] == '-' || n[0] == '-') return false;
        *index = std::stoll(k, &used);
        // stoll stops at the first non-digit, so the count of characters used must equal the
        // text's length, which refuses "3x/16"; overflow and text with no digits throw and land in
        // the catch.
        if (used != k.size()) return false;
        *count = std::stoll(n, &used);
        if (used != n.size()) return false;
    } catch (const std::exception&) {
        return false;
    }
    // K is already known to be at least 0, so only N > 0 and K < N are left to check.
    return *count > 0 && *index < *count;
}

// Parses a size: a whole number, optionally followed by k, M or G (powers of
// 1024, any case, an optional trailing "B"). Returns false when the text is
// not that or the size is 0 or too large.
bool ParseSize(std::string text, uint64_t* size) {
    // The trailing B is dropped first, so "1KB" and "1kb" become "1K" before the unit letter is
    // looked at; a T or t suffix for 2^40 is also accepted.
    if (!text.empty() && (text.back() == 'b' || text.back() == 'B')) text.pop_back();
    uint64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'k':
            case 'K':
                unit = uint64_t{1} << 10;
                break;
            case 'm':
            case 'M':
                unit = uint64_t{1} << 20;
                break;
            case 'g':
            case 'G':
                unit = uint64_t{1} << 30;
                break;
            case 't':
            case 'T':
                unit = uint64_t{1} << 40;
                break;
            default:
                break;
        }
        if (unit != 1) text.pop_back();
    }
    // At most 18 digits keeps the number below 10^18, so stoull cannot throw; text that is only a
    // unit letter, such as "K", is left empty and refused.
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    uint64_t number = std::stoull(text);
    // The product is capped at 2^62 bytes, so the multiplication cannot overflow: "1G" gives 1 *
    // 2^30.
    if (number == 0 || number > (uint64_t{1} << 62) / unit) return false;
    *size = number * unit;
    return true;
}

// Keeps the memory of one page's work for the next page. A page's buffers
// (its DIB, the engine's run tables and working arrays: a few megabytes to
// tens of megabytes) are otherwise given back to the system when they are
// freed and faulted in again, page by page, on the next page: on an A4 page
// that was 800 to 6,000 page faults, each one a trap and a zero-filled page.
// Blocks up to 32 MB now come from the heap, and up to 64 MB of freed heap is
// kept; larger blocks (the pages of a very large image) are still mapped and
// unmapped on their own, so a huge page's peak is what it was.
void KeepFreedMemoryForNextPage() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // Each time the heap grows it also asks for 16 MB more, so the next page's buffers find room
    // without growing it again.
    mallopt(M_TOP_PAD, 16 << 20);
#endif
}

int32_t DefaultJobs() {
    // sysconf returns -1 when the count is unknown, which falls back to one job.
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 ? static_cast<int32_t>(cores) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Called first, so the settings hold for every allocation the run makes.
    KeepFreedMemoryForNextPage();
    CLI::App app{kDescription, "vantik"};
    app.footer(kFooter);
    app.get_formatter()->column_width(28);
    ToolOptions options;
    // The default is set before parsing so that an explicit -j replaces it.
    options.jobs = DefaultJobs();
    std::string format;
    // The default mode is kept as its name so that it passes through the same string-to-mode
    // mapping as a value given on the command line.
    std::string mode = AnalysisModeName(kDefaultAnalysisMode);
    std::string shard;
    std::string maxPixels, maxMemory, maxInput;
    std::string zonesOrder = "engine";
    app.add_option("INPUT", options.inputs, "image files; '-' for standard input");
    app.add_option("-o,--output", options.output,
                   "output file ('-' standard output), or folder for the outputs");
    // "tif" is accepted as another spelling, and case is ignored.
    app.add_option("--format", format, "output format: bmp, png, tiff or pbm")
        ->check(CLI::IsMember({"bmp", "png", "tiff", "tif", "pbm"}, CLI::ignore_case));
    app.add_option("--mode", mode,
                   "clean (default): whole banners, nothing but inverted text; exact: the engine's "
                   "own algorithm bit for bit")
        ->check(CLI::IsMember({"clean", "exact"}));
    app.add_option("--zones", options.zonesPath,
                   "write the regions found as JSON lines to FILE ('-' standard output)")
        ->type_name("FILE");
    app.add_flag("--zones-only", options.zonesOnly,
                 "find the zones and write no image (needs --zones)");
    app.add_option("--zones-order", zonesOrder,
                   "engine (default): boxes in the engine's order; reading: top to bottom, then "
                   "left to right")
        ->check(CLI::IsMember({"engine", "reading"}));
    app.add_option("--dpi", options.dpi,
                   "resolution to record in the outputs (replaces the input's)")
        ->check(CLI::Range(1, kLargestDpi));
    app.add_option("-j,--jobs", options.jobs, "worker processes (default: the number of cores)")
        ->check(CLI::Range(1, 4096));
    app.add_option("--list", options.listPath, "read more inputs from FILE, one path per line")
        ->type_name("FILE");
    app.add_option("--shard", shard, "process only inputs whose number (from 0) mod N is K")
        ->type_name("K/N");
    app.add_flag("-r,--recursive", options.recursive,
                 "a folder given as input: its subfolders' images too");
    app.add_option("--max-pixels", maxPixels,
                   "largest page read, in pixels (width x height; default 1073741824)")
        ->type_name("N");
    app.add_option("--max-memory", maxMemory,
                   "memory a page may take while it is read (default 1G)")
        ->type_name("SIZE");
    app.add_option("--max-input-size", maxInput, "largest input file or stream (default 1G)")
        ->type_name("SIZE");
    // The flag's handle is kept so that --overwrite can exclude it; giving both is then a parse
    // error, which exits with the usage status.
    auto* skip =
        app.add_flag("--skip-existing", options.skipExisting, "leave inputs whose output exists");
    app.add_flag("--overwrite", options.overwrite, "replace existing outputs (never an input)")
        ->excludes(skip);
    app.add_flag("-q,--quiet", options.quiet, "no progress line and no other non-error output");
    app.set_version_flag("--version", VersionText());
    try {
        // CLI11 reports --help and --version as parse errors too; app.exit prints what is due and
        // returns 0 for them, which maps to kExitOk, while every other error becomes kExitUsage.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        int code = app.exit(error);
        return code == 0 ? kExitOk : kExitUsage;
    }
    // Without --format, options.format keeps its default.
    if (!format.empty()) options.format = FormatFromName(format);
    options.readingOrder = zonesOrder == "reading";
    // Each size option is kept as text until now and then parsed into its field in options; an
    // option not given leaves that field at its default.
    const std::pair<const char*, std::pair<std::string*, uint64_t*>> sizes[] = {
        {"--max-pixels", {&maxPixels, &options.maxPixels}},
        {"--max-memory", {&maxMemory, &options.maxMemory}},
        {"--max-input-size", {&maxInput, &options.maxInputBytes}},
    };
    for (const auto& [name, value] : sizes) {
        if (!value.first->empty() && !ParseSize(*value.first, value.second)) {
            // The message lists K, M and G, though ParseSize also takes T.
            std::cerr << "vantik: " << name << " " << *value.first
                      << ": expected a size above 0 (a number, optionally followed by K, M or G)\n";
            return kExitUsage;
        }
    }
    // Any mode name other than the clean one maps to exact.
    options.mode = mode == AnalysisModeName(AnalysisMode::kClean) ? AnalysisMode::kClean
                                                                  : AnalysisMode::kExact;
    // The shard is checked after the sizes, so a bad size is reported first; without --shard the
    // index and count in options stay at their defaults.
    if (!shard.empty() && !ParseShard(shard, &options.shardIndex, &options.shardCount)) {
        std::cerr << "vantik: --shard " << shard << ": expected K/N with 0 <= K < N\n";
        return kExitUsage;
    }
    // Whatever RunBatch returns becomes the tool's exit status.
    return RunBatch(options);
}
