// clean_mode.cpp - clean mode: corrects every white-on-black text block and nothing else.
//
// The driver runs in four steps over one extraction of the page:
//   1. candidates: FindDarkCandidatesKept (the finder's bands, each with its
//      component; components, profiles, counts and run table kept);
//   2. tests, all on the unchanged page: merged groups of split bands first,
//      then the finder's bands; every candidate gets the detection's tests
//      (darkness, ink after margin filling, shape, a tall text-like zone of the
//      layout analysis) with the second-chance limits;
//   3. post-pass, per accepted candidate: grow through dark rows, trim to the
//      columns its component covers in half the rows, drop edge rows of marks
//      touching it and end columns at the foot of a taller dark mass, find the
//      enclosed light pieces, check shape, frame, enclosure and texture, and
//      exchange ink and background on the component, its holes and the
//      letters its top or bottom edge cuts;
//   4. dark blocks of any shape: every large component is cut into blocks by
//      8-pixel tiles (thin rules fall away); a block not overlapping one
//      already inverted (or cut off from one at its top or bottom where
//      only rules cross a gap) is trimmed, checked (filled rectangle, solid padding
//      on all four sides, holes like lines of letters) and inverted;
//   5. banners of step 3 cut short at the foot of a taller mass, held until
//      now, are inverted unless a dark block of that mass was.
// Only steps 3, 4 and 5 write to the page.
//
//   The checks of one block are in clean_block.h, the dark blocks' tiles in
//   dark_blocks.h.
//
//   DetectCleanZones, DetectCleanZonesReport, OwnDarkness, GrowBlock,
//   ReleaseCleanReport

#include "clean_mode.h"

#include <cassert>

#include "alloc.h"
#include "bitimage.h"
#include "clean_block.h"
#include "components.h"
#include "dark_blocks.h"
#include "dark_split.h"
#include "detection.h"
#include "layout/layout_analysis.h"
#include "layout_records.h"

namespace {

constexpr int32_t kBandLevel = 501;                  // the finder's band level
constexpr int32_t kMinRowFill = 2 * kBandLevel / 3;  // a dark row's fill exceeds 334 per mille

// Core tests: the detection's, with the second-chance limits (box darkness
// below 700 when the component's own darkness reaches it; ink from 961 to 990
// per mille) and a text-like zone counted from |bottom - top| = 17 (zones of
// 18 to 21 rows tall).
constexpr CandidateLimits kCleanLimits{700, 700, 960, 990, 250, 17};

// A second-chance candidate (box lighter than the minimum, its component's
// own darkness reaching it) whose holes one row tall hold this share of its
// light pixels or more is speckle: turned away before the layout analysis.
constexpr int32_t kMaxSecondChanceSpecklePermille = 100;

// Pre-pass.
constexpr int32_t kMaxBandGap = 2;  // the gap FindBands leaves when it breaks a band

// Dark blocks of any shape.
constexpr int32_t kMinFullTileShare = 8;  // at least 1 in 8 of a block's tiles is full
// A block inverted at a dark block's top or bottom (J).
constexpr int32_t kEndSlack = 8;           // its first (last) row within a tile of the block's
constexpr int32_t kGapSearchRows = 4;      // the gap row lies within 4 rows past it
constexpr int32_t kMaxGapRunColumns = 16;  // K's runs on a gap row: rules, under 16 columns
// S: a block that passed whole is decided box by box only when each box cut
// at its row gaps is as wide as it, to within 16 columns on each side.
constexpr int32_t kStackedWidthSlack = 16;

int32_t Min(int32_t a, int32_t b) {
    return a < b ? a : b;
}
int32_t Max(int32_t a, int32_t b) {
    return a > b ? a : b;
}

// Runs the shared candidate test with clean mode's limits on one entry; a
// second-chance candidate is first measured for speckle (holes one row tall
// of its component within its box), which the layout analysis would take
// long to turn away (a halftone's bands).
//   verdict  [out] kCleanAccepted or the test that turned it away
// Returns 0, or 1 out of memory.
int32_t TestCandidate(const BitImage* page, const CandidateScan* scan, const CleanEntry* entry,
                      int32_t* verdict) {
    const Component* component = &scan->components.items[entry->component];
    // The shape needs no crop: a box too tall for its width is turned away
    // before the darkness and ink are measured (the decision is the same).
    if (static_cast<int64_t>(entry->bottom - entry->top) * 1000 / (entry->right - entry->left) >
        kCleanLimits.maxShape) {
        *verdict = kCleanShape;
        return kOk;
    }
    const DarkCandidate box{entry->left, entry->right, entry->top, entry->bottom, entry->darkness};
    int32_t own =
        OwnDarkness(component, entry->top - component->top, entry->bottom - component->top);
    if (entry->darkness < kCleanLimits.minDarkness && own >= kCleanLimits.minOwnDarkness) {
        BlockRecord band{};
        band.K = component;
        band.a = entry->top - component->top;
        band.rows = entry->bottom - entry->top;
        band.firstRow = entry->top;
        band.x0 = entry->left;
        band.x1 = entry->right;
        bool speckle = false;
        if (OneRowHolesReach(scan, entry->component, band, kMaxSecondChanceSpecklePermille,
                             &speckle) != kOk)
            return kNoMemory;
        if (speckle) {
            *verdict = kCleanTexture;
            return kOk;
        }
    }
    int32_t outcome = kCandidateDark;
    int32_t status = TestDarkCandidate(page, box, own, kCleanLimits, &outcome, nullptr);
    switch (outcome) {
        case kCandidateText:
            *verdict = kCleanAccepted;
            break;
        case kCandidateDark:
            *verdict = kCleanDark;
            break;
        case kCandidateInk:
            *verdict = kCleanInk;
            break;
        case kCandidateShape:
            *verdict = kCleanShape;
            break;
        default:
            *verdict = kCleanNoText;
            break;
    }
    return status;
}

}  // namespace

