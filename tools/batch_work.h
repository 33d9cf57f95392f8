// batch_work.h - one unit of a run's work: the pages of one input through
// the engine, its outputs written whole, and what became of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "batch_plan.h"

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

// True when something (a file, a link, ...) stands at path.
bool Exists(const std::string& path);

// Corrects every page of one input and writes its outputs. onPage (when set)
// is called after each page.
TaskResult ProcessInput(const Task& task, const Plan& plan, const std::function<void()>& onPage);
