// Tests of the early V4 measure of a block (OneRowHolesReach) against a
// plain count over a pixel mask of the component, on random pages: the
// measure stops as soon as the rows left cannot change its answer, and that
// answer must be the one the whole count gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "clean_block.h"
#include "dark_candidates.h"
#include "drawing.h"

namespace {

using namespace drawing;

// Solid boxes with white holes, dithered patches of every density, and
// frames: K's light pixels range from none to nearly all in holes one row
// tall.
BitImage RandomPage(std::mt19937& random) {
    auto pick = [&](int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(random() % static_cast<uint32_t>(hi - lo + 1));
    };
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
    auto pick = [&](int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(random() % static_cast<uint32_t>(hi - lo + 1));
    };
    int32_t reached = 0;
    int32_t missed = 0;
    for (int32_t pageNumber = 0; pageNumber < 40; ++pageNumber) {
        Page page(RandomPage(random));
        CandidateScan scan{};
        ASSERT_EQ(FindDarkCandidatesKept(page.get(), 80, &scan), kOk);
        for (int32_t k = 0; k < scan.components.count; ++k) {
            const Component& K = scan.components.items[k];
            if (K.right - K.left < kKeptArraysMinSide || K.bottom + 1 - K.top < kKeptArraysMinSide)
                continue;
            for (int32_t trial = 0; trial < 6; ++trial) {
                // Rows of K; columns within its box or reaching past it.
                const int32_t a = pick(0, K.bottom - K.top);
                const int32_t rows = pick(1, K.bottom + 1 - K.top - a);
                const int32_t x0 = std::max(0, pick(K.left - 4, K.right - 2));
                const int32_t x1 = std::min(page->width, pick(x0 + 1, K.right + 4));
                BlockRecord block{};
                block.K = &K;
                block.a = a;
                block.rows = rows;
                block.firstRow = K.top + a;
                block.x0 = x0;
                block.x1 = x1;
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
            }
        }
        ReleaseCandidateScan(&scan);
    }
    // Both answers came up often enough to mean something.
    EXPECT_GT(reached, 100);
    EXPECT_GT(missed, 100);
}

}  // namespace
