// dark_split.cpp - cutting a dark mass of touching blocks at the steps of its outline.
//
//   SplitAtSteps, HasRowGap

#include "dark_split.h"

#include "alloc.h"

namespace {

constexpr int32_t kMinStep = 16;            // an end of the span moves this far at a step
constexpr int32_t kSettleLines = 8;         // a slanted edge settles within this many lines
constexpr int32_t kSteadyLines = 3;         // a settled span: the next lines keep to it
constexpr int32_t kSparseRatio = 4;         // a gap's line: K covers under 1/4 of its extent
constexpr int32_t kSteadyColumns = 2;       //   within this many columns
constexpr int32_t kMinSolidPermille = 950;  // K's share of a solid line's span
constexpr int32_t kRoughLines = 2;          // a box's outer lines a scan may roughen
constexpr int32_t kMinGapStretch = 64;      // a slanted gap's light stretch on a row
constexpr int32_t kMinLightPermille = 10;   // a part's light pixels, of its extent
constexpr int32_t kMaxDepth = 3;            // levels of cutting
constexpr int32_t kMaxPieces = 64;          // boxes waiting or kept at most

int32_t Min(int32_t a, int32_t b) {
    return a < b ? a : b;
}
int32_t Max(int32_t a, int32_t b) {
    return a > b ? a : b;
}
int32_t Distance(int32_t a, int32_t b) {
    return a > b ? a - b : b - a;
}

// K's extent along each line of a box (rows or columns): first and one past
// the last position of its pixels, and their number; first >= end when none.
struct Profile {
    int32_t* first;
    int32_t* end;
    int64_t* count;
    int32_t* longest;  // rows only (else null): the longest light stretch between K's pixels
};

// The positions (line indices, the first line of the second part) of the
// cuts of a profile of n lines, into cuts, the line where the second part's
// span settles after each, into settled, and the line past the first part's
// last solid one, into edge (room for n entries each); length receives their
// summed length (where the extents on both sides overlap). With gaps, a gap
// that rules cross is cut, whether or not the outline steps there; with
// steps, a step of the outline. With cuts null, only whether there is a
// cut: 1 at the first one found, else 0 (settled, edge, length unused).
int32_t FindCuts(const Profile& p, int32_t n, bool gaps, bool steps, int32_t* cuts,
                 int32_t* settled, int32_t* edge, int64_t* length) {
    auto empty = [&](int32_t i) { return p.end[i] <= p.first[i]; };
    auto solid = [&](int32_t i) {
        return !empty(i) && p.count[i] * 1000 >=
                                static_cast<int64_t>(kMinSolidPermille) * (p.end[i] - p.first[i]);
    };
    // A line of a gap that short rules cross: K covers under a quarter of its extent.
    auto sparse = [&](int32_t i) {
        return p.count[i] * kSparseRatio < static_cast<int64_t>(p.end[i] - p.first[i]);
    };
    auto steady = [&](int32_t j) {
        if (empty(j) || j + kSteadyLines >= n) return false;
        for (int32_t t = j + 1; t <= j + kSteadyLines; ++t)
            if (empty(t) || Distance(p.first[t], p.first[j]) > kSteadyColumns ||
                Distance(p.end[t], p.end[j]) > kSteadyColumns)
                return false;
        return true;
    };
    auto step = [&](int32_t i, int32_t j) {
        return Distance(p.first[i], p.first[j]) >= kMinStep ||
               Distance(p.end[i], p.end[j]) >= kMinStep;
    };
    int32_t count = 0;
    int32_t last = 0;
    for (int32_t i = kMinBlockSide; i <= n - kMinBlockSide; ++i) {
        // A gap: lines from i on that K covers under a quarter of (or not
        // at all), a solid line at most 8 lines before it and a steady solid
        // one at most 8 lines after it; the lines between are the blocks'
        // slanted or roughened edges. Blocks stacked across a gap of any
        // height that rules cross are one mass when the gap is under three
        // tiles; a line among letters is never so light with a solid line
        // that near on both sides.
        if (gaps && !empty(i - 1) && !sparse(i - 1) && (empty(i) || sparse(i))) {
            int32_t g = i;
            while (g < n && (empty(g) || sparse(g))) ++g;
            int32_t h = i - 1;
            while (h > i - 1 - kSettleLines && h > 0 && !solid(h)) --h;
            int32_t j = g;
            while (j <= g + kSettleLines && j < n && (!steady(j) || !solid(j))) ++j;
            if (solid(h) && j <= g + kSettleLines && j < n && i - last >= kMinBlockSide) {
                if (cuts == nullptr) return 1;
                settled[count] = j;
                edge[count] = h + 1;
                cuts[count++] = i;
                last = i;
                *length += Max(0, Min(p.end[h], p.end[j]) - Max(p.first[h], p.first[j]));
                i = j;
                continue;
            }
        }
        if (!steps || empty(i - 1) || empty(i) || !step(i - 1, i)) continue;
        // Line i - 1 is the wider part's outer edge where the scan roughens
        // it: the solid line may lie up to 2 lines further in.
        int32_t h = i - 1;
        while (h > i - 1 - kRoughLines && !empty(h - 1) && !solid(h)) --h;
        if (!solid(h)) continue;
        // The settled line: the first steady solid one. The lines passed
        // on the way are a slanted or roughened edge, a gap, or the other
        // part's end: unsteady, sparse (rules crossing a gap), stepping
        // from it (a turned page's slanted gap holds the ends of both
        // parts), the outer edge just past a gap, roughened, or a row
        // holding a light stretch of 64 columns or more (a thin gap
        // slanting across a wide stack: each row holds a piece of it). A
        // steady line like it that is not solid, its light cut into
        // letters' strokes, lies among letters: no cut.
        int32_t j = i;
        while (j <= i + kSettleLines && (!steady(j) || !solid(j))) ++j;
        if (j > i + kSettleLines || !step(h, j)) continue;
        bool passed = true;
        for (int32_t t = i; t < j && passed; ++t)
            passed = !steady(t) || sparse(t) || step(t, j) ||
                     (t > i && sparse(t - 1) && j - t <= kRoughLines) ||
                     (p.longest != nullptr && p.longest[t] >= kMinGapStretch);
        if (!passed) continue;
        if (i - last < kMinBlockSide) continue;
        if (cuts == nullptr) return 1;
        settled[count] = j;
        edge[count] = i;
        cuts[count++] = i;
        last = i;
        *length += Max(0, Min(p.end[i - 1], p.end[j]) - Max(p.first[i - 1], p.first[j]));
    }
    return count;
}

// The part of a profile between two cuts: lines [from, to), K's extent
// [lo, hi) across them, whether every line of [settle, edge) (from where its
// span settled after the cut before it to its last solid line before a gap
// cut after it; the lines beyond are the gap or the edges the cuts crossed)
// spans that extent to within a step (a rectangle)
// and whether it holds light pixels (at least 10 per mille of its lines'
// extents).
struct Part {
    int32_t from, to;
    int32_t lo, hi;
    bool rectangle;
    bool light;
};

Part PartOf(const Profile& p, int32_t from, int32_t settle, int32_t edge, int32_t to) {
    Part part{from, to, 0, 0, true, false};
    bool any = false;
    int64_t extent = 0;
    int64_t ink = 0;
    int32_t lo = 0;  // the extent of the lines from settle on
    int32_t hi = 0;
    bool anySettled = false;
    for (int32_t i = from; i < to; ++i) {
        if (p.end[i] <= p.first[i]) continue;
        part.lo = any ? Min(part.lo, p.first[i]) : p.first[i];
        part.hi = any ? Max(part.hi, p.end[i]) : p.end[i];
        any = true;
        extent += p.end[i] - p.first[i];
        ink += p.count[i];
        if (i < settle || i >= edge) continue;
        lo = anySettled ? Min(lo, p.first[i]) : p.first[i];
        hi = anySettled ? Max(hi, p.end[i]) : p.end[i];
        anySettled = true;
    }
    for (int32_t i = settle; i < edge && part.rectangle; ++i)
        part.rectangle =
            p.end[i] > p.first[i] && p.first[i] - lo < kMinStep && hi - p.end[i] < kMinStep;
    part.light = (extent - ink) * 1000 >= kMinLightPermille * extent && extent > 0;
    return part;
}

// One way of cutting a box: its cuts, their length, and whether every part
// is a rectangle and holds light pixels. No cut: no way.
struct Way {
    int32_t cuts;
    int64_t length;
    bool rectangles;
    bool light;
};

Way Judge(const Profile& p, int32_t n, const int32_t* cuts, const int32_t* settled,
          const int32_t* edge, int32_t count, int64_t length) {
    Way way{count, length, true, true};
    for (int32_t c = 0; c <= count && count > 0; ++c) {
        const Part part = PartOf(p, c == 0 ? 0 : cuts[c - 1], c == 0 ? 0 : settled[c - 1],
                                 c == count ? n : edge[c], c == count ? n : cuts[c]);
        way.rectangles = way.rectangles && part.rectangle;
        way.light = way.light && part.light;
    }
    return way;
}

// True when cutting by rows (a) is no worse than by columns (b).
bool Better(const Way& a, const Way& b) {
    if (a.cuts == 0 || b.cuts == 0) return b.cuts == 0;
    if (a.rectangles != b.rectangles) return a.rectangles;
    if (a.light != b.light) return a.light;
    if (a.cuts != b.cuts) return a.cuts < b.cuts;
    return a.length <= b.length;
}

// A box still to cut, and its level.
struct Pending {
    DarkBlock box;
    int32_t depth;
};

}  // namespace

