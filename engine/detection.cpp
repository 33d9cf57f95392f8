// detection.cpp - finds inverted text regions of a page and turns them in place.
//
// Dark bands proposed by the candidate finder pass three cheap tests
// (darkness, ink after margin filling, shape); a band that passes is cut out,
// its polarity switched, and put through the whole layout analysis. A band in
// which the analysis finds a text-like zone taller than 20 rows is confirmed:
// in each of its rows, ink and background are exchanged between the first and
// last ink pixel, directly in the page.
//
//   DetectInvertedZones   the driver
//   FirstLastInk          first ink start and last ink end of every row
//   CleanRowMargins       paints each row's margins outside its ink as ink
//   InkPermille           ink pixels per mille of an image
//   WriteBackInverted     inverts a confirmed region in the page
//   InvertRowExtents      the same, in place, from the extents of its rows
//   ReleaseZoneRecords

#include "detection.h"

#include "alloc.h"
#include "bitimage.h"
#include "components.h"
#include "dark_candidates.h"
#include "layout/layout_analysis.h"
#include "layout_records.h"

namespace {

// The FillSpan value that paints ink, and the one that paints background.
inline int32_t InkBit(const BitImage* image) {
    return image->polarity == 0 ? 1 : 0;
}
inline int32_t BackgroundBit(const BitImage* image) {
    return image->polarity != 0 ? 1 : 0;
}

// True when the analysis found a text-like zone with |bottom - top| >= minSpan.
bool HasTallTextZone(const LayoutZoneList& zones, int32_t minSpan) {
    for (int32_t z = 0; z < zones.count; ++z) {
        const LayoutZone& zone = zones.items[z];
        int32_t height = zone.bottom - zone.top;
        if (height < 0) height = -height;
        if (zone.kind == kKindText && height >= minSpan) return true;
    }
    return false;
}

}  // namespace

void ReleaseZoneRecords(ZoneRecordList* list) {
    if (list == nullptr) return;
    EngineFree(list->items);
    list->items = nullptr;
    list->count = 0;
}

int32_t FirstLastInk(const BitImage* image, int32_t** firstStart, int32_t** lastEnd) {
    *firstStart = nullptr;
    *lastEnd = nullptr;
    int32_t* first = EngineAllocArray<int32_t>(image->rows);
    int32_t* last = EngineAllocArray<int32_t>(image->rows);
    if (first == nullptr || last == nullptr) {
        EngineFree(first);
        EngineFree(last);
        return kNoMemory;
    }
    const int32_t inkMode = InkModeOf(image->polarity);
    for (int32_t y = 0; y < image->rows; ++y)
        RowInkExtent(RowOf(image, y), image->width, inkMode, &first[y], &last[y]);
    *firstStart = first;
    *lastEnd = last;
    return kOk;
}

namespace {

// CleanRowMargins, keeping each row's extent before it is painted in
// extents[2 y] and extents[2 y + 1] when extents is not null.
void PaintRowMargins(BitImage* image, int32_t* extents) {
    const int32_t inkMode = InkModeOf(image->polarity);
    const int32_t set = InkBit(image);
    for (int32_t y = 0; y < image->rows; ++y) {
        int32_t first = 0;
        int32_t last = 0;
        RowInkExtent(RowOf(image, y), image->width, inkMode, &first, &last);
        if (extents != nullptr) {
            extents[2 * y] = first;
            extents[2 * y + 1] = last;
        }
        FillSpan(image->firstRow, image->stride, 0, first, y, set, 0);
        FillSpan(image->firstRow, image->stride, last, image->width, y, set, 0);
    }
}

}  // namespace

// Row by row: each row's extent is found from its own bytes just before the
// row is painted, so no table of extents is needed.
int32_t CleanRowMargins(BitImage* image) {
    PaintRowMargins(image, nullptr);
    return kOk;
}

int32_t InkPermille(const BitImage* image, int32_t* permille) {
    *permille = 0;
    const int32_t inkMode = InkModeOf(image->polarity);
    const int64_t ink =
        CountImageInk(image->firstRow, image->rows, image->stride, image->width, inkMode);
    int64_t area = static_cast<int64_t>(image->width) * image->rows;
    if (area > 0) *permille = static_cast<int32_t>(ink * 1000 / area);
    return kOk;
}

// Each row's stretch from its first to its last ink pixel is written from
// the crop's own bits, inverted when crop and page share a polarity: the same
// pixels as painting the stretch ink and then the crop's ink runs background,
// without a run table.
int32_t WriteBackInverted(const BitImage* untouched, BitImage* page, int32_t top, int32_t left) {
    const int32_t inkMode = InkModeOf(untouched->polarity);
    const bool invert = (untouched->polarity != 0) == (page->polarity != 0);
    for (int32_t y = 0; y < untouched->rows; ++y) {
        const uint8_t* row = RowOf(untouched, y);
        int32_t first = 0;
        int32_t end = 0;
        RowInkExtent(row, untouched->width, inkMode, &first, &end);
        InvertBitsInto(row, first, end, RowOf(page, top + y), left, invert);
    }
    return kOk;
}

