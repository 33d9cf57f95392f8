// batch_work.h - the units of a run's work, each done whole by one process:
// opening an input (its output names checked, its pages counted), and one
// page through the engine with its output written (or, for a page of a
// multi-page TIFF, coded and handed back for the tool to put into its file,
// see batch_book.h).
//
// The same units run in the tool itself (-j 1) or in worker processes, in
// the same way, so the outputs are the same bytes whatever the number of
// workers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch_plan.h"
#include "kit_tiff_book.h"
#include "page_io.h"
#include "zones_json.h"

// What opening an input found. When pages is 0 nothing more is done for the
// input: it failed (errors, and a zones line for page 1 when it could not be
// read) or its output exists and is skipped.
struct OpenResult {
    int64_t ordinal = 0;
    int32_t pages = 0;                // pages to process
    std::vector<uint8_t> skip;        // per page: 1 when its output exists (--skip-existing)
    bool multiTiff = false;           // the pages go to one TIFF, put together by the tool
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
    bool inBook = false;        // bookPage holds the page for its multi-page TIFF
    KitTiffStripPage bookPage;  // the corrected page, coded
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
    // (or, for a multi-page TIFF, returns it coded in bookPage).
    PageOutcome Page(int64_t ordinal, int32_t page, const OpenResult& open);

  private:
    // Makes input ordinal's data current, reading page `page` first.
    // Returns "" or the reason.
    std::string Load(int64_t ordinal, int32_t page);
    std::string PageOutput(const Task& task, int32_t page, const OpenResult& open) const;
    // Gives back the input's bytes read by this process (the next Load reads
    // the file again).
    void ForgetInput();

    const Plan& plan_;
    int64_t loaded_ = -1;
    std::vector<uint8_t> ownBytes_;
    PageSource source_;
};

// True when a regular file (or a link to one) stands at path: an output that
// exists, for --skip-existing and the refusal without --overwrite.
bool OutputExists(const std::string& path);

// True when path is a character device or a named pipe (links followed): an
// output written to directly, never replaced.
bool IsStreamOutput(const std::string& path);

// The file an output path names: the file a link points to, else the path.
std::string OutputTarget(const std::string& path);

// Writes an output whole: to standard output for "-"; straight into a
// character device or named pipe; else through a temporary file renamed onto
// the target (a regular file is replaced only when replace is true; a link
// to one is written through). Returns "" or the reason ("exists" when the
// file appeared meanwhile).
std::string WriteOutput(const std::string& path, const std::vector<uint8_t>& bytes, bool replace);
