// batch.cpp - a run of the tool over all its inputs.
//
// The plan (batch_plan.h) gathers and checks the inputs. The work is cut
// into units (batch_work.h): each input is opened, which counts its pages;
// its other pages then go out at once, ahead of later inputs, so the pages
// of one book spread over every worker; a multi-page TIFF is put together
// once all its pages are back. The units run here or in worker processes
// (batch_pool.h). Results come back in any order and are put back in input
// and page order before their messages and zones lines are written, each
// as soon as everything before it is, so the run reads the same whatever
// the number of workers.

#include "batch.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "batch_plan.h"
#include "batch_pool.h"
#include "batch_work.h"
#include "kit_image.h"
#include "output_file.h"
#include "progress.h"
#include "zones_json.h"

namespace fs = std::filesystem;

namespace {

class Scheduler : public UnitSource {
  public:
    Scheduler(const Plan& plan, Progress* progress, ZonesWriter* zones)
        : plan_(plan), progress_(progress), zones_(zones) {}

    bool Next(Unit* unit) override {
        if (!ready_.empty()) {
            *unit = std::move(ready_.front());
            ready_.pop_front();
            return true;
        }
        if (nextOpen_ >= plan_.tasks.size()) return false;
        *unit = Unit{};
        unit->kind = Unit::kOpen;
        unit->ordinal = static_cast<int64_t>(nextOpen_++);
        states_[unit->ordinal];
        return true;
    }

    void OnOpen(OpenResult result) override {
        InputState& state = states_[result.ordinal];
        state.opened = true;
        state.pages.resize(static_cast<size_t>(result.pages));
        state.pending = 0;
        for (int32_t page = result.pages - 1; page >= 0; --page) {
            if (result.skip[static_cast<size_t>(page)] != 0) continue;
            ++state.pending;
            if (page == 0) continue;  // the opener goes on with it
            Unit unit;
            unit.kind = Unit::kPage;
            unit.ordinal = result.ordinal;
            unit.page = page;
            unit.pages = result.pages;
            unit.multiTiff = result.multiTiff;
            ready_.push_front(std::move(unit));
        }
        state.open = std::move(result);
        Emit();
    }

    void OnPage(PageOutcome outcome) override {
        InputState& state = states_[outcome.ordinal];
        const size_t page = static_cast<size_t>(outcome.page);
        if (page >= state.pages.size() || state.pages[page]) return;
        state.pages[page] = std::move(outcome);
        --state.pending;
        ++pagesDone_;
        if (state.pending == 0 && state.open.multiTiff) {
            Unit unit;
            unit.kind = Unit::kAssemble;
            unit.ordinal = state.open.ordinal;
            for (std::optional<PageOutcome>& done : state.pages)
                if (done && !done->image.empty()) unit.images.push_back(std::move(done->image));
            if (unit.images.empty())
                state.assembled = true;  // no page to write
            else
                ready_.push_front(std::move(unit));
        }
        Emit();
        progress_->Update(inputsDone_, pagesDone_);
    }

    void OnAssemble(AssembleOutcome outcome) override {
        InputState& state = states_[outcome.ordinal];
        state.assembled = true;
        state.assemble = std::move(outcome);
        Emit();
    }

    void Tick() override { progress_->Update(inputsDone_, pagesDone_); }

    void Interrupted() override {
        // Everything finished is written in order; what did not finish is
        // left out, to be done by a rerun with --skip-existing.
        for (auto& [ordinal, state] : states_) {
            if (!state.opened) continue;
            if (state.open.multiTiff) {
                if (state.pending == 0 && state.assembled) EmitInput(&state);
                continue;
            }
            EmitInput(&state);  // the pages in order, up to the first not back
            for (size_t page = state.emitted; page < state.pages.size(); ++page)
                if (state.pages[page]) EmitPage(*state.pages[page]);
        }
        progress_->Finish();
    }

    bool inputFailed() const { return inputFailed_; }
    bool outputFailed() const { return outputFailed_ || zonesFailed_; }

  private:
    struct InputState {
        bool opened = false;
        OpenResult open;
        std::vector<std::optional<PageOutcome>> pages;
        int32_t pending = 0;  // pages not back yet
        size_t emitted = 0;   // pages whose messages and lines are written
        bool openEmitted = false;
        bool assembled = false;
        AssembleOutcome assemble;
    };

    // Writes what can be written in input order.
    void Emit() {
        for (auto at = states_.begin(); at != states_.end() && at->first == nextEmit_;) {
            if (!EmitInput(&at->second)) break;
            at = states_.erase(at);
            ++nextEmit_;
            ++inputsDone_;
        }
    }

