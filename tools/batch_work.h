// batch_work.h - the units of a run's work, each done whole by one process:
// opening an input (its output names checked, its pages counted), one page
// through the engine and its output written, and a multi-page TIFF put
// together from its corrected pages.
//
// The same units run in the tool itself (-j 1) or in worker processes, in
// the same way, so the outputs are the same bytes whatever the number of
// workers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch_plan.h"
#include "page_io.h"
#include "zones_json.h"

// What opening an input found. When pages is 0 nothing more is done for the
// input: it failed (errors, and a zones line for page 1 when it could not be
// read) or its output exists and is skipped.
struct OpenResult {
    int64_t ordinal = 0;
    int32_t pages = 0;                // pages to process
    std::vector<uint8_t> skip;        // per page: 1 when its output exists (--skip-existing)
    bool multiTiff = false;           // the pages go to one TIFF: made by an Assemble unit
    std::vector<std::string> errors;  // whole messages, "vantik: FILE: reason"
    bool hasReport = false;           // report is the failure of page 1
    PageReport report;
    bool inputFailed = false;
    bool outputFailed = false;
    bool skipped = false;
};

// What became of one page.
struct PageOutcome {
    int64_t ordinal = 0;
    int32_t page = 0;  // from 0
    std::vector<std::string> errors;
    PageReport report;       // its zones line
    bool corrected = false;  // the engine corrected it
    bool skipped = false;    // its output appeared meanwhile (--skip-existing)
    bool inputFailed = false;
    bool outputFailed = false;
    std::vector<uint8_t> image;  // multi-page TIFF: the corrected page (resolution, DIB)
};

// What became of a multi-page TIFF output.
struct AssembleOutcome {
    int64_t ordinal = 0;
    std::string error;     // whole message, or "" when it was written
    std::string reason;    // why it was not written, or ""
    bool skipped = false;  // it appeared meanwhile (--skip-existing)
};

// Does the units of one plan; keeps the last input read, since the pages of
// one input tend to come to the same process in turn.
class UnitRunner {
  public:
    explicit UnitRunner(const Plan& plan) : plan_(plan) {}
    UnitRunner(const UnitRunner&) = delete;
    UnitRunner& operator=(const UnitRunner&) = delete;

    // Checks the input's output names, reads it and counts its pages.
    OpenResult Open(int64_t ordinal);
    // Corrects page `page` (from 0) of an opened input and writes its output
    // (or, for a multi-page TIFF, returns it as a one-page TIFF).
    PageOutcome Page(int64_t ordinal, int32_t page, const OpenResult& open);
    // Writes the multi-page TIFF of an input from its pages' images, in order.
    AssembleOutcome Assemble(int64_t ordinal, const std::vector<std::vector<uint8_t>>& pages);

  private:
    // Makes input ordinal's data current, reading page `page` first.
    // Returns "" or the reason.
    std::string Load(int64_t ordinal, int32_t page);
    std::string PageOutput(const Task& task, int32_t page, const OpenResult& open) const;

    const Plan& plan_;
    int64_t loaded_ = -1;
    std::vector<uint8_t> ownBytes_;
    PageSource source_;
};

// True when a regular file (or a link to one) stands at path: an output that
// exists, for --skip-existing and the refusal without --overwrite.
bool OutputExists(const std::string& path);
