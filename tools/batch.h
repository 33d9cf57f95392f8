// batch.h - a run of the tool over all its inputs: output names and the
// checks made before anything runs, the pages of every input through the
// engine (in worker processes when asked), outputs written whole, the zones
// as JSON lines in input order, messages and the exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output_names.h"
#include "page_run.h"

// Exit statuses of the tool. When several apply: usage, then interrupted,
// then output, then input.
constexpr int kExitOk = 0;
constexpr int kExitInputFailed = 1;    // some input could not be read or corrected
constexpr int kExitUsage = 2;          // the command line cannot be followed
constexpr int kExitOutputFailed = 3;   // some output could not be written, or was refused
constexpr int kExitInterrupted = 130;  // SIGINT (143 for SIGTERM)

// What the command line asked for.
struct ToolOptions {
    std::vector<std::string> inputs;  // paths as given; "-" standard input; a folder: its images
    std::string listPath;             // --list: more inputs, one a line ("-": standard input)
    bool recursive = false;           // -r: folders' subfolders too
    std::string output;               // -o: file, folder, "-" or "" for beside each input
    OutputFormat format = OutputFormat::kNone;  // --format; kNone: from the names
    std::string zonesPath;                      // --zones: file, "-" or "" for none
    bool zonesOnly = false;                     // --zones-only: find the zones, write no image
    bool readingOrder = false;  // --zones-order reading: boxes top to bottom, left to right
    AnalysisMode mode = kDefaultAnalysisMode;  // --mode
    int32_t dpi = 0;                           // --dpi; 0: the input's own resolution
    int32_t jobs = 1;                          // -j: worker processes
    int64_t shardIndex = 0;                    // --shard K/N: inputs whose index mod N is K
    int64_t shardCount = 1;
    bool skipExisting = false;  // --skip-existing
    bool overwrite = false;     // --overwrite
    bool quiet = false;         // -q
    uint64_t maxPixels = 0;     // --max-pixels: largest page (width * height); 0: the kit's default
    uint64_t maxMemory = 0;  // --max-memory: bytes a page may take while read; 0: the kit's default
    uint64_t maxInputBytes = uint64_t{1} << 30;  // --max-input-size: largest input file
};

// Runs the tool. Messages go to standard error as "vantik: FILE: reason".
// Returns the exit status; an interruption ends the process from the
// signal handler (see output_file.h) and does not return.
int RunBatch(const ToolOptions& options);
