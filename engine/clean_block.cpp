// clean_block.cpp - one block of clean mode: its record, the checks, the inversion.
//
//   TrimColumns, TrimRows, TrimFoot, CollectSpans, LabelLightPieces,
//   CheckShape, CheckFrame, CheckEnclosure, CheckTexture, OneRowHolesReach, CheckSpeckle,
//   CheckSquare, CheckLetters, CheckSides, HoldsRowGap, CutLetter, InvertBlock,
//   CheckAndInvert, ReleaseBlockRecord

#include "clean_block.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "alloc.h"
#include "bitimage.h"
#include "clean_mode.h"
#include "dark_blocks.h"
#include "dark_split.h"
#include "union_find.h"

namespace {

constexpr int32_t kMaxShapePermille = 250;  // rows * 1000 / width of a block

// Post-pass checks.
constexpr int32_t kMinEnclosedPermille = 500;   // light pixels of the middle rows in holes
constexpr int32_t kMaxSmallHolePermille = 500;  // hole pixels in short holes
constexpr int32_t kMaxSmallHoleRows = 10;       // a short hole spans this many rows or fewer
constexpr int32_t kMaxCutLetterRatio = 2;       // a cut letter's width over its height, at most

// Dithered end columns (X).
constexpr int32_t kMaxRowsPerDitherRun = 5;       // K's runs on the column: one per 5 rows or more
constexpr int32_t kMaxDitherCoverPermille = 667;  // and K covers at most 2/3 of its rows
constexpr int32_t kMaxRowsPerDotRun = 8;          // or one run per 8 rows or more
constexpr int32_t kMaxDotRows = 2;                //   of at most 2 rows on average
constexpr int32_t kMaxFrameColumns = 11;          // a frame X steps over, columns

// A block cut out of a wider mass (W).
constexpr int32_t kMinGoOnColumns = 16;   // K's run goes on this far past a kept side
constexpr int32_t kMaxGoOnShare = 8;      // on fewer than 1 in 8 of the kept rows
constexpr int32_t kMinBesidePadding = 4;  // or 4 past it, K's row reaching 16 past (dark blocks)

// Dark blocks of any shape.
constexpr int32_t kRowTrimRatio = 4;  // an edge row's longest run of K below width / 4
// A rule touching the block's top or bottom across a thin gap (L).
constexpr int32_t kMaxRuleRows = 12;         // the gap row lies within this many rows of the edge
constexpr int32_t kMaxGapToSolid = 4;        // a solid row of the block this many rows inside it
constexpr int32_t kMinSolidPermille = 900;   // a solid row: K covers this share of the width
constexpr int32_t kMinSquareRows = 900;      // share of rows on which K spans the block
constexpr int32_t kMinSquareSpan = 900;      //   with at least this share of its width
constexpr int32_t kMaxSlantPermille = 9;     // a turned block's edge: rows per 1000 columns
constexpr int32_t kMaxLetterRows = 160;      // a letter-sized hole spans this many rows or fewer
constexpr int32_t kMinLetterPermille = 500;  // hole pixels in letter-sized holes
constexpr int32_t kMaxHolePermille = 500;    // hole pixels per mille of the block's area
constexpr int32_t kMinSameHeightPermille = 600;  // hole pixels near the median hole height
constexpr int32_t kMinMedianHoleRows = 9;        // median hole height, rows
constexpr int32_t kMaxSmallDarkHoleRows = 7;     // a short hole of a dark block, rows
constexpr int32_t kMaxMedianHolePermille = 600;  // median hole height per mille of the rows
// A tight box: text whose padding above and below is thin.
constexpr int32_t kMinTightHoleRows = 20;         // median hole height, rows
constexpr int32_t kMinTightLineHoleRows = 15;     //   or this, for a line of letters:
constexpr int32_t kMinTightLineHoles = 6;         //   this many holes near the median height
constexpr int32_t kMaxTightMedianPermille = 850;  // median hole height per mille of the rows
constexpr int32_t kMaxStrokeFillPermille = 700;   // letter-sized holes' pixels, of their boxes

int32_t Min(int32_t a, int32_t b) {
    return a < b ? a : b;
}
int32_t Max(int32_t a, int32_t b) {
    return a > b ? a : b;
}

// The runs of page row y that can hold pixels of K within columns [x0, x1):
// from the first run ending after both x0 and K's first column on the row,
// up to the first run starting at or after both x1 and K's last end (a
// row's runs are disjoint and left to right, so their ends are sorted too;
// on a halftone the row holds hundreds of other components' runs).
struct RowRuns {
    const Run* begin;
    const Run* end;
};
RowRuns RunsWithin(const CandidateScan* scan, const Component& K, int32_t y, int32_t x0,
                   int32_t x1) {
    const RunRow& row = scan->runRows[y];
    const int32_t lo = Max(x0, K.rowLeft[y - K.top]);
    const int32_t hi = Min(x1, K.rowRight[y - K.top]);
    const Run* first = row.runs;
    const Run* last = row.runs + row.count;
    if (lo >= hi) return RowRuns{last, last};
    first = std::partition_point(first, last, [lo](const Run& run) { return run.end <= lo; });
    last = std::partition_point(first, last, [hi](const Run& run) { return run.start < hi; });
    return RowRuns{first, last};
}

// Exchanges ink and background on pixels x0 .. x1-1 of row y (the bytes
// between the first and the last eight at a time).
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
    int32_t i = firstByte + 1;
    for (; i + 8 <= lastByte; i += 8) {
        uint64_t word;
        std::memcpy(&word, row + i, sizeof(word));
        word = ~word;
        std::memcpy(row + i, &word, sizeof(word));
    }
    for (; i < lastByte; ++i) row[i] ^= 0xFFu;
    row[lastByte] ^= tailMask;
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

// Up to 8 bytes of a row from byte b of rowBytes, the first in the lowest
// place; bytes past the row read as 0 and are not touched.
uint64_t RowBytesLowFirst(const uint8_t* row, int32_t b, int32_t rowBytes) {
    if (b + 8 <= rowBytes) return bitrow::LoadBytesLowFirst(row + b);
    uint64_t v = 0;
    for (int32_t j = 0; b + j < rowBytes && j < 8; ++j)
        v |= static_cast<uint64_t>(row[b + j]) << (8 * j);
    return v;
}

// The bits of a word at bits [from, to) of it, clipped to the word.
uint64_t BitsWithin(int32_t from, int32_t to) {
    if (to <= 0 || from >= 64 || from >= to) return 0;
    const uint64_t high = to >= 64 ? ~uint64_t{0} : (uint64_t{1} << to) - 1;
    const uint64_t low = from <= 0 ? ~uint64_t{0} : ~((uint64_t{1} << from) - 1);
    return high & low;
}

// The ink of page row y within columns [lo, hi) as words words: bit j of
// word j / 64 for column left + j (left <= lo), the bits outside [lo, hi) 0.
void PageInkWords(const BitImage* page, int32_t y, int32_t left, int32_t lo, int32_t hi,
                  uint64_t* out, int32_t words) {
    const uint8_t* row = RowOf(page, y);
    const int32_t rowBytes = (page->width + 7) / 8;
    const uint64_t flip = page->polarity != 0 ? ~uint64_t{0} : 0;  // bit value 0 is ink
    for (int32_t w = 0; w < words; ++w) {
        const int32_t from = lo - left - 64 * w;
        const int32_t to = hi - left - 64 * w;
        const uint64_t window = from <= 0 && to >= 64 ? ~uint64_t{0} : BitsWithin(from, to);
        if (window == 0) {
            out[w] = 0;
            continue;
        }
        const int32_t column = left + 64 * w;
        const int32_t b = column / 8;
        const int32_t shift = column % 8;
        uint64_t x = bitrow::PixelsLowFirst(RowBytesLowFirst(row, b, rowBytes)) >> shift;
        if (shift != 0 && b + 8 < rowBytes) x |= bitrow::PixelsLowFirst(row[b + 8]) << (64 - shift);
        out[w] = (x ^ flip) & window;
    }
}

// Adds, per column of word w, the bits bits(0) .. bits(rows - 1) set in it
// into bit-sliced counts (bit j of a column's count in word w of slice j, at
// sliced[j * stride + w]; slices enough for rows): 15 rows at a time in a
// four-bit count held in registers, then carried into the counts.
template <typename Bits>
void CountColumns(int32_t rows, Bits bits, uint64_t* sliced, int32_t stride, int32_t w,
                  int32_t slices) {
    for (int32_t i = 0; i < rows;) {
        const int32_t stop = Min(rows, i + 15);
        uint64_t part[4] = {0, 0, 0, 0};
        for (; i < stop; ++i) {
            const uint64_t x = bits(i);
            const uint64_t c0 = part[0] & x;
            part[0] ^= x;
            const uint64_t c1 = part[1] & c0;
            part[1] ^= c0;
            const uint64_t c2 = part[2] & c1;
            part[2] ^= c1;
            part[3] ^= c2;
        }
        for (int32_t b = 0; b < 4; ++b) {
            uint64_t x = part[b];
            for (int32_t j = b; x != 0; ++j) {
                assert(j < slices);
                const uint64_t carry = sliced[j * stride + w] & x;
                sliced[j * stride + w] ^= x;
                x = carry;
            }
        }
    }
    (void)slices;
}

// The 64 bits of kept mask row at bit offset bit (bit 0 is column maskLeft):
// the word's last bit lies within the row's words, its last one included.
uint64_t MaskWordAt(const uint64_t* row, int32_t bit) {
    const int32_t w = bit / 64;
    const int32_t shift = bit % 64;
    return shift == 0 ? row[w] : (row[w] >> shift) | (row[w + 1] << (64 - shift));
}

// K's pixels on page row y within columns [xa, xb) (within T's columns) of
// a block with kept masks, as words words (bit j of word j / 64 = column
// xa + j, bits past xb 0).
void KeptRowMask(const BlockRecord& block, int32_t y, int32_t xa, int32_t xb, uint64_t* out,
                 int32_t words) {
    const uint64_t* row = block.kMask + static_cast<int64_t>(y - block.maskRow) * block.maskWords;
    const int32_t bit = xa - block.maskLeft;
    for (int32_t w = 0; w < words; ++w) out[w] = MaskWordAt(row, bit + 64 * w);
    if ((xb - xa) % 64 != 0) out[words - 1] &= (uint64_t{1} << ((xb - xa) % 64)) - 1;
}

// The light pixels of block row i as a mask over the kept columns: bit j of
// word j / 64 is column x0 + j, set where K does not cover it; bits past the
// last column are 0. Each run of K toggles the bits at its two ends in
// edges (words + 1 words), and a running exclusive or turns those into
// the covered columns.
void RowLightMask(const CandidateScan* scan, int32_t k, const BlockRecord& block, int32_t i,
                  uint64_t* mask, uint64_t* edges, int32_t words) {
    const int32_t width = block.x1 - block.x0;
    if (block.kMask != nullptr) {
        KeptRowMask(block, block.firstRow + i, block.x0, block.x1, mask, words);
        for (int32_t w = 0; w < words; ++w) mask[w] = ~mask[w];
        if (width % 64 != 0) mask[words - 1] &= (uint64_t{1} << (width % 64)) - 1;
        return;
    }
    for (int32_t w = 0; w <= words; ++w) edges[w] = 0;
    const RowRuns runs = RunsWithin(scan, *block.K, block.firstRow + i, block.x0, block.x1);
    for (const Run* next = runs.begin; next != runs.end; ++next) {
        const Run& run = *next;
        if (run.component != k) continue;
        const int32_t start = Max(run.start, block.x0);
        const int32_t end = Min(run.end, block.x1);
        if (start >= end) continue;
        const uint32_t s = static_cast<uint32_t>(start - block.x0);
        const uint32_t e = static_cast<uint32_t>(end - block.x0);
        edges[s / 64] ^= uint64_t{1} << (s % 64);
        edges[e / 64] ^= uint64_t{1} << (e % 64);
    }
    uint64_t covered = 0;  // all ones when the word before ended inside a run of K
    for (int32_t w = 0; w < words; ++w) {
        uint64_t x = edges[w];
        if (x == 0) {  // no run of K begins or ends in the word
            mask[w] = ~covered;
            continue;
        }
        x = bitrow::XorFromLowBit(x);
        x ^= covered;
        mask[w] = ~x;
        covered = static_cast<uint64_t>(-static_cast<int64_t>(x >> 63));
    }
    if (width % 64 != 0) mask[words - 1] &= (uint64_t{1} << (width % 64)) - 1;
}

// The bits of open reached from seed (a part of it) through consecutive bits
// of open towards higher bits (FillUp: the carry of an addition runs through
// them) or lower bits (FillDown), in one word.
uint64_t FillUp(uint64_t seed, uint64_t open) {
    return (((open + seed) ^ open) & open) | seed;
}
uint64_t FillDown(uint64_t seed, uint64_t open) {
    uint64_t g = seed;
    uint64_t p = open;
    g |= p & (g >> 1);
    p &= p >> 1;
    g |= p & (g >> 2);
    p &= p >> 2;
    g |= p & (g >> 4);
    p &= p >> 4;
    g |= p & (g >> 8);
    p &= p >> 8;
    g |= p & (g >> 16);
    p &= p >> 16;
    g |= p & (g >> 32);
    return g;
}
}  // namespace

