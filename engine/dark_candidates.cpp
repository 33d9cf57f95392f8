// dark_candidates.cpp - proposes dark bands of a page that may hold inverted text.
//
// The page's connected components are extracted with their row profiles and
// pixel counts; each component is cut into bands of rows that are wide,
// densely filled and steady in their fill, and the box of every band gets a
// darkness measure (ink per mille). Whether a band holds inverted text is
// decided by the detection driver, not here.
//
//   FindDarkCandidates   all bands of a page, components in order
//   FindDarkCandidatesKept  the same, keeping the extraction for clean mode
//   BandCandidates       the bands of one component
//   FindBands            stretches of a profile that stay within a ratio
//   BoxDarkness          ink per mille of a band's box widened to whole bytes
//   ReleaseDarkCandidates, ReleaseCandidateScan

#include "dark_candidates.h"

#include <cassert>

#include "alloc.h"
#include "bitimage.h"
#include "components.h"

namespace {

// Extraction request of the finder: boxes and the run table. Row profiles
// and row counts (all the bands are cut from) follow for the components that
// can hold a band (and, for clean mode, a dark block), which on a halftone
// page are a few among hundreds of thousands.
constexpr int32_t kFinderScanFlags = kScanKeepRuns | kScanInert;
static_assert(kFinderScanFlags == 0x1010);

// Fill level below which a band breaks (per mille of a profile value), and the
// least band length beyond which a stretch counts as a band.
constexpr int32_t kBandLevel = 501;
constexpr int32_t kMinBandLength = 10;

// Ink per mille of a row's extent that a row must exceed to count as dark:
// two thirds of the band level.
inline int32_t MinRowFill(int32_t level) {
    return 2 * level / 3;
}

// True when BandCandidates can find a band in the component at all. A band
// needs a dark row wider than minRowWidth, and no row is wider than the box.
// The smoothed profile is 0 on the first and last rows, so a band (s, e) has
// s >= 1, e <= rows - 1 and e - s > kMinBandLength: the box needs at least
// kMinBandLength + 3 rows.
inline bool CanHoldBand(const Component& k, int32_t minRowWidth) {
    return k.right - k.left > minRowWidth && k.bottom - k.top + 1 >= kMinBandLength + 3;
}

}  // namespace

void ReleaseDarkCandidates(DarkCandidateList* list) {
    if (list == nullptr) return;
    EngineFree(list->items);
    list->items = nullptr;
    list->count = 0;
}

void ReleaseCandidateScan(CandidateScan* scan) {
    if (scan == nullptr) return;
    ReleaseDarkCandidates(&scan->candidates);
    EngineFree(scan->componentOf);
    scan->componentOf = nullptr;
    ReleaseComponents(&scan->components);
    ReleaseRunTable(&scan->runRowCount, &scan->runRows);
    ReleaseComponentTiles(&scan->tiles);
}

int32_t FindBands(const int32_t* values, int32_t n, int32_t level, int32_t minLength,
                  int32_t* bands) {
    int32_t count = 0;
    int32_t i = 0;
    while (i < n - 1) {
        if (values[i] <= 0) {
            ++i;
            continue;
        }
        int32_t s = i;
        int32_t lo = values[s];
        int32_t hi = values[s];
        int32_t j = s + 1;
        bool stopped = false;
        for (; j < n; ++j) {
            if (values[j] < lo) lo = values[j];
            if (values[j] > hi) hi = values[j];
            if (static_cast<int64_t>(lo) * 1000 / hi < level) {
                stopped = true;
                break;
            }
        }
        bool stoppedInside = stopped && j < n - 1;
        int32_t e = stoppedInside ? j : n - 1;
        if (e - s > minLength) {
            assert(count < n / 2);  // every band moves i on by two or more
            bands[2 * count] = s;
            bands[2 * count + 1] = e;
            ++count;
            if (!stoppedInside) break;
            i = j + 2;
        } else {
            i = s + 2;
        }
    }
    return count;
}

