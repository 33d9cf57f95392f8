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
//      already inverted is trimmed, checked (filled rectangle, solid padding
//      on all four sides, holes like lines of letters) and inverted.
// Only steps 3 and 4 write to the page.
//
//   DetectCleanZones, DetectCleanZonesReport, OwnDarkness, GrowBlock,
//   ReleaseCleanReport

#include "clean_mode.h"

#include <cassert>

#include "alloc.h"
#include "bitimage.h"
#include "components.h"
#include "detection.h"
#include "layout/layout_analysis.h"
#include "layout_records.h"
#include "union_find.h"

namespace {

constexpr int32_t kBandLevel = 501;                  // the finder's band level
constexpr int32_t kMinRowFill = 2 * kBandLevel / 3;  // a dark row's fill exceeds 334 per mille

// Core tests: the detection's, with the second-chance limits (box darkness
// below 700 when the component's own darkness reaches it; ink from 961 to 990
// per mille) and a text-like zone counted from |bottom - top| = 17 (zones of
// 18 to 21 rows tall).
constexpr CandidateLimits kCleanLimits{700, 700, 960, 990, 250, 17};
constexpr int32_t kMaxShapePermille = 250;  // rows * 1000 / width of a block

// Pre-pass.
constexpr int32_t kMaxBandGap = 2;  // the gap FindBands leaves when it breaks a band

// Post-pass checks.
constexpr int32_t kMinEnclosedPermille = 500;   // light pixels of the middle rows in holes
constexpr int32_t kMaxSmallHolePermille = 500;  // hole pixels in short holes
constexpr int32_t kMaxSmallHoleRows = 10;       // a short hole spans this many rows or fewer
constexpr int32_t kMaxCutLetterRatio = 2;       // a cut letter's width over its height, at most

// Dark blocks of any shape.
constexpr int32_t kRowTrimRatio = 4;           // an edge row's longest run of K below width / 4
constexpr int32_t kTile = 8;                   // side of a tile, pixels
constexpr int32_t kMinWindowPermille = 500;    // K's share of a tile's 3 x 3 window
constexpr int32_t kMinTilePermille = 500;      // K's share of an edge tile next to the dark ones
constexpr int32_t kMinFullTilePermille = 875;  // a full tile: K covers this much of it
constexpr int32_t kMinFullTileShare = 8;       // at least 1 in 8 of a block's tiles is full
constexpr int32_t kMinBlockSide = 24;          // a block is at least this wide and tall
constexpr int32_t kMinSquareRows = 900;        // share of rows on which K spans the block
constexpr int32_t kMinSquareSpan = 900;        //   with at least this share of its width
constexpr int32_t kMaxLetterRows = 160;        // a letter-sized hole spans this many rows or fewer
constexpr int32_t kMinLetterPermille = 500;    // hole pixels in letter-sized holes
constexpr int32_t kMaxHolePermille = 500;      // hole pixels per mille of the block's area
constexpr int32_t kMinSameHeightPermille = 600;  // hole pixels near the median hole height
constexpr int32_t kMinMedianHoleRows = 12;       // median hole height, rows
constexpr int32_t kMaxMedianHolePermille = 600;  // median hole height per mille of the rows

// The kept scan profiles every component a dark block can lie in.
static_assert(kMinBlockSide >= kKeptArraysMinSide);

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

// Runs the shared candidate test with clean mode's limits on one entry.
//   verdict  [out] kCleanAccepted or the test that turned it away
// Returns 0, or 1 out of memory.
int32_t TestCandidate(const BitImage* page, const Component* component, const CleanEntry* entry,
                      int32_t* verdict) {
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

// A stretch [start, end) of one row.
struct Span {
    int32_t start;
    int32_t end;
};

// Edges of a block's box a light piece touches (LightPiece::open).
constexpr int32_t kFirstRowEdge = 1;
constexpr int32_t kLastRowEdge = 2;
constexpr int32_t kSideEdge = 4;  // its first or last kept column

// A 4-connected piece of light pixels of a block.
struct LightPiece {
    int32_t open;      // the edges of the block's box it touches (k...Edge); 0 for a hole
    int32_t firstRow;  // first and last row (block rows); -1 before any
    int32_t lastRow;
    int32_t left;  // first column and one past the last (page columns)
    int32_t right;
    int64_t pixels;  // pixel count
};

// One block of a component and its light pieces: the record every check
// reads. Rows are the block's, 0 = the component's row a.
// Empty: every count 0, every array null.
struct BlockRecord {
    const Component* K;  // the block's component
    int32_t a;           // first row of the block, relative to K's top
    int32_t rows;        // number of rows
    int32_t firstRow;    // page row of block row 0
    int32_t clipLeft;    // columns [clipLeft, clipRight) the block may keep
    int32_t clipRight;
    int32_t x0, x1;       // kept columns [x0, x1); x1 0 when none
    int32_t* kStart;      // rows + 1 entries: first of each row's K spans
    Span* kSpans;         // K's runs clipped to the kept columns
    int32_t* lightStart;  // rows + 1 entries: first of each row's light spans
    Span* light;          // the stretches of the kept columns not covered by K
    int32_t* pieceOf;     // per light span: index of its piece
    int32_t pieceCount;
    LightPiece* pieces;  // owned
};

void ReleaseBlockRecord(BlockRecord* block) {
    EngineFree(block->kStart);
    EngineFree(block->kSpans);
    EngineFree(block->lightStart);
    EngineFree(block->light);
    EngineFree(block->pieceOf);
    EngineFree(block->pieces);
    *block = BlockRecord{};
}

// T: the columns K covers in at least half of the block's rows.
//   block  [in/out] K, a, rows, firstRow, clipLeft, clipRight set; receives
//                   x0 and x1 (both 0 when no column is kept)
// Returns 0, or 1 out of memory.
int32_t TrimColumns(const CandidateScan* scan, int32_t k, BlockRecord* block) {
    const Component& K = *block->K;
    int32_t left = kEmptyLeft;
    int32_t right = 0;
    for (int32_t i = block->a; i < block->a + block->rows; ++i) {
        left = Min(left, K.rowLeft[i]);
        right = Max(right, K.rowRight[i]);
    }
    left = Max(left, block->clipLeft);
    right = Min(right, block->clipRight);
    if (right <= left) return kOk;
    int32_t* cover = EngineAllocArray<int32_t>(static_cast<int64_t>(right) - left + 1);
    if (cover == nullptr) return kNoMemory;
    for (int32_t i = 0; i < block->rows; ++i) {
        assert(block->firstRow + i >= 0 && block->firstRow + i < scan->runRowCount);
        const RunRow& row = scan->runRows[block->firstRow + i];
        for (int32_t j = 0; j < row.count; ++j) {
            const Run& run = row.runs[j];
            if (run.component != k || run.end <= left || run.start >= right) continue;
            ++cover[Max(run.start, left) - left];
            --cover[Min(run.end, right) - left];
        }
    }
    int32_t covered = 0;
    for (int32_t x = left; x < right; ++x) {
        covered += cover[x - left];
        if (2 * covered >= block->rows) {
            if (block->x1 == 0) block->x0 = x;
            block->x1 = x + 1;
        }
    }
    EngineFree(cover);
    return kOk;
}

// Drops rows from the block's top and bottom while K's pixels on them, within
// the kept columns, are two or more runs none of which reaches a quarter of
// the width: letters or marks that touch the block from outside.
// A dark block also drops edge rows on which K covers less than a quarter of
// the width (the ends of rules and borders that leave it).
void TrimRows(const CandidateScan* scan, int32_t k, BlockRecord* block, bool anyShape) {
    const int32_t width = block->x1 - block->x0;
    auto outside = [&](int32_t i) {
        const RunRow& row = scan->runRows[block->firstRow + i];
        int32_t runs = 0;
        int32_t longest = 0;
        int64_t count = 0;
        for (int32_t j = 0; j < row.count; ++j) {
            const Run& run = row.runs[j];
            if (run.component != k) continue;
            int32_t n = Min(run.end, block->x1) - Max(run.start, block->x0);
            if (n <= 0) continue;
            ++runs;
            longest = Max(longest, n);
            count += n;
        }
        if (anyShape && count * kRowTrimRatio < width) return true;
        return runs >= 2 && static_cast<int64_t>(longest) * kRowTrimRatio < width;
    };
    int32_t first = 0;
    int32_t last = block->rows;
    while (first < last && outside(first)) ++first;
    while (last > first && outside(last - 1)) --last;
    block->a += first;
    block->firstRow += first;
    block->rows = last - first;
}

// F: drops the end columns of a banner on which K goes on beyond its top or
// bottom edge. On one side (above or below), a column goes on when K covers
// at least half of the rows as many again as the block's next to that edge;
// the stretch of an end runs from it up to the first gap of 8 columns that do
// not go on. A stretch of at least 24 columns in which K also covers at least
// half of the 8 rows next to the edge is the foot of a taller dark mass (a
// panel standing on the band): it is decided with that mass, not with the
// band. Rules and borders that leave the block are narrower than 24 columns,
// and a block joined to the band by rules lies beyond a gap of rows: both
// stay. The longest stretch of the two sides is dropped at each end.
// Returns 0, or 1 out of memory.
int32_t TrimFoot(const CandidateScan* scan, int32_t k, BlockRecord* block) {
    const Component& K = *block->K;
    const int32_t width = block->x1 - block->x0;
    const int32_t depth = block->rows;
    const int32_t near = Min(kTile, depth);
    const int32_t top = block->firstRow;
    const int32_t bottom = block->firstRow + block->rows;
    // Per column, K's pixels in: the rows far and near above, far and near
    // below (prefix sums over the columns for the near ones).
    const int64_t stride = static_cast<int64_t>(width) + 1;
    int32_t* cover = EngineAllocArray<int32_t>(4 * stride);
    if (cover == nullptr) return kNoMemory;
    int32_t* far[2] = {cover, cover + 2 * stride};
    int32_t* nearSum[2] = {cover + stride, cover + 3 * stride};
    auto count = [&](int32_t* counts, int32_t y0, int32_t y1) {
        for (int32_t y = Max(y0, K.top); y < Min(y1, K.bottom + 1); ++y) {
            const RunRow& row = scan->runRows[y];
            for (int32_t j = 0; j < row.count; ++j) {
                const Run& run = row.runs[j];
                if (run.component != k || run.end <= block->x0 || run.start >= block->x1) continue;
                ++counts[Max(run.start, block->x0) - block->x0];
                --counts[Min(run.end, block->x1) - block->x0];
            }
        }
        for (int32_t x = 1; x <= width; ++x) counts[x] += counts[x - 1];
    };
    count(far[0], top - depth, top);
    count(nearSum[0], top - near, top);
    count(far[1], bottom, bottom + depth);
    count(nearSum[1], bottom, bottom + near);
    for (int32_t side = 0; side < 2; ++side) {  // column counts to prefix sums
        int32_t* sum = nearSum[side];
        for (int32_t x = width; x > 0; --x) sum[x] = sum[x - 1];
        sum[0] = 0;
        for (int32_t x = 1; x <= width; ++x) sum[x] += sum[x - 1];
    }
    // The stretch of one end on one side: its length, 0 when it is no foot.
    auto stretch = [&](int32_t side, bool fromLeft) {
        int32_t length = width;  // no gap: the whole band goes on, no foot
        for (int32_t i = 0, gap = 0; i < width; ++i) {
            int32_t x = fromLeft ? i : width - 1 - i;
            gap = 2 * static_cast<int64_t>(far[side][x]) >= depth ? 0 : gap + 1;
            if (gap == kTile) {
                length = i - kTile + 1;
                break;
            }
        }
        if (length < kMinBlockSide || length == width) return 0;
        int32_t x0 = fromLeft ? 0 : width - length;
        int64_t covered = nearSum[side][x0 + length] - nearSum[side][x0];
        return 2 * covered >= static_cast<int64_t>(near) * length ? length : 0;
    };
    const int32_t left = Max(stretch(0, true), stretch(1, true));
    const int32_t right = Max(stretch(0, false), stretch(1, false));
    EngineFree(cover);
    if (left + right < width) {
        block->x0 += left;
        block->x1 -= right;
    }
    return kOk;
}

// Fills the block's K spans and light spans from the run table, clipped to
// the kept columns. Returns 0, or 1 out of memory.
int32_t CollectSpans(const CandidateScan* scan, int32_t k, BlockRecord* block) {
    const int32_t rows = block->rows;
    int64_t runCount = 0;
    for (int32_t i = 0; i < rows; ++i) {
        const RunRow& row = scan->runRows[block->firstRow + i];
        for (int32_t j = 0; j < row.count; ++j) runCount += row.runs[j].component == k ? 1 : 0;
    }
    block->kStart = EngineAllocArray<int32_t>(static_cast<int64_t>(rows) + 1);
    block->kSpans = EngineAllocArray<Span>(runCount);
    block->lightStart = EngineAllocArray<int32_t>(static_cast<int64_t>(rows) + 1);
    block->light = EngineAllocArray<Span>(runCount + rows);
    if (block->kStart == nullptr || (runCount > 0 && block->kSpans == nullptr) ||
        block->lightStart == nullptr || block->light == nullptr)
        return kNoMemory;
    int32_t kn = 0;
    int32_t ln = 0;
    for (int32_t i = 0; i < rows; ++i) {
        const RunRow& row = scan->runRows[block->firstRow + i];
        block->kStart[i] = kn;
        block->lightStart[i] = ln;
        int32_t x = block->x0;  // first column not yet assigned on this row
        for (int32_t j = 0; j < row.count; ++j) {
            const Run& run = row.runs[j];
            if (run.component != k) continue;
            int32_t s = Max(run.start, block->x0);
            int32_t e = Min(run.end, block->x1);
            if (s >= e) continue;
            // Runs come left to right, so each row has at most one light span
            // more than K spans: the arrays sized above always suffice.
            assert(kn < runCount && ln <= kn + i && s >= x);
            block->kSpans[kn++] = Span{s, e};
            if (s > x) block->light[ln++] = Span{x, s};
            x = e;
        }
        assert(ln <= kn + i);
        if (x < block->x1) block->light[ln++] = Span{x, block->x1};
    }
    block->kStart[rows] = kn;
    block->lightStart[rows] = ln;
    return kOk;
}

// Labels the light spans into 4-connected pieces (spans of consecutive rows
// join when they share a column) and measures each piece.
// Returns 0, or 1 out of memory.
int32_t LabelLightPieces(BlockRecord* block) {
    const int32_t rows = block->rows;
    const int32_t lightCount = block->lightStart[rows];
    const int32_t* start = block->lightStart;
    const Span* light = block->light;
    block->pieceOf = EngineAllocArray<int32_t>(lightCount);
    if (lightCount > 0 && block->pieceOf == nullptr) return kNoMemory;
    int32_t* parents = block->pieceOf;
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = start[i]; j < start[i + 1]; ++j) parents[j] = j;
        if (i == 0) continue;
        int32_t p = start[i - 1];
        int32_t c = start[i];
        while (p < start[i] && c < start[i + 1]) {
            if (Max(light[p].start, light[c].start) < Min(light[p].end, light[c].end))
                UniteGroups(parents, p, c);
            if (light[p].end < light[c].end) {
                ++p;
            } else {
                ++c;
            }
        }
    }
    // Roots in order of first appearance become pieces 0, 1, ...; a root's
    // entry is rewritten last, so it is read as a root while its piece is made.
    int32_t pieceCount = 0;
    for (int32_t j = 0; j < lightCount; ++j)
        if (FindRootCompress(parents, j) == j) ++pieceCount;
    block->pieces = EngineAllocArray<LightPiece>(pieceCount);
    if (pieceCount > 0 && block->pieces == nullptr) return kNoMemory;
    int32_t* number = EngineAllocArray<int32_t>(lightCount);
    if (lightCount > 0 && number == nullptr) return kNoMemory;
    int32_t next = 0;
    for (int32_t j = 0; j < lightCount; ++j) {
        // Roots are the smallest index of their group, so root <= j and
        // pointing j straight at it keeps every later lookup correct.
        int32_t root = FindRootCompress(parents, j);
        assert(root <= j);
        parents[j] = root;
        if (root == j) {
            assert(next < pieceCount);
            number[j] = next;
            block->pieces[next++] = LightPiece{0, -1, 0, kEmptyLeft, 0, 0};
        }
    }
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = start[i]; j < start[i + 1]; ++j) {
            int32_t n = number[parents[j]];
            assert(n >= 0 && n < pieceCount);
            LightPiece& piece = block->pieces[n];
            if (i == 0) piece.open |= kFirstRowEdge;
            if (i == rows - 1) piece.open |= kLastRowEdge;
            if (light[j].start == block->x0 || light[j].end == block->x1) piece.open |= kSideEdge;
            if (piece.firstRow < 0) piece.firstRow = i;
            piece.lastRow = i;
            piece.left = Min(piece.left, light[j].start);
            piece.right = Max(piece.right, light[j].end);
            piece.pixels += light[j].end - light[j].start;
        }
    }
    for (int32_t j = 0; j < lightCount; ++j) parents[j] = number[parents[j]];
    EngineFree(number);
    block->pieceCount = pieceCount;
    return kOk;
}