void ReleaseBlockRecord(BlockRecord* block) {
    EngineFree(block->kMask);
    EngineFree(block->kStart);
    EngineFree(block->kSpans);
    EngineFree(block->lightStart);
    EngineFree(block->light);
    EngineFree(block->pieceOf);
    EngineFree(block->pieces);
    *block = BlockRecord{};
}

int32_t TrimColumns(const CandidateScan* scan, int32_t k, BlockRecord* block, bool keepMask,
                    const BitImage* page) {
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
    const int32_t maskWords = (right - left + 63) / 64 + 1;
    const int32_t slices = std::bit_width(static_cast<uint32_t>(block->rows));
    if (keepMask) {
        // The rows' masks, then the bit-sliced counts of the rows covering
        // each column (slice j of word w at j * maskWords + w), then room for
        // those of the rows covering it with the row above (X's, filled by
        // X when it reads past its first columns).
        // One row more: the other components' runs of a row read from the
        // page.
        block->kMask = EngineAllocArray<uint64_t>(
            (static_cast<int64_t>(block->rows) + 2 * slices + 1) * maskWords);
        if (block->kMask == nullptr) {
            EngineFree(cover);
            return kNoMemory;
        }
        block->maskRow = block->firstRow;
        block->maskRows = block->rows;
        block->maskLeft = left;
        block->maskWords = maskWords;
    }
    // K's runs on block row i handed to add(start, end) within [left, right):
    // the runs between the row's first and last lie within it, only those two
    // are clipped.
    auto forRuns = [&](int32_t i, auto add) {
        assert(block->firstRow + i >= 0 && block->firstRow + i < scan->runRowCount);
        const RowRuns runs = RunsWithin(scan, K, block->firstRow + i, left, right);
        if (runs.begin == runs.end) return;
        const Run* const last = runs.end - 1;
        if (runs.begin->component == k)
            add(Max(runs.begin->start, left), Min(runs.begin->end, right));
        if (last == runs.begin) return;
        for (const Run* next = runs.begin + 1; next != last; ++next)
            if (next->component == k) add(next->start, next->end);
        if (last->component == k) add(Max(last->start, left), Min(last->end, right));
    };
    if (block->kMask != nullptr) {
        // Each row's mask from its runs' ends and a running exclusive or,
        // added to the counts 64 columns at a time; the counts then give
        // cover as the plain count does.
        uint64_t* const counts = block->kMask + static_cast<int64_t>(block->rows) * maskWords;
        // The running exclusive or of a row's run ends, in place: the
        // columns the runs cover.
        auto spans = [&](uint64_t* words) {
            uint64_t inside = 0;  // all ones when the word before ended inside a run
            for (int32_t w = 0; w + 1 < maskWords; ++w) {
                uint64_t x = words[w];
                if (x != 0) x = bitrow::XorFromLowBit(x);
                x ^= inside;
                inside = static_cast<uint64_t>(-static_cast<int64_t>(x >> 63));
                words[w] = x;
            }
            words[maskWords - 1] = 0;  // an end at column right - left, when a multiple of 64
        };
        uint64_t* const others = counts + 2 * static_cast<int64_t>(slices) * maskWords;
        for (int32_t i = 0; i < block->rows; ++i) {
            uint64_t* const mask = block->kMask + static_cast<int64_t>(i) * maskWords;
            if (page != nullptr && block->asScanned) {
                // The page's ink within K's extent on the row, less the
                // other components' runs there (a dither's runs are nearly
                // all K's: a test each, where K's own cost two ends each).
                const int32_t y = block->firstRow + i;
                const int32_t lo = Max(left, K.rowLeft[y - K.top]);
                const int32_t hi = Min(right, K.rowRight[y - K.top]);
                if (lo >= hi) continue;
                PageInkWords(page, y, left, lo, hi, mask, maskWords - 1);
                // When the window holds K's whole row, as much ink as K has
                // there leaves no other component's pixel in it.
                if (lo == K.rowLeft[y - K.top] && hi == K.rowRight[y - K.top] &&
                    CountSetBits(mask, maskWords - 1) == K.rowCount[y - K.top])
                    continue;
                const RowRuns runs = RunsWithin(scan, K, y, left, right);
                bool any = false;
                auto other = [&](const Run& run) {
                    if (run.component == k) return;
                    const uint32_t s = static_cast<uint32_t>(Max(run.start, left) - left);
                    const uint32_t e = static_cast<uint32_t>(Min(run.end, right) - left);
                    others[s / 64] ^= uint64_t{1} << (s % 64);
                    others[e / 64] ^= uint64_t{1} << (e % 64);
                    any = true;
                };
                const Run* next = runs.begin;
                for (; runs.end - next >= 4; next += 4)  // four of K's at a time, one test
                    if (((next[0].component ^ k) | (next[1].component ^ k) |
                         (next[2].component ^ k) | (next[3].component ^ k)) != 0)
                        for (int32_t j = 0; j < 4; ++j) other(next[j]);
                for (; next != runs.end; ++next) other(*next);
                if (any) {
                    spans(others);
                    for (int32_t w = 0; w + 1 < maskWords; ++w) {
                        mask[w] &= ~others[w];
                        others[w] = 0;
                    }
                }
            } else {
                forRuns(i, [&](int32_t start, int32_t end) {
                    const uint32_t s = static_cast<uint32_t>(start - left);
                    const uint32_t e = static_cast<uint32_t>(end - left);
                    mask[s / 64] ^= uint64_t{1} << (s % 64);
                    mask[e / 64] ^= uint64_t{1} << (e % 64);
                });
                spans(mask);
            }
        }
        for (int32_t w = 0; w + 1 < maskWords; ++w)
            CountColumns(
                block->rows,
                [&](int32_t i) { return block->kMask[static_cast<int64_t>(i) * maskWords + w]; },
                counts, maskWords, w, slices);
        int32_t before = 0;
        for (int32_t x = 0; x < right - left; ++x) {
            int32_t count = 0;
            for (int32_t j = 0; j < slices; ++j)
                count |= static_cast<int32_t>((counts[j * maskWords + x / 64] >> (x % 64)) & 1)
                         << j;
            cover[x] = count - before;
            before = count;
        }
    } else {
        for (int32_t i = 0; i < block->rows; ++i)
            forRuns(i, [&](int32_t start, int32_t end) {
                ++cover[start - left];
                --cover[end - left];
            });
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
    // L: a rule touching the block's edge across a thin gap that the page's
    // turn closes in places. Near the edge, a gap row (K covers less than a
    // quarter of the width) with a solid row of the block just inside it:
    // from the innermost such row, the gap goes on outwards while its rows
    // are gap rows, and the block ends at its least covered row (the
    // innermost of equals), which is dropped with every row beyond it.
    auto covered = [&](int32_t i) {
        const RowRuns runs = RunsWithin(scan, *block->K, block->firstRow + i, block->x0, block->x1);
        int64_t count = 0;
        for (const Run* next = runs.begin; next != runs.end; ++next)
            if (next->component == k)
                count += Max(0, Min(next->end, block->x1) - Max(next->start, block->x0));
        return count;
    };
    auto gapRow = [&](int32_t i) { return covered(i) * kRowTrimRatio < width; };
    auto solidWithin = [&](int32_t from, int32_t to) {  // rows [from, to), clipped to the kept ones
        for (int32_t i = Max(from, first); i < Min(to, last); ++i)
            if (covered(i) * 1000 >= static_cast<int64_t>(kMinSolidPermille) * width) return true;
        return false;
    };
    // The least covered row of the gap rows from g on, step +1 or -1, within [first, last).
    auto thinnest = [&](int32_t g, int32_t step) {
        int32_t best = g;
        int64_t least = covered(g);
        for (int32_t i = g + step; i >= first && i < last && gapRow(i); i += step) {
            const int64_t n = covered(i);
            if (n < least) {
                least = n;
                best = i;
            }
        }
        return best;
    };
    if (last - first > kMinBlockSide) {
        int32_t inner = -1;
        for (int32_t g = last - 1; g >= Max(first, last - kMaxRuleRows); --g)
            if (gapRow(g) && solidWithin(g - kMaxGapToSolid, g)) inner = g;
        if (inner >= 0) {
            const int32_t cut = thinnest(inner, 1);
            if (cut - first >= kMinBlockSide) last = cut;
        }
        inner = -1;
        for (int32_t g = first; g < Min(last, first + kMaxRuleRows); ++g)
            if (gapRow(g) && solidWithin(g + 1, g + 1 + kMaxGapToSolid)) inner = g;
        if (inner >= 0) {
            const int32_t cut = thinnest(inner, -1) + 1;
            if (last - cut >= kMinBlockSide) first = cut;
        }
    }
    block->a += first;
    block->firstRow += first;
    block->rows = last - first;
}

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
    const int32_t from = block->footTo > 0 ? Max(K.top, block->footFrom) : K.top;
    const int32_t to = block->footTo > 0 ? Min(K.bottom + 1, block->footTo) : K.bottom + 1;
    auto count = [&](int32_t* counts, int32_t y0, int32_t y1) {
        for (int32_t y = Max(y0, from); y < Min(y1, to); ++y) {
            const RowRuns runs = RunsWithin(scan, K, y, block->x0, block->x1);
            for (const Run* next = runs.begin; next != runs.end; ++next) {
                const Run& run = *next;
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
    // G: one side on which the whole width goes on, near the edge too.
    block->onMass = false;
    for (int32_t side = 0; side < 2; ++side) {
        bool gap = false;
        for (int32_t x = 0, run = 0; x < width && !gap; ++x) {
            run = 2 * static_cast<int64_t>(far[side][x]) >= depth ? 0 : run + 1;
            gap = run == kTile;
        }
        if (!gap &&
            2 * static_cast<int64_t>(nearSum[side][width]) >= static_cast<int64_t>(near) * width)
            block->onMass = true;
    }
    const int32_t left = Max(stretch(0, true), stretch(1, true));
    const int32_t right = Max(stretch(0, false), stretch(1, false));
    EngineFree(cover);
    if (left + right < width) {
        block->x0 += left;
        block->x1 -= right;
    }
    return kOk;
}

int32_t CollectSpans(const CandidateScan* scan, int32_t k, BlockRecord* block) {
    const int32_t rows = block->rows;
    int64_t runCount = 0;  // the runs within the kept columns, K's among them
    for (int32_t i = 0; i < rows; ++i) {
        const RowRuns runs = RunsWithin(scan, *block->K, block->firstRow + i, block->x0, block->x1);
        runCount += runs.end - runs.begin;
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
        const RowRuns runs = RunsWithin(scan, *block->K, block->firstRow + i, block->x0, block->x1);
        block->kStart[i] = kn;
        block->lightStart[i] = ln;
        int32_t x = block->x0;  // first column not yet assigned on this row
        for (const Run* next = runs.begin; next != runs.end; ++next) {
            const Run& run = *next;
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
        if (i > 0) JoinRowRuns(light, parents, start[i - 1], start[i], start[i + 1]);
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

bool CheckShape(const BlockRecord& block) {
    return static_cast<int64_t>(block.rows) * 1000 / (block.x1 - block.x0) <= kMaxShapePermille;
}

bool CheckFrame(const BlockRecord& block) {
    const int32_t q = Max(1, block.rows / 4);
    bool top = false;
    bool bottom = false;
    for (int32_t i = 0; i < q && !top; ++i) top = SolidRow(block, i);
    for (int32_t i = block.rows - q; i < block.rows && !bottom; ++i) bottom = SolidRow(block, i);
    return top && bottom;
}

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

bool CheckTexture(const BlockRecord& block, int32_t maxSmallRows) {
    int64_t holePixels = 0;
    int64_t smallPixels = 0;
    for (int32_t p = 0; p < block.pieceCount; ++p) {
        const LightPiece& piece = block.pieces[p];
        if (piece.open != 0) continue;
        holePixels += piece.pixels;
        if (piece.lastRow - piece.firstRow + 1 <= maxSmallRows) smallPixels += piece.pixels;
    }
    return holePixels > 0 && smallPixels * 1000 / holePixels <= kMaxSmallHolePermille;
}

int32_t OneRowHolesReach(const CandidateScan* scan, int32_t k, const BlockRecord& block,
                         int32_t permille, bool* reach) {
    *reach = false;
    const Component& K = *block.K;
    const int32_t rows = block.rows;
    const int32_t width = block.x1 - block.x0;
    const int32_t words = (width + 63) / 64;
    // Three rows of light masks, the spans reached from a seed, and the run
    // ends of a row (one word more).
    uint64_t* buffer = EngineAllocArray<uint64_t>(5 * static_cast<int64_t>(words) + 1);
    // Per row i: the most light pixels rows i .. rows - 1 can hold, K's
    // pixels outside the kept columns being at most its extent beyond them.
    int64_t* lightAfter = EngineAllocArray<int64_t>(static_cast<int64_t>(rows) + 1);
    if (buffer == nullptr || lightAfter == nullptr) {
        EngineFree(buffer);
        EngineFree(lightAfter);
        return kNoMemory;
    }
    lightAfter[rows] = 0;
    for (int32_t i = rows - 1; i >= 0; --i) {
        const int32_t r = block.a + i;
        const int64_t outside = Max(0, block.x0 - K.rowLeft[r]) +
                                static_cast<int64_t>(Max(0, K.rowRight[r] - block.x1));
        const int64_t least = K.rowCount[r] > outside ? K.rowCount[r] - outside : 0;
        lightAfter[i] = lightAfter[i + 1] + width - (least < width ? least : width);
    }
    uint64_t* above = buffer;
    uint64_t* row = buffer + words;
    uint64_t* below = buffer + 2 * words;
    uint64_t* reached = buffer + 3 * words;
    uint64_t* edges = buffer + 4 * words;
    RowLightMask(scan, k, block, 0, row, edges, words);
    int64_t light = 0;
    int64_t single = 0;
    for (int32_t i = 0; i < rows; ++i) {
        if (i + 1 < rows) RowLightMask(scan, k, block, i + 1, below, edges, words);
        light += CountSetBits(row, words);
        if (i > 0 && i + 1 < rows) {
            // A light span is joined when a pixel of it has a light pixel
            // above or below it, or it lies at an end of the kept columns:
            // those pixels seed a fill through the span; the spans no fill
            // reaches are holes one row tall.
            for (int32_t w = 0; w < words; ++w) reached[w] = row[w] & (above[w] | below[w]);
            reached[0] |= row[0] & 1;
            reached[words - 1] |= row[words - 1] & (uint64_t{1} << ((width - 1) % 64));
            uint64_t carry = 0;  // the fill reached the top bit of the word before
            for (int32_t w = 0; w < words; ++w) {
                reached[w] = FillUp(reached[w] | (carry & row[w]), row[w]);
                carry = reached[w] >> 63;
            }
            carry = 0;  // the fill reached bit 0 of the word after
            for (int32_t w = words - 1; w >= 0; --w) {
                const uint64_t seed = reached[w] | ((carry << 63) & row[w]);
                // Nothing to reach: no seed, or every light pixel reached.
                reached[w] = seed != 0 && (row[w] & ~seed) != 0 ? FillDown(seed, row[w]) : seed;
                carry = reached[w] & 1;
            }
            single += CountSetBitsAndNot(row, reached, words);
        }
        // Decided once the rows left cannot change it: at most lightAfter
        // more light pixels, all of them perhaps in holes one row tall.
        const int64_t rest = lightAfter[i + 1];
        if (single > 0 && single * 1000 >= permille * (light + rest)) {
            *reach = true;
            break;
        }
        if ((single + rest) * 1000 < permille * (light + rest)) break;
        uint64_t* spare = above;
        above = row;
        row = below;
        below = spare;
    }
    EngineFree(lightAfter);
    EngineFree(buffer);
    return kOk;
}

int32_t CheckSpeckle(const CandidateScan* scan, int32_t k, const BlockRecord& block,
                     bool* speckle) {
    return OneRowHolesReach(scan, k, block, kMaxSmallHolePermille + 1, speckle);
}

bool CheckSquare(const BlockRecord& block, int32_t* slantedRows) {
    *slantedRows = 0;
    const int64_t width = block.x1 - block.x0;
    // Whether K spans row i, else the side its span reaches alone (0 left,
    // 1 right), else -1.
    auto rowKind = [&](int32_t i, bool* spans) {
        const int32_t first = block.kStart[i];
        const int32_t end = block.kStart[i + 1];
        *spans = false;
        if (first == end) return -1;
        const int32_t start = block.kSpans[first].start;
        const int32_t stop = block.kSpans[end - 1].end;
        *spans = static_cast<int64_t>(stop - start) * 1000 >= kMinSquareSpan * width;
        if (*spans || (start == block.x0) == (stop == block.x1)) return -1;
        return start == block.x0 ? 0 : 1;
    };
    int64_t spanning = 0;
    bool spans = false;
    for (int32_t i = 0; i < block.rows; ++i) {
        rowKind(i, &spans);
        if (spans) ++spanning;
    }
    const int64_t needed = static_cast<int64_t>(kMinSquareRows) * block.rows;
    if (spanning * 1000 >= needed) return true;
    // A turned block: from its top and from its bottom, the rows before the
    // first spanning one lie within the slant half a degree gives, and those
    // of them that reach one side only all reach the same one; the top's
    // reach one side, the bottom's the other, and K goes on beyond neither
    // side on any row (no piece of a wider mass).
    const int32_t slant = static_cast<int32_t>(width * kMaxSlantPermille / 1000);
    int32_t count[2] = {0, 0};
    int32_t side[2] = {-1, -1};
    for (int32_t edge = 0; edge < 2; ++edge) {
        for (int32_t n = 0;; ++n) {
            if (n == block.rows) return false;
            const int32_t kind = rowKind(edge == 0 ? n : block.rows - 1 - n, &spans);
            if (spans) break;
            if (n == slant) return false;  // a step between blocks, or no block at all
            if (kind < 0) continue;
            if (side[edge] >= 0 && kind != side[edge]) return false;
            side[edge] = kind;
            ++count[edge];
        }
    }
    if (side[0] >= 0 && side[0] == side[1]) return false;
    const Component& K = *block.K;
    if (K.rowLeft == nullptr) return false;
    for (int32_t i = 0; i < block.rows; ++i)
        if (K.rowLeft[block.a + i] <= block.x0 - kMinGoOnColumns ||
            K.rowRight[block.a + i] >= block.x1 + kMinGoOnColumns)
            return false;
    if ((spanning + count[0] + count[1]) * 1000 < needed) return false;
    *slantedRows = count[0] + count[1];
    return true;
}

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
    // The holes near the median height: white letters are strokes that fill
    // little of their boxes, a bold black letter's counter is a filled blob.
    int64_t nearBoxes = 0;
    int32_t nearHoles = 0;
    for (int32_t p = 0; p < block.pieceCount; ++p) {
        const LightPiece& piece = block.pieces[p];
        const int32_t height = piece.lastRow - piece.firstRow + 1;
        if (piece.open == 0 && height >= (median + 1) / 2 && height <= 2 * median) {
            nearBoxes += static_cast<int64_t>(height) * (piece.right - piece.left);
            ++nearHoles;
        }
    }
    const int64_t height = static_cast<int64_t>(median) * 1000;
    const bool padded = height <= kMaxMedianHolePermille * block.rows ||
                        ((median >= kMinTightHoleRows ||
                          (median >= kMinTightLineHoleRows && nearHoles >= kMinTightLineHoles)) &&
                         height <= kMaxTightMedianPermille * block.rows &&
                         near * 1000 <= kMaxStrokeFillPermille * nearBoxes);
    const int64_t area = static_cast<int64_t>(block.rows) * (block.x1 - block.x0);
    *letters = holePixels > 0 && median >= kMinMedianHoleRows && padded &&
               holePixels * 1000 <= kMaxHolePermille * area &&
               letterPixels * 1000 >= kMinLetterPermille * holePixels &&
               near * 1000 >= kMinSameHeightPermille * holePixels;
    return kOk;
}

int32_t CheckSides(const BlockRecord& block, int32_t slantedRows, bool* sides) {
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
        bool solid = 10 * static_cast<int64_t>(covered) >=
                     9 * static_cast<int64_t>(block.rows - slantedRows);
        if (x < q && solid) left = true;
        if (x >= width - q && solid) right = true;
    }
    EngineFree(cover);
    *sides = left && right;
    return kOk;
}

void TrimDither(const CandidateScan* scan, int32_t k, BlockRecord* block) {
    // K's pixels on column x of the kept rows: the runs they form and the
    // rows they cover. Columns are measured a chunk at a time from each end
    // (one pass over the rows per chunk, each row's runs found once), the
    // chunks growing while the columns go on being dropped. A row is a bit
    // mask over the chunk's columns (from its runs' ends and a running
    // exclusive or, as the light masks); per column, the rows covered and
    // those covered on the row above too are counted 64 columns at a time in
    // bit-sliced counters, and a column's runs are the first less the second
    // (a dither's runs are a pixel or two: counting per pixel cost more).
    const int32_t most = (block->x1 - block->x0) / 4;  // columns dropped from one end at most
    constexpr int32_t kMostChunk = 256;
    constexpr int32_t kChunkWords = kMostChunk / 64;
    constexpr int32_t kFirstChunk = 16;  // most blocks keep their end columns: few to read first
    // Bits of a counter: enough for the kept rows.
    const int32_t slices = std::bit_width(static_cast<uint32_t>(Max(1, block->rows)));
    struct Chunk {
        int32_t first = 0;  // steps from the end of its first column
        int32_t count = 0;  // columns measured
        // Bit b of coverBits[j][w] (joinBits): bit j of the rows covered (and
        // covered on the row above too) of column 64 w + b; a column's counts
        // are put together only when asked for (X mostly stops at once).
        uint64_t coverBits[32][kChunkWords];
        uint64_t joinBits[32][kChunkWords];
    };
    Chunk chunks[2];
    // When T kept the masks and every one of its rows is kept, its counts of
    // every column hold X's rows covered; once X reads past its first chunk,
    // the rows covered with the row above too are counted over the whole
    // width in one pass over the masks (a dither's columns are mostly
    // dropped a quarter deep on each side).
    const bool whole = block->kMask != nullptr && block->firstRow == block->maskRow &&
                       block->rows == block->maskRows;
    uint64_t* const counts =
        whole ? block->kMask + static_cast<int64_t>(block->maskRows) * block->maskWords : nullptr;
    uint64_t* const joins =
        whole ? counts + static_cast<int64_t>(slices) * block->maskWords : nullptr;
    bool joined = false;
    auto measure = [&](int32_t end, int32_t step, int32_t d, int32_t* runs, int32_t* covered) {
        if (whole && !joined && d >= kFirstChunk) {
            const int32_t words = block->maskWords;
            for (int32_t w = 0; w + 1 < words; ++w)
                CountColumns(
                    block->rows - 1,
                    [&](int32_t i) {  // row i + 1 covered, and the row above too
                        const uint64_t* const row =
                            block->kMask + static_cast<int64_t>(i + 1) * words;
                        return row[w] & row[w - words];
                    },
                    joins, words, w, slices);
            joined = true;
        }
        if (joined) {
            const int64_t bit = (step > 0 ? end + d : end - d) - block->maskLeft;
            int32_t rowsCovered = 0;
            int32_t rowsJoined = 0;
            for (int32_t j = 0; j < slices; ++j) {
                const int64_t at = j * static_cast<int64_t>(block->maskWords) + bit / 64;
                rowsCovered |= static_cast<int32_t>((counts[at] >> (bit % 64)) & 1) << j;
                rowsJoined |= static_cast<int32_t>((joins[at] >> (bit % 64)) & 1) << j;
            }
            *covered = rowsCovered;
            *runs = rowsCovered - rowsJoined;
            return;
        }
        Chunk& chunk = chunks[step > 0 ? 0 : 1];
        if (d < chunk.first || d >= chunk.first + chunk.count) {
            const int32_t size = Min(Min(kMostChunk, Max(kFirstChunk, 4 * chunk.count)), most - d);
            chunk.first = d;
            chunk.count = size;
            // Columns [xa, xb) of the page, entry c for column xa + c: steps
            // d + c from the left end, or d + size - 1 - c from the right end.
            const int32_t xa = step > 0 ? end + d : end - d - size + 1;
            const int32_t xb = xa + size;
            const int32_t words = (size + 63) / 64;
            uint64_t(*const coverBits)[kChunkWords] = chunk.coverBits;
            uint64_t(*const joinBits)[kChunkWords] = chunk.joinBits;
            for (int32_t j = 0; j < slices; ++j)
                for (int32_t w = 0; w < words; ++w) {
                    coverBits[j][w] = 0;
                    joinBits[j][w] = 0;
                }
            uint64_t above[kChunkWords] = {};
            uint64_t edges[kChunkWords + 1];
            auto add = [&](uint64_t(*bits)[kChunkWords], int32_t w, uint64_t carry) {
                for (int32_t j = 0; carry != 0; ++j) {
                    assert(j < slices);
                    const uint64_t next = bits[j][w] & carry;
                    bits[j][w] ^= carry;
                    carry = next;
                }
            };
            if (block->kMask != nullptr) {  // K's kept masks: a word per 64 columns
                for (int32_t i = 0; i < block->rows; ++i) {
                    uint64_t x[kChunkWords];
                    KeptRowMask(*block, block->firstRow + i, xa, xb, x, words);
                    for (int32_t w = 0; w < words; ++w) {
                        add(coverBits, w, x[w]);
                        add(joinBits, w, x[w] & above[w]);
                        above[w] = x[w];
                    }
                }
            } else {
                for (int32_t i = 0; i < block->rows; ++i) {
                    for (int32_t w = 0; w <= words; ++w) edges[w] = 0;
                    const RowRuns row = RunsWithin(scan, *block->K, block->firstRow + i, xa, xb);
                    for (const Run* next = row.begin; next != row.end; ++next) {
                        if (next->component != k) continue;
                        const uint32_t s = static_cast<uint32_t>(Max(next->start, xa) - xa);
                        const uint32_t e = static_cast<uint32_t>(Min(next->end, xb) - xa);
                        edges[s / 64] ^= uint64_t{1} << (s % 64);
                        edges[e / 64] ^= uint64_t{1} << (e % 64);
                    }
                    uint64_t inside = 0;  // all ones when the word before ended inside a run
                    for (int32_t w = 0; w < words; ++w) {
                        uint64_t x = edges[w];
                        if (x != 0) x = bitrow::XorFromLowBit(x);
                        x ^= inside;
                        inside = static_cast<uint64_t>(-static_cast<int64_t>(x >> 63));
                        add(coverBits, w, x);
                        add(joinBits, w, x & above[w]);
                        above[w] = x;
                    }
                }
            }
        }
        const int32_t at = step > 0 ? d - chunk.first : chunk.first + chunk.count - 1 - d;
        int32_t rowsCovered = 0;
        int32_t rowsJoined = 0;
        for (int32_t j = 0; j < slices; ++j) {
            rowsCovered |= static_cast<int32_t>((chunk.coverBits[j][at / 64] >> (at % 64)) & 1)
                           << j;
            rowsJoined |= static_cast<int32_t>((chunk.joinBits[j][at / 64] >> (at % 64)) & 1) << j;
        }
        *covered = rowsCovered;
        *runs = rowsCovered - rowsJoined;
    };
    // A column X drops: one run per 5 rows or more, covering at most 2/3 of
    // the rows (a scan's roughened edge: nearly all); or one run per 8 rows
    // or more, of at most 2 rows on average (a light dither's dots); or no
    // pixel of K at all.
    auto dropped = [&](int32_t runs, int32_t covered) {
        const int64_t many = runs;
        return covered == 0 ||
               (many * kMaxRowsPerDitherRun >= block->rows &&
                static_cast<int64_t>(covered) * 1000 <=
                    static_cast<int64_t>(kMaxDitherCoverPermille) * block->rows) ||
               (many * kMaxRowsPerDotRun >= block->rows && covered <= kMaxDotRows * many);
    };
    // The columns dropped from one end (step +1 from the left, -1 from the
    // right): dithered or empty columns, and a frame of fewer than 12
    // columns K covers in half of the rows or more when such a column lies
    // just inside it.
    auto fromEnd = [&](int32_t end, int32_t step) {
        int32_t count = 0;
        while (count < most) {
            int32_t runs = 0;
            int32_t covered = 0;
            measure(end, step, count, &runs, &covered);
            if (dropped(runs, covered)) {
                ++count;
                continue;
            }
            int32_t frame = 0;
            while (frame < kMaxFrameColumns && count + frame < most &&
                   2 * static_cast<int64_t>(covered) >= block->rows && !dropped(runs, covered)) {
                ++frame;
                if (count + frame < most) measure(end, step, count + frame, &runs, &covered);
            }
            if (frame == 0 || count + frame >= most || !dropped(runs, covered)) break;
            count += frame + 1;
        }
        return count;
    };
    const int32_t left = fromEnd(block->x0, 1);
    const int32_t right = fromEnd(block->x1 - 1, -1);
    block->x0 += left;
    block->x1 -= right;
}

bool CheckWhole(const CandidateScan* scan, int32_t k, const BlockRecord& block, bool beside) {
    const Component& K = *block.K;
    int32_t goOn = 0;
    for (int32_t i = 0; i < block.rows; ++i) {
        // A run going on beyond a side covers that side's kept column.
        const RowRuns runs = RunsWithin(scan, K, block.firstRow + i, block.x0, block.x1);
        const bool rows = beside && K.rowLeft != nullptr;
        const bool farLeft = rows && K.rowLeft[block.a + i] <= block.x0 - kMinGoOnColumns;
        const bool farRight = rows && K.rowRight[block.a + i] >= block.x1 + kMinGoOnColumns;
        for (const Run* next = runs.begin; next != runs.end; ++next) {
            const Run& run = *next;
            if (run.component != k) continue;
            if ((run.start <= block.x0 - kMinGoOnColumns && run.end > block.x0) ||
                (run.start < block.x1 && run.end >= block.x1 + kMinGoOnColumns) ||
                (farLeft && run.start <= block.x0 - kMinBesidePadding && run.end > block.x0) ||
                (farRight && run.start < block.x1 && run.end >= block.x1 + kMinBesidePadding)) {
                ++goOn;
                break;
            }
        }
    }
    return static_cast<int64_t>(goOn) * kMaxGoOnShare < block.rows;
}

bool CutLetter(const LightPiece& piece) {
    const int32_t height = piece.lastRow - piece.firstRow + 1;
    return (piece.open == kFirstRowEdge || piece.open == kLastRowEdge) &&
           height > kMaxSmallHoleRows && piece.right - piece.left <= kMaxCutLetterRatio * height;
}

void InvertBlock(BitImage* page, const BlockRecord& block) {
    // K's spans and the light spans of a row together cover its kept
    // columns: the whole stretch is exchanged, then the light spans that are
    // neither holes nor cut letters are exchanged back (on most rows none).
    for (int32_t i = 0; i < block.rows; ++i) {
        FlipSpan(page, block.firstRow + i, block.x0, block.x1);
        for (int32_t j = block.lightStart[i]; j < block.lightStart[i + 1]; ++j) {
            const LightPiece& piece = block.pieces[block.pieceOf[j]];
            if (piece.open != 0 && !CutLetter(piece))
                FlipSpan(page, block.firstRow + i, block.light[j].start, block.light[j].end);
        }
    }
}

int32_t HoldsRowGap(const BlockRecord& block, bool* gap) {
    *gap = false;
    if (block.rows <= 0 || block.kStart == nullptr) return kOk;
    int32_t* first = EngineAllocArray<int32_t>(2 * static_cast<int64_t>(block.rows));
    int64_t* count = EngineAllocArray<int64_t>(block.rows);
    if (first == nullptr || count == nullptr) {
        EngineFree(first);
        EngineFree(count);
        return kNoMemory;
    }
    int32_t* end = first + block.rows;
    for (int32_t i = 0; i < block.rows; ++i) {
        const int32_t s = block.kStart[i];
        const int32_t e = block.kStart[i + 1];
        first[i] = s < e ? block.kSpans[s].start : block.x1;
        end[i] = s < e ? block.kSpans[e - 1].end : block.x0;
        count[i] = 0;
        for (int32_t j = s; j < e; ++j) count[i] += block.kSpans[j].end - block.kSpans[j].start;
    }
    *gap = HasRowGap(first, end, count, block.rows);
    EngineFree(first);
    EngineFree(count);
    return kOk;
}

int32_t CheckAndInvert(BitImage* page, const CandidateScan* scan, int32_t k, BlockRecord* block,
                       bool anyShape, int32_t* verdict) {
    // A dark block whose middle row holds two runs of K or more per 64
    // columns (a dither) keeps K's masks: X and the early V4 then read a word
    // per 64 columns instead of every run again (on a sparse row the runs
    // cost less than the words).
    bool keepMask = false;
    if (anyShape && block->rows > 0 && block->clipRight > block->clipLeft) {
        const RowRuns middle = RunsWithin(scan, *block->K, block->firstRow + block->rows / 2,
                                          block->clipLeft, block->clipRight);
        int64_t many = 0;
        for (const Run* next = middle.begin; next != middle.end; ++next)
            many += next->component == k ? 1 : 0;
        keepMask = many * 32 >= block->clipRight - block->clipLeft;
    }
    int32_t status = TrimColumns(scan, k, block, keepMask, page);
    if (status != kOk) return status;
    if (block->x1 != 0) TrimRows(scan, k, block, anyShape);
    if (block->x1 != 0 && block->rows > 0) TrimDither(scan, k, block);
    // A banner reads W before F: the end F drops is the foot of a taller
    // mass, and the band goes on into it. A dark block reads W only once the
    // early V4 has passed (a halftone fails that first), so on the columns F
    // left it.
    auto readWhole = [&] {
        return block->piece || block->x1 == 0 || block->rows <= 0 ||
               CheckWhole(scan, k, *block, anyShape);
    };
    const bool whole = anyShape || readWhole();
    const int32_t beforeFoot = block->x1 - block->x0;
    if (!anyShape && block->x1 != 0 && block->rows > 0 &&
        (status = TrimFoot(scan, k, block)) != kOk)
        return status;
    const bool footCut = block->x1 - block->x0 != beforeFoot;
    bool pass = true;
    bool speckle = false;
    int32_t slantedRows = 0;
    if (block->x1 == 0 || block->rows <= 0) {
        *verdict = kCleanNoColumns;
    } else if (!anyShape && !CheckShape(*block)) {
        *verdict = kCleanBlockShape;
    } else if ((status = CheckSpeckle(scan, k, *block, &speckle)) != kOk) {
    } else if (speckle) {
        *verdict = kCleanTexture;
    } else if (anyShape && !block->piece && (status = TrimFoot(scan, k, block)) != kOk) {
        // A dark block's F comes once the early V4 passed: a halftone is
        // turned away before its foot is looked for.
    } else if (!whole || block->onMass || (anyShape && !readWhole())) {
        *verdict = kCleanCutOut;
    } else if ((status = CollectSpans(scan, k, block)) != kOk) {
    } else if (anyShape && !CheckSquare(*block, &slantedRows)) {
        *verdict = kCleanNotSquare;
    } else if (!CheckFrame(*block)) {
        *verdict = kCleanNoFrame;
    } else if (anyShape && (status = CheckSides(*block, slantedRows, &pass)) != kOk) {
    } else if (!pass) {
        *verdict = kCleanNoSides;
    } else if ((status = LabelLightPieces(block)) != kOk) {
    } else if (!CheckEnclosure(*block)) {
        *verdict = kCleanNotEnclosed;
    } else if (!CheckTexture(*block, anyShape ? kMaxSmallDarkHoleRows : kMaxSmallHoleRows)) {
        *verdict = kCleanTexture;
    } else if (anyShape && (status = CheckLetters(*block, &pass)) != kOk) {
    } else if (!pass) {
        *verdict = kCleanNoLetters;
    } else if (footCut && block->holdFoot) {
        *verdict = kCleanFootHeld;
    } else if (block->holdGaps && (status = HoldsRowGap(*block, &pass)) != kOk) {
    } else if (block->holdGaps && pass) {
        *verdict = kCleanStacked;
    } else if (block->checkOnly) {
        *verdict = kCleanPassed;
    } else {
        InvertBlock(page, *block);
        *verdict = kCleanCorrected;
    }
    return status;
}
