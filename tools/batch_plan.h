// batch_plan.h - the plan of a run: its inputs in order, the output name
// and format of each, and the checks made before anything runs.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "batch.h"

// The inputs in order: those of the command line, then the lines of the list
// (blank lines skipped, a trailing carriage return dropped). The list is read
// as it goes, so a list of millions of paths is never held; a list read from
// standard input is kept, since it cannot be read twice.
class InputSequence {
public:
    InputSequence(const ToolOptions& options, const std::vector<std::string>* stdinList)
        : options_(options), stdinList_(stdinList) {}

    // Starts again from the first input. Returns "" or why the list cannot be read.
    std::string Rewind();
    // The next input; false at the end.
    bool Next(std::string* path);

private:
    const ToolOptions& options_;
    const std::vector<std::string>* stdinList_;
    size_t argAt_ = 0;
    size_t listAt_ = 0;
    std::ifstream list_;
};

// The lines of a list read from standard input (blank lines skipped).
std::vector<std::string> ReadListLines(std::istream& in);

// What the run knows once the inputs are counted and checked.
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

// A key of a path that two spellings of the same path share (absolute,
// lexically normal), hashed.
uint64_t PathKey(const std::string& path);

// The task of input `input`, the ordinal-th of this shard.
Task TaskFor(int64_t ordinal, const std::string& input, const Plan& plan);

// True when the input numbered index (from 0, over all shards) is this shard's.
bool InShard(int64_t index, const ToolOptions& options);

// Writes "vantik: FILE: reason" to standard error.
void Complain(const std::string& file, const std::string& reason);

// Counts the inputs, settles the names and checks them before anything runs.
// Returns kExitOk, or the exit status of the problem (after saying what it is).
int MakePlan(const ToolOptions& options, InputSequence* inputs, Plan* plan);

// The tasks of this shard, one by one.
class TaskStream {
public:
    TaskStream(InputSequence* inputs, const Plan& plan) : inputs_(inputs), plan_(plan) {}
    // The next task; false at the end.
    bool Next(Task* task);

private:
    InputSequence* inputs_;
    const Plan& plan_;
    int64_t index_ = 0;
    int64_t ordinal_ = 0;
};
