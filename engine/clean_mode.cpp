// clean_mode.cpp - clean mode: corrects whole white-on-black banners and nothing else.
//
// The driver runs in three steps over one extraction of the page:
//   1. candidates: FindDarkCandidatesKept (the finder's bands, each with its
//      component; components, profiles, counts and run table kept);
//   2. tests, all on the unchanged page: merged groups of split bands first,
//      then the finder's bands; every candidate gets the detection's tests
//      (darkness, ink after margin filling, shape, a tall text-like zone of the
//      layout analysis) with the second-chance limits;
//   3. post-pass, per accepted candidate: grow through dark rows, trim to the
//      columns its component covers in half the rows, find the enclosed light
//      pieces, check shape, frame, enclosure and texture, and exchange ink and
//      background on the component and its holes.
// Only step 3 writes to the page.
//
//   DetectCleanZones, DetectCleanZonesReport, OwnDarkness, GrowBlock,
//   ReleaseCleanReport

#include "clean_mode.h"

#include "alloc.h"
#include "bitimage.h"
#include "components.h"
#include "detection.h"
#include "layout/layout_analysis.h"
#include "layout_records.h"

namespace {

constexpr int32_t kBandLevel = 501;                  // the finder's band level
constexpr int32_t kMinRowFill = 2 * kBandLevel / 3;  // a dark row's fill exceeds 334 per mille

// Core tests.
constexpr int32_t kMinDarkness = 700;         // box (or component) darkness, per mille
constexpr int32_t kMaxInkPermille = 960;      // ink after margin filling
constexpr int32_t kMaxInkSecondChance = 990;  // dense bars with small text
constexpr int32_t kMaxShapePermille = 250;    // rows * 1000 / width
// A text-like zone counts when |bottom - top| exceeds 20; the second chance
// also takes zones of 18 to 21 rows (|bottom - top| from 17 to 20), so every
// candidate is accepted from 17 on.
constexpr int32_t kMinTextZoneSpan = 17;

// Pre-pass.
constexpr int32_t kMaxBandGap = 2;  // the gap FindBands leaves when it breaks a band

// Post-pass checks.
constexpr int32_t kMinEnclosedPermille = 500;   // light pixels of the middle rows in holes
constexpr int32_t kMaxSmallHolePermille = 500;  // hole pixels in short holes
constexpr int32_t kMaxSmallHoleRows = 10;       // a short hole spans this many rows or fewer

int32_t Min(int32_t a, int32_t b) {
    return a < b ? a : b;
}
int32_t Max(int32_t a, int32_t b) {
    return a > b ? a : b;
}

// Exchanges ink and background on pixels x0 .. x1-1 of row y.
void FlipSpan(BitImage* image, int32_t y, int32_t x0, int32_t x1) {
    if (x1 <= x0) return;
    uint8_t* row = RowOf(image, y);
    int32_t firstByte = x0 / 8;
    int32_t lastByte = (x1 - 1) / 8;
    uint8_t headMask = static_cast<uint8_t>(0xFFu >> (x0 % 8));
    uint8_t tailMask = static_cast<uint8_t>(0xFFu << (7 - (x1 - 1) % 8));
    if (firstByte == lastByte) {
        row[firstByte] ^= static_cast<uint8_t>(headMask & tailMask);
        return;
    }
    row[firstByte] ^= headMask;
    for (int32_t i = firstByte + 1; i < lastByte; ++i) row[i] ^= 0xFFu;
    row[lastByte] ^= tailMask;
}

// Runs the detection's tests on one candidate, with the second-chance limits.
// A candidate turned away by exactly one of the relaxed limits (darkness below
// the minimum while its component's own darkness reaches it, or ink from 961 to
// 990 per mille) still gets the layout analysis; one turned away by both, or by
// anything else, does not. The crop is cut from the unchanged page.
//   verdict  [out] kCleanAccepted or the test that turned it away
// Returns 0, or 1 out of memory.
int32_t TestCandidate(const BitImage* page, const Component* component, const CleanEntry* entry,
                      int32_t* verdict) {
    bool relaxed = false;
    if (entry->darkness < kMinDarkness) {
        int32_t own =
            OwnDarkness(component, entry->top - component->top, entry->bottom - component->top);
        if (own < kMinDarkness) {
            *verdict = kCleanDark;
            return kOk;
        }
        relaxed = true;
    }

    int32_t status = kOk;
    BitImage crop{};
    LayoutZoneList layoutZones{};
    int32_t ink = 0;
    *verdict = kCleanNoText;
    if (CropBitImage(page, &crop, entry->left, entry->top, entry->right - entry->left,
                     entry->bottom - entry->top) != kOk) {
        status = kNoMemory;
        goto cleanup;
    }
    // As in the detection, neither status is consulted: a failed margin
    // filling leaves the crop as cut, a failed count reads as no ink.
    CleanRowMargins(&crop);
    InkPermille(&crop, &ink);
    if (ink > kMaxInkPermille) {
        if (ink > kMaxInkSecondChance || relaxed) {
            *verdict = kCleanInk;
            goto cleanup;
        }
        relaxed = true;
    }
    if (static_cast<int64_t>(crop.rows) * 1000 / crop.width > kMaxShapePermille) {
        *verdict = kCleanShape;
        goto cleanup;
    }
    crop.polarity = crop.polarity != 0 ? 0 : 1;
    status = AnalyseLayout(&crop, nullptr, 0, &layoutZones);
    if (status != kOk) {
        if (status != kNoMemory) status = kOk;  // any other failure: no zone found
        goto cleanup;
    }
    for (int32_t i = 0; i < layoutZones.count; ++i) {
        const LayoutZone& zone = layoutZones.items[i];
        int32_t span = zone.bottom - zone.top;
        if (span < 0) span = -span;
        if (zone.kind == kKindText && span >= kMinTextZoneSpan) {
            *verdict = kCleanAccepted;
            break;
        }
    }

cleanup:
    ReleaseLayoutZones(&layoutZones);
    DestroyBitImage(&crop);
    return status;
}

}  // namespace

