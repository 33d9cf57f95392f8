// batch.cpp - a run of the tool over all its inputs.
//
// The plan (batch_plan.h) counts and checks the inputs; their tasks go to
// this process or to worker processes (batch_pool.h), each done by
// batch_work.h. Results come back in any order and are put back in input
// order before their messages and JSON lines are written, so the run reads
// the same whatever the number of workers.

#include "batch.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <system_error>
#include <utility>

#include "batch_plan.h"
#include "batch_pool.h"
#include "batch_work.h"
#include "output_file.h"
#include "progress.h"

namespace fs = std::filesystem;

namespace {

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

void RunHere(TaskStream* tasks, const Plan& plan, Collector* collector) {
    Task task;
    while (tasks->Next(&task)) {
        TaskResult result = ProcessInput(task, plan, [collector] { collector->PageDone(); });
        collector->ForgetPages(result.pages);
        collector->Add(std::move(result));
    }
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
    auto next = [&tasks](Task* task) { return tasks.Next(task); };
    auto done = [&collector](TaskResult result) { collector.Add(std::move(result)); };
    auto tick = [&collector] { collector.Tick(); };
    if (jobs <= 1 || !RunInWorkers(next, plan, jobs, done, tick)) RunHere(&tasks, plan, &collector);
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
