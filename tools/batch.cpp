// batch.cpp - a run of the tool over all its inputs.
//
// The plan (batch_plan.h) gathers and checks the inputs. The work is cut
// into units (batch_work.h): each input is opened, which counts its pages;
// its other pages then go out at once, ahead of later inputs, so the pages
// of one book spread over every worker. The units run here or in worker
// processes (batch_pool.h). The pages of a multi-page TIFF come back coded
// and go into their file here, in page order, as they arrive
// (batch_book.h), so no page work is left for the end. Results come back in
// any order and are put back in input and page order before their messages
// and zones lines are written, each as soon as everything before it is, so
// the run reads the same whatever the number of workers.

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

#include "batch_book.h"
#include "batch_plan.h"
#include "batch_pool.h"
#include "batch_work.h"
#include "kit_image.h"
#include "output_file.h"
#include "progress.h"
#include "zones_json.h"

namespace fs = std::filesystem;

namespace {

// What became of a multi-page TIFF output.
struct BookResult {
    std::string error;     // whole message, or "" when it was written
    std::string reason;    // why it was not written, or ""
    bool skipped = false;  // it appeared meanwhile (--skip-existing)
};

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
        if (state.open.multiTiff) WriteBooks();
        Emit();
        progress_->Update(inputsDone_, pagesDone_);
    }

    void Tick() override { progress_->Update(inputsDone_, pagesDone_); }

    void Interrupted() override {
        // Everything finished is written in order; what did not finish is
        // left out, to be done by a rerun with --skip-existing.
        book_.Discard();
        for (auto& [ordinal, state] : states_) {
            if (!state.opened) continue;
            if (state.open.multiTiff) {
                if (state.pending == 0 && state.bookDone) EmitInput(&state);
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
        size_t bookNext = 0;        // multi-page TIFF: the next page to go into the file
        bool bookHasPages = false;  // some page went into the file
        std::string bookFault;      // why the file could not be written, or ""
        bool bookDone = false;      // the file is finished (written or not)
        BookResult bookResult;
    };

    // Puts the pages of multi-page TIFFs into their files, in page order as
    // they come back, one file at a time in input order; a file is put in
    // place once its last page is in.
    void WriteBooks() {
        for (;;) {
            if (bookOrdinal_ < 0) {
                for (auto& [ordinal, state] : states_) {
                    if (state.opened && state.open.multiTiff && !state.bookDone) {
                        bookOrdinal_ = ordinal;
                        break;
                    }
                }
                if (bookOrdinal_ < 0) return;
            }
            InputState& state = states_[bookOrdinal_];
            while (state.bookNext < state.pages.size() && state.pages[state.bookNext]) {
                PageOutcome& page = *state.pages[state.bookNext++];
                if (!page.inBook) continue;  // failed: not in the file
                if (state.bookFault.empty() && !book_.started())
                    state.bookFault =
                        book_.Start(plan_.tasks[static_cast<size_t>(bookOrdinal_)].output,
                                    static_cast<int32_t>(state.pages.size()), *plan_.options);
                if (state.bookFault.empty()) state.bookFault = book_.Append(page.bookPage);
                page.bookPage = KitTiffStripPage{};
                state.bookHasPages = true;
            }
            if (state.bookNext < state.pages.size()) return;  // waits for a page
            FinishBook(bookOrdinal_, &state);
            bookOrdinal_ = -1;
        }
    }

    void FinishBook(int64_t ordinal, InputState* state) {
        state->bookDone = true;
        if (!state->bookHasPages) return;  // no page to write
        std::string reason = state->bookFault;
        if (reason.empty())
            reason = book_.Finish();
        else
            book_.Discard();
        if (reason == "exists" && plan_.options->skipExisting) {
            state->bookResult.skipped = true;  // another run wrote it meanwhile
            return;
        }
        if (reason == "exists") reason = "exists (use --overwrite to replace it)";
        if (reason.empty()) return;
        const std::string& output = plan_.tasks[static_cast<size_t>(ordinal)].output;
        state->bookResult.reason = reason;
        state->bookResult.error =
            "vantik: " + (output == "-" ? std::string("stdout") : output) + ": " + reason;
    }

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
            if (state->pending != 0 || !state->bookDone) return false;
            const BookResult& result = state->bookResult;
            for (std::optional<PageOutcome>& page : state->pages) {
                if (!page) continue;
                Say(page->errors);
                inputFailed_ = inputFailed_ || page->inputFailed;
            }
            if (!result.error.empty()) {
                Say({result.error});
                outputFailed_ = true;
            }
            for (std::optional<PageOutcome>& page : state->pages) {
                if (!page || result.skipped) continue;
                if (page->report.ok && !result.reason.empty()) {
                    page->report.ok = false;
                    page->report.zones.clear();
                    page->report.reason = "output not written: " + result.reason;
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
    BookOutput book_;           // the multi-page TIFF being written
    int64_t bookOrdinal_ = -1;  // its input, or -1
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
