// Tests of the early V4 measure of a block (OneRowHolesReach) and of X's
// dithered end columns (TrimDither) against plain counts over a pixel mask
// of the component, on random pages: the measure stops as soon as the rows
// left cannot change its answer, and that answer must be the one the whole
// count gives; X counts its columns 64 at a time in chunks of up to 256.
// Both read either the run table or K's masks kept by T (a dithered block).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "bitimage.h"
#include "clean_block.h"
#include "dark_candidates.h"
#include "drawing.h"

namespace {

using namespace drawing;

// Whole numbers drawn from [lo, hi] of one generator, lo <= hi.
struct Picker {
    std::mt19937& random;
    int32_t operator()(int32_t lo, int32_t hi) const {
        return lo + static_cast<int32_t>(random() % static_cast<uint32_t>(hi - lo + 1));
    }
};

// Whether the scan keeps K's row arrays (its box at least kKeptArraysMinSide
// wide and tall), which the checks of a block on it read.
bool KeptArraysHold(const Component& K) {
    return K.right - K.left >= kKeptArraysMinSide && K.bottom + 1 - K.top >= kKeptArraysMinSide;
}

// A block of component K: rows a to a + rows - 1 of its box, columns x0 to
// x1 - 1.
BlockRecord BlockOn(const Component& K, int32_t a, int32_t rows, int32_t x0, int32_t x1) {
    BlockRecord block{};
    block.K = &K;
    block.a = a;
    block.rows = rows;
    block.firstRow = K.top + a;
    block.x0 = x0;
    block.x1 = x1;
    return block;
}

// The same block with K's masks kept by T over columns [x0, x1) (clipped to
// K's rows' extents): the columns are narrowed to those the masks hold.
// False when none is left.
bool WithMasks(const CandidateScan& scan, int32_t k, BlockRecord* block) {
    const int32_t x0 = block->x0;
    const int32_t x1 = block->x1;
    block->clipLeft = x0;
    block->clipRight = x1;
    int32_t left = x1;
    int32_t right = x0;
    for (int32_t i = block->a; i < block->a + block->rows; ++i) {
        left = std::min(left, block->K->rowLeft[i]);
        right = std::max(right, block->K->rowRight[i]);
    }
    if (TrimColumns(&scan, k, block, true) != kOk || block->kMask == nullptr) return false;
    block->x0 = std::max(x0, left);
    block->x1 = std::min(x1, right);
    return block->x0 < block->x1;
}

// Solid boxes with white holes, dithered patches of every density, and
// frames: K's light pixels range from none to nearly all in holes one row
// tall.
BitImage RandomPage(std::mt19937& random) {
    const Picker pick{random};
    const int32_t width = pick(120, 360);
    const int32_t rows = pick(100, 260);
    BitImage page = BlankPage(width, rows);
    for (int32_t shapes = pick(2, 6); shapes > 0; --shapes) {
        const int32_t x0 = pick(0, width - 40), y0 = pick(0, rows - 40);
        const int32_t x1 = pick(x0 + 30, std::min(width, x0 + 240));
        const int32_t y1 = pick(y0 + 30, std::min(rows, y0 + 180));
        switch (pick(0, 2)) {
            case 0:  // a solid box with white holes, some one row tall and long
                Paint(&page, x0, y0, x1, y1, true);
                for (int32_t h = pick(0, 30); h > 0; --h) {
                    const int32_t hx = pick(x0, x1 - 1), hy = pick(y0, y1 - 1);
                    Paint(&page, hx, hy, std::min(x1, hx + pick(1, pick(0, 1) ? 12 : 90)),
                          std::min(y1, hy + pick(1, 16)), false);
                }
                break;
            case 1:  // a dithered patch on a frame that joins its dots
            {
                const int32_t permille = pick(300, 950);
                for (int32_t y = y0; y < y1; ++y)
                    for (int32_t x = x0; x < x1; ++x)
                        if (pick(0, 999) < permille) Paint(&page, x, y, x + 1, y + 1, true);
                Paint(&page, x0, y0, x1, y0 + 2, true);
                Paint(&page, x0, y0, x0 + 2, y1, true);
                break;
            }
            default:  // a frame, a few pixels thick
            {
                const int32_t t = pick(1, 10);
                Paint(&page, x0, y0, x1, y0 + t, true);
                Paint(&page, x0, y1 - t, x1, y1, true);
                Paint(&page, x0, y0, x0 + t, y1, true);
                Paint(&page, x1 - t, y0, x1, y1, true);
                break;
            }
        }
    }
    return page;
}

// Light pixels of rows [top, top + rows) within [x0, x1) not covered by
// component k, and of them those in light spans that no light pixel of the
// row above or below touches (edge rows and spans at x0 or x1 excepted).
void PlainCount(const CandidateScan& scan, int32_t k, int32_t top, int32_t rows, int32_t x0,
                int32_t x1, int64_t* light, int64_t* single) {
    const int32_t width = x1 - x0;
    std::vector<uint8_t> lit(static_cast<size_t>(rows) * width, 1);
    for (int32_t i = 0; i < rows; ++i) {
        const RunRow& row = scan.runRows[top + i];
        for (int32_t j = 0; j < row.count; ++j)
            if (row.runs[j].component == k)
                for (int32_t x = std::max(x0, row.runs[j].start); x < std::min(x1, row.runs[j].end);
                     ++x)
                    lit[static_cast<size_t>(i) * width + (x - x0)] = 0;
    }
    auto at = [&](int32_t i, int32_t x) { return lit[static_cast<size_t>(i) * width + x]; };
    *light = 0;
    *single = 0;
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t x = 0; x < width;) {
            if (!at(i, x)) {
                ++x;
                continue;
            }
            int32_t end = x;
            bool touched = false;
            while (end < width && at(i, end)) {
                touched = touched || (i > 0 && at(i - 1, end)) || (i + 1 < rows && at(i + 1, end));
                ++end;
            }
            *light += end - x;
            if (i > 0 && i + 1 < rows && x > 0 && end < width && !touched) *single += end - x;
            x = end;
        }
}

