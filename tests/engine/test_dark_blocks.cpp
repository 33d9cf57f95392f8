// Tests of the dark-block pass: every component's blocks against a plain
// tile count written here, on random pages and whatever the batches, and the
// pass's failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "alloc.h"
#include "dark_blocks.h"
#include "dark_candidates.h"
#include "drawing.h"
#include "engine_fixtures.h"

namespace {

using namespace drawing;

bool SameBlock(const DarkBlock& a, const DarkBlock& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom &&
           a.tiles == b.tiles && a.fullTiles == b.fullTiles;
}

// The blocks of component k, tile by tile and pixel by pixel: K's pixels are
// read from the run table into a mask over its box, each tile's ink and area
// counted, each 3 x 3 window summed in full, the open light tiles flooded from
// the grid's edge and the dark sets flooded from their first tile.
std::vector<DarkBlock> ReferenceBlocks(const CandidateScan& scan, int32_t k) {
    const Component& K = scan.components.items[k];
    const int32_t width = K.right - K.left;
    const int32_t height = K.bottom + 1 - K.top;
    std::vector<uint8_t> mask(static_cast<size_t>(width) * height, 0);
    for (int32_t y = K.top; y <= K.bottom; ++y) {
        const RunRow& row = scan.runRows[y];
        for (int32_t j = 0; j < row.count; ++j)
            if (row.runs[j].component == k)
                for (int32_t x = row.runs[j].start; x < row.runs[j].end; ++x)
                    mask[static_cast<size_t>(y - K.top) * width + (x - K.left)] = 1;
    }
    const int32_t gw = (width + 7) / 8;
    const int32_t gh = (height + 7) / 8;
    std::vector<int64_t> ink(static_cast<size_t>(gw) * gh, 0);
    std::vector<int64_t> area(ink.size(), 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const size_t t = static_cast<size_t>(y / 8) * gw + x / 8;
            ++area[t];
            ink[t] += mask[static_cast<size_t>(y) * width + x];
        }
    auto at = [&](int32_t tx, int32_t ty) { return static_cast<size_t>(ty) * gw + tx; };
    std::vector<int> dark(ink.size(), 0);
    for (int32_t ty = 0; ty < gh; ++ty)
        for (int32_t tx = 0; tx < gw; ++tx) {
            int64_t sum = 0;
            int64_t window = 0;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    if (tx + dx < 0 || tx + dx >= gw || ty + dy < 0 || ty + dy >= gh) continue;
                    sum += ink[at(tx + dx, ty + dy)];
                    window += area[at(tx + dx, ty + dy)];
                }
            dark[at(tx, ty)] = sum * 1000 >= 500 * window ? 1 : 0;
        }
    const int32_t step[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    std::vector<int> grown = dark;
    for (int32_t ty = 0; ty < gh; ++ty)
        for (int32_t tx = 0; tx < gw; ++tx) {
            if (dark[at(tx, ty)] || ink[at(tx, ty)] * 1000 < 500 * area[at(tx, ty)]) continue;
            for (const auto& s : step) {
                const int32_t nx = tx + s[0], ny = ty + s[1];
                if (nx >= 0 && nx < gw && ny >= 0 && ny < gh && dark[at(nx, ny)])
                    grown[at(tx, ty)] = 1;
            }
        }
    // 0 light, 1 dark, 2 open or already in a block.
    std::vector<int> state = grown;
    std::vector<std::pair<int32_t, int32_t>> todo;
    for (int32_t ty = 0; ty < gh; ++ty)
        for (int32_t tx = 0; tx < gw; ++tx)
            if ((tx == 0 || ty == 0 || tx == gw - 1 || ty == gh - 1) && state[at(tx, ty)] == 0) {
                state[at(tx, ty)] = 2;
                todo.emplace_back(tx, ty);
            }
    while (!todo.empty()) {
        auto [tx, ty] = todo.back();
        todo.pop_back();
        for (const auto& s : step) {
            const int32_t nx = tx + s[0], ny = ty + s[1];
            if (nx >= 0 && nx < gw && ny >= 0 && ny < gh && state[at(nx, ny)] == 0) {
                state[at(nx, ny)] = 2;
                todo.emplace_back(nx, ny);
            }
        }
    }
    std::vector<DarkBlock> blocks;
    for (int32_t sy = 0; sy < gh; ++sy)
        for (int32_t sx = 0; sx < gw; ++sx) {
            if (state[at(sx, sy)] == 2) continue;
            int32_t tx0 = sx, tx1 = sx, ty0 = sy, ty1 = sy, tiles = 0, fullTiles = 0;
            state[at(sx, sy)] = 2;
            todo.emplace_back(sx, sy);
            while (!todo.empty()) {
                auto [tx, ty] = todo.back();
                todo.pop_back();
                ++tiles;
                if (ink[at(tx, ty)] * 1000 >= 875 * area[at(tx, ty)]) ++fullTiles;
                tx0 = std::min(tx0, tx);
                tx1 = std::max(tx1, tx);
                ty0 = std::min(ty0, ty);
                ty1 = std::max(ty1, ty);
                for (const auto& s : step) {
                    const int32_t nx = tx + s[0], ny = ty + s[1];
                    if (nx >= 0 && nx < gw && ny >= 0 && ny < gh && state[at(nx, ny)] != 2) {
                        state[at(nx, ny)] = 2;
                        todo.emplace_back(nx, ny);
                    }
                }
            }
            DarkBlock block{std::max(K.left, K.left + tx0 * 8 - 4),
                            std::max(K.top, K.top + ty0 * 8 - 4),
                            std::min(K.right, K.left + (tx1 + 1) * 8 + 4),
                            std::min(K.bottom + 1, K.top + (ty1 + 1) * 8 + 4),
                            tiles,
                            fullTiles};
            if (block.right - block.left >= 24 && block.bottom - block.top >= 24)
                blocks.push_back(block);
        }
    return blocks;
}

// Whether the pass should hand component k out: a box of at least 24 x 24
// pixels and 24 rows holding 12 pixels of it or more.
bool Wanted(const Component& K) {
    if (K.right - K.left < 24 || K.bottom - K.top + 1 < 24) return false;
    int32_t fullRows = 0;
    for (int32_t r = 0; r <= K.bottom - K.top; ++r) fullRows += 2 * K.rowCount[r] >= 24 ? 1 : 0;
    return fullRows >= 24;
}

// A page of large, overlapping dark masses: solid boxes with white letters
// and holes, frames, rules, dithered patches and rings, sizes not multiples
// of a tile.
BitImage RandomPage(uint32_t seed) {
    std::mt19937 random(seed);
    auto pick = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(random);
    };
    const int32_t width = pick(120, 420);
    const int32_t rows = pick(100, 320);
    BitImage page = BlankPage(width, rows);
    const int32_t shapes = pick(3, 9);
    for (int32_t i = 0; i < shapes; ++i) {
        const int32_t x0 = pick(0, width - 20), y0 = pick(0, rows - 20);
        const int32_t x1 = pick(x0 + 10, std::min(width, x0 + 260));
        const int32_t y1 = pick(y0 + 10, std::min(rows, y0 + 200));
        switch (pick(0, 4)) {
            case 0:  // a solid box with white holes of letter size
                Paint(&page, x0, y0, x1, y1, true);
                for (int32_t h = pick(0, 12); h > 0; --h) {
                    const int32_t hx = pick(x0, x1 - 1), hy = pick(y0, y1 - 1);
                    Paint(&page, hx, hy, std::min(x1, hx + pick(2, 14)),
                          std::min(y1, hy + pick(2, 20)), false);
                }
                break;
            case 1:  // a frame, a few pixels thick
            {
                const int32_t t = pick(1, 14);
                Paint(&page, x0, y0, x1, std::min(y1, y0 + t), true);
                Paint(&page, x0, std::max(y0, y1 - t), x1, y1, true);
                Paint(&page, x0, y0, std::min(x1, x0 + t), y1, true);
                Paint(&page, std::max(x0, x1 - t), y0, x1, y1, true);
                break;
            }
            case 2:  // a rule
                if (pick(0, 1))
                    Paint(&page, x0, y0, x1, std::min(rows, y0 + pick(1, 6)), true);
                else
                    Paint(&page, x0, y0, std::min(width, x0 + pick(1, 6)), y1, true);
                break;
            case 3:  // a dithered patch
            {
                const int32_t permille = pick(300, 900);
                for (int32_t y = y0; y < y1; ++y)
                    for (int32_t x = x0; x < x1; ++x)
                        if (pick(0, 999) < permille) Paint(&page, x, y, x + 1, y + 1, true);
                break;
            }
            default:  // a white box inside a solid one: a ring with a thick rim
                Paint(&page, x0, y0, x1, y1, true);
                Paint(&page, x0 + (x1 - x0) / 4, y0 + (y1 - y0) / 4, x1 - (x1 - x0) / 4,
                      y1 - (y1 - y0) / 4, false);
                break;
        }
    }
    return page;
}

