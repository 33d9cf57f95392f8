// block_merging.cpp - one pass that merges blocks which overlap, or lie over
// nearly the same columns and share a row.
//
//   MergeOverlappingBlocks  one block per group of overlapping blocks
//   BlocksOverlap           pair test on two blocks
//   ColumnOverlapRatio      shared columns relative to the wider range

#include <cstdint>

#include "../alloc.h"
#include "../bitimage.h"
#include "../layout_records.h"
#include "../union_find.h"
#include "layout_stages.h"

namespace {

// Overlap shares are counted per mille of the smaller box's area.
constexpr int64_t kSharePermille = 1000;
constexpr int64_t kMaxSeparateSharePermille = 250;  // more than a quarter shared merges
constexpr double kMinColumnOverlap = 0.95;          // nearly the same columns

}  // namespace

// Both ranges are measured as right minus left; the result is negative for disjoint ranges.
// Example: columns 0..100 and 2..100 share 98 of the wider 100, giving 0.98, above 0.95.
double ColumnOverlapRatio(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
    int32_t shared = (a1 < b1 ? a1 : b1) - (a0 > b0 ? a0 : b0);
    int32_t wider = (a1 - a0 > b1 - b0) ? a1 - a0 : b1 - b0;
    return static_cast<double>(shared) / static_cast<double>(wider);
}

bool BlocksOverlap(const LayoutBox& a, const LayoutBox& b) {
    int64_t sharedWidth = static_cast<int64_t>(a.right < b.right ? a.right : b.right) -
                          (a.left > b.left ? a.left : b.left);
    if (sharedWidth < 0) sharedWidth = 0;
    int64_t sharedHeight = static_cast<int64_t>(a.bottom < b.bottom ? a.bottom : b.bottom) -
                           (a.top > b.top ? a.top : b.top) + 1;
    if (sharedHeight < 0) sharedHeight = 0;
    int64_t shared = sharedWidth * sharedHeight;
    int64_t areaA =
        (static_cast<int64_t>(a.right) - a.left) * (static_cast<int64_t>(a.bottom) - a.top + 1);
    int64_t areaB =
        (static_cast<int64_t>(b.right) - b.left) * (static_cast<int64_t>(b.bottom) - b.top + 1);
    // The intersection is weighed against the smaller box. Example: boxes 10 columns by 10 rows,
    // offset by 5 columns, share 5 * 10 = 50 of 100, giving 500 per mille, so they merge.
    int64_t share =
        areaA < areaB ? shared * kSharePermille / areaA : shared * kSharePermille / areaB;
    if (share > kMaxSeparateSharePermille) return true;
    // Only boxes whose column ranges meet, touching included, can reach the column test, and that
    // test also needs some shared area.
    if (b.left > a.right || a.left > b.right) return false;
    return ColumnOverlapRatio(a.left, a.right, b.left, b.right) > kMinColumnOverlap && shared > 0;
}

int32_t MergeOverlappingBlocks(const AnalysisContext* context, LayoutBoxList* input,
                               LayoutBoxList* output) {
    output->count = 0;
    output->items = nullptr;
    int32_t n = input->count;
    if (n == 0) return kOk;

    LayoutBox* items = input->items;
    int32_t* parent = EngineAllocArray<int32_t>(n);
    if (parent == nullptr) return kNoMemory;
    MakeSingletons(parent, n);

    // For each block, only the first overlapping partner is joined. Both boxes then grow to their
    // union in the input list itself, so later pairs see the grown boxes. AnalyseLayout runs this
    // pass twice for that reason.
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            if (j == i || !BlocksOverlap(items[i], items[j])) continue;
            UniteGroups(parent, i, j);
            LayoutBox grown = items[i];
            AbsorbBox(&grown, items[j]);
            AbsorbBox(&items[i], grown);
            AbsorbBox(&items[j], grown);
            break;
        }
    }

    // The parent array decides the groups; the clusters are passed on only when a context is
    // given.
    int32_t status =
        GroupBoxes(parent, items, n, context != nullptr ? context->clusters : nullptr, output);
    EngineFree(parent);
    return status;
}