TEST(OneRowHolesReach, GivesTheAnswerOfAPlainCountWhereverItStops) {
    std::mt19937 random(5);
    const Picker pick{random};
    int32_t reached = 0;
    int32_t missed = 0;
    for (int32_t pageNumber = 0; pageNumber < 40; ++pageNumber) {
        Page page(RandomPage(random));
        CandidateScan scan{};
        ASSERT_EQ(FindDarkCandidatesKept(page.get(), 80, &scan), kOk);
        for (int32_t k = 0; k < scan.components.count; ++k) {
            const Component& K = scan.components.items[k];
            if (!KeptArraysHold(K)) continue;
            for (int32_t trial = 0; trial < 12; ++trial) {
                // Rows of K; columns within its box or reaching past it. Odd
                // trials read K's masks kept by T instead of the run table.
                const int32_t a = pick(0, K.bottom - K.top);
                const int32_t rows = pick(1, K.bottom + 1 - K.top - a);
                int32_t x0 = std::max(0, pick(K.left - 4, K.right - 2));
                int32_t x1 = std::min(page->width, pick(x0 + 1, K.right + 4));
                BlockRecord block = BlockOn(K, a, rows, x0, x1);
                if (trial % 2 == 1) {
                    if (!WithMasks(scan, k, &block)) {
                        ReleaseBlockRecord(&block);
                        continue;
                    }
                    x0 = block.x0;
                    x1 = block.x1;
                }
                int64_t light = 0;
                int64_t single = 0;
                PlainCount(scan, k, K.top + a, rows, x0, x1, &light, &single);
                // Fixed shares, and the two either side of the block's own
                // share, where a pixel miscounted changes the answer.
                const int32_t own = light > 0 ? static_cast<int32_t>(single * 1000 / light) : 0;
                for (int32_t permille : {1, 100, 300, 501, 800, 1000, own, own + 1}) {
                    if (permille < 1 || permille > 1000) continue;
                    const bool expected = light > 0 && single * 1000 >= permille * light;
                    bool reach = !expected;
                    ASSERT_EQ(OneRowHolesReach(&scan, k, block, permille, &reach), kOk);
                    EXPECT_EQ(reach, expected)
                        << "page " << pageNumber << " component " << k << " rows " << a << "+"
                        << rows << " columns " << x0 << ".." << x1 << " permille " << permille
                        << ": " << single << " of " << light;
                    ++(expected ? reached : missed);
                }
                ReleaseBlockRecord(&block);
            }
        }
        ReleaseCandidateScan(&scan);
    }
    // Both answers came up often enough to mean something.
    EXPECT_GT(reached, 100);
    EXPECT_GT(missed, 100);
}