// Runs a whole pass; budget 0 keeps the pass's own budget.
void CheckPass(const CandidateScan& scan, int64_t budget, uint32_t seed) {
    DarkBlockPass pass{};
    ASSERT_EQ(StartDarkBlockPass(&scan, &pass), kOk);
    if (budget > 0) pass.budget = budget;
    std::vector<int32_t> handed;
    for (;;) {
        int32_t k = -1;
        DarkBlock* blocks = nullptr;
        int32_t count = 0;
        ASSERT_EQ(NextDarkBlocks(&pass, &k, &blocks, &count), kOk);
        if (k < 0) break;
        handed.push_back(k);
        std::vector<DarkBlock> expected = ReferenceBlocks(scan, k);
        ASSERT_EQ(count, static_cast<int32_t>(expected.size()))
            << "seed " << seed << " component " << k << " budget " << budget;
        for (int32_t i = 0; i < count; ++i)
            EXPECT_TRUE(SameBlock(blocks[i], expected[i]))
                << "seed " << seed << " component " << k << " block " << i << ": got ["
                << blocks[i].left << ", " << blocks[i].top << ", " << blocks[i].right << ", "
                << blocks[i].bottom << ") " << blocks[i].tiles << "/" << blocks[i].fullTiles
                << ", expected [" << expected[i].left << ", " << expected[i].top << ", "
                << expected[i].right << ", " << expected[i].bottom << ") " << expected[i].tiles
                << "/" << expected[i].fullTiles;
        EngineFree(blocks);
    }
    std::vector<int32_t> wanted;
    for (int32_t k = 0; k < scan.components.count; ++k)
        if (Wanted(scan.components.items[k])) wanted.push_back(k);
    EXPECT_EQ(handed, wanted) << "seed " << seed;
    ReleaseDarkBlockPass(&pass);
    EXPECT_EQ(pass.wanted, nullptr);
    EXPECT_EQ(pass.ink, nullptr);
}