// V1: rows * 1000 / width of the trimmed block within the limit.
bool CheckShape(const BlockRecord& block) {
    return static_cast<int64_t>(block.rows) * 1000 / (block.x1 - block.x0) <= kMaxShapePermille;
}

// A row is solid when K's span on it (first start to last end) is at least
// half the block's width and K covers nine tenths of that span.
bool SolidRow(const BlockRecord& block, int32_t i) {
    const int32_t first = block.kStart[i];
    const int32_t end = block.kStart[i + 1];
    if (first == end) return false;
    int64_t span = block.kSpans[end - 1].end - block.kSpans[first].start;
    int64_t count = 0;
    for (int32_t j = first; j < end; ++j) count += block.kSpans[j].end - block.kSpans[j].start;
    return 2 * span >= block.x1 - block.x0 && 10 * count >= 9 * span;
}

// V2: a solid row among the first quarter of the rows and among the last.
bool CheckFrame(const BlockRecord& block) {
    const int32_t q = Max(1, block.rows / 4);
    bool top = false;
    bool bottom = false;
    for (int32_t i = 0; i < q && !top; ++i) top = SolidRow(block, i);
    for (int32_t i = block.rows - q; i < block.rows && !bottom; ++i) bottom = SolidRow(block, i);
    return top && bottom;
}

