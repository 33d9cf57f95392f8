// batch_plan.h - the plan of a run: its inputs in order (folders opened,
// the list read once), the output name and format of each, and the checks
// made before anything runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch.h"

// One input to process.
struct Task {
    int64_t ordinal = 0;  // position among this shard's inputs
    std::string input;    // as given ("-" standard input)
    std::string output;   // output path for a single page or a TIFF ("-": standard output;
                          // "" with --zones-only)
    OutputFormat format = OutputFormat::kPng;
    int32_t kitFormat = 0;  // kit format named by the extension of an input whose format
                            // has no signature (TGA, WBMP), tried first; 0 otherwise
    int32_t held = -1;      // index in Plan::heldBytes when the input was read while
                            // planning (standard input, a named pipe); -1 otherwise
};

// What the run knows once the inputs are gathered and checked. Worker
// processes are forked after planning and share it.
struct Plan {
    const ToolOptions* options = nullptr;
    bool folder = false;                            // outputs go into the folder options->output
    int64_t total = 0;                              // inputs of every shard
    std::vector<Task> tasks;                        // this shard's inputs, in order
    std::vector<std::vector<uint8_t>> heldBytes;    // inputs that can be read only once
                                                    // (standard input first, when an input)
    std::vector<std::string> heldErrors;            // why each of them could not be read, or ""
    OutputFormat stdinFormat = OutputFormat::kPng;  // the format of standard input's data
    std::vector<uint64_t> inputKeys;                // sorted name keys of every input file
};

// A key of a path that two spellings of the same path share (absolute,
// lexically normal), hashed.
uint64_t PathKey(const std::string& path);

// Writes "vantik: FILE: reason" to standard error.
void Complain(const std::string& file, const std::string& reason);

// Gathers the inputs (the command line's, then the list's, read once as a
// stream; a folder stands for its image files in name order), settles the
// names and checks them before anything runs: no input twice from standard
// input, no two inputs with the same output (page-numbered names included),
// the zones file neither an input nor an output. Standard input and named
// pipes among this shard's inputs are read here, since they can be read only
// once. Returns kExitOk, or the exit status of the problem (after saying
// what it is).
int MakePlan(const ToolOptions& options, Plan* plan);

// Reads an input whole: a regular file, a named pipe or a terminal read as a
// stream, or standard input for "-"; anything else (a device, a socket) is
// refused, as is an input of more than maxBytes. Returns "" or the reason.
std::string ReadInput(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes);