// X done column by column over a pixel mask: per column of the kept rows,
// the rows K covers and the runs they form; columns dropped from each end as
// TrimDither's contract says. Gives the kept columns [x0, x1).
void PlainTrimDither(const CandidateScan& scan, int32_t k, const BlockRecord& block, int32_t* x0,
                     int32_t* x1) {
    const int32_t width = block.x1 - block.x0;
    std::vector<int32_t> covered(static_cast<size_t>(width), 0);
    std::vector<int32_t> runs(static_cast<size_t>(width), 0);
    std::vector<uint8_t> above(static_cast<size_t>(width), 0);
    for (int32_t i = 0; i < block.rows; ++i) {
        std::vector<uint8_t> ink(static_cast<size_t>(width), 0);
        const RunRow& row = scan.runRows[block.firstRow + i];
        for (int32_t j = 0; j < row.count; ++j)
            if (row.runs[j].component == k)
                for (int32_t x = std::max(block.x0, row.runs[j].start);
                     x < std::min(block.x1, row.runs[j].end); ++x)
                    ink[static_cast<size_t>(x - block.x0)] = 1;
        for (int32_t c = 0; c < width; ++c) {
            covered[c] += ink[c];
            runs[c] += ink[c] && !above[c] ? 1 : 0;
        }
        above = ink;
    }
    const int64_t rows = block.rows;
    auto dropped = [&](int32_t c) {
        return covered[c] == 0 || (runs[c] * 5 >= rows && covered[c] * 1000 <= 667 * rows) ||
               (runs[c] * 8 >= rows && covered[c] <= 2 * runs[c]);
    };
    const int32_t most = width / 4;
    auto fromEnd = [&](int32_t first, int32_t step) {
        int32_t count = 0;
        while (count < most) {
            int32_t c = first + step * count;
            if (dropped(c)) {
                ++count;
                continue;
            }
            int32_t frame = 0;
            while (frame < 11 && count + frame < most && 2 * covered[c] >= rows && !dropped(c)) {
                ++frame;
                if (count + frame < most) c = first + step * (count + frame);
            }
            if (frame == 0 || count + frame >= most || !dropped(c)) break;
            count += frame + 1;
        }
        return count;
    };
    *x0 = block.x0 + fromEnd(0, 1);
    *x1 = block.x1 - fromEnd(width - 1, -1);
}

// A wide dithered mass: a solid middle between dithered sides of random
// widths and densities (some columns empty, some dots alone in theirs),
// joined by a frame row on top and often framed at the sides by a few solid
// columns, so that the columns dropped reach across words and chunks.
BitImage DitheredMass(std::mt19937& random) {
    const Picker pick{random};
    const int32_t width = pick(100, 1400);
    const int32_t rows = pick(30, 120);
    BitImage page = BlankPage(width + 20, rows + 20);
    const int32_t x0 = 10, x1 = 10 + width, y0 = 10, y1 = 10 + rows;
    const int32_t left = x0 + pick(0, width / 3), right = x1 - pick(0, width / 3);
    if (left < right) Paint(&page, left, y0, right, y1, true);
    for (int32_t side = 0; side < 2; ++side) {
        const int32_t a = side == 0 ? x0 : std::max(right, left);
        const int32_t b = side == 0 ? std::min(left, right) : x1;
        int32_t permille = pick(150, 650);
        for (int32_t x = a; x < b; ++x) {
            if (pick(0, 150) == 0) permille = pick(0, 3) == 0 ? pick(0, 950) : pick(150, 650);
            for (int32_t y = y0; y < y1; ++y)
                if (pick(0, 999) < permille) Paint(&page, x, y, x + 1, y + 1, true);
        }
    }
    Paint(&page, x0, y0, x1, y0 + 1, true);
    if (pick(0, 1)) Paint(&page, x0, y0, x0 + pick(1, 14), y1, true);
    if (pick(0, 1)) Paint(&page, x1 - pick(1, 14), y0, x1, y1, true);
    return page;
}

TEST(TrimDither, KeepsTheColumnsOfAPlainCountOfEveryColumn) {
    std::mt19937 random(11);
    const Picker pick{random};
    int32_t narrowed = 0;
    for (int32_t pageNumber = 0; pageNumber < 40; ++pageNumber) {
        Page page(pageNumber % 2 == 0 ? DitheredMass(random) : RandomPage(random));
        CandidateScan scan{};
        ASSERT_EQ(FindDarkCandidatesKept(page.get(), 80, &scan), kOk);
        for (int32_t k = 0; k < scan.components.count; ++k) {
            const Component& K = scan.components.items[k];
            if (!KeptArraysHold(K)) continue;
            for (int32_t trial = 0; trial < 8; ++trial) {
                // The whole box first, then rows and columns within it; odd
                // trials read K's masks kept by T instead of the run table,
                // and every other one of those keeps fewer rows than T saw
                // (T's own counts then no longer hold X's).
                const int32_t a = trial < 2 ? 0 : pick(0, K.bottom - K.top);
                const int32_t rows =
                    trial < 2 ? K.bottom + 1 - K.top : pick(1, K.bottom + 1 - K.top - a);
                int32_t x0 = trial < 2 ? K.left : pick(K.left, K.right - 4);
                int32_t x1 = trial < 2 ? K.right : pick(x0 + 4, K.right);
                BlockRecord block = BlockOn(K, a, rows, x0, x1);
                if (trial % 2 == 1) {
                    if (!WithMasks(scan, k, &block)) {
                        ReleaseBlockRecord(&block);
                        continue;
                    }
                    x0 = block.x0;
                    x1 = block.x1;
                    if (trial % 4 == 3 && block.rows > 2) {
                        ++block.a;
                        ++block.firstRow;
                        block.rows -= 2;
                    }
                }
                int32_t expected0 = 0;
                int32_t expected1 = 0;
                PlainTrimDither(scan, k, block, &expected0, &expected1);
                TrimDither(&scan, k, &block);
                EXPECT_EQ(block.x0, expected0)
                    << "page " << pageNumber << " component " << k << " rows " << a << "+" << rows
                    << " columns " << x0 << ".." << x1;
                EXPECT_EQ(block.x1, expected1)
                    << "page " << pageNumber << " component " << k << " rows " << a << "+" << rows
                    << " columns " << x0 << ".." << x1;
                narrowed += expected1 - expected0 < x1 - x0 ? 1 : 0;
                ReleaseBlockRecord(&block);
            }
        }
        ReleaseCandidateScan(&scan);
    }
    // Columns were dropped often enough to mean something.
    EXPECT_GT(narrowed, 20);
}