int32_t BandCandidates(const Component* component, DarkCandidateList* list, int32_t minRowWidth,
                       int32_t level) {
    list->count = 0;
    list->items = nullptr;
    int32_t n = component->bottom - component->top + 1;
    int32_t status = kOk;
    int32_t* raw = EngineAllocArray<int32_t>(n);
    int32_t* smooth = EngineAllocArray<int32_t>(n);
    int32_t* bands = nullptr;
    int32_t bandCount = 0;
    if (raw == nullptr || smooth == nullptr) {
        status = kNoMemory;
        goto cleanup;
    }
    for (int32_t r = 0; r < n; ++r) {
        int32_t w = component->rowRight[r] - component->rowLeft[r];
        int32_t fill =
            static_cast<int32_t>(static_cast<int64_t>(component->rowCount[r]) * 1000 / w);
        raw[r] = (w > minRowWidth && fill > MinRowFill(level)) ? fill : 0;
    }
    // A running mean of three rows; the first and last rows stay 0.
    for (int32_t j = 1; j < n - 1; ++j) smooth[j] = (raw[j - 1] + raw[j] + raw[j + 1]) / 3;
    bands = ScratchInts(kScratchBands, 2 * static_cast<int64_t>(n));
    if (bands == nullptr) {
        status = kNoMemory;
        goto cleanup;
    }
    bandCount = FindBands(smooth, n, level, kMinBandLength, bands);
    if (bandCount > 0) {
        list->items = EngineAllocArray<DarkCandidate>(bandCount);
        if (list->items == nullptr) {
            status = kNoMemory;
            goto cleanup;
        }
        list->count = bandCount;
        for (int32_t b = 0; b < bandCount; ++b) {
            int32_t s = bands[2 * b];
            int32_t e = bands[2 * b + 1];
            DarkCandidate& candidate = list->items[b];
            candidate.left = kEmptyLeft;
            candidate.right = 0;
            for (int32_t r = s; r < e; ++r) {
                if (component->rowLeft[r] < candidate.left) candidate.left = component->rowLeft[r];
                if (component->rowRight[r] > candidate.right)
                    candidate.right = component->rowRight[r];
            }
            candidate.top = component->top + s;
            candidate.bottom = component->top + e;
            candidate.darkness = 0;
        }
    }
cleanup:
    EngineFree(raw);
    EngineFree(smooth);
    return status;
}

// Rows are coded with the page's polarity as the ink mode. Where the widened
// box reaches a row's last byte, the bits past the width count as they are
// stored.
int32_t BoxDarkness(const BitImage* page, DarkCandidate* candidate) {
    int32_t x0 = (candidate->left / 8) * 8;
    int32_t len = ((candidate->right + 7) / 8) * 8 - x0;
    const int64_t total =
        CountImageInk(RowOf(page, candidate->top) + x0 / 8, candidate->bottom - candidate->top + 1,
                      page->stride, len, page->polarity);
    int64_t area = static_cast<int64_t>(candidate->bottom - candidate->top + 1) * len;
    candidate->darkness = static_cast<int32_t>(total * 1000 / area);
    return kOk;
}

