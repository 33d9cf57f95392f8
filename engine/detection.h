// detection.h - finds inverted text regions of a page and turns them in place.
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

void ReleaseZoneRecords(ZoneRecordList* list);

// Returns 0, or 1 out of memory (regions confirmed so far stay corrected;
// zones stays empty).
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
//   untouched     [out] may be null; otherwise, once the candidate is dark
//                       enough, the crop as cut (page polarity), owned by the
//                       caller (DestroyBitImage) whatever the status
// Returns 0, or 1 out of memory. A failed margin filling or ink count, and
// any analysis status but 1, read as no ink and no zone.
int32_t TestDarkCandidate(const BitImage* page, const DarkCandidate& candidate, int32_t ownDarkness,
                          const CandidateLimits& limits, int32_t* outcome, BitImage* untouched);

// firstStart/lastEnd: owned arrays of rows entries (released with EngineFree).
int32_t FirstLastInk(const BitImage* image, int32_t** firstStart, int32_t** lastEnd);
int32_t CleanRowMargins(BitImage* image);
int32_t InkPermille(const BitImage* image, int32_t* permille);
int32_t WriteBackInverted(const BitImage* untouched, BitImage* page, int32_t top, int32_t left);
