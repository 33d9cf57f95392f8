// layout_analysis.cpp - the layout analysis of one bilevel image.
//
//   AnalyseLayout        components -> clusters -> segments -> lines -> blocks
//                        -> merged blocks -> zones of kind 6 or 5
//   ExtractAndCluster    the front end: components, run table and clusters
//   CollectTallMembers   a kind-5 zone for every member of size class 2

#include "layout/layout_analysis.h"

#include "alloc.h"
#include "bitimage.h"
#include "components.h"
#include "layout/clustering.h"
#include "layout/layout_stages.h"
#include "layout/zone_content.h"
#include "layout_records.h"

namespace {

// Flags of the front end's extraction: keep the run table, and the inert bit
// (no profiles, no counts).
constexpr int32_t kFrontEndFlags = kScanKeepRuns | kScanInert;
static_assert(kFrontEndFlags == 0x1010);

// Components no larger than this in both directions are not clustered.
constexpr int32_t kMinComponentSize = 5;
constexpr int32_t kMinClusteredSize = 2;  // floor of the clustering's threshold

constexpr int32_t kTallSizeClass = 2;  // members taller than 301 rows

// The prior zones a join of blocks must not cross: entries without an
// attachment, their rows mirrored (row r becomes rows - 1 - r), other fields 0.
// Returns 0; 1 when the list cannot be allocated (working then empty).
int32_t BuildPriorZones(const ZoneRecordList* priorZones, int32_t rows, ZoneRecordList* working) {
    working->count = 0;
    working->items = nullptr;
    int32_t usable = 0;
    for (int32_t i = 0; i < priorZones->count; ++i)
        if (priorZones->items[i].attachment == 0) ++usable;
    if (usable == 0) return kOk;
    working->items = EngineAllocArray<ZoneRecord>(usable);
    if (working->items == nullptr) return kNoMemory;
    for (int32_t i = 0; i < priorZones->count; ++i) {
        const ZoneRecord& prior = priorZones->items[i];
        if (prior.attachment != 0) continue;
        ZoneRecord& zone = working->items[working->count++];
        zone.left = prior.left;
        zone.right = prior.right;
        zone.top = rows - 1 - prior.top;
        zone.bottom = rows - 1 - prior.bottom;
    }
    return kOk;
}

// Releases count zone bitmaps and their array; null does nothing.
void ReleaseZoneBitmaps(BitImage* bitmaps, int32_t count) {
    if (bitmaps == nullptr) return;
    for (int32_t i = 0; i < count; ++i) DestroyBitImage(&bitmaps[i]);
    EngineFree(bitmaps);
}

// Zones from the final blocks: one per block that absorbed something, in block
// order, kind still 0. blockZone[b] receives the zone of block b or -1.
// Returns 0; 1 out of memory (zones empty).
int32_t BuildZones(const LayoutBoxList* blocks, int32_t* blockZone, LayoutZoneList* zones) {
    zones->count = 0;
    zones->items = nullptr;
    if (blocks->count == 0) return kOk;
    zones->items = EngineAllocArray<LayoutZone>(blocks->count);
    if (zones->items == nullptr) return kNoMemory;
    for (int32_t b = 0; b < blocks->count; ++b) {
        const LayoutBox& block = blocks->items[b];
        blockZone[b] = -1;
        if (block.bottom < block.top) continue;
        LayoutZone& zone = zones->items[zones->count];
        zone.left = block.left;
        zone.top = block.top;
        zone.right = block.right;
        zone.bottom = block.bottom;
        blockZone[b] = zones->count++;
    }
    return kOk;
}

// Clears pixels x0 .. x1-1 of row (x1 > x0): FillSpan's painting with bit
// value 0, inline, for the thousands of short runs of a zone's members.
inline void ClearRunPixels(uint8_t* row, int32_t x0, int32_t x1) {
    const int32_t a = x0 / 8;
    const int32_t b = (x1 - 1) / 8;
    const auto head = static_cast<uint8_t>(0xFFu >> (x0 % 8));
    const auto tail = static_cast<uint8_t>(0xFFu << (7 - (x1 - 1) % 8));
    if (a == b) {
        row[a] = static_cast<uint8_t>(row[a] & ~(head & tail));
        return;
    }
    row[a] = static_cast<uint8_t>(row[a] & ~head);
    for (int32_t j = a + 1; j < b; ++j) row[j] = 0;
    row[b] = static_cast<uint8_t>(row[b] & ~tail);
}

// Paints every run whose component belongs to a member held by a block that
// became a zone into that zone's bitmap (as ink: the bits are cleared, the
// bitmaps having polarity 1).
void PaintMembers(const ScanInfo& info, const ComponentSet& components, const ClusterList& clusters,
                  const int32_t* blockZone, const LayoutZoneList& zones, BitImage* bitmaps) {
    for (int32_t r = 0; r < info.runRowCount; ++r) {
        const RunRow& row = info.runRows[r];
        for (int32_t i = 0; i < row.count; ++i) {
            const Run& run = row.runs[i];
            const Component& component = components.items[run.component];
            if (component.clusterIndex < 0 || component.memberIndex < 0) continue;
            const ClusterMember& member =
                clusters.items[component.clusterIndex].members[component.memberIndex];
            if (member.owner < 0) continue;
            int32_t z = blockZone[member.owner];
            if (z < 0) continue;
            const LayoutZone& zone = zones.items[z];
            BitImage& bitmap = bitmaps[z];
            if (run.end <= run.start) continue;
            if (bitmap.polarity != 0) {
                ClearRunPixels(RowOf(&bitmap, r - zone.top), run.start - zone.left,
                               run.end - zone.left);
            } else {
                FillSpan(bitmap.firstRow, bitmap.stride, run.start - zone.left, run.end - zone.left,
                         r - zone.top, 1, 0);
            }
        }
    }
}

// Prepends the tall-member zones to the block zones in a new array.
// Returns 0; 1 out of memory (zones unchanged).
int32_t PrependZones(const LayoutZoneList& extra, LayoutZoneList* zones) {
    int64_t total = static_cast<int64_t>(extra.count) + zones->count;
    LayoutZone* items = EngineAllocArray<LayoutZone>(total);
    if (items == nullptr) return kNoMemory;
    int32_t n = 0;
    auto append = [&](const LayoutZoneList& list) {
        for (int32_t i = 0; i < list.count; ++i, ++n) {
            const LayoutZone& from = list.items[i];
            items[n].left = from.left;
            items[n].top = from.top;
            items[n].right = from.right;
            items[n].bottom = from.bottom;
            items[n].kind = from.kind;
        }
    };
    append(extra);
    append(*zones);
    ReleaseLayoutZones(zones);
    zones->items = items;
    zones->count = n;
    return kOk;
}

}  // namespace

