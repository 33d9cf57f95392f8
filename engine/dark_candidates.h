// dark_candidates.h - proposes dark bands of a page that may hold inverted text.
#pragma once

#include <cstdint>

#include "records.h"

struct DarkCandidate {
    int32_t left;      // first column of the band's box
    int32_t right;     // one past the last column
    int32_t top;       // first row of the band
    int32_t bottom;    // one past the last row
    int32_t darkness;  // ink per mille of the box (BoxDarkness)
};

// Empty: count 0, items null.
struct DarkCandidateList {
    int32_t count;
    DarkCandidate* items;  // owned
};

// The candidate finder's result together with the extraction it came from,
// kept for clean mode's post-pass. Empty: every field 0 or null.
struct CandidateScan {
    DarkCandidateList candidates;  // exactly as FindDarkCandidates lists them
    int32_t* componentOf;          // owned, one entry per candidate: its component's number
    ComponentSet components;       // the page's components with profiles and counts
    int32_t runRowCount;           // run table of the page: one RunRow per row
    RunRow* runRows;               // owned; each run's component is its number in components
};

void ReleaseDarkCandidates(DarkCandidateList* list);

// Releases the candidates, the component numbers, the components and the run
// table; every field becomes 0 or null. Null does nothing.
void ReleaseCandidateScan(CandidateScan* scan);

int32_t FindDarkCandidates(const BitImage* page, int32_t minDarkRowWidth,
                           DarkCandidateList* candidates);

// Finds the page's dark candidates exactly as FindDarkCandidates does (same
// extraction, same bands, same order, same darkness) and keeps what the
// extraction made: the components with profiles and counts, the run table,
// and for every candidate the number of its component.
//   page             [in]  the page (read only)
//   minDarkRowWidth  [in]  rows this wide or narrower count as empty (80)
//   scan             [out] set empty first; owned by the caller whatever the status
// Returns FindDarkCandidates' status: the extraction's when it failed (scan
// then empty), 1 when a list cannot be allocated (scan empty), else the status
// of the last component's band search; 3 when page or scan is missing.
int32_t FindDarkCandidatesKept(const BitImage* page, int32_t minDarkRowWidth, CandidateScan* scan);
int32_t BandCandidates(const Component* component, DarkCandidateList* list, int32_t minRowWidth,
                       int32_t level);
// Writes up to n/2 (s, e) pairs into bands (2 * n entries suffice); returns the count.
int32_t FindBands(const int32_t* values, int32_t n, int32_t level, int32_t minLength,
                  int32_t* bands);
int32_t BoxDarkness(const BitImage* page, DarkCandidate* candidate);