// The crop's extents are the region's as cut, so a confirmed region is turned
// in the page itself (InvertRowExtents) without a copy of it as cut.
void InvertRowExtents(BitImage* page, int32_t top, int32_t left, int32_t rows,
                      const int32_t* extents) {
    for (int32_t r = 0; r < rows; ++r)
        InvertSpan(RowOf(page, top + r), left + extents[2 * r], left + extents[2 * r + 1]);
}

int32_t TestDarkCandidate(const BitImage* page, const DarkCandidate& candidate, int32_t ownDarkness,
                          const CandidateLimits& limits, int32_t* outcome, int32_t* extents) {
    bool relaxed = false;
    if (candidate.darkness < limits.minDarkness) {
        if (ownDarkness < limits.minOwnDarkness) {
            *outcome = kCandidateDark;
            return kOk;
        }
        relaxed = true;
    }
    *outcome = kCandidateNoText;
    BitImage crop{};
    if (CropBitImage(page, &crop, candidate.left, candidate.top, candidate.right - candidate.left,
                     candidate.bottom - candidate.top) != kOk)
        return kNoMemory;
    PaintRowMargins(&crop, extents);
    int32_t ink = 0;
    InkPermille(&crop, &ink);
    int32_t status = kOk;
    if (ink > limits.maxInk && (ink > limits.maxInkRelaxed || relaxed)) {
        *outcome = kCandidateInk;
    } else if (static_cast<int64_t>(crop.rows) * 1000 / crop.width > limits.maxShape) {
        *outcome = kCandidateShape;
    } else {
        crop.polarity = crop.polarity == 0 ? 1 : 0;
        LayoutZoneList zones{};
        int32_t analysis = AnalyseLayout(&crop, nullptr, 0, &zones);
        if (analysis == kNoMemory) status = kNoMemory;
        if (analysis == kOk && HasTallTextZone(zones, limits.minZoneSpan))
            *outcome = kCandidateText;
        ReleaseLayoutZones(&zones);
    }
    DestroyBitImage(&crop);
    return status;
}

int32_t DetectInvertedZones(BitImage* page, ZoneRecordList* zones, int32_t minDarkRowWidth,
                            int32_t param301) {
    (void)param301;
    zones->count = 0;
    zones->items = nullptr;

    DarkCandidateList candidates{};
    FindDarkCandidates(page, minDarkRowWidth, &candidates);
    if (candidates.count == 0) {
        ReleaseDarkCandidates(&candidates);
        return kOk;
    }

    int32_t status = kOk;
    int32_t confirmedCount = 0;
    int32_t* extents = nullptr;
    int64_t tallest = 0;
    int32_t* confirmed = EngineAllocArray<int32_t>(candidates.count);
    if (confirmed == nullptr) {
        status = kNoMemory;
        goto cleanup;
    }
    for (int32_t i = 0; i < candidates.count; ++i) {
        const int64_t rows = candidates.items[i].bottom - candidates.items[i].top;
        if (rows > tallest) tallest = rows;
    }
    extents = ScratchInts(kScratchRowExtents, 2 * tallest);
    if (extents == nullptr) {
        status = kNoMemory;
        goto cleanup;
    }

    for (int32_t i = 0; i < candidates.count; ++i) {
        const DarkCandidate& c = candidates.items[i];
        int32_t outcome = kCandidateDark;
        status = TestDarkCandidate(page, c, 0, kExactLimits, &outcome, extents);
        if (status != kOk) goto cleanup;
        if (outcome == kCandidateText) {
            confirmed[i] = 1;
            ++confirmedCount;
            InvertRowExtents(page, c.top, c.left, c.bottom - c.top, extents);
        }
    }

    if (confirmedCount > 0) {
        ZoneRecord* records = EngineAllocArray<ZoneRecord>(confirmedCount);
        if (records == nullptr) {
            status = kNoMemory;
            goto cleanup;
        }
        int32_t next = 0;
        for (int32_t i = 0; i < candidates.count; ++i) {
            if (!confirmed[i]) continue;
            const DarkCandidate& c = candidates.items[i];
            ZoneRecord& record = records[next++];
            record.left = c.left;
            record.top = c.top;
            record.right = c.right;
            record.bottom = c.bottom;
        }
        zones->items = records;
        zones->count = confirmedCount;
    }

cleanup:
    EngineFree(confirmed);
    ReleaseDarkCandidates(&candidates);
    return status;
}