// V3: of the light pixels within K's own extent on the middle rows, at least
// half lie in holes; true when there is no such pixel.
bool CheckEnclosure(const BlockRecord& block) {
    int64_t light = 0;
    int64_t enclosed = 0;
    for (int32_t i = block.rows / 4; i < block.rows - block.rows / 4; ++i) {
        int32_t lo = Max(block.K->rowLeft[block.a + i], block.x0);
        int32_t hi = Min(block.K->rowRight[block.a + i], block.x1);
        for (int32_t j = block.lightStart[i]; j < block.lightStart[i + 1]; ++j) {
            int32_t n = Min(block.light[j].end, hi) - Max(block.light[j].start, lo);
            if (n <= 0) continue;
            light += n;
            if (block.pieces[block.pieceOf[j]].open == 0) enclosed += n;
        }
    }
    return light == 0 || enclosed * 1000 / light >= kMinEnclosedPermille;
}

// V4: there are holes, and at most half of their pixels lie in holes of
// 10 rows or fewer.
bool CheckTexture(const BlockRecord& block) {
    int64_t holePixels = 0;
    int64_t smallPixels = 0;
    for (int32_t p = 0; p < block.pieceCount; ++p) {
        const LightPiece& piece = block.pieces[p];
        if (piece.open != 0) continue;
        holePixels += piece.pixels;
        if (piece.lastRow - piece.firstRow + 1 <= kMaxSmallHoleRows) smallPixels += piece.pixels;
    }
    return holePixels > 0 && smallPixels * 1000 / holePixels <= kMaxSmallHolePermille;
}