// The same page drawn the other way round in memory: bottom-up rows, or bit
// value 0 for ink (the padding past the width then reads as ink).
BitImage Redrawn(const BitImage& from, bool bottomUp, bool zeroIsInk) {
    BitImage page = BlankPage(from.width, from.rows, bottomUp);
    if (zeroIsInk) {
        for (int32_t y = 0; y < page.rows; ++y)
            for (int32_t b = 0; b < std::abs(page.stride); ++b) RowOf(&page, y)[b] ^= 0xFFu;
        page.polarity = 0;
    }
    for (int32_t y = 0; y < from.rows; ++y)
        for (int32_t x = 0; x < from.width; ++x)
            if (IsInk(from, x, y)) Paint(&page, x, y, x + 1, y + 1, true);
    return page;
}

TEST(TrimColumns, KeepsTheSameMasksFromThePageAsFromTheRuns) {
    // T reads a block's masks from the page's bits, less the other
    // components' runs, where no block was inverted yet: they must be the
    // masks K's runs give, on pages of either row order and ink value, for
    // blocks whose columns start anywhere in a byte or word.
    std::mt19937 random(17);
    const Picker pick{random};
    int32_t compared = 0;
    for (int32_t pageNumber = 0; pageNumber < 24; ++pageNumber) {
        BitImage drawn = pageNumber % 2 == 0 ? DitheredMass(random) : RandomPage(random);
        Page page(Redrawn(drawn, pageNumber % 3 == 1, pageNumber % 4 >= 2));
        DestroyBitImage(&drawn);
        CandidateScan scan{};
        ASSERT_EQ(FindDarkCandidatesKept(page.get(), 80, &scan), kOk);
        for (int32_t k = 0; k < scan.components.count; ++k) {
            const Component& K = scan.components.items[k];
            if (!KeptArraysHold(K)) continue;
            for (int32_t trial = 0; trial < 4; ++trial) {
                const int32_t a = trial == 0 ? 0 : pick(0, K.bottom - K.top);
                const int32_t rows =
                    trial == 0 ? K.bottom + 1 - K.top : pick(1, K.bottom + 1 - K.top - a);
                const int32_t x0 = trial == 0 ? K.left : pick(K.left - 3, K.right - 2);
                const int32_t x1 = trial == 0 ? K.right : pick(x0 + 1, K.right + 3);
                BlockRecord runs = BlockOn(K, a, rows, 0, 0);
                runs.clipLeft = x0;
                runs.clipRight = x1;
                BlockRecord bits = runs;
                bits.asScanned = true;
                ASSERT_EQ(TrimColumns(&scan, k, &runs, true), kOk);
                ASSERT_EQ(TrimColumns(&scan, k, &bits, true, page.get()), kOk);
                EXPECT_EQ(bits.x0, runs.x0);
                EXPECT_EQ(bits.x1, runs.x1);
                ASSERT_EQ(bits.kMask == nullptr, runs.kMask == nullptr);
                if (runs.kMask != nullptr) {
                    ASSERT_EQ(bits.maskWords, runs.maskWords);
                    ASSERT_EQ(bits.maskLeft, runs.maskLeft);
                    // The rows' masks and T's counts of every column.
                    const int64_t words =
                        (rows + std::bit_width(static_cast<uint32_t>(rows))) * runs.maskWords;
                    for (int64_t w = 0; w < words; ++w)
                        ASSERT_EQ(bits.kMask[w], runs.kMask[w])
                            << "page " << pageNumber << " component " << k << " rows " << a << "+"
                            << rows << " columns " << x0 << ".." << x1 << " word " << w;
                    ++compared;
                }
                ReleaseBlockRecord(&runs);
                ReleaseBlockRecord(&bits);
            }
        }
        ReleaseCandidateScan(&scan);
    }
    EXPECT_GT(compared, 100);
}

}  // namespace