int32_t ExtractAndCluster(const BitImage* image, ClusterList* clusters, int32_t minComponentSize,
                          ComponentSet* components, ScanInfo* info) {
    if (image == nullptr || clusters == nullptr) return kMissingArgument;
    info->rows = image->rows;
    info->width = image->width;
    info->stride = image->stride;
    info->flags = kFrontEndFlags;
    info->polarity = image->polarity;
    info->firstRow = image->firstRow;
    info->runRowCount = 0;
    info->runRows = nullptr;
    components->count = 0;
    components->items = nullptr;
    clusters->count = 0;
    clusters->items = nullptr;

    int32_t status = ExtractComponents(info, components);
    if (status != kOk) return status;
    const ClusteringParams params = {
        info->rows,
        info->width,
        0,
        1,
        info->polarity,
        minComponentSize > kMinClusteredSize ? minComponentSize : kMinClusteredSize,
        0,
    };
    return ClusterComponents(info, components, &params, clusters);
}

int32_t CollectTallMembers(const ClusterList* clusters, LayoutZoneList* zones) {
    zones->count = 0;
    zones->items = nullptr;
    int64_t tall = 0;
    for (int32_t c = 0; c < clusters->count; ++c)
        for (int32_t m = 0; m < clusters->items[c].memberCount; ++m)
            if (clusters->items[c].members[m].sizeClass == kTallSizeClass) ++tall;
    if (tall == 0) return kOk;
    zones->items = EngineAllocArray<LayoutZone>(tall);
    if (zones->items == nullptr) return kNoMemory;
    for (int32_t c = 0; c < clusters->count; ++c) {
        const Cluster& cluster = clusters->items[c];
        for (int32_t m = 0; m < cluster.memberCount; ++m) {
            const ClusterMember& member = cluster.members[m];
            if (member.sizeClass != kTallSizeClass) continue;
            LayoutZone& zone = zones->items[zones->count++];
            zone.left = member.left;
            zone.top = member.top;
            zone.right = member.right;
            zone.bottom = member.bottom;
            zone.kind = kKindOther;
        }
    }
    return kOk;
}