bool HasRowGap(const int32_t* first, const int32_t* end, const int64_t* count, int32_t rows) {
    const Profile p{const_cast<int32_t*>(first), const_cast<int32_t*>(end),
                    const_cast<int64_t*>(count), nullptr};
    int64_t length = 0;
    return FindCuts(p, rows, true, false, nullptr, nullptr, nullptr, &length) > 0;
}

int32_t SplitAtSteps(const CandidateScan* scan, int32_t k, const DarkBlock& d, bool gapsFirst,
                     DarkBlock** pieces, int32_t* count) {
    *pieces = nullptr;
    *count = 0;
    const int64_t rowsAll = d.bottom - d.top;
    const int64_t widthAll = d.right - d.left;
    // One allocation for both profiles (rows, then columns), both cut lists,
    // the lines where each cut's second part settles and those past each
    // first part's last solid line.
    const int64_t lines = rowsAll + widthAll;
    Pending* pending = EngineAllocArray<Pending>(kMaxPieces);
    DarkBlock* leaves = EngineAllocArray<DarkBlock>(kMaxPieces);
    int32_t* bounds = EngineAllocArray<int32_t>(6 * lines + rowsAll);
    int64_t* ink = EngineAllocArray<int64_t>(lines);
    if (pending == nullptr || leaves == nullptr || bounds == nullptr || ink == nullptr) {
        EngineFree(pending);
        EngineFree(leaves);
        EngineFree(bounds);
        EngineFree(ink);
        return kNoMemory;
    }
    const Profile byRow{bounds, bounds + rowsAll, ink, bounds + 6 * lines};
    const Profile byColumn{bounds + 2 * rowsAll, bounds + 2 * rowsAll + widthAll, ink + rowsAll,
                           nullptr};
    int32_t* rowCuts = bounds + 2 * rowsAll + 2 * widthAll;
    int32_t* columnCuts = rowCuts + rowsAll;
    int32_t* rowSettled = columnCuts + widthAll;
    int32_t* columnSettled = rowSettled + rowsAll;
    int32_t* rowEdge = columnSettled + widthAll;
    int32_t* columnEdge = rowEdge + rowsAll;
    int32_t pendingCount = 0;
    int32_t leafCount = 0;
    pending[pendingCount++] = Pending{d, 0};
    while (pendingCount > 0) {
        const Pending item = pending[--pendingCount];
        const DarkBlock& box = item.box;
        const int32_t rows = box.bottom - box.top;
        const int32_t width = box.right - box.left;
        int32_t rowCount = 0;
        int32_t columnCount = 0;
        int64_t rowLength = 0;
        int64_t columnLength = 0;
        // A mass cut only at gaps first: no column profile at that level.
        const bool onlyGaps = gapsFirst && item.depth == 0;
        if (item.depth < kMaxDepth) {
            for (int32_t i = 0; i < rows; ++i) {
                byRow.first[i] = box.right;
                byRow.end[i] = box.left;
                byRow.count[i] = 0;
                byRow.longest[i] = 0;
            }
            for (int32_t x = 0; x < width; ++x) {
                byColumn.first[x] = box.bottom;
                byColumn.end[x] = box.top;
                byColumn.count[x] = 0;
            }
            for (int32_t y = box.top; y < box.bottom; ++y) {
                const RunRow& row = scan->runRows[y];
                const int32_t i = y - box.top;
                for (int32_t j = 0; j < row.count; ++j) {
                    const Run& run = row.runs[j];
                    if (run.component != k) continue;
                    const int32_t s = Max(run.start, box.left);
                    const int32_t e = Min(run.end, box.right);
                    if (e <= s) continue;
                    if (byRow.end[i] > byRow.first[i])
                        byRow.longest[i] = Max(byRow.longest[i], s - byRow.end[i]);
                    byRow.first[i] = Min(byRow.first[i], s);
                    byRow.end[i] = Max(byRow.end[i], e);
                    byRow.count[i] += e - s;
                    for (int32_t x = s - box.left; x < e - box.left && !onlyGaps; ++x) {
                        byColumn.first[x] = Min(byColumn.first[x], y);
                        byColumn.end[x] = Max(byColumn.end[x], y + 1);
                        ++byColumn.count[x];
                    }
                }
            }
            rowCount =
                FindCuts(byRow, rows, true, !onlyGaps, rowCuts, rowSettled, rowEdge, &rowLength);
            if (!onlyGaps)
                columnCount = FindCuts(byColumn, width, false, true, columnCuts, columnSettled,
                                       columnEdge, &columnLength);
        }
        if (rowCount == 0 && columnCount == 0) {
            if (item.depth > 0) leaves[leafCount++] = box;
            continue;
        }
        // Of the two ways, the better by, in order: every part a rectangle,
        // every part holding light pixels (a part of padding alone means
        // the cut ran through a box), fewer cuts, shorter cuts.
        const Way rowWay = Judge(byRow, rows, rowCuts, rowSettled, rowEdge, rowCount, rowLength);
        const Way columnWay = Judge(byColumn, width, columnCuts, columnSettled, columnEdge,
                                    columnCount, columnLength);
        const bool byRows = Better(rowWay, columnWay);
        const Profile& p = byRows ? byRow : byColumn;
        const int32_t* cuts = byRows ? rowCuts : columnCuts;
        const int32_t* settled = byRows ? rowSettled : columnSettled;
        const int32_t* edge = byRows ? rowEdge : columnEdge;
        const int32_t cutCount = byRows ? rowCount : columnCount;
        const int32_t lineCount = byRows ? rows : width;
        for (int32_t c = 0; c <= cutCount; ++c) {
            const Part part =
                PartOf(p, c == 0 ? 0 : cuts[c - 1], c == 0 ? 0 : settled[c - 1],
                       c == cutCount ? lineCount : edge[c], c == cutCount ? lineCount : cuts[c]);
            const DarkBlock piece =
                byRows
                    ? DarkBlock{part.lo, box.top + part.from, part.hi, box.top + part.to, 0, 0}
                    : DarkBlock{box.left + part.from, part.lo, box.left + part.to, part.hi, 0, 0};
            if (piece.right - piece.left < kMinBlockSide ||
                piece.bottom - piece.top < kMinBlockSide)
                continue;
            // Beyond kMaxPieces boxes in all, the rest is left (a miss, not harm).
            if (pendingCount + leafCount < kMaxPieces)
                pending[pendingCount++] = Pending{piece, item.depth + 1};
        }
    }
    EngineFree(pending);
    EngineFree(bounds);
    EngineFree(ink);
    if (leafCount == 0) {
        EngineFree(leaves);
        return kOk;
    }
    // Top to bottom, then left to right.
    for (int32_t i = 1; i < leafCount; ++i)
        for (int32_t j = i;
             j > 0 && (leaves[j].top < leaves[j - 1].top ||
                       (leaves[j].top == leaves[j - 1].top && leaves[j].left < leaves[j - 1].left));
             --j) {
            DarkBlock t = leaves[j];
            leaves[j] = leaves[j - 1];
            leaves[j - 1] = t;
        }
    *pieces = leaves;
    *count = leafCount;
    return kOk;
}