// The light spans of block row i: the stretches of the kept columns not
// covered by K, left to right, into out (room for (x1 - x0) / 2 + 1 spans).
// Returns their number.
int32_t RowLightSpans(const CandidateScan* scan, int32_t k, const BlockRecord& block, int32_t i,
                      Span* out) {
    const RunRow& row = scan->runRows[block.firstRow + i];
    int32_t n = 0;
    int32_t x = block.x0;  // first column not yet assigned on this row
    for (int32_t j = 0; j < row.count; ++j) {
        const Run& run = row.runs[j];
        if (run.component != k) continue;
        int32_t s = Max(run.start, block.x0);
        int32_t e = Min(run.end, block.x1);
        if (s >= e) continue;
        if (s > x) out[n++] = Span{x, s};
        x = e;
    }
    if (x < block.x1) out[n++] = Span{x, block.x1};
    return n;
}

// V4 decided before the block's spans are collected: a light span that
// overlaps no light span of the row above or below, and lies on neither the
// block's first or last row nor at an end of its kept columns, is a hole one
// row tall. When such holes hold more than half of all the light pixels, more
// than half of the hole pixels lie in short holes and V4 cannot pass (the
// speckle of a dithered or halftone area; text never comes near). Reads the
// run table three rows at a time.
//   speckle  [out] true when V4 cannot pass
// Returns 0, or 1 out of memory.
int32_t CheckSpeckle(const CandidateScan* scan, int32_t k, const BlockRecord& block,
                     bool* speckle) {
    *speckle = false;
    const int64_t room = static_cast<int64_t>(block.x1 - block.x0) / 2 + 1;
    Span* buffer = EngineAllocArray<Span>(3 * room);
    if (buffer == nullptr) return kNoMemory;
    Span* above = buffer;
    Span* row = buffer + room;
    Span* below = buffer + 2 * room;
    int32_t aboveCount = 0;
    int32_t rowCount = RowLightSpans(scan, k, block, 0, row);
    int64_t light = 0;
    int64_t single = 0;
    for (int32_t i = 0; i < block.rows; ++i) {
        const bool edgeRow = i == 0 || i == block.rows - 1;
        int32_t belowCount = i + 1 < block.rows ? RowLightSpans(scan, k, block, i + 1, below) : 0;
        // Both neighbours' spans are sorted and disjoint: the pointers only move on.
        int32_t up = 0;
        int32_t down = 0;
        for (int32_t j = 0; j < rowCount; ++j) {
            const Span& span = row[j];
            light += span.end - span.start;
            if (edgeRow || span.start == block.x0 || span.end == block.x1) continue;
            while (up < aboveCount && above[up].end <= span.start) ++up;
            while (down < belowCount && below[down].end <= span.start) ++down;
            const bool joined = (up < aboveCount && above[up].start < span.end) ||
                                (down < belowCount && below[down].start < span.end);
            if (!joined) single += span.end - span.start;
        }
        Span* spare = above;
        above = row;
        aboveCount = rowCount;
        row = below;
        rowCount = belowCount;
        below = spare;
    }
    EngineFree(buffer);
    *speckle = light > 0 && single * 1000 >= (kMaxSmallHolePermille + 1) * light;
    return kOk;
}

