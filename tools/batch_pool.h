// batch_pool.h - running the units of a run: here, one after another, or in
// worker processes that take units as they fall free.
//
// A worker gets one unit at a time over a socket and answers with its
// results; the messages are length-prefixed bytes (no text encoding), so
// any name a file system allows goes through unchanged. A worker that
// opens an input goes straight on with its first page, so that a
// single-page input costs one exchange. A worker that ends without an
// answer costs only its unit (reported as that unit's failure) and is
// replaced; one ended by SIGINT or SIGTERM passes the signal on.
#pragma once

#include <cstdint>
#include <vector>

#include "batch_work.h"

// A unit of work.
struct Unit {
    enum Kind : uint8_t { kOpen = 1, kPage = 2 };
    Kind kind = kOpen;
    int64_t ordinal = 0;
    int32_t page = 0;        // kPage: from 0
    int32_t pages = 0;       // kPage: the input's pages
    bool multiTiff = false;  // kPage: the page goes to a multi-page TIFF
};

// The run's side of the units: hands them out and takes their results.
class UnitSource {
  public:
    virtual ~UnitSource() = default;
    // The next unit ready to run; false when none is ready now (more may
    // become ready as results come in).
    virtual bool Next(Unit* unit) = 0;
    virtual void OnOpen(OpenResult result) = 0;
    virtual void OnPage(PageOutcome outcome) = 0;
    // Called a few times a second while waiting for workers.
    virtual void Tick() = 0;
    // An interrupted run (SIGINT, SIGTERM): keep what finished. Called
    // once, before the process ends with the signal's status.
    virtual void Interrupted() = 0;
};

// Runs every unit in this process, in order.
void RunHere(const Plan& plan, UnitSource* source);

// Runs the units in `jobs` worker processes until none is left. The tool
// itself does no page work and sleeps while the workers work. Returns
// false when no worker could be started (nothing was run: the caller runs
// the units itself).
bool RunInWorkers(const Plan& plan, int32_t jobs, UnitSource* source);

// The result of a unit whose worker ended without answering.
OpenResult LostOpen(const Plan& plan, int64_t ordinal, const std::string& reason);
PageOutcome LostPage(const Plan& plan, const Unit& unit, const std::string& reason);