int32_t CleanBlock(BitImage* page, const CandidateScan* scan, int32_t k, int32_t a, int32_t b,
                   int32_t* verdict, int32_t* x0, int32_t* x1) {
    const Component& K = scan->components.items[k];
    const int32_t rows = b - a;
    const int32_t firstRow = K.top + a;
    *x0 = 0;
    *x1 = 0;

    int32_t status = kOk;
    int32_t* cover = nullptr;
    int32_t* kStart = nullptr;       // per row + 1: first of the row's clipped runs of K
    int32_t* kRuns = nullptr;        // clipped runs of K as (start, end)
    int32_t* lightStart = nullptr;   // per row + 1: first of the row's light runs
    int32_t* lightRuns = nullptr;    // light runs as (start, end)
    int32_t* parents = nullptr;      // union-find over light runs, then each run's piece
    int32_t* pieceOpen = nullptr;    // per piece root: 1 when it touches the box's edge
    int32_t* pieceFirst = nullptr;   // per piece root: first row, -1 before any
    int32_t* pieceLast = nullptr;    // per piece root: last row
    int64_t* piecePixels = nullptr;  // per piece root: pixel count
    int32_t left = kEmptyLeft;
    int32_t right = 0;
    int32_t runCount = 0;
    int32_t lightCount = 0;
    int32_t width = 0;

    // T: the columns covered by K in at least half of the block's rows.
    for (int32_t i = a; i < b; ++i) {
        left = Min(left, K.rowLeft[i]);
        right = Max(right, K.rowRight[i]);
    }
    cover = EngineAllocArray<int32_t>(static_cast<int64_t>(right) - left + 1);
    if (cover == nullptr) {
        status = kNoMemory;
        goto cleanup;
    }
    for (int32_t i = 0; i < rows; ++i) {
        const RunRow& row = scan->runRows[firstRow + i];
        for (int32_t j = 0; j < row.count; ++j) {
            const Run& run = row.runs[j];
            if (run.component != k) continue;
            ++cover[run.start - left];
            --cover[run.end - left];
            ++runCount;
        }
    }
    {
        int32_t covered = 0;
        for (int32_t x = left; x < right; ++x) {
            covered += cover[x - left];
            if (2 * covered >= rows) {
                if (*x1 == 0) *x0 = x;
                *x1 = x + 1;
            }
        }
    }
    if (*x1 == 0) {
        *verdict = kCleanNoColumns;
        goto cleanup;
    }
    width = *x1 - *x0;

    // V1: the trimmed block's shape.
    if (static_cast<int64_t>(rows) * 1000 / width > kMaxShapePermille) {
        *verdict = kCleanBlockShape;
        goto cleanup;
    }

    // K's runs clipped to the kept columns, and the light runs between them.
    kStart = EngineAllocArray<int32_t>(static_cast<int64_t>(rows) + 1);
    kRuns = EngineAllocArray<int32_t>(2 * static_cast<int64_t>(runCount));
    lightStart = EngineAllocArray<int32_t>(static_cast<int64_t>(rows) + 1);
    lightRuns = EngineAllocArray<int32_t>(2 * (static_cast<int64_t>(runCount) + rows));
    if (kStart == nullptr || kRuns == nullptr || lightStart == nullptr || lightRuns == nullptr) {
        status = kNoMemory;
        goto cleanup;
    }
    {
        int32_t kn = 0;
        for (int32_t i = 0; i < rows; ++i) {
            const RunRow& row = scan->runRows[firstRow + i];
            kStart[i] = kn;
            lightStart[i] = lightCount;
            int32_t x = *x0;  // first column not yet assigned on this row
            for (int32_t j = 0; j < row.count; ++j) {
                const Run& run = row.runs[j];
                if (run.component != k) continue;
                int32_t s = Max(run.start, *x0);
                int32_t e = Min(run.end, *x1);
                if (s >= e) continue;
                kRuns[2 * kn] = s;
                kRuns[2 * kn + 1] = e;
                ++kn;
                if (s > x) {
                    lightRuns[2 * lightCount] = x;
                    lightRuns[2 * lightCount + 1] = s;
                    ++lightCount;
                }
                x = e;
            }
            if (x < *x1) {
                lightRuns[2 * lightCount] = x;
                lightRuns[2 * lightCount + 1] = *x1;
                ++lightCount;
            }
        }
        kStart[rows] = kn;
        lightStart[rows] = lightCount;
    }

    // V2: a solid row among the first quarter and among the last quarter.
    {
        const int32_t q = Max(1, rows / 4);
        auto solid = [&](int32_t i) {
            if (kStart[i] == kStart[i + 1]) return false;
            int64_t span = kRuns[2 * (kStart[i + 1] - 1) + 1] - kRuns[2 * kStart[i]];
            int64_t count = 0;
            for (int32_t j = kStart[i]; j < kStart[i + 1]; ++j)
                count += kRuns[2 * j + 1] - kRuns[2 * j];
            return 2 * span >= width && 10 * count >= 9 * span;
        };
        bool top = false;
        bool bottom = false;
        for (int32_t i = 0; i < q && !top; ++i) top = solid(i);
        for (int32_t i = rows - q; i < rows && !bottom; ++i) bottom = solid(i);
        if (!top || !bottom) {
            *verdict = kCleanNoFrame;
            goto cleanup;
        }
    }

    // Light pieces: light runs of consecutive rows that share a column join.
    parents = EngineAllocArray<int32_t>(lightCount);
    pieceOpen = EngineAllocArray<int32_t>(lightCount);
    pieceFirst = EngineAllocArray<int32_t>(lightCount);
    pieceLast = EngineAllocArray<int32_t>(lightCount);
    piecePixels = EngineAllocArray<int64_t>(lightCount);
    if (lightCount > 0 && (parents == nullptr || pieceOpen == nullptr || pieceFirst == nullptr ||
                           pieceLast == nullptr || piecePixels == nullptr)) {
        status = kNoMemory;
        goto cleanup;
    }
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = lightStart[i]; j < lightStart[i + 1]; ++j) parents[j] = j;
        if (i == 0) continue;
        int32_t p = lightStart[i - 1];
        int32_t c = lightStart[i];
        while (p < lightStart[i] && c < lightStart[i + 1]) {
            int32_t ps = lightRuns[2 * p], pe = lightRuns[2 * p + 1];
            int32_t cs = lightRuns[2 * c], ce = lightRuns[2 * c + 1];
            if (Max(ps, cs) < Min(pe, ce)) {
                UniteGroups(parents, p, c);
            }
            if (pe < ce) {
                ++p;
            } else {
                ++c;
            }
        }
    }
    for (int32_t j = 0; j < lightCount; ++j) pieceFirst[j] = -1;
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = lightStart[i]; j < lightStart[i + 1]; ++j) {
            int32_t root = FindRootCompress(parents, j);
            int32_t s = lightRuns[2 * j], e = lightRuns[2 * j + 1];
            parents[j] = root;
            if (i == 0 || i == rows - 1 || s == *x0 || e == *x1) pieceOpen[root] = 1;
            if (pieceFirst[root] < 0) pieceFirst[root] = i;
            pieceLast[root] = i;
            piecePixels[root] += e - s;
        }
    }
    // Every entry now holds its piece's root (roots point at themselves).

    // V3: light pixels within K's own extent in the middle rows are mostly enclosed.
    {
        int64_t light = 0;
        int64_t enclosed = 0;
        for (int32_t i = rows / 4; i < rows - rows / 4; ++i) {
            int32_t lo = Max(K.rowLeft[a + i], *x0);
            int32_t hi = Min(K.rowRight[a + i], *x1);
            for (int32_t j = lightStart[i]; j < lightStart[i + 1]; ++j) {
                int32_t n = Min(lightRuns[2 * j + 1], hi) - Max(lightRuns[2 * j], lo);
                if (n <= 0) continue;
                light += n;
                if (pieceOpen[parents[j]] == 0) enclosed += n;
            }
        }
        if (light > 0 && enclosed * 1000 / light < kMinEnclosedPermille) {
            *verdict = kCleanNotEnclosed;
            goto cleanup;
        }
    }

    // V4: holes there are, and most of their pixels lie in tall holes.
    {
        int64_t holePixels = 0;
        int64_t smallPixels = 0;
        for (int32_t j = 0; j < lightCount; ++j) {
            if (parents[j] != j || pieceOpen[j] != 0) continue;
            holePixels += piecePixels[j];
            if (pieceLast[j] - pieceFirst[j] + 1 <= kMaxSmallHoleRows)
                smallPixels += piecePixels[j];
        }
        if (holePixels == 0 || smallPixels * 1000 / holePixels > kMaxSmallHolePermille) {
            *verdict = kCleanTexture;
            goto cleanup;
        }
    }

    // I: exchange ink and background on K's pixels and on its holes.
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = kStart[i]; j < kStart[i + 1]; ++j)
            FlipSpan(page, firstRow + i, kRuns[2 * j], kRuns[2 * j + 1]);
        for (int32_t j = lightStart[i]; j < lightStart[i + 1]; ++j)
            if (pieceOpen[parents[j]] == 0)
                FlipSpan(page, firstRow + i, lightRuns[2 * j], lightRuns[2 * j + 1]);
    }
    *verdict = kCleanCorrected;