// R: K spans at least 900 per mille of the block's width on at least 900 per
// mille of its rows (the block is a filled rectangle, not a photo's outline).
bool CheckSquare(const BlockRecord& block) {
    const int64_t width = block.x1 - block.x0;
    int64_t spanning = 0;
    for (int32_t i = 0; i < block.rows; ++i) {
        const int32_t first = block.kStart[i];
        const int32_t end = block.kStart[i + 1];
        if (first == end) continue;
        int64_t span = block.kSpans[end - 1].end - block.kSpans[first].start;
        if (span * 1000 >= kMinSquareSpan * width) ++spanning;
    }
    return spanning * 1000 >= static_cast<int64_t>(kMinSquareRows) * block.rows;
}

// V5: the holes look like the letters of lines of text. There are holes;
// they take at most half of the block's area (a dark block, not a frame
// round a white field); at least half of their pixels lie in holes of at most
// 160 rows; and at least 600 per mille of their pixels lie in holes whose
// height is within a factor of 2 of the median hole height (weighted by
// pixels), where a photograph's light patches come in every size; that
// median is at least 12 rows and at most 600 per mille of the block's rows
// (a box has padding above and below its text, while the counter of a bold
// black letter fills most of the letter's height).
//   letters  [out] the verdict
// Returns 0, or 1 out of memory.
int32_t CheckLetters(const BlockRecord& block, bool* letters) {
    *letters = false;
    int64_t* pixelsOfHeight = EngineAllocArray<int64_t>(static_cast<int64_t>(block.rows) + 1);
    if (pixelsOfHeight == nullptr) return kNoMemory;
    int64_t holePixels = 0;
    int64_t letterPixels = 0;
    for (int32_t p = 0; p < block.pieceCount; ++p) {
        const LightPiece& piece = block.pieces[p];
        if (piece.open != 0) continue;
        const int32_t height = piece.lastRow - piece.firstRow + 1;
        assert(height >= 1 && height <= block.rows);
        holePixels += piece.pixels;
        if (height <= kMaxLetterRows) letterPixels += piece.pixels;
        pixelsOfHeight[height] += piece.pixels;
    }
    int32_t median = 0;
    for (int64_t seen = 0; median <= block.rows; ++median) {
        seen += pixelsOfHeight[median];
        if (2 * seen >= holePixels) break;
    }
    int64_t near = 0;
    for (int32_t h = (median + 1) / 2; h <= Min(block.rows, 2 * median); ++h)
        near += pixelsOfHeight[h];
    EngineFree(pixelsOfHeight);
    const int64_t area = static_cast<int64_t>(block.rows) * (block.x1 - block.x0);
    *letters = holePixels > 0 && median >= kMinMedianHoleRows &&
               static_cast<int64_t>(median) * 1000 <= kMaxMedianHolePermille * block.rows &&
               holePixels * 1000 <= kMaxHolePermille * area &&
               letterPixels * 1000 >= kMinLetterPermille * holePixels &&
               near * 1000 >= kMinSameHeightPermille * holePixels;
    return kOk;
}

// V7: among the first quarter of the block's columns and among the last,
// one is solid: K covers at least nine tenths of the block's rows in it (a
// box has padding on its sides; a bold letter's round side has none).
//   sides  [out] the verdict
// Returns 0, or 1 out of memory.
int32_t CheckSides(const BlockRecord& block, bool* sides) {
    *sides = false;
    const int32_t width = block.x1 - block.x0;
    int32_t* cover = EngineAllocArray<int32_t>(static_cast<int64_t>(width) + 1);
    if (cover == nullptr) return kNoMemory;
    for (int32_t j = 0; j < block.kStart[block.rows]; ++j) {
        assert(block.x0 <= block.kSpans[j].start && block.kSpans[j].end <= block.x1);
        ++cover[block.kSpans[j].start - block.x0];
        --cover[block.kSpans[j].end - block.x0];
    }
    const int32_t q = Max(1, width / 4);
    bool left = false;
    bool right = false;
    int32_t covered = 0;
    for (int32_t x = 0; x < width; ++x) {
        covered += cover[x];
        bool solid = 10 * static_cast<int64_t>(covered) >= 9 * static_cast<int64_t>(block.rows);
        if (x < q && solid) left = true;
        if (x >= width - q && solid) right = true;
    }
    EngineFree(cover);
    *sides = left && right;
    return kOk;
}

// A letter cut by the block's first or last row: a light piece open on that
// one edge only (not on both, not on a side), taller than a short hole and
// at most twice as wide as tall. The white letters of a banner whose top or
// bottom edge they reach are such pieces; the page around a block is not (it
// touches a side, or is wide and shallow where a turned block's edge cuts it).
bool CutLetter(const LightPiece& piece) {
    const int32_t height = piece.lastRow - piece.firstRow + 1;
    return (piece.open == kFirstRowEdge || piece.open == kLastRowEdge) &&
           height > kMaxSmallHoleRows && piece.right - piece.left <= kMaxCutLetterRatio * height;
}

// I: exchanges ink and background on K's spans, on the holes' spans and on
// the spans of letters cut by the first or last row.
void InvertBlock(BitImage* page, const BlockRecord& block) {
    for (int32_t i = 0; i < block.rows; ++i) {
        for (int32_t j = block.kStart[i]; j < block.kStart[i + 1]; ++j)
            FlipSpan(page, block.firstRow + i, block.kSpans[j].start, block.kSpans[j].end);
        for (int32_t j = block.lightStart[i]; j < block.lightStart[i + 1]; ++j) {
            const LightPiece& piece = block.pieces[block.pieceOf[j]];
            if (piece.open == 0 || CutLetter(piece))
                FlipSpan(page, block.firstRow + i, block.light[j].start, block.light[j].end);
        }
    }
}

}  // namespace

