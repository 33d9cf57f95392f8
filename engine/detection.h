// detection.h - finds inverted text regions of a page and turns them in place.
//
// The exact mode of the engine: the candidate finder's dark bands
// (dark_candidates.h) are tested one by one, and a confirmed band is inverted
// directly in the page. The operations below the driver are its stages,
// reached by clean mode and the tests. Nothing prints; every array handed out
// comes from the engine's allocator (alloc.h).
//
//   DetectInvertedZones   the driver
//   TestDarkCandidate     the tests of one candidate, page untouched
//   FirstLastInk          first ink start and last ink end of every row
//   CleanRowMargins       paints each row's margins outside its ink as ink
//   InkPermille           ink pixels per mille of an image
//   WriteBackInverted     inverts a confirmed region in the page
//   InvertRowExtents      the same, in place, from the extents of its rows
//   ReleaseZoneRecords
#pragma once

#include <cstdint>

#include "dark_candidates.h"
#include "records.h"

// The limits a dark candidate is tested against. At most one of the two
// relaxed limits (own darkness instead of box darkness, ink up to
// maxInkRelaxed) is granted to one candidate.
struct CandidateLimits {
    int32_t minDarkness;     // box darkness, per mille
    int32_t minOwnDarkness;  // a darker-than-its-box component may stand in; above 1000: never
    int32_t maxInk;          // ink after margin filling, per mille
    int32_t maxInkRelaxed;   // ink allowed when no other limit was relaxed (maxInk: none)
    int32_t maxShape;        // rows * 1000 / width
    int32_t minZoneSpan;     // a kind-6 zone with |bottom - top| at least this confirms
};

// Exact mode's limits: darkness 700, ink 960, shape 250, a zone more than 20 rows tall.
constexpr CandidateLimits kExactLimits{700, 1001, 960, 960, 250, 21};

// What the candidate test decided.
enum CandidateOutcome : int32_t {
    kCandidateText = 0,  // a tall enough text-like zone was found
    kCandidateDark,      // not dark enough
    kCandidateInk,       // too much ink after margin filling
    kCandidateShape,     // too tall for its width
    kCandidateNoText,    // the layout analysis found no tall enough text-like zone
};

// Releases the record array; count 0, items null. Null does nothing.
void ReleaseZoneRecords(ZoneRecordList* list);

// Finds the inverted text regions of a page and turns them in place.
//   page             [in/out] the page; confirmed regions are inverted in it
//   zones            [out]    set empty first; one record per confirmed region
//                             (left, top, right, bottom exclusive, rest 0), in
//                             candidate order; owned by the caller
//                             (ReleaseZoneRecords)
//   minDarkRowWidth  [in]     handed to the candidate finder (80 in every run)
//   param301         [in]     not used
// Stages, per candidate in the finder's order: darkness >= 700, crop, each
// row's ink extent kept, margins filled, ink <= 960 per mille, height * 1000
// / width <= 250, polarity switched, AnalyseLayout; confirmed when a kind-6
// zone is more than 20 rows tall, and then inverted in the page between each
// row's kept extent. Later candidates are cut from the page as already
// corrected. Crop and zones live for one candidate; the extents are a scratch
// line.
// Returns 0 (also for a page without a confirmed region: zones empty, page
// unchanged; a candidate finder that fails, out of memory included, reads as
// no candidate), or 1 out of memory in the tests or the records (regions
// confirmed so far stay inverted in the page; zones stays empty).
int32_t DetectInvertedZones(BitImage* page, ZoneRecordList* zones, int32_t minDarkRowWidth,
                            int32_t param301);

// Tests one dark candidate: darkness, crop, margins filled, ink, shape,
// polarity switched, AnalyseLayout, a tall enough text-like zone.
//   page          [in]  the page the candidate's box is cut from (not written)
//   candidate     [in]  the box and its darkness
//   ownDarkness   [in]  its component's own darkness over its rows (checked
//                       against limits.minOwnDarkness when the box is too light)
//   limits        [in]  the limits to test against
//   outcome       [out] a CandidateOutcome
//   extents       [out] may be null; otherwise room for 2 * (bottom - top)
//                       values, which, once the candidate's crop is cut, hold
//                       each crop row's first ink pixel and the end of its
//                       last ink run before the margins are painted (width
//                       and 0 for a row without ink), row 0 first: what
//                       InvertRowExtents needs to turn the region in the page
// Returns 0, or 1 out of memory. A failed margin filling or ink count, and
// any analysis status but 1, read as no ink and no zone.
int32_t TestDarkCandidate(const BitImage* page, const DarkCandidate& candidate, int32_t ownDarkness,
                          const CandidateLimits& limits, int32_t* outcome, int32_t* extents);

// The horizontal ink extent of every row.
//   image       [in]  the image
//   firstStart  [out] owned array of rows entries: start of the row's first
//                     ink run, width for a row without ink
//   lastEnd     [out] owned array of rows entries: end of the row's last ink
//                     run, 0 for a row without ink
// Returns 0, or 1 when an array cannot be allocated (then both outputs are
// null). Release the arrays with EngineFree.
int32_t FirstLastInk(const BitImage* image, int32_t** firstStart, int32_t** lastEnd);

// Paints, in every row, the pixels before its first ink and after its last
// ink as ink; a row without ink becomes all ink.
//   image  [in/out] the image to paint
// Returns 0 (it needs no memory of its own).
int32_t CleanRowMargins(BitImage* image);

// Ink pixels of an image per mille of its area.
//   image     [in]  the image
//   permille  [out] ink * 1000 / (width * rows), integer division; 0 on
//                   failure and for an image without pixels
// Returns 0 (it needs no memory of its own). The products are formed in 64
// bits, so large regions cannot overflow.
int32_t InkPermille(const BitImage* image, int32_t* permille);

// Inverts a confirmed region in the page: in each row of the region that has
// ink in the untouched crop, the stretch from its first to its last ink pixel
// is painted ink, then every ink run of the crop is painted background.
//   untouched  [in]     the region as cut from the page (page polarity)
//   page       [in/out] the page; only this image is written
//   top, left  [in]     where the region's row 0 and column 0 lie in the page;
//                       the region must lie inside the page
// Returns 0: it needs no memory of its own.
int32_t WriteBackInverted(const BitImage* untouched, BitImage* page, int32_t top, int32_t left);

// Inverts a confirmed region in the page in place, from the row extents
// TestDarkCandidate recorded: in row top + r, the pixels left + extents[2 r]
// .. left + extents[2 r + 1] - 1 (none when the row had no ink). The same
// pixels WriteBackInverted writes from a copy of the region as cut, as long
// as the page has not changed since.
//   page     [in/out] the page
//   top, left, rows  where the region lies; it must lie inside the page
//   extents  [in] 2 * rows values
void InvertRowExtents(BitImage* page, int32_t top, int32_t left, int32_t rows,
                      const int32_t* extents);