cleanup:
    EngineFree(piecePixels);
    EngineFree(pieceLast);
    EngineFree(pieceFirst);
    EngineFree(pieceOpen);
    EngineFree(parents);
    EngineFree(lightRuns);
    EngineFree(lightStart);
    EngineFree(kRuns);
    EngineFree(kStart);
    EngineFree(cover);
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
    int32_t corrected = 0;
    int32_t finderCount = 0;

    // Its status is not consulted: the tests work with whatever it produced.
    FindDarkCandidatesKept(page, minDarkRowWidth, &scan);
    finderCount = scan.candidates.count;
    if (finderCount == 0) goto cleanup;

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
    entries = EngineAllocArray<CleanEntry>(total);
    firstBand = EngineAllocArray<int32_t>(total);
    handled = EngineAllocArray<int32_t>(4 * static_cast<int64_t>(total));
    if (entries == nullptr || firstBand == nullptr || handled == nullptr) {
        status = kNoMemory;
        goto cleanup;
    }
    for (int32_t i = 0; i < finderCount; ++i) {
        const DarkCandidate& c = scan.candidates.items[i];
        entries[i] =
            CleanEntry{c.left, c.right,        c.top, c.bottom, c.darkness, scan.componentOf[i],
                       0,      kCleanAccepted, 0,     0,        0,          0};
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
        status =
            TestCandidate(page, &scan.components.items[entry.component], &entry, &entry.verdict);
        if (status != kOk) goto cleanup;
        if (entry.verdict == kCleanAccepted)
            for (int32_t t = firstBand[i]; t < firstBand[i] + entry.merged; ++t)
                entries[t].verdict = kCleanInMerged;
    }
    for (int32_t i = 0; i < finderCount; ++i) {
        CleanEntry& entry = entries[i];
        if (entry.verdict == kCleanInMerged) continue;
        status =
            TestCandidate(page, &scan.components.items[entry.component], &entry, &entry.verdict);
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
        status = CleanBlock(page, &scan, entry.component, a, b, &entry.verdict, &entry.blockLeft,
                            &entry.blockRight);
        if (status != kOk) goto cleanup;
        int32_t* block = handled + 4 * handledCount;
        block[0] = entry.component;
        block[1] = a;
        block[2] = b;
        block[3] = entry.verdict == kCleanCorrected ? 1 : 0;
        ++handledCount;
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
    EngineFree(handled);
    EngineFree(firstBand);
    EngineFree(entries);
    ReleaseCandidateScan(&scan);
    return status;
}
