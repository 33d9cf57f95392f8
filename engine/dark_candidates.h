// dark_candidates.h - proposes dark bands of a page that may hold inverted text.
//
// The page's 8-connected components are cut into bands of wide, densely and
// steadily filled rows; each band's box is a candidate with a darkness (ink
// per mille). Whether a candidate holds inverted text is for the detection
// (detection.h) or clean mode (clean_mode.h) to decide. Nothing here writes
// to the page or prints; every array handed out comes from the engine's
// allocator (alloc.h) and is released with the Release function named.
//
//   FindDarkCandidates      all bands of a page, components in order
//   FindDarkCandidatesKept  the same, keeping the extraction for clean mode
//   BandCandidates          the bands of one component
//   FindBands               stretches of a profile that stay within a ratio
//   BoxDarkness             ink per mille of a band's box widened to whole bytes
//   ReleaseDarkCandidates, ReleaseCandidateScan
#pragma once

#include <cstdint>

#include "components.h"
#include "records.h"

// One band of a component: a box of the page and how dark it is.
struct DarkCandidate {
    int32_t left;      // first column of the band's box
    int32_t right;     // one past the last column
    int32_t top;       // first row of the band
    int32_t bottom;    // one past the last row
    int32_t darkness;  // ink per mille of the box (BoxDarkness)
};

// Candidates in the finder's order. Empty: count 0, items null.
struct DarkCandidateList {
    int32_t count;         // number of candidates
    DarkCandidate* items;  // owned array of count candidates; null when count is 0
};

// A kept scan's component whose box is at least this many pixels wide and
// this many rows tall has its row profiles and counts, whether or not it
// holds a band (clean mode's dark-block pass looks at no smaller component).
constexpr int32_t kKeptArraysMinSide = 24;

// The candidate finder's result together with the extraction it came from,
// kept for clean mode's post-pass. Empty: every field 0 or null.
struct CandidateScan {
    DarkCandidateList candidates;  // exactly as FindDarkCandidates lists them
    int32_t* componentOf;          // owned, one entry per candidate: its component's number
    // The page's components. Row profiles and counts (rowLeft, rowRight,
    // rowCount) are there for every candidate's component and every
    // component at least kKeptArraysMinSide wide and tall; the others'
    // arrays, and every component's column arrays, are null.
    ComponentSet components;
    int32_t runRowCount;  // run table of the page: one RunRow per row
    RunRow* runRows;      // owned; each run's component is its number in components
    // Pixels per 8 x 8 tile of the components that have row arrays, counted
    // by the extraction (none when their grids would hold more tiles than
    // the page has runs: count 0).
    ComponentTiles tiles;
};

// Releases the candidate array; count 0, items null. Null does nothing.
void ReleaseDarkCandidates(DarkCandidateList* list);

// Releases the candidates, the component numbers, the components and the run
// table; every field becomes 0 or null. Null does nothing.
void ReleaseCandidateScan(CandidateScan* scan);

// Proposes the dark bands of a page.
//   page             [in]  the page (read only); not null
//   minDarkRowWidth  [in]  rows whose component extent is this wide or
//                          narrower count as empty (80 in every run)
//   candidates       [out] set empty first; components in order, each
//                    component's bands top to bottom; owned by the caller
//                    (ReleaseDarkCandidates) whatever the status
// Returns the extraction's status when it failed (4: no ink, so no
// candidate); 1 when an allocation of the finder fails (no candidates); else
// the status of the last component's BandCandidates (a component whose arrays
// cannot be had gives no candidate, the others still do; a component too
// narrow or too short for a band counts as 0). A page without a band gives 0
// and an empty list.
int32_t FindDarkCandidates(const BitImage* page, int32_t minDarkRowWidth,
                           DarkCandidateList* candidates);

// Finds the page's dark candidates exactly as FindDarkCandidates does (same
// extraction, same bands, same order, same darkness) and keeps what the
// extraction made: the components (with row profiles and counts where
// CandidateScan says), the run table, and for every candidate the number of
// its component.
//   page             [in]  the page (read only)
//   minDarkRowWidth  [in]  rows this wide or narrower count as empty (80)
//   scan             [out] set empty first; owned by the caller whatever the status
// Returns FindDarkCandidates' status: the extraction's when it failed (scan
// then empty), 1 when a list cannot be allocated (scan empty), else the status
// of the last component's band search; 3 when page or scan is missing.
int32_t FindDarkCandidatesKept(const BitImage* page, int32_t minDarkRowWidth, CandidateScan* scan);

// Cuts one component into bands of dark rows.
//   component    [in]  a component with rowLeft, rowRight and rowCount (an
//                      extraction with kScanProfiles and kScanCounts, or
//                      AddRowArrays)
//   list         [out] set empty first; one candidate per band, top to bottom,
//                      darkness 0; owned by the caller (ReleaseDarkCandidates)
//   minRowWidth  [in]  a row whose extent is this many pixels or fewer counts
//                      as empty
//   level        [in]  fill level of FindBands (501 in every call)
// Returns 0 (also for a component without a band: list empty); 1 when a
// working array or the list cannot be allocated (list empty).
int32_t BandCandidates(const Component* component, DarkCandidateList* list, int32_t minRowWidth,
                       int32_t level);

// Finds the stretches of values in which the smallest and largest value stay
// within level per mille of each other.
//   values     [in]  n profile values
//   n          [in]  number of values; 0 or less gives no stretch
//   level      [in]  per mille ratio lo * 1000 / hi below which a stretch breaks
//   minLength  [in]  a stretch (s, e) counts only when e - s > minLength
//   bands      [out] (s, e) pairs, s the first row, e the row that broke the
//                    stretch (or n - 1); the caller's, room for 2 * n entries
// Returns the number of pairs written (at most n / 2). Values <= 0 never
// start a stretch. Allocates nothing.
int32_t FindBands(const int32_t* values, int32_t n, int32_t level, int32_t minLength,
                  int32_t* bands);

// Measures the ink of a candidate's box, widened to whole bytes on both sides
// and taking in the row at candidate->bottom as well.
//   page       [in]     the page the candidate came from; the widened box must
//                       lie inside its rows and bytes
//   candidate  [in/out] its darkness is set: ink * 1000 / box area
// Returns 0: the ink is counted from the row bytes, with no memory of its own.
int32_t BoxDarkness(const BitImage* page, DarkCandidate* candidate);