TEST(DarkBlockPass, FindsTheBlocksOfAPlainTileCountOnRandomPagesWhateverTheBatches) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        Page page(RandomPage(seed));
        CandidateScan scan{};
        ASSERT_EQ(FindDarkCandidatesKept(page.get(), 80, &scan), kOk) << "seed " << seed;
        // The extraction's tiles; then, without them, the pass's own budget
        // (usually one batch), one component a batch, and batches of a few
        // components, grown as larger ones come.
        CheckPass(scan, 0, seed);
        ReleaseComponentTiles(&scan.tiles);
        for (int64_t budget : {int64_t{0}, int64_t{1}, int64_t{700}}) {
            if (HasFatalFailure()) break;
            CheckPass(scan, budget, seed);
        }
        ReleaseCandidateScan(&scan);
        if (HasFatalFailure()) return;
    }
}

// Masses far apart in one batch, with specks of text above, between and
// beside them: the rows none of them spans are passed over, the others read
// whole. Then the same page with two masses' numbers exchanged, so that the
// batch's tops are out of order and every row is read.
TEST(DarkBlockPass, MassesFarApartWithTextBetweenCountTheSameWhateverTheirOrder) {
    Page page(BlankPage(320, 420));
    for (int32_t y = 2; y + 6 < 420; y += 12)
        for (int32_t x = 3 + (y / 12) % 5; x + 4 < 320; x += 9)
            Paint(page.get(), x, y, x + 4, y + 6, true);
    Paint(page.get(), 20, 30, 150, 90, true);  // a box with white letters
    for (int32_t x = 30; x + 6 < 140; x += 11) Paint(page.get(), x, 50, x + 6, 70, false);
    Paint(page.get(), 180, 160, 300, 240, true);  // a frame, 9 pixels thick
    Paint(page.get(), 189, 169, 291, 231, false);
    std::mt19937 random(3);  // a dithered patch at the foot
    for (int32_t y = 330; y < 400; ++y)
        for (int32_t x = 40; x < 260; ++x)
            if (random() % 1000 < 620) Paint(page.get(), x, y, x + 1, y + 1, true);
    CandidateScan scan{};
    ASSERT_EQ(FindDarkCandidatesKept(page.get(), 80, &scan), kOk);
    std::vector<int32_t> masses;
    for (int32_t k = 0; k < scan.components.count; ++k)
        if (Wanted(scan.components.items[k])) masses.push_back(k);
    ASSERT_GE(masses.size(), 3u);
    CheckPass(scan, 0, 0);
    // The pass counts the tiles itself from here on: the extraction's are
    // those of its own numbering.
    ReleaseComponentTiles(&scan.tiles);
    for (int64_t budget : {int64_t{0}, int64_t{1}}) CheckPass(scan, budget, 0);
    // The first and the last mass exchange their numbers, runs and all.
    const int32_t a = masses.front(), b = masses.back();
    std::swap(scan.components.items[a], scan.components.items[b]);
    for (int32_t y = 0; y < scan.runRowCount; ++y)
        for (int32_t j = 0; j < scan.runRows[y].count; ++j) {
            ::Run& run = scan.runRows[y].runs[j];
            if (run.component == a || run.component == b) run.component = a + b - run.component;
        }
    ASSERT_GT(scan.components.items[a].top, scan.components.items[b].top);
    for (int64_t budget : {int64_t{0}, int64_t{1}}) CheckPass(scan, budget, 1);
    ReleaseCandidateScan(&scan);
}