namespace {

// Trims, checks and, when every check passes, inverts one block.
//   block     [in/out] K, a, rows, firstRow, clipLeft, clipRight set; trimmed here
//   anyShape  true for a dark block (rectangle and letter checks instead of the shape limit)
//   verdict   [out] kCleanCorrected or the check that failed
// Returns 0, or 1 out of memory (page unchanged).
int32_t CheckAndInvert(BitImage* page, const CandidateScan* scan, int32_t k, BlockRecord* block,
                       bool anyShape, int32_t* verdict) {
    int32_t status = TrimColumns(scan, k, block);
    if (status != kOk) return status;
    if (block->x1 != 0) TrimRows(scan, k, block, anyShape);
    if (!anyShape && block->x1 != 0 && block->rows > 0 &&
        (status = TrimFoot(scan, k, block)) != kOk)
        return status;
    bool pass = true;
    bool speckle = false;
    if (block->x1 == 0 || block->rows <= 0) {
        *verdict = kCleanNoColumns;
    } else if (!anyShape && !CheckShape(*block)) {
        *verdict = kCleanBlockShape;
    } else if ((status = CheckSpeckle(scan, k, *block, &speckle)) != kOk) {
    } else if (speckle) {
        *verdict = kCleanTexture;
    } else if ((status = CollectSpans(scan, k, block)) != kOk) {
    } else if (anyShape && !CheckSquare(*block)) {
        *verdict = kCleanNotSquare;
    } else if (!CheckFrame(*block)) {
        *verdict = kCleanNoFrame;
    } else if (anyShape && (status = CheckSides(*block, &pass)) != kOk) {
    } else if (!pass) {
        *verdict = kCleanNoSides;
    } else if ((status = LabelLightPieces(block)) != kOk) {
    } else if (!CheckEnclosure(*block)) {
        *verdict = kCleanNotEnclosed;
    } else if (!CheckTexture(*block)) {
        *verdict = kCleanTexture;
    } else if (anyShape && (status = CheckLetters(*block, &pass)) != kOk) {
    } else if (!pass) {
        *verdict = kCleanNoLetters;
    } else {
        InvertBlock(page, *block);
        *verdict = kCleanCorrected;
    }
    return status;
}

// One run of a component, with its row.
struct RowRun {
    int32_t row;
    int32_t start;
    int32_t end;
};

// Groups the runs of the components marked in wanted by component, so that
// the dark-block pass reads each component's own runs instead of whole rows
// (on a halftone a row holds hundreds of other components' runs).
//   wanted  per component: nonzero to keep its runs
//   first   [out] owned (EngineFree), components.count + 1 entries: component
//           k's runs are runs[first[k]] .. runs[first[k + 1] - 1], top row first
//   runs    [out] owned (EngineFree); null when no wanted component has a run
// Returns 0, or 1 out of memory (nothing handed back).
int32_t GroupComponentRuns(const CandidateScan* scan, const uint8_t* wanted, int64_t** first,
                           RowRun** runs) {
    *first = nullptr;
    *runs = nullptr;
    const int32_t n = scan->components.count;
    int64_t* at = EngineAllocArray<int64_t>(static_cast<int64_t>(n) + 1);
    if (at == nullptr) return kNoMemory;
    for (int32_t y = 0; y < scan->runRowCount; ++y) {
        const RunRow& row = scan->runRows[y];
        for (int32_t j = 0; j < row.count; ++j) {
            int32_t c = row.runs[j].component;
            assert(c >= 0 && c < n);
            if (wanted[c]) ++at[c + 1];
        }
    }
    for (int32_t c = 0; c < n; ++c) at[c + 1] += at[c];
    RowRun* grouped = nullptr;
    if (at[n] > 0) {
        grouped = EngineAllocArray<RowRun>(at[n]);
        if (grouped == nullptr) {
            EngineFree(at);
            return kNoMemory;
        }
        // Filled with at[c] as the next free slot, then moved back one component.
        for (int32_t y = 0; y < scan->runRowCount; ++y) {
            const RunRow& row = scan->runRows[y];
            for (int32_t j = 0; j < row.count; ++j) {
                const Run& run = row.runs[j];
                if (wanted[run.component])
                    grouped[at[run.component]++] = RowRun{y, run.start, run.end};
            }
        }
        for (int32_t c = n; c > 0; --c) at[c] = at[c - 1];
        at[0] = 0;
    }
    *first = at;
    *runs = grouped;
    return kOk;
}

// A dark block of a component: page box [left, right) x [top, bottom).
struct DarkBlock {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    int32_t tiles;      // its dark tiles
    int32_t fullTiles;  // of them, those K covers to at least 875 per mille
};

// Finds the dark blocks of component k: the page is cut into tiles of 8 x 8
// pixels aligned on K's box; a tile is dark when K covers at least half of
// its 3 x 3 window (a rule or a border thinner than 12 pixels never is), or
// half of the tile itself next to a dark tile (areas counted within K's
// box); light tiles enclosed by dark ones are taken in (thick white
// letters); every 4-connected set of dark tiles is a block: its tiles' box
// widened by half a tile on every side, clipped to K's box, when that is at
// least 24 pixels wide and tall.
//   runs, runCount  K's runs (any order)
//   blocks, count  [out] owned array (EngineFree) of count blocks, null when none
// Returns 0, or 1 out of memory (nothing handed back).
int32_t FindDarkBlocks(const CandidateScan* scan, int32_t k, const RowRun* runs, int64_t runCount,
                       DarkBlock** blocks, int32_t* count) {
    *blocks = nullptr;
    *count = 0;
    const Component& K = scan->components.items[k];
    const int32_t gw = (K.right - K.left + kTile - 1) / kTile;
    const int32_t gh = (K.bottom - K.top + 1 + kTile - 1) / kTile;
    const int64_t n = static_cast<int64_t>(gw) * gh;
    // A tile's own area: the last column and row of tiles may be narrower.
    auto area = [&](int32_t tx, int32_t ty) {
        int64_t w = Min(kTile, K.right - K.left - tx * kTile);
        int64_t h = Min(kTile, K.bottom + 1 - K.top - ty * kTile);
        return w * h;
    };
    int32_t* ink = EngineAllocArray<int32_t>(n);
    int32_t* state = EngineAllocArray<int32_t>(n);  // 0 light, 1 dark, 2 light open to the edge
    int32_t* stack = EngineAllocArray<int32_t>(n);
    DarkBlock* found = nullptr;
    int32_t foundCount = 0;
    int32_t status = kOk;
    if (ink == nullptr || state == nullptr || stack == nullptr) {
        status = kNoMemory;
        goto cleanup;
    }
    for (int64_t j = 0; j < runCount; ++j) {
        const RowRun& run = runs[j];
        assert(run.row >= K.top && run.row <= K.bottom);
        int32_t* tiles = ink + static_cast<int64_t>((run.row - K.top) / kTile) * gw;
        for (int32_t x = run.start; x < run.end;) {
            int32_t t = (x - K.left) / kTile;
            assert(t >= 0 && t < gw);
            int32_t end = Min(run.end, K.left + (t + 1) * kTile);
            tiles[t] += end - x;
            x = end;
        }
    }
    for (int32_t ty = 0; ty < gh; ++ty)
        for (int32_t tx = 0; tx < gw; ++tx) {
            int64_t sum = 0;
            int64_t window = 0;
            for (int32_t dy = Max(0, ty - 1); dy <= Min(gh - 1, ty + 1); ++dy)
                for (int32_t dx = Max(0, tx - 1); dx <= Min(gw - 1, tx + 1); ++dx) {
                    sum += ink[static_cast<int64_t>(dy) * gw + dx];
                    window += area(dx, dy);
                }
            if (sum * 1000 >= kMinWindowPermille * window)
                state[static_cast<int64_t>(ty) * gw + tx] = 1;
        }
    // Edge tiles half covered next to dark ones (marked 3 first, so that the
    // extension does not run on from tile to tile).
    for (int32_t ty = 0; ty < gh; ++ty)
        for (int32_t tx = 0; tx < gw; ++tx) {
            int64_t i = static_cast<int64_t>(ty) * gw + tx;
            if (state[i] != 0 ||
                static_cast<int64_t>(ink[i]) * 1000 < kMinTilePermille * area(tx, ty))
                continue;
            bool next = (tx > 0 && state[i - 1] == 1) || (tx + 1 < gw && state[i + 1] == 1) ||
                        (ty > 0 && state[i - gw] == 1) || (ty + 1 < gh && state[i + gw] == 1);
            if (next) state[i] = 3;
        }
    for (int64_t i = 0; i < n; ++i)
        if (state[i] == 3) state[i] = 1;
    // Light tiles open to the grid's edge become 2; the enclosed ones, dark.
    {
        int64_t top = 0;
        for (int32_t ty = 0; ty < gh; ++ty)
            for (int32_t tx = 0; tx < gw; ++tx) {
                int64_t i = static_cast<int64_t>(ty) * gw + tx;
                if ((ty == 0 || tx == 0 || ty == gh - 1 || tx == gw - 1) && state[i] == 0) {
                    state[i] = 2;
                    stack[top++] = static_cast<int32_t>(i);
                }
            }
        while (top > 0) {
            int32_t i = stack[--top];
            int32_t tx = i % gw;
            int32_t ty = i / gw;
            const int32_t next[4] = {tx > 0 ? i - 1 : -1, tx + 1 < gw ? i + 1 : -1,
                                     ty > 0 ? i - gw : -1, ty + 1 < gh ? i + gw : -1};
            for (int32_t j : next)
                if (j >= 0 && state[j] == 0) {
                    state[j] = 2;
                    stack[top++] = j;
                }
        }
    }
    // 4-connected sets of dark tiles (0 and 1 both dark now; labelled ones become 2).
    for (int64_t start = 0; start < n; ++start) {
        if (state[start] == 2) continue;
        int32_t tx0 = gw, ty0 = gh, tx1 = -1, ty1 = -1;
        int32_t tiles = 0;
        int32_t fullTiles = 0;
        int64_t top = 0;
        stack[top++] = static_cast<int32_t>(start);
        state[start] = 2;
        while (top > 0) {
            int32_t i = stack[--top];
            int32_t tx = i % gw;
            int32_t ty = i / gw;
            ++tiles;
            if (static_cast<int64_t>(ink[i]) * 1000 >= kMinFullTilePermille * area(tx, ty))
                ++fullTiles;
            tx0 = Min(tx0, tx);
            tx1 = Max(tx1, tx);
            ty0 = Min(ty0, ty);
            ty1 = Max(ty1, ty);
            const int32_t next[4] = {tx > 0 ? i - 1 : -1, tx + 1 < gw ? i + 1 : -1,
                                     ty > 0 ? i - gw : -1, ty + 1 < gh ? i + gw : -1};
            for (int32_t j : next)
                if (j >= 0 && state[j] != 2) {
                    state[j] = 2;
                    stack[top++] = j;
                }
        }
        // Widened by half a tile: an edge that cuts a tile less than half way
        // leaves that tile light; the trim finds the block's own edges.
        DarkBlock block{Max(K.left, K.left + tx0 * kTile - kTile / 2),
                        Max(K.top, K.top + ty0 * kTile - kTile / 2),
                        Min(K.right, K.left + (tx1 + 1) * kTile + kTile / 2),
                        Min(K.bottom + 1, K.top + (ty1 + 1) * kTile + kTile / 2),
                        tiles,
                        fullTiles};
        if (block.right - block.left < kMinBlockSide || block.bottom - block.top < kMinBlockSide)
            continue;
        if ((foundCount & (foundCount - 1)) == 0) {  // grow at 1, 2, 4, 8 ...
            DarkBlock* grown = EngineAllocArray<DarkBlock>(foundCount == 0 ? 1 : 2 * foundCount);
            if (grown == nullptr) {
                status = kNoMemory;
                goto cleanup;
            }
            for (int32_t i = 0; i < foundCount; ++i) grown[i] = found[i];
            EngineFree(found);
            found = grown;
        }
        found[foundCount++] = block;
    }

cleanup:
    EngineFree(stack);
    EngineFree(state);
    EngineFree(ink);
    if (status != kOk) {
        EngineFree(found);
        return status;
    }
    *blocks = found;
    *count = foundCount;
    return kOk;
}

}  // namespace