namespace {

// What the finder's extraction gives row arrays to (see ChosenForRows).
struct RowChoice {
    int32_t minDarkRowWidth;
    bool keep;
};

// A component that can hold a band, or (for clean mode) one at least
// kKeptArraysMinSide wide and tall.
bool ChosenForRows(const Component& k, const void* context) {
    const auto* choice = static_cast<const RowChoice*>(context);
    return CanHoldBand(k, choice->minDarkRowWidth) ||
           (choice->keep && k.right - k.left >= kKeptArraysMinSide &&
            k.bottom - k.top + 1 >= kKeptArraysMinSide);
}

// The bands of one component that can hold any.
struct ComponentBands {
    int32_t component;
    DarkCandidateList bands;
};

// The finder's work, shared by FindDarkCandidates and FindDarkCandidatesKept.
//   page             [in]  the page (read only)
//   minDarkRowWidth  rows whose component extent is this wide or narrower are empty
//   keep             true: the components, the run table and every candidate's
//                    component number stay in scan; false: they are released
//                    before the return and componentOf is never allocated
//   scan             [out] set empty first; owned by the caller whatever the status
// Returns the extraction's status when it failed or found no component (scan
// then empty); 1 when an allocation of the finder fails (scan empty); else the
// status of the last component's BandCandidates.
int32_t ScanDarkCandidates(const BitImage* page, int32_t minDarkRowWidth, bool keep,
                           CandidateScan* scan) {
    *scan = CandidateScan{};
    ScanInfo info{page->rows,     page->width, page->stride, kFinderScanFlags, page->polarity,
                  page->firstRow, 0,           nullptr};
    ComponentBands* lists = nullptr;
    int32_t listCount = 0;
    int64_t total = 0;
    bool failed = false;
    const RowChoice choice{minDarkRowWidth, keep};
    int32_t status = ExtractComponentsChoosing(&info, &scan->components, ChosenForRows, &choice,
                                               keep ? &scan->tiles : nullptr);
    scan->runRowCount = info.runRowCount;
    scan->runRows = info.runRows;
    const int32_t n = scan->components.count;
    const Component* items = scan->components.items;
    if (status != kOk || n == 0) {
        failed = true;
        goto cleanup;
    }

    // A component that cannot hold a band gives none: BandCandidates would
    // return 0 and an empty list for it. On a halftone page those are all
    // but a few of hundreds of thousands, so only the others get a list.
    for (int32_t k = 0; k < n; ++k) listCount += CanHoldBand(items[k], minDarkRowWidth) ? 1 : 0;
    status = kOk;
    if (listCount > 0) {
        lists = EngineAllocArray<ComponentBands>(listCount);
        if (lists == nullptr) {
            status = kNoMemory;
            failed = true;
            goto cleanup;
        }
        for (int32_t k = 0, j = 0; k < n; ++k) {
            if (!CanHoldBand(items[k], minDarkRowWidth)) continue;
            lists[j].component = k;
            status = BandCandidates(&items[k], &lists[j].bands, minDarkRowWidth, kBandLevel);
            total += lists[j].bands.count;
            ++j;
        }
        // The status is the last component's, which is 0 when it cannot
        // hold a band.
        if (!CanHoldBand(items[n - 1], minDarkRowWidth)) status = kOk;
    }
    if (total > 0) {
        scan->candidates.items = EngineAllocArray<DarkCandidate>(total);
        if (keep) scan->componentOf = EngineAllocArray<int32_t>(total);
        if (scan->candidates.items == nullptr || (keep && scan->componentOf == nullptr)) {
            status = kNoMemory;
            failed = true;
            goto cleanup;
        }
        int32_t c = 0;
        for (int32_t j = 0; j < listCount; ++j) {
            for (int32_t b = 0; b < lists[j].bands.count; ++b) {
                const DarkCandidate& band = lists[j].bands.items[b];
                DarkCandidate& candidate = scan->candidates.items[c];
                candidate.left = band.left;
                candidate.right = band.right;
                candidate.top = band.top;
                candidate.bottom = band.bottom;
                candidate.darkness = 0;
                if (keep) scan->componentOf[c] = lists[j].component;
                ++c;
            }
        }
        scan->candidates.count = c;
        for (int32_t i = 0; i < c; ++i) {
            if (BoxDarkness(page, &scan->candidates.items[i]) != kOk) {
                status = kNoMemory;
                failed = true;
                goto cleanup;
            }
        }
    }

cleanup:
    if (lists != nullptr) {
        for (int32_t j = 0; j < listCount; ++j) ReleaseDarkCandidates(&lists[j].bands);
        EngineFree(lists);
    }
    if (failed) {
        ReleaseCandidateScan(scan);
    } else if (!keep) {
        ReleaseComponents(&scan->components);
        ReleaseRunTable(&scan->runRowCount, &scan->runRows);
    }
    return status;
}

}  // namespace

// The finder without keeping its extraction.
int32_t FindDarkCandidates(const BitImage* page, int32_t minDarkRowWidth,
                           DarkCandidateList* candidates) {
    CandidateScan scan{};
    int32_t status = ScanDarkCandidates(page, minDarkRowWidth, false, &scan);
    *candidates = scan.candidates;
    return status;
}

int32_t FindDarkCandidatesKept(const BitImage* page, int32_t minDarkRowWidth, CandidateScan* scan) {
    if (scan == nullptr) return kMissingArgument;
    *scan = CandidateScan{};
    if (page == nullptr) return kMissingArgument;
    return ScanDarkCandidates(page, minDarkRowWidth, true, scan);
}