int32_t CleanBlock(BitImage* page, const CandidateScan* scan, int32_t k, int32_t a, int32_t b,
                   int32_t* verdict, int32_t* x0, int32_t* x1, int32_t* keptA, int32_t* keptB,
                   bool holdFoot) {
    BlockRecord block{};
    block.holdFoot = holdFoot;
    block.K = &scan->components.items[k];
    block.a = a;
    block.rows = b - a;
    block.firstRow = block.K->top + a;
    block.clipLeft = block.K->left;
    block.clipRight = block.K->right;
    int32_t status = CheckAndInvert(page, scan, k, &block, false, verdict);
    *x0 = block.x0;
    *x1 = block.x1;
    if (keptA != nullptr) *keptA = block.a;
    if (keptB != nullptr) *keptB = block.a + block.rows;
    ReleaseBlockRecord(&block);
    return status;
}

void ReleaseCleanReport(CleanReport* report) {
    if (report == nullptr) return;
    EngineFree(report->items);
    report->items = nullptr;
    report->count = 0;
}

int32_t OwnDarkness(const Component* component, int32_t s, int32_t e) {
    int64_t ink = 0;
    int64_t extent = 0;
    for (int32_t r = s; r < e; ++r) {
        ink += component->rowCount[r];
        extent += component->rowRight[r] - component->rowLeft[r];
    }
    if (extent <= 0) return 0;
    return static_cast<int32_t>(ink * 1000 / extent);
}

void GrowBlock(const Component* component, int32_t s, int32_t e, int32_t minRowWidth, int32_t* a,
               int32_t* b) {
    const int32_t n = component->bottom - component->top + 1;
    auto dark = [&](int32_t r) {
        int32_t w = component->rowRight[r] - component->rowLeft[r];
        return w > minRowWidth &&
               static_cast<int64_t>(component->rowCount[r]) * 1000 / w > kMinRowFill;
    };
    int32_t top = s;
    int32_t bottom = e;
    while (top > 0 && dark(top - 1)) --top;
    while (bottom < n && dark(bottom)) ++bottom;
    *a = top;
    *b = bottom;
}