int32_t CleanBlock(BitImage* page, const CandidateScan* scan, int32_t k, int32_t a, int32_t b,
                   int32_t* verdict, int32_t* x0, int32_t* x1, int32_t* keptA, int32_t* keptB) {
    BlockRecord block{};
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
    uint8_t* wanted = nullptr;  // per component: goes through the dark-block pass
    bool anyWanted = false;
    int64_t* runFirst = nullptr;      // GroupComponentRuns' index of componentRuns
    RowRun* componentRuns = nullptr;  // the wanted components' runs, by component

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
        int32_t keptA = a;
        int32_t keptB = b;
        status = CleanBlock(page, &scan, entry.component, a, b, &entry.verdict, &entry.blockLeft,
                            &entry.blockRight, &keptA, &keptB);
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
    // already inverted is left.
    wanted = EngineAllocArray<uint8_t>(scan.components.count);
    if (wanted == nullptr) {
        status = kNoMemory;
        goto cleanup;
    }
    for (int32_t k = 0; k < scan.components.count; ++k) {
        const Component& K = scan.components.items[k];
        if (K.right - K.left < kMinBlockSide || K.bottom - K.top + 1 < kMinBlockSide) continue;
        // A block half covered by K needs at least kMinBlockSide rows on
        // which K has half a block's width of pixels: most letters have not.
        int32_t fullRows = 0;
        for (int32_t r = 0; r <= K.bottom - K.top && fullRows < kMinBlockSide; ++r)
            if (2 * K.rowCount[r] >= kMinBlockSide) ++fullRows;
        wanted[k] = fullRows >= kMinBlockSide ? 1 : 0;
        anyWanted = anyWanted || wanted[k] != 0;
    }
    if (anyWanted && (status = GroupComponentRuns(&scan, wanted, &runFirst, &componentRuns)) != kOk)
        goto cleanup;
    for (int32_t k = 0; k < scan.components.count; ++k) {
        if (!wanted[k]) continue;
        const Component& K = scan.components.items[k];
        DarkBlock* blocks = nullptr;
        int32_t blockCount = 0;
        status = FindDarkBlocks(&scan, k, componentRuns + runFirst[k],
                                runFirst[k + 1] - runFirst[k], &blocks, &blockCount);
        if (status != kOk) goto cleanup;
        for (int32_t i = 0; i < blockCount && status == kOk; ++i) {
            const DarkBlock& d = blocks[i];
            if (total == capacity) {
                CleanEntry* grown =
                    EngineAllocArray<CleanEntry>(2 * static_cast<int64_t>(capacity));
                if (grown == nullptr) {
                    status = kNoMemory;
                    break;
                }
                for (int32_t t = 0; t < total; ++t) grown[t] = entries[t];
                EngineFree(entries);
                entries = grown;
                capacity *= 2;
            }
            CleanEntry& entry = entries[total++];
            entry = CleanEntry{d.left,         d.right, d.top, d.bottom, 0, k, 0,
                               kCleanOverlaps, 0,       0,     0,        0, 1};
            bool overlaps = false;
            for (int32_t t = 0; t < total - 1 && !overlaps; ++t) {
                const CleanEntry& done = entries[t];
                overlaps = done.verdict == kCleanCorrected && done.blockLeft < d.right &&
                           d.left < done.blockRight && done.blockTop < d.bottom &&
                           d.top < done.blockBottom;
            }
            if (overlaps) continue;
            // A dithered or halftone area has hardly a full tile; text on a
            // solid background has its padding and leading.
            if (static_cast<int64_t>(d.fullTiles) * kMinFullTileShare < d.tiles) {
                entry.verdict = kCleanTexture;
                continue;
            }
            BlockRecord block{};
            block.K = &K;
            block.a = d.top - K.top;
            block.rows = d.bottom - d.top;
            block.firstRow = d.top;
            block.clipLeft = d.left;
            block.clipRight = d.right;
            status = CheckAndInvert(page, &scan, k, &block, true, &entry.verdict);
            entry.blockLeft = block.x0;
            entry.blockRight = block.x1;
            entry.blockTop = block.firstRow;
            entry.blockBottom = block.firstRow + block.rows;
            ReleaseBlockRecord(&block);
            if (entry.verdict == kCleanCorrected) ++corrected;
        }
        EngineFree(blocks);
        if (status != kOk) goto cleanup;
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
    EngineFree(componentRuns);
    EngineFree(runFirst);
    EngineFree(wanted);
    EngineFree(handled);
    EngineFree(firstBand);
    EngineFree(entries);
    ReleaseCandidateScan(&scan);
    return status;
}
