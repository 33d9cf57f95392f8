// blocks.cpp - stacks line records into blocks: lines that share columns, have
// similar heights and stroke widths and follow each other within the typical
// line spacing join, unless a prior zone lies between them.
//
//   BuildBlocks    one block per group of joined line records
//   BlocksJoin     pair test on two line records (not symmetric)
//   ZoneSeparates  whether a prior zone lies between two records

#include <cstdint>

#include "../alloc.h"
#include "../layout_records.h"
#include "../union_find.h"
#include "layout_stages.h"

namespace {

constexpr double kHeightFactor = 1.6;  // smaller height * 1.6 must reach the larger
constexpr int64_t kInkRunPermille = 1000;
constexpr int64_t kMinInkRunPermille = 700;  // ink runs must agree to 700 per mille

}  // namespace

bool ZoneSeparates(const LayoutBox& a, const LayoutBox& b, const ZoneRecord& zone) {
    int32_t left = a.left > b.left ? a.left : b.left;
    int32_t right = a.right < b.right ? a.right : b.right;
    if (right <= left) return false;
    if (left >= zone.right || zone.left >= right) return false;
    int32_t lo;
    int32_t hi;
    if (b.top > a.bottom || a.top > b.bottom) {
        lo = a.bottom;
        hi = b.top;
    } else {
        lo = a.top > b.top ? a.top : b.top;
        hi = a.bottom < b.bottom ? a.bottom : b.bottom;
    }
    return lo <= zone.bottom && zone.top <= hi;
}

bool BlocksJoin(const LayoutBox& a, const LayoutBox& b, const ZoneRecordList* priorZones) {
    if (!(b.left <= a.right && a.left <= b.right)) return false;
    if (priorZones != nullptr)
        for (int32_t z = 0; z < priorZones->count; ++z)
            if (ZoneSeparates(a, b, priorZones->items[z])) return false;

    int32_t ha = a.bottom - a.top + 1;
    int32_t hb = b.bottom - b.top + 1;
    int32_t smallerH = ha < hb ? ha : hb;
    int32_t largerH = ha < hb ? hb : ha;
    if (!(smallerH * kHeightFactor >= largerH)) return false;

    int64_t smallerInk = a.inkRun < b.inkRun ? a.inkRun : b.inkRun;
    int64_t largerInk = a.inkRun < b.inkRun ? b.inkRun : a.inkRun;
    if (kInkRunPermille * (smallerInk + 1) / (largerInk + 1) < kMinInkRunPermille) return false;

    int64_t distance = static_cast<int64_t>(b.top) - a.bottom;
    if (distance < 0) distance = -distance;
    int64_t allowance = static_cast<int64_t>(largerH * LineSpacing());
    return distance <= allowance;
}

int32_t BuildBlocks(const AnalysisContext* context, LayoutBoxList* lines,
                    const ZoneRecordList* priorZones, LayoutBoxList* blocks) {
    blocks->count = 0;
    blocks->items = nullptr;
    if (MeasureLineSpacing(lines) != kOk) return kNoMemory;
    int32_t n = lines->count;
    if (n == 0) return kOk;

    for (int32_t i = 0; i < n; ++i) {
        LayoutBox& line = lines->items[i];
        line.label = i;
        int32_t width = 0;
        if (InkRunWidth(line, context->image, &width) != kOk) return kNoMemory;
        line.inkRun = width;
    }

    int32_t* parent = EngineAllocArray<int32_t>(n);
    if (parent == nullptr) return kNoMemory;
    MakeSingletons(parent, n);

    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j)
            if (BlocksJoin(lines->items[i], lines->items[j], priorZones)) UniteGroups(parent, i, j);

    int32_t status = GroupBoxes(parent, lines->items, n, context->clusters, blocks);
    EngineFree(parent);
    return status;
}
