// line_merging.cpp - joins segments of different clusters that share a text
// line into line records.
//
//   MergeLineSegments  one line record per group of joined segments
//   SegmentsJoin       pair test on two segments
//   RowOverlapRatio    overlap of two row intervals

#include <cstdint>

#include "../alloc.h"
#include "../layout_records.h"
#include "../union_find.h"
#include "layout_stages.h"

namespace {

constexpr double kMinRowOverlap = 0.01;    // shared rows must exceed 1 % of the taller
constexpr int32_t kShortSegmentRows = 15;  // at least one segment must be shorter
constexpr int32_t kGapPerHeight = 2;       // gap must be below 2 x the smaller height

}  // namespace

double RowOverlapRatio(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
    if (b0 > a1 || a0 > b1) return 0.0;
    int32_t shared = (a1 < b1 ? a1 : b1) - (a0 > b0 ? a0 : b0);
    int32_t longer = (a1 - a0 > b1 - b0) ? a1 - a0 : b1 - b0;
    if (longer == 0) return 0.0;  // both single rows: no measurable overlap
    return static_cast<double>(shared) / static_cast<double>(longer);
}

bool SegmentsJoin(const LayoutBox& a, const LayoutBox& b) {
    if (!(RowOverlapRatio(a.top, a.bottom, b.top, b.bottom) > kMinRowOverlap)) return false;
    int32_t ha = a.bottom - a.top + 1;
    int32_t hb = b.bottom - b.top + 1;
    if (ha >= kShortSegmentRows && hb >= kShortSegmentRows) return false;
    int64_t m = ha < hb ? ha : hb;
    int64_t gap = a.left < b.left ? static_cast<int64_t>(b.left) - a.right
                                  : static_cast<int64_t>(a.left) - b.right;
    if (gap < 0) gap = 0;
    return gap < kGapPerHeight * m;
}

int32_t MergeLineSegments(const AnalysisContext* context, SegmentGroupList* groups,
                          LayoutBoxList* lines) {
    lines->count = 0;
    lines->items = nullptr;

    int32_t n = 0;
    for (int32_t g = 0; g < groups->count; ++g) n += groups->items[g].count;
    if (n == 0) return kOk;

    int32_t status = kNoMemory;
    int32_t* parent = EngineAllocArray<int32_t>(n);
    LayoutBox* records = nullptr;
    int32_t recordCount = 0;
    if (parent == nullptr) goto cleanup;
    MakeSingletons(parent, n);

    {
        // Every segment of an earlier list against every segment of a later one.
        int32_t firstA = 0;
        for (int32_t a = 0; a < groups->count; ++a) {
            const LayoutBoxList& listA = groups->items[a];
            int32_t firstB = firstA + listA.count;
            for (int32_t b = a + 1; b < groups->count; ++b) {
                const LayoutBoxList& listB = groups->items[b];
                for (int32_t s = 0; s < listA.count; ++s)
                    for (int32_t t = 0; t < listB.count; ++t)
                        if (SegmentsJoin(listB.items[t], listA.items[s]))
                            UniteGroups(parent, firstA + s, firstB + t);
                firstB += listB.count;
            }
            firstA += listA.count;
        }

        recordCount = RenumberGroups(parent, n);
        if (recordCount < 0) goto cleanup;
        records = EngineAllocArray<LayoutBox>(recordCount);
        if (records == nullptr) goto cleanup;
        for (int32_t r = 0; r < recordCount; ++r) {
            MakeEmptyBox(&records[r]);
            records[r].label = r;
        }
        int32_t index = 0;
        for (int32_t g = 0; g < groups->count; ++g) {
            LayoutBoxList& list = groups->items[g];
            for (int32_t s = 0; s < list.count; ++s, ++index) {
                AbsorbBox(&records[parent[index]], list.items[s]);
                list.items[s].label = parent[index];
            }
        }

        // parent[i] now holds the label of global segment i.
        if (context != nullptr) RepointOwners(context->clusters, parent);

        lines->count = recordCount;
        lines->items = records;
        records = nullptr;
        status = kOk;
    }

cleanup:
    EngineFree(parent);
    EngineFree(records);
    return status;
}