int32_t DetectCleanZones(BitImage* page, ZoneRecordList* zones, int32_t minDarkRowWidth,
                         int32_t param301) {
    (void)param301;
    return DetectCleanZonesReport(page, zones, minDarkRowWidth, nullptr);
}

int32_t DetectCleanZonesReport(BitImage* page, ZoneRecordList* zones, int32_t minDarkRowWidth,
                               CleanReport* report) {
    if (zones != nullptr) *zones = ZoneRecordList{};
    if (report != nullptr) *report = CleanReport{};
    if (page == nullptr || zones == nullptr) return kMissingArgument;

    int32_t status = kOk;
    CandidateScan scan{};
    CleanEntry* entries = nullptr;
    int32_t* firstBand = nullptr;  // per entry: its first finder candidate (itself unless merged)
    int32_t* handled = nullptr;    // (component, a, b, inverted) of every block handled
    int32_t handledCount = 0;
    int32_t total = 0;
    int32_t capacity = 0;
    int32_t corrected = 0;
    int32_t finderCount = 0;
    DarkBlockPass darkPass{};  // the components cut into dark blocks

    // Its status is not consulted: the tests work with whatever it produced.
    FindDarkCandidatesKept(page, minDarkRowWidth, &scan);
    finderCount = scan.candidates.count;
    if (finderCount == 0 && scan.components.count == 0) goto cleanup;

    // M: groups of consecutive bands of one component split by gaps of at most
    // 2 rows; a group of two or more bands is also a merged candidate.
    total = finderCount;
    for (int32_t i = 0; i < finderCount;) {
        int32_t j = i + 1;
        while (j < finderCount && scan.componentOf[j] == scan.componentOf[i] &&
               scan.candidates.items[j].top - scan.candidates.items[j - 1].bottom <= kMaxBandGap)
            ++j;
        if (j - i >= 2) ++total;
        i = j;
    }
    capacity = total + 8;
    entries = EngineAllocArray<CleanEntry>(capacity);
    firstBand = EngineAllocArray<int32_t>(total);
    handled = EngineAllocArray<int32_t>(4 * static_cast<int64_t>(total));
    if (entries == nullptr || firstBand == nullptr || handled == nullptr) {
        status = kNoMemory;
        goto cleanup;
    }
    for (int32_t i = 0; i < finderCount; ++i) {
        const DarkCandidate& c = scan.candidates.items[i];
        entries[i] = CleanEntry{
            c.left, c.right, c.top, c.bottom, c.darkness, scan.componentOf[i], 0, kCleanAccepted,
            0,      0,       0,     0,        0};
        firstBand[i] = i;
    }
    {
        int32_t m = finderCount;
        for (int32_t i = 0; i < finderCount;) {
            int32_t j = i + 1;
            while (j < finderCount && scan.componentOf[j] == scan.componentOf[i] &&
                   scan.candidates.items[j].top - scan.candidates.items[j - 1].bottom <=
                       kMaxBandGap)
                ++j;
            if (j - i >= 2) {
                DarkCandidate box{kEmptyLeft, 0, scan.candidates.items[i].top,
                                  scan.candidates.items[j - 1].bottom, 0};
                for (int32_t t = i; t < j; ++t) {
                    box.left = Min(box.left, scan.candidates.items[t].left);
                    box.right = Max(box.right, scan.candidates.items[t].right);
                }
                if (BoxDarkness(page, &box) != kOk) {
                    status = kNoMemory;
                    goto cleanup;
                }
                entries[m] = CleanEntry{box.left,
                                        box.right,
                                        box.top,
                                        box.bottom,
                                        box.darkness,
                                        scan.componentOf[i],
                                        j - i,
                                        kCleanAccepted,
                                        0,
                                        0,
                                        0,
                                        0,
                                        0};
                firstBand[m] = i;
                ++m;
            }
            i = j;
        }
    }

    // Tests: merged candidates first; an accepted one's bands are not tested.
    for (int32_t i = finderCount; i < total; ++i) {
        CleanEntry& entry = entries[i];
        status = TestCandidate(page, &scan, &entry, &entry.verdict);
        if (status != kOk) goto cleanup;
        if (entry.verdict == kCleanAccepted)
            for (int32_t t = firstBand[i]; t < firstBand[i] + entry.merged; ++t)
                entries[t].verdict = kCleanInMerged;
    }
    for (int32_t i = 0; i < finderCount; ++i) {
        CleanEntry& entry = entries[i];
        if (entry.verdict == kCleanInMerged) continue;
        status = TestCandidate(page, &scan, &entry, &entry.verdict);
        if (status != kOk) goto cleanup;
    }
    // Post-pass, finder's candidates first, merged ones after.
    for (int32_t i = 0; i < total; ++i) {
        CleanEntry& entry = entries[i];
        if (entry.verdict != kCleanAccepted) continue;
        const Component& K = scan.components.items[entry.component];
        int32_t a = 0;
        int32_t b = 0;
        GrowBlock(&K, entry.top - K.top, entry.bottom - K.top, minDarkRowWidth, &a, &b);
        entry.blockTop = K.top + a;
        entry.blockBottom = K.top + b;
        bool same = false;
        bool shares = false;
        for (int32_t h = 0; h < handledCount; ++h) {
            const int32_t* block = handled + 4 * h;
            if (block[0] != entry.component) continue;
            if (block[1] == a && block[2] == b) same = true;
            if (block[3] != 0 && block[1] < b && a < block[2]) shares = true;
        }
        if (same) {
            entry.verdict = kCleanSameBlock;
            continue;
        }
        if (shares) {
            entry.verdict = kCleanSharesRows;
            continue;
        }
        int32_t keptA = a;
        int32_t keptB = b;
        status = CleanBlock(page, &scan, entry.component, a, b, &entry.verdict, &entry.blockLeft,
                            &entry.blockRight, &keptA, &keptB, true);
        entry.blockTop = K.top + keptA;
        entry.blockBottom = K.top + keptB;
        if (status != kOk) goto cleanup;
        int32_t* block = handled + 4 * handledCount;
        block[0] = entry.component;
        block[1] = a;
        block[2] = b;
        block[3] = entry.verdict == kCleanCorrected ? 1 : 0;
        ++handledCount;
        if (entry.verdict == kCleanCorrected) ++corrected;
    }

    // D: dark blocks of any shape, in component order; a block overlapping one
    // already inverted is left, or cut off from it across a gap (J).
    status = StartDarkBlockPass(&scan, &darkPass);
    if (status != kOk) goto cleanup;
    for (;;) {
        int32_t k = -1;
        DarkBlock* blocks = nullptr;
        int32_t blockCount = 0;
        status = NextDarkBlocks(&darkPass, &k, &blocks, &blockCount);
        if (status != kOk) goto cleanup;
        if (k < 0) break;
        const Component& K = scan.components.items[k];
        // A new entry at the end of the list (null out of memory).
        auto append = [&](const DarkBlock& d) -> CleanEntry* {
            if (total == capacity) {
                CleanEntry* grown =
                    EngineAllocArray<CleanEntry>(2 * static_cast<int64_t>(capacity));
                if (grown == nullptr) return nullptr;
                for (int32_t t = 0; t < total; ++t) grown[t] = entries[t];
                EngineFree(entries);
                entries = grown;
                capacity *= 2;
            }
            CleanEntry* entry = &entries[total++];
            *entry = CleanEntry{d.left,         d.right, d.top, d.bottom, 0, k, 0,
                                kCleanOverlaps, 0,       0,     0,        0, 1};
            return entry;
        };
        // K's rows F and G may read for the block being decided: those
        // beyond a gap J cut it at belong to a block already inverted.
        int32_t footFrom = K.top;
        int32_t footTo = K.bottom + 1;
        // Trims, checks and maybe inverts one block or piece into its entry.
        auto check = [&](const DarkBlock& d, bool piece, CleanEntry* entry, bool checkOnly = false,
                         bool holdGaps = false) {
            BlockRecord block{};
            block.checkOnly = checkOnly;
            block.holdGaps = holdGaps;
            block.footFrom = footFrom;
            block.footTo = footTo;
            block.K = &K;
            block.a = d.top - K.top;
            block.rows = d.bottom - d.top;
            block.firstRow = d.top;
            block.clipLeft = d.left;
            block.clipRight = d.right;
            block.piece = piece;
            // Whether no block inverted so far meets this one's rows and
            // columns: the checks may then read the page's bits there.
            block.asScanned = true;
            for (int32_t t = 0; t < total; ++t) {
                const CleanEntry& done = entries[t];
                if (done.verdict == kCleanCorrected && done.blockLeft < d.right &&
                    d.left < done.blockRight && done.blockTop < d.bottom &&
                    d.top < done.blockBottom)
                    block.asScanned = false;
            }
            int32_t result = CheckAndInvert(page, &scan, k, &block, true, &entry->verdict);
            entry->blockLeft = block.x0;
            entry->blockRight = block.x1;
            entry->blockTop = block.firstRow;
            entry->blockBottom = block.firstRow + block.rows;
            ReleaseBlockRecord(&block);
            if (entry->verdict == kCleanCorrected) ++corrected;
            return result;
        };
        // Whether K's pixels on row y within [x0, x1) are only runs shorter
        // than 16 columns: rules crossing a gap between two blocks.
        auto gapRow = [&](int32_t y, int32_t x0, int32_t x1) {
            const RunRow& row = scan.runRows[y];
            for (int32_t j = 0; j < row.count; ++j) {
                const Run& run = row.runs[j];
                if (run.component != k || run.end <= x0 || run.start >= x1) continue;
                if (Min(run.end, x1) - Max(run.start, x0) >= kMaxGapRunColumns) return false;
            }
            return true;
        };
        int32_t acrossTop = -1;  // rows of the last block decided across K's width
        int32_t acrossBottom = -1;
        bool hasRest = false;  // the part of a block past one inverted in its middle (J)
        DarkBlock rest{};
        int32_t restFrom = 0;
        for (int32_t i = 0; (i < blockCount || hasRest) && status == kOk;) {
            // J: a block inverted at this one's top or bottom, across a gap
            // that only rules cross, is cut off at the gap; one inverted in
            // its middle across such gaps on both sides leaves the parts
            // before and after it, each decided on its own; any other block
            // inverted within it leaves it.
            const bool isRest = hasRest;
            DarkBlock d = isRest ? rest : blocks[i++];
            hasRest = false;
            footFrom = isRest ? restFrom : K.top;
            footTo = K.bottom + 1;
            bool overlaps = false;
            bool holdsBand = isRest;  // a banner held at the foot of this mass
            for (int32_t t = 0; t < total && !overlaps; ++t) {
                const CleanEntry& done = entries[t];
                const bool meets = done.blockLeft < d.right && d.left < done.blockRight &&
                                   done.blockTop < d.bottom && d.top < done.blockBottom;
                holdsBand = holdsBand || (meets && done.verdict == kCleanFootHeld);
                if (!meets || done.verdict != kCleanCorrected) continue;
                int32_t gap = -1;
                if (done.blockTop <= d.top + kEndSlack) {
                    for (int32_t y = done.blockBottom;
                         y < Min(d.bottom, done.blockBottom + kGapSearchRows) && gap < 0; ++y)
                        if (gapRow(y, d.left, d.right)) gap = y;
                    if (gap >= 0 && d.bottom - gap >= kMinBlockSide) {
                        d.top = gap;
                        footFrom = gap;
                    }
                } else if (done.blockBottom >= d.bottom - kEndSlack) {
                    for (int32_t y = done.blockTop - 1;
                         y >= Max(d.top, done.blockTop - kGapSearchRows) && gap < 0; --y)
                        if (gapRow(y, d.left, d.right)) gap = y;
                    if (gap >= 0 && gap + 1 - d.top >= kMinBlockSide) {
                        d.bottom = gap + 1;
                        footTo = gap + 1;
                    }
                } else {
                    int32_t after = -1;
                    for (int32_t y = done.blockBottom;
                         y < Min(d.bottom, done.blockBottom + kGapSearchRows) && after < 0; ++y)
                        if (gapRow(y, d.left, d.right)) after = y;
                    for (int32_t y = done.blockTop - 1;
                         y >= Max(d.top, done.blockTop - kGapSearchRows) && gap < 0 && after >= 0;
                         --y)
                        if (gapRow(y, d.left, d.right)) gap = y;
                    if (gap >= 0 && d.bottom - after >= kMinBlockSide) {
                        rest = DarkBlock{d.left, after, d.right, d.bottom, d.tiles, d.fullTiles};
                        restFrom = after;
                        hasRest = true;
                    }
                    if (gap >= 0 && gap + 1 - d.top >= kMinBlockSide) {
                        d.bottom = gap + 1;
                        footTo = gap + 1;
                    }
                }
                // What is left is decided whole, as a mass a held banner
                // stands in: its pieces all, or none.
                holdsBand = holdsBand || gap >= 0;
                overlaps = done.blockTop < d.bottom && d.top < done.blockBottom;
            }
            CleanEntry* added = append(d);
            if (added == nullptr) {
                status = kNoMemory;
                break;
            }
            // Its index: appending the pieces' entries may move the list.
            const int32_t self = total - 1;
            CleanEntry& entry = *added;
            if (overlaps) continue;
            // A dithered or halftone area has hardly a full tile; text on a
            // solid background has its padding and leading.
            if (static_cast<int64_t>(d.fullTiles) * kMinFullTileShare < d.tiles) {
                entry.verdict = kCleanTexture;
                continue;
            }
            status = check(d, false, &entry, false, true);
            if (status == kOk && entry.verdict == kCleanStacked) {
                // Boxes of one width stacked across gaps that rules cross,
                // passing as one block: cut at the gaps, each box is
                // inverted on its own when every one is as wide as the
                // block and passes, the gaps' rows and the rules in them
                // left; else the block is inverted whole, as it passed.
                DarkBlock* pieces = nullptr;
                int32_t pieceCount = 0;
                status = SplitAtSteps(&scan, k, d, true, &pieces, &pieceCount);
                const int32_t firstPart = total;
                bool every = pieceCount > 0;
                for (int32_t p = 0; p < pieceCount; ++p)
                    every = every && pieces[p].left - d.left <= kStackedWidthSlack &&
                            d.right - pieces[p].right <= kStackedWidthSlack;
                for (int32_t p = 0; p < pieceCount && status == kOk && every; ++p) {
                    CleanEntry* part = append(pieces[p]);
                    status = part == nullptr ? kNoMemory : check(pieces[p], true, part, true);
                    every = every && part != nullptr && part->verdict == kCleanPassed;
                }
                for (int32_t p = 0; p < pieceCount && status == kOk && every; ++p)
                    status = check(pieces[p], true, &entries[firstPart + p]);
                EngineFree(pieces);
                if (status == kOk && !every) status = check(d, false, &entries[self]);
                continue;
            }
            // A rectangle that failed a later check (not the texture's) may
            // be blocks of one width stacked across gaps that rules cross.
            const bool misshapen =
                entry.verdict == kCleanNotSquare || entry.verdict == kCleanCutOut;
            const bool stacked = entry.verdict == kCleanNoFrame || entry.verdict == kCleanNoSides ||
                                 entry.verdict == kCleanNotEnclosed ||
                                 entry.verdict == kCleanNoLetters;
            if (status != kOk || (!misshapen && !stacked)) continue;
            // S: a mass that is no rectangle, or that T cut short, may be
            // blocks touching each other: cut at the steps of its outline,
            // each piece is checked on its own (entries after the block's).
            DarkBlock* pieces = nullptr;
            int32_t pieceCount = 0;
            status = SplitAtSteps(&scan, k, d, !misshapen, &pieces, &pieceCount);
            // A mass with a banner held at its foot is decided whole: its
            // pieces are inverted only when every one passes, else none is
            // and the banner is decided alone (H).
            const int32_t firstPart = total;
            bool every = true;
            for (int32_t p = 0; p < pieceCount && status == kOk; ++p) {
                CleanEntry* part = append(pieces[p]);
                status = part == nullptr ? kNoMemory : check(pieces[p], true, part, holdsBand);
                every = every && part != nullptr && part->verdict == kCleanPassed;
            }
            for (int32_t p = 0; p < pieceCount && status == kOk && holdsBand && every; ++p)
                status = check(pieces[p], true, &entries[firstPart + p]);
            EngineFree(pieces);
            // A block T cut short that has no step to cut at: the tiles
            // broke a band whose letters nearly fill it at a column of
            // letters. Its rows are decided across K's whole width, when
            // they are a band's shape across it.
            if (status != kOk || pieceCount > 0 || holdsBand ||
                entries[self].verdict != kCleanCutOut ||
                (d.top == acrossTop && d.bottom == acrossBottom) ||
                static_cast<int64_t>(d.bottom - d.top) * 1000 >
                    static_cast<int64_t>(kCleanLimits.maxShape) * (K.right - K.left))
                continue;
            acrossTop = d.top;  // the band's other blocks give the same rows
            acrossBottom = d.bottom;
            const DarkBlock across{K.left, d.top, K.right, d.bottom, 0, 0};
            CleanEntry* whole = append(across);
            status = whole == nullptr ? kNoMemory : check(across, false, whole);
        }
        EngineFree(blocks);
        if (status != kOk) goto cleanup;
    }

    // H: a banner F cut short at the foot of a taller mass is inverted only
    // now, unless a dark block inverted since overlaps it: the mass (boxes
    // stacked on the band) was then decided whole, and the band with it.
    for (int32_t i = 0; i < total; ++i) {
        CleanEntry& entry = entries[i];
        if (entry.verdict != kCleanFootHeld) continue;
        bool overlaps = false;
        for (int32_t t = 0; t < total && !overlaps; ++t) {
            const CleanEntry& done = entries[t];
            overlaps = done.verdict == kCleanCorrected && done.blockLeft < entry.blockRight &&
                       entry.blockLeft < done.blockRight && done.blockTop < entry.blockBottom &&
                       entry.blockTop < done.blockBottom;
        }
        if (overlaps) continue;
        const Component& K = scan.components.items[entry.component];
        int32_t a = 0;
        int32_t b = 0;
        GrowBlock(&K, entry.top - K.top, entry.bottom - K.top, minDarkRowWidth, &a, &b);
        int32_t keptA = a;
        int32_t keptB = b;
        status = CleanBlock(page, &scan, entry.component, a, b, &entry.verdict, &entry.blockLeft,
                            &entry.blockRight, &keptA, &keptB);
        if (status != kOk) goto cleanup;
        entry.blockTop = K.top + keptA;
        entry.blockBottom = K.top + keptB;
        if (entry.verdict == kCleanCorrected) ++corrected;
    }

    if (corrected > 0) {
        zones->items = EngineAllocArray<ZoneRecord>(corrected);
        if (zones->items == nullptr) {
            status = kNoMemory;
            goto cleanup;
        }
        for (int32_t i = 0; i < total; ++i) {
            const CleanEntry& entry = entries[i];
            if (entry.verdict != kCleanCorrected) continue;
            ZoneRecord& zone = zones->items[zones->count++];
            zone.left = entry.blockLeft;
            zone.top = entry.blockTop;
            zone.right = entry.blockRight;
            zone.bottom = entry.blockBottom;
        }
    }

cleanup:
    if (status == kOk && report != nullptr && total > 0) {
        report->items = entries;
        report->count = total;
        entries = nullptr;
    }
    if (status != kOk) ReleaseZoneRecords(zones);
    ReleaseDarkBlockPass(&darkPass);
    EngineFree(handled);
    EngineFree(firstBand);
    EngineFree(entries);
    ReleaseCandidateScan(&scan);
    return status;
}