int32_t AnalyseLayout(const BitImage* image, const ZoneRecordList* priorZones, int32_t reserved,
                      LayoutZoneList* zones) {
    (void)reserved;
    zones->count = 0;
    zones->items = nullptr;

    ZoneRecordList prior = {0, nullptr};
    if (priorZones != nullptr) {
        int32_t rows = image != nullptr ? image->rows : 0;
        if (BuildPriorZones(priorZones, rows, &prior) != kOk) return kOk;
    }

    ClusterList clusters = {0, nullptr};
    ComponentSet components = {0, nullptr};
    ScanInfo info = {};
    SegmentGroupList segments = {0, nullptr};
    LayoutBoxList lines = {0, nullptr};
    LayoutBoxList blocks = {0, nullptr};
    LayoutBoxList merged = {0, nullptr};
    LayoutBoxList finalBlocks = {0, nullptr};
    LayoutZoneList extra = {0, nullptr};
    int32_t* blockZone = nullptr;
    BitImage* bitmaps = nullptr;
    int32_t bitmapCount = 0;
    AnalysisContext context = {&clusters, image};

    int32_t status = ExtractAndCluster(image, &clusters, kMinComponentSize, &components, &info);
    if (status != kOk) {
        // Only a lack of memory is a failure; no ink, or nothing large enough
        // to cluster, is an empty result.
        if (status != kNoMemory) status = kOk;
        goto cleanup;
    }

    status = BuildSegmentGroups(&clusters, &segments);
    if (status != kOk) goto cleanup;
    status = MergeLineSegments(&context, &segments, &lines);
    if (status != kOk) goto cleanup;
    ReleaseSegmentGroups(&segments);
    status = BuildBlocks(&context, &lines, &prior, &blocks);
    if (status != kOk) goto cleanup;
    ReleaseLayoutBoxes(&lines);
    status = MergeOverlappingBlocks(&context, &blocks, &merged);
    if (status != kOk) goto cleanup;
    ReleaseLayoutBoxes(&blocks);
    status = MergeOverlappingBlocks(&context, &merged, &finalBlocks);
    if (status != kOk) goto cleanup;
    ReleaseLayoutBoxes(&merged);

    if (finalBlocks.count > 0) {
        blockZone = EngineAllocArray<int32_t>(finalBlocks.count);
        if (blockZone == nullptr) {
            status = kNoMemory;
            goto cleanup;
        }
    }
    status = BuildZones(&finalBlocks, blockZone, zones);
    if (status != kOk) goto cleanup;

    // Zone bitmaps, all background; every one exists until its zone is judged.
    if (zones->count > 0) {
        bitmaps = EngineAllocArray<BitImage>(zones->count);
        if (bitmaps == nullptr) {
            status = kNoMemory;
            goto cleanup;
        }
        bitmapCount = zones->count;
        for (int32_t z = 0; z < zones->count; ++z) {
            const LayoutZone& zone = zones->items[z];
            int32_t width = zone.right - zone.left;
            int32_t stride = static_cast<int32_t>((static_cast<int64_t>(width) + 31) / 8);
            status = CreateBitImage(zone.bottom - zone.top + 1, width, stride, 1, &bitmaps[z]);
            if (status != kOk) goto cleanup;
        }
        PaintMembers(info, components, clusters, blockZone, *zones, bitmaps);
        for (int32_t z = 0; z < zones->count; ++z) {
            ZoneContentFeatures features;
            status = AnalyseZoneContent(&bitmaps[z], &features);
            if (status != kOk) goto cleanup;
            zones->items[z].kind = ClassifyZoneContent(features);
            DestroyBitImage(&bitmaps[z]);
        }
    }

    status = CollectTallMembers(&clusters, &extra);
    if (status != kOk) goto cleanup;
    if (extra.count > 0) status = PrependZones(extra, zones);

cleanup:
    ReleaseZoneBitmaps(bitmaps, bitmapCount);
    EngineFree(blockZone);
    ReleaseLayoutZones(&extra);
    ReleaseLayoutBoxes(&finalBlocks);
    ReleaseLayoutBoxes(&merged);
    ReleaseLayoutBoxes(&blocks);
    ReleaseLayoutBoxes(&lines);
    ReleaseSegmentGroups(&segments);
    ReleaseClusterList(&clusters);
    ReleaseComponents(&components);
    ReleaseRunTable(&info.runRowCount, &info.runRows);
    EngineFree(prior.items);
    if (status != kOk) ReleaseLayoutZones(zones);
    return status;
}