TEST(DarkBlockPass, EmptyPageHandsOutNothing) {
    Page page(200, 100);
    CandidateScan scan{};
    FindDarkCandidatesKept(page.get(), 80, &scan);
    DarkBlockPass pass{};
    ASSERT_EQ(StartDarkBlockPass(&scan, &pass), kOk);
    int32_t k = 7;
    DarkBlock* blocks = nullptr;
    int32_t count = 3;
    EXPECT_EQ(NextDarkBlocks(&pass, &k, &blocks, &count), kOk);
    EXPECT_EQ(k, -1);
    EXPECT_EQ(blocks, nullptr);
    EXPECT_EQ(count, 0);
    ReleaseDarkBlockPass(&pass);
    ReleaseDarkBlockPass(nullptr);
    ReleaseCandidateScan(&scan);
}

TEST(DarkBlockPass, EveryFailedAllocationReturnsOneAndReleasesEverything) {
    Page page(RandomPage(5));
    // Two large solid masses, the second larger, so that a batch's ink and the
    // grid must grow.
    Paint(page.get(), 10, 10, 90, 70, true);
    Paint(page.get(), 100, 10, 118, 95, true);
    CandidateScan scan{};
    ASSERT_EQ(FindDarkCandidatesKept(page.get(), 80, &scan), kOk);
    // With the extraction's tiles, then counting them itself.
    for (bool ownCount : {false, true}) {
        if (ownCount) ReleaseComponentTiles(&scan.tiles);
        const int64_t live = LiveBlocks();
        SweepAllocationFailures(
            [&] {
                DarkBlockPass pass{};
                int32_t status = StartDarkBlockPass(&scan, &pass);
                pass.budget = 1;
                while (status == kOk) {
                    int32_t k = -1;
                    DarkBlock* blocks = nullptr;
                    int32_t count = 0;
                    status = NextDarkBlocks(&pass, &k, &blocks, &count);
                    if (status != kOk) {
                        EXPECT_EQ(blocks, nullptr);
                        EXPECT_EQ(count, 0);
                    }
                    EngineFree(blocks);
                    if (k < 0) break;
                }
                ReleaseDarkBlockPass(&pass);
                EXPECT_EQ(LiveBlocks(), live);
                return status;
            },
            [](int32_t status, int64_t failedAt) {
                EXPECT_EQ(status, failedAt == 0 ? kOk : kNoMemory) << "allocation " << failedAt;
            });
    }
    ReleaseCandidateScan(&scan);
}

}  // namespace