    // Writes what can be written of one input. Returns true when all of it is.
    bool EmitInput(InputState* state) {
        if (!state->opened) return false;
        const OpenResult& open = state->open;
        if (!state->openEmitted) {
            state->openEmitted = true;
            Say(open.errors);
            inputFailed_ = inputFailed_ || open.inputFailed;
            outputFailed_ = outputFailed_ || open.outputFailed;
            if (open.hasReport) Line(open.report);
        }
        if (open.multiTiff) {
            // The pages are written when their file is.
            if (state->pending != 0 || !state->assembled) return false;
            const AssembleOutcome& assemble = state->assemble;
            for (std::optional<PageOutcome>& page : state->pages) {
                if (!page) continue;
                Say(page->errors);
                inputFailed_ = inputFailed_ || page->inputFailed;
            }
            if (!assemble.error.empty()) {
                Say({assemble.error});
                outputFailed_ = true;
            }
            for (std::optional<PageOutcome>& page : state->pages) {
                if (!page || assemble.skipped) continue;
                if (page->report.ok && !assemble.reason.empty()) {
                    page->report.ok = false;
                    page->report.zones.clear();
                    page->report.reason = "output not written: " + assemble.reason;
                }
                Line(page->report);
            }
            return true;
        }
        while (state->emitted < state->pages.size()) {
            const size_t page = state->emitted;
            if (state->pages[page]) {
                EmitPage(*state->pages[page]);
            } else if (open.skip[page] == 0) {
                return false;
            }
            ++state->emitted;
        }
        return true;
    }

    void EmitPage(const PageOutcome& page) {
        Say(page.errors);
        inputFailed_ = inputFailed_ || page.inputFailed;
        outputFailed_ = outputFailed_ || page.outputFailed;
        if (!page.skipped) Line(page.report);
    }

    void Say(const std::vector<std::string>& errors) {
        if (errors.empty()) return;
        progress_->Clear();
        for (const std::string& error : errors) std::cerr << error << "\n";
        std::cerr.flush();
    }

    void Line(const PageReport& report) {
        if (plan_.options->zonesPath.empty()) return;
        if (!zones_->Write(ZonesLine(report))) zonesFailed_ = true;
    }

    const Plan& plan_;
    Progress* progress_;
    ZonesWriter* zones_;
    std::deque<Unit> ready_;
    size_t nextOpen_ = 0;
    std::map<int64_t, InputState> states_;  // inputs handed out and not yet written
    int64_t nextEmit_ = 0;
    int64_t inputsDone_ = 0;
    int64_t pagesDone_ = 0;
    bool inputFailed_ = false;
    bool outputFailed_ = false;
    bool zonesFailed_ = false;
};

}  // namespace

int RunBatch(const ToolOptions& options) {
    if (options.maxPixels > 0) KitSetPixelLimit(options.maxPixels);
    if (options.maxMemory > 0) KitSetMemoryLimit(options.maxMemory);
    Plan plan;
    int status = MakePlan(options, &plan);
    if (status != kExitOk) return status;

    RemoveTemporariesOnSignal();
    if (plan.folder && !plan.tasks.empty()) {
        std::error_code error;
        fs::create_directories(options.output, error);
        if (error) {
            Complain(options.output, error.message());
            return kExitOutputFailed;
        }
    }
    ZonesWriter zones;
    if (!options.zonesPath.empty()) {
        std::string reason =
            zones.Open(options.zonesPath, options.overwrite || options.skipExisting);
        if (!reason.empty()) {
            Complain(options.zonesPath, reason);
            return kExitOutputFailed;
        }
    }

    Progress progress(static_cast<int64_t>(plan.tasks.size()), !options.quiet);
    Scheduler scheduler(plan, &progress, &zones);
    // Workers for the pages: as many as asked, but no more than kMaxWorkers.
    int32_t jobs = static_cast<int32_t>(std::min<int64_t>(options.jobs, kMaxWorkers));
    if (jobs <= 1 || plan.tasks.empty() || !RunInWorkers(plan, jobs, &scheduler))
        RunHere(plan, &scheduler);
    progress.Finish();

    bool zonesFailed = false;
    std::string reason = zones.Close();
    if (!reason.empty()) {
        Complain(options.zonesPath == "-" ? std::string("stdout") : options.zonesPath, reason);
        zonesFailed = true;
    }
    if (scheduler.outputFailed() || zonesFailed) return kExitOutputFailed;
    if (scheduler.inputFailed()) return kExitInputFailed;
    return kExitOk;
}
