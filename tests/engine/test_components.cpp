// Run tables and 8-connected components, checked against a flood fill.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "alloc.h"
#include "bitimage.h"
#include "components.h"
#include "engine_fixtures.h"

namespace {

// The 0x1000 bit is the one ExpectMatchesFloodFill reads as a request for the run table. Neither
// 0x100 nor 0x100000 is set, so components come back with a box only. The
// ExtractComponentsChoosing and AddRowArrays tests depend on that, because they add row arrays
// themselves.
constexpr int32_t kFlagsLayout = 0x1010;  // boxes, run table handed back
// Adds 0x100 (row and column profiles) and 0x100000 (row and column pixel counts), which
// ExpectMatchesFloodFill checks at its flag tests, to the run-table bit. ExtractComponentsChoosing
// refuses this set with status 3.
constexpr int32_t kFlagsDark = 0x101110;  // boxes, profiles, counts, run table
// Same value as kFlagsDark, kept as a separate name so that the random tests read as asking for
// every output.
constexpr int32_t kFlagsAll = kFlagsDark;

// A picture as ink truth values, row-major.
struct Grid {
    // Row count. The grid is indexed as y * width + x, so ink must hold rows * width entries.
    int32_t rows = 0;
    int32_t width = 0;
    // One byte per pixel, nonzero meaning ink. GridOf and StrokeGrid store 0 or 1, and RandomGrid
    // stores the result of a comparison.
    std::vector<uint8_t> ink;

    // No bounds check: callers keep x in [0, width) and y in [0, rows), and the flood fill tests
    // its neighbour coordinates before calling.
    bool At(int32_t x, int32_t y) const { return ink[static_cast<size_t>(y) * width + x] != 0; }
};

// Parses '#' as ink and any other character as background. The width comes from the first row, so
// every row must have that same length. An empty list gives a 0 x 0 grid.
Grid GridOf(const std::vector<std::string>& text) {
    Grid grid;
    grid.rows = static_cast<int32_t>(text.size());
    grid.width = text.empty() ? 0 : static_cast<int32_t>(text[0].size());
    for (const std::string& row : text)
        for (char c : row) grid.ink.push_back(c == '#' ? 1 : 0);
    return grid;
}

// Inverse of GridOf, writing '#' and '.'. It is the only way a Grid reaches DrawImage, so both
// drawing paths agree on what ink is.
std::vector<std::string> TextOf(const Grid& grid) {
    std::vector<std::string> text;
    for (int32_t y = 0; y < grid.rows; ++y) {
        std::string row;
        for (int32_t x = 0; x < grid.width; ++x) row += grid.At(x, y) ? '#' : '.';
        text.push_back(row);
    }
    return text;
}

// The image of a grid; the bits beyond the width get random values so that
// only the coding's clearing keeps them out of the runs.
BitImage ImageOf(const Grid& grid, int32_t polarity, bool bottomUp, std::mt19937* random) {
    // The drawn image is built from the grid's text with the requested polarity and row order.
    BitImage image = DrawImage(TextOf(grid), polarity, bottomUp);
    // A width that is a multiple of 8 leaves no unused bits in a row's last byte, so there is
    // nothing to scramble. A null generator keeps the image as drawn.
    if (random != nullptr && grid.width % 8 != 0) {
        // Number of unused low bits in the last byte. For width 13: 13 % 8 = 5 pixels used, pad =
        // 3, mask (1 << 3) - 1 = 0b111. Because the mask covers the low bits, pixels fill each
        // byte from its high bit down.
        int32_t pad = 8 - grid.width % 8;
        for (int32_t y = 0; y < image.rows; ++y) {
            // Byte index width / 8 is the one holding the last, partial group of pixels (byte 1
            // for width 13). The statement keeps its high bits and replaces the pad bits with
            // random ones.
            uint8_t* last = RowOf(&image, y) + grid.width / 8;
            *last = static_cast<uint8_t>((*last & ~((1u << pad) - 1)) |
                                         ((*random)() & ((1u << pad) - 1)));
        }
    }
    return image;
}

// Copies the image's geometry, polarity and first row into a zeroed request. runRows and
// runRowCount therefore start as null and 0, and the "no run table" checks rely on that.
ScanInfo RequestFor(const BitImage& image, int32_t flags) {
    ScanInfo info{};
    info.rows = image.rows;
    info.width = image.width;
    info.stride = image.stride;
    info.flags = flags;
    info.polarity = image.polarity;
    info.firstRow = image.firstRow;
    return info;
}

// What a component should be, from the flood fill.
struct Expected {
    // kEmptyLeft is a start value that any real coordinate undercuts with std::min, and 0 is one
    // that std::max exceeds. right is exclusive (x + 1) while bottom is inclusive (y), so a single
    // pixel at (3, 2) has left 3, right 4, top 2, bottom 2.
    int32_t left = kEmptyLeft, right = 0, top = kEmptyLeft, bottom = 0;
    // Indexed by row offset y - top or column offset x - left. rowRight is exclusive like right,
    // and columnBottom is inclusive like bottom.
    std::vector<int32_t> rowLeft, rowRight, columnTop, columnBottom, columnCount, rowCount;
};

// 8-connected labelling by flood fill, components numbered in raster order
// of their first pixel; label[y * width + x] is -1 on background.
struct Reference {
    // Component number of each pixel, row-major, or -1 for background.
    std::vector<int32_t> label;
    // Indexed by component number.
    std::vector<Expected> components;
};

// Works in three passes. A depth-first fill labels pixels, a second scan takes each label's box,
// and after the arrays are sized to the box a third scan fills the profiles and counts. Numbers
// follow raster order because the outer scan is raster order and a new number is taken only at ink
// that no earlier fill has reached.
Reference FloodFill(const Grid& grid) {
    Reference ref;
    ref.label.assign(grid.ink.size(), -1);
    std::vector<std::pair<int32_t, int32_t>> stack;
    for (int32_t y = 0; y < grid.rows; ++y) {
        for (int32_t x = 0; x < grid.width; ++x) {
            // Skips background and pixels already reached by an earlier component's fill.
            if (!grid.At(x, y) || ref.label[static_cast<size_t>(y) * grid.width + x] >= 0) continue;
            int32_t number = static_cast<int32_t>(ref.components.size());
            ref.components.emplace_back();
            // A pixel is labelled when it is pushed, not when it is popped. Each ink pixel
            // therefore enters the stack at most once, and the stack never holds more entries than
            // there are ink pixels.
            ref.label[static_cast<size_t>(y) * grid.width + x] = number;
            stack.push_back({x, y});
            while (!stack.empty()) {
                auto [px, py] = stack.back();
                stack.pop_back();
                // Visits the full 3 x 3 block, giving 8-connectivity. The centre is already
                // labelled and so is skipped by the label test.
                for (int32_t dy = -1; dy <= 1; ++dy) {
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        int32_t nx = px + dx, ny = py + dy;
                        // Neighbours outside the grid are skipped, so pixels on the edges have
                        // fewer than 8 neighbours.
                        if (nx < 0 || ny < 0 || nx >= grid.width || ny >= grid.rows) continue;
                        size_t at = static_cast<size_t>(ny) * grid.width + nx;
                        if (!grid.At(nx, ny) || ref.label[at] >= 0) continue;
                        ref.label[at] = number;
                        stack.push_back({nx, ny});
                    }
                }
            }
        }
    }
    // The box has to be known before the per-row and per-column arrays can be sized, hence a
    // separate pass.
    for (int32_t y = 0; y < grid.rows; ++y) {
        for (int32_t x = 0; x < grid.width; ++x) {
            int32_t l = ref.label[static_cast<size_t>(y) * grid.width + x];
            if (l < 0) continue;
            Expected& k = ref.components[l];
            k.left = std::min(k.left, x);
            k.right = std::max(k.right, x + 1);
            k.top = std::min(k.top, y);
            k.bottom = std::max(k.bottom, y);
        }
    }
    for (Expected& k : ref.components) {
        // h counts rows inclusively and w columns from the exclusive right. With top 1 and bottom
        // 4, h = 4; with left 2 and right 5, w = 3.
        int32_t h = k.bottom - k.top + 1, w = k.right - k.left;
        // Row and column arrays start at the same sentinels as the box, so every row and column of
        // a connected component ends up with real values.
        k.rowLeft.assign(h, kEmptyLeft);
        k.rowRight.assign(h, 0);
        k.rowCount.assign(h, 0);
        k.columnTop.assign(w, kEmptyLeft);
        k.columnBottom.assign(w, 0);
        k.columnCount.assign(w, 0);
    }
    // r and c are offsets into the component's box and always lie in range, because the box was
    // taken from these same pixels.
    for (int32_t y = 0; y < grid.rows; ++y) {
        for (int32_t x = 0; x < grid.width; ++x) {
            int32_t l = ref.label[static_cast<size_t>(y) * grid.width + x];
            if (l < 0) continue;
            Expected& k = ref.components[l];
            // rowLeft and columnTop hold image coordinates, not offsets; only the index is
            // relative to the box.
            int32_t r = y - k.top, c = x - k.left;
            k.rowLeft[r] = std::min(k.rowLeft[r], x);
            k.rowRight[r] = std::max(k.rowRight[r], x + 1);
            ++k.rowCount[r];
            k.columnTop[c] = std::min(k.columnTop[c], y);
            k.columnBottom[c] = std::max(k.columnBottom[c], y);
            ++k.columnCount[c];
        }
    }
    return ref;
}

// Copies count values into a vector so that EXPECT_EQ can compare whole arrays and print both
// sides. values must point to at least count ints.
std::vector<int32_t> ArrayOf(const int32_t* values, int32_t count) {
    return std::vector<int32_t>(values, values + count);
}

// The maximal ink runs of one grid row.
std::vector<std::pair<int32_t, int32_t>> RunsOf(const Grid& grid, int32_t y) {
    // Runs are half-open [start, end) and come in increasing x. The row "##..#" gives {0, 2} and
    // {4, 5}.
    std::vector<std::pair<int32_t, int32_t>> runs;
    for (int32_t x = 0; x < grid.width;) {
        if (!grid.At(x, y)) {
            ++x;
            continue;
        }
        int32_t start = x;
        while (x < grid.width && grid.At(x, y)) ++x;
        runs.push_back({start, x});
    }
    return runs;
}

// Compares the extraction's run table with RunsOf row by row. Table index y is the grid row for
// both top-down and bottom-up images. With numbered set, each run's component must equal the
// flood-fill label of its start pixel, which checks the labelling and the raster-order numbering
// together.
void ExpectRunTable(const Grid& grid, const Reference& ref, int32_t rowCount, const RunRow* table,
                    bool numbered) {
    // ASSERT rather than EXPECT, because the loop below indexes table with every grid row.
    ASSERT_EQ(rowCount, grid.rows);
    ASSERT_NE(table, nullptr);
    for (int32_t y = 0; y < grid.rows; ++y) {
        std::vector<std::pair<int32_t, int32_t>> runs = RunsOf(grid, y);
        // The count has to match before runs[m] is read, hence ASSERT.
        ASSERT_EQ(table[y].count, static_cast<int32_t>(runs.size())) << "row " << y;
        if (runs.empty()) {
            // An empty row carries no run array at all.
            EXPECT_EQ(table[y].runs, nullptr) << "row " << y;
            continue;
        }
        for (size_t m = 0; m < runs.size(); ++m) {
            const Run& r = table[y].runs[m];
            EXPECT_EQ(r.start, runs[m].first) << "row " << y;
            EXPECT_EQ(r.end, runs[m].second) << "row " << y;
            // spare is expected to be zero in every run handed back.
            EXPECT_EQ(r.spare, 0);
            if (numbered) {
                EXPECT_EQ(r.component, ref.label[static_cast<size_t>(y) * grid.width + r.start])
                    << "row " << y << " run " << m;
            }
        }
    }
}

// Extracts grid drawn with the given polarity and orientation and compares
// everything with the flood fill.
void ExpectMatchesFloodFill(const Grid& grid, int32_t polarity, bool bottomUp, int32_t flags,
                            std::mt19937* random) {
    // Builds the reference, draws the image with random pad bits when a generator is given, and
    // extracts with the requested flags. It then checks status, ink mode, count, every component's
    // box and arrays, and the run table, and releases everything.
    Reference ref = FloodFill(grid);
    BitImage image = ImageOf(grid, polarity, bottomUp, random);
    ScanInfo info = RequestFor(image, flags);
    ComponentSet set{};
    int32_t status = ExtractComponents(&info, &set);
    // A picture with no ink must give status 4 and leave the set and the run-table fields
    // untouched. Only the image needs freeing.
    if (ref.components.empty()) {
        EXPECT_EQ(status, 4);
        EXPECT_EQ(set.count, 0);
        EXPECT_EQ(set.items, nullptr);
        EXPECT_EQ(info.runRows, nullptr);
        DestroyBitImage(&image);
        return;
    }
    ASSERT_EQ(status, 0);
    // Any nonzero polarity, including 2 from the random test, must report 255; polarity 0 must
    // report 0.
    EXPECT_EQ(ExtractionInkMode(), polarity != 0 ? 255 : 0);
    // The count must match before items and components are indexed in step.
    ASSERT_EQ(set.count, static_cast<int32_t>(ref.components.size()));
    bool profiles = (flags & 0x100) != 0;
    bool counts = (flags & 0x100000) != 0;
    for (int32_t i = 0; i < set.count; ++i) {
        const Component& k = set.items[i];
        const Expected& e = ref.components[i];
        SCOPED_TRACE("component " + std::to_string(i));
        EXPECT_EQ(k.left, e.left);
        EXPECT_EQ(k.right, e.right);
        EXPECT_EQ(k.top, e.top);
        EXPECT_EQ(k.bottom, e.bottom);
        // Fresh components carry -1 in both index fields.
        EXPECT_EQ(k.memberIndex, -1);
        EXPECT_EQ(k.clusterIndex, -1);
        // Same box sizes as in FloodFill. They bound the ArrayOf copies, so a box that differs has
        // already failed the checks above.
        int32_t h = e.bottom - e.top + 1, w = e.right - e.left;
        if (profiles) {
            ASSERT_NE(k.rowLeft, nullptr);
            ASSERT_NE(k.rowRight, nullptr);
            ASSERT_NE(k.columnTop, nullptr);
            ASSERT_NE(k.columnBottom, nullptr);
            EXPECT_EQ(ArrayOf(k.rowLeft, h), e.rowLeft);
            EXPECT_EQ(ArrayOf(k.rowRight, h), e.rowRight);
            EXPECT_EQ(ArrayOf(k.columnTop, w), e.columnTop);
            EXPECT_EQ(ArrayOf(k.columnBottom, w), e.columnBottom);
        } else {
            EXPECT_EQ(k.rowLeft, nullptr);
            EXPECT_EQ(k.rowRight, nullptr);
            EXPECT_EQ(k.columnTop, nullptr);
            EXPECT_EQ(k.columnBottom, nullptr);
        }
        if (counts) {
            ASSERT_NE(k.rowCount, nullptr);
            ASSERT_NE(k.columnCount, nullptr);
            EXPECT_EQ(ArrayOf(k.rowCount, h), e.rowCount);
            EXPECT_EQ(ArrayOf(k.columnCount, w), e.columnCount);
        } else {
            EXPECT_EQ(k.rowCount, nullptr);
            EXPECT_EQ(k.columnCount, nullptr);
        }
    }
    // The run table is handed back only when 0x1000 is set. Otherwise both fields keep the zero
    // values RequestFor gave them.
    if ((flags & 0x1000) != 0) {
        ExpectRunTable(grid, ref, info.runRowCount, info.runRows, true);
    } else {
        EXPECT_EQ(info.runRowCount, 0);
        EXPECT_EQ(info.runRows, nullptr);
    }
    // Called even when no table was requested: the fields are then 0 and null, and the release has
    // to accept that.
    ReleaseRunTable(&info.runRowCount, &info.runRows);
    ReleaseComponents(&set);
    DestroyBitImage(&image);
}

// Random ink at the given density (per mille).
Grid RandomGrid(std::mt19937& random, int32_t rows, int32_t width, int32_t permille) {
    // No empty grid is made: callers pass rows and width of at least 1.
    Grid grid;
    grid.rows = rows;
    grid.width = width;
    grid.ink.resize(static_cast<size_t>(rows) * width);
    // A value in [0, 999] below permille gives ink, so 450 inks about 45 % of the pixels.
    for (uint8_t& pixel : grid.ink) pixel = static_cast<int32_t>(random() % 1000) < permille;
    return grid;
}

// Random horizontal and vertical strokes: combs, U shapes and staircases
// whose arms are met as separate labels and joined further down.
Grid StrokeGrid(std::mt19937& random, int32_t rows, int32_t width, int32_t strokes) {
    // Starts all background; only the strokes add ink.
    Grid grid;
    grid.rows = rows;
    grid.width = width;
    grid.ink.assign(static_cast<size_t>(rows) * width, 0);
    // kind 0 draws a horizontal stroke, 1 a vertical one and 2 a diagonal down and to the right.
    // Crossing strokes form the combs and U shapes mentioned above.
    for (int32_t s = 0; s < strokes; ++s) {
        int32_t x = static_cast<int32_t>(random() % width);
        int32_t y = static_cast<int32_t>(random() % rows);
        // Length is 1 to max(rows, width), so one stroke can span the grid. The break below clips
        // it at the right or bottom edge.
        int32_t length = 1 + static_cast<int32_t>(random() % std::max(rows, width));
        int32_t kind = static_cast<int32_t>(random() % 3);
        for (int32_t i = 0; i < length; ++i) {
            int32_t px = kind == 1 ? x : x + i;
            int32_t py = kind == 0 ? y : y + i;
            if (px >= width || py >= rows) break;
            grid.ink[static_cast<size_t>(py) * width + px] = 1;
        }
    }
    return grid;
}

}  // namespace

// 360 seeds, each drawing its own size, picture, polarity, orientation and flags from the same
// generator.
TEST(ExtractComponents, MatchesFloodFillOnRandomImages) {
    const int32_t densities[] = {30, 200, 400, 450, 600, 900};
    for (uint32_t seed = 1; seed <= 360; ++seed) {
        std::mt19937 random(seed);
        // Rows 1 to 48 and width 1 to 100, so single-row and single-column pictures occur, and
        // most widths leave pad bits for ImageOf to scramble.
        int32_t rows = 1 + static_cast<int32_t>(random() % 48);
        int32_t width = 1 + static_cast<int32_t>(random() % 100);
        // Every fourth seed uses strokes; the rest use random ink at a density chosen by seed % 6.
        Grid grid = seed % 4 == 0
                        ? StrokeGrid(random, rows, width, 1 + static_cast<int32_t>(random() % 12))
                        : RandomGrid(random, rows, width, densities[seed % 6]);
        // polarity is seed % 3 and bottomUp is (seed / 3) % 2. Over any six consecutive seeds, all
        // six combinations of polarity 0, 1 or 2 and both row orders occur.
        int32_t polarity = static_cast<int32_t>(seed % 3);  // 0, 1 and another truth value
        bool bottomUp = (seed / 3) % 2 == 1;
        // Every fifth seed asks only for boxes and the run table, which checks that the arrays
        // stay null.
        int32_t flags = seed % 5 == 0 ? kFlagsLayout : kFlagsAll;
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The generator is also used for the pad bits, so the whole case is fixed by the seed.
        ExpectMatchesFloodFill(grid, polarity, bottomUp, flags, &random);
        // Stops at the first fatal failure, so that one wrong seed does not bury the output. The
        // trace names that seed.
        if (HasFatalFailure()) return;
    }
}

TEST(ExtractComponents, MatchesFloodFillNearTheConnectionThreshold) {
    // Around 40 % ink, 8-connected blobs branch and merge everywhere: many
    // rows join trees whose labels were re-pointed earlier in the same row.
    for (uint32_t seed = 1000; seed < 1060; ++seed) {
        std::mt19937 random(seed);
        // 64 x 128 at 38 % to 46 % ink. The width is a multiple of 8, so ImageOf leaves the rows
        // unscrambled here.
        Grid grid = RandomGrid(random, 64, 128, 380 + static_cast<int32_t>(seed % 5) * 20);
        SCOPED_TRACE("seed " + std::to_string(seed));
        ExpectMatchesFloodFill(grid, static_cast<int32_t>(seed % 2), seed % 3 == 0, kFlagsAll,
                               &random);
        if (HasFatalFailure()) return;
    }
}

// A 400 x 300 grid at 9 % to 21 % ink. Width 300 leaves 4 pad bits per row, which are scrambled.
TEST(ExtractComponents, PagesOfManySmallComponentsOutgrowTheFirstLabelTable) {
    // Sparse ink on a large grid gives out labels for most runs: more than
    // the labelling first makes room for, so its table grows (twice or more)
    // while groups found before the growth are still being joined.
    for (uint32_t seed = 2000; seed < 2004; ++seed) {
        std::mt19937 random(seed);
        Grid grid = RandomGrid(random, 400, 300, 90 + static_cast<int32_t>(seed % 4) * 40);
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Polarity and orientation both follow seed parity, and every third seed asks only for the
        // layout flags.
        ExpectMatchesFloodFill(grid, static_cast<int32_t>(seed % 2), seed % 2 == 0,
                               seed % 3 == 0 ? kFlagsLayout : kFlagsAll, &random);
        if (HasFatalFailure()) return;
    }
}

TEST(ExtractComponents, TextbookShapes) {
    const std::vector<std::vector<std::string>> shapes = {
        // Runs touching only at a corner form one component.
        {"###...", "...##."},
        // One background column between them: two components.
        {"###...", "....##"},
        // A U met as two arms, plus a blob right of it that is met before
        // the arms join: the U keeps number 0.
        {"#...#.#", "#...#.#", "#####.."},
        // A single pixel.
        {"....", "..#.", "...."},
        // A 8-connected blob whose top runs are re-pointed twice in one row:
        // one component.
        {".........#", "#........#", "#..####..#", "#..#..#..#", "###....##."},
        // A comb whose teeth join only on the last row.
        {"#.#.#.#", "#.#.#.#", "#.#.#.#", "#######"},
        // A staircase of diagonal steps.
        {"#.....", ".#....", "..#...", "...#..", "....#.", ".....#"},
    };
    // Each shape is run in both polarities and both row orders. No generator is passed, so the pad
    // bits stay as drawn.
    for (const auto& shape : shapes) {
        // The trace names the shape by its first row.
        SCOPED_TRACE(shape[0]);
        for (int32_t polarity : {0, 1})
            for (bool bottomUp : {false, true})
                ExpectMatchesFloodFill(GridOf(shape), polarity, bottomUp, kFlagsAll, nullptr);
    }
}

TEST(ExtractComponents, BlobWhoseRunsAreRelabelledTwiceIsOneComponent) {
    // Drawn with DrawImage's default polarity and orientation.
    BitImage image =
        DrawImage({".........#", "#........#", "#..####..#", "#..#..#..#", "###....##."});
    // Layout flags: only the box and the run table are needed to see that the two relabellings
    // ended in one component.
    ScanInfo info = RequestFor(image, kFlagsLayout);
    ComponentSet set{};
    ASSERT_EQ(ExtractComponents(&info, &set), 0);
    ASSERT_EQ(set.count, 1);
    EXPECT_EQ(set.items[0].left, 0);
    // right is exclusive: the blob reaches column 9, so right is 10.
    EXPECT_EQ(set.items[0].right, 10);
    EXPECT_EQ(set.items[0].top, 0);
    EXPECT_EQ(set.items[0].bottom, 4);
    // Every run in the table must carry number 0, including the runs that were relabelled while
    // the rows came in.
    for (int32_t y = 0; y < info.runRowCount; ++y)
        for (int32_t m = 0; m < info.runRows[y].count; ++m)
            EXPECT_EQ(info.runRows[y].runs[m].component, 0);
    ReleaseRunTable(&info.runRowCount, &info.runRows);
    ReleaseComponents(&set);
    DestroyBitImage(&image);
}

TEST(ExtractComponents, NumbersByFirstRunInScanOrder) {
    // The V's arms take labels 1 and 2 and the dot on row 1 label 3; the
    // arms join only on row 2, and the dot is numbered 1.
    BitImage image = DrawImage({"#...#...", ".#.#..#.", "..#....."});
    ScanInfo info = RequestFor(image, kFlagsLayout);
    ComponentSet set{};
    ASSERT_EQ(ExtractComponents(&info, &set), 0);
    ASSERT_EQ(set.count, 2);
    // The V spans columns 0 to 4 (right 5). It takes number 0 because its first run comes first in
    // raster order, although its labels are joined last.
    EXPECT_EQ(set.items[0].left, 0);
    EXPECT_EQ(set.items[0].right, 5);
    // The dot at column 6 of row 1 is numbered 1 and its box starts on row 1.
    EXPECT_EQ(set.items[1].left, 6);
    EXPECT_EQ(set.items[1].top, 1);
    ReleaseRunTable(&info.runRowCount, &info.runRows);
    ReleaseComponents(&set);
    DestroyBitImage(&image);
}

TEST(ExtractComponents, FlagsChooseArraysAndRunTable) {
    // Two components: the "##" / "#" corner on the left and the column at x = 4.
    BitImage image = DrawImage({"##..#", "#...#"});
    struct Case {
        int32_t flags;
        bool profiles, counts, runs;
    };
    // Each bit is tried alone and in combination. The last value has many bits set but leaves
    // 0x10, 0x100, 0x1000 and 0x100000 clear, so it asks for nothing extra.
    const Case cases[] = {
        {0x1010, false, false, true},      {0x101110, true, true, true},
        {0x0010, false, false, false},     {0x100110, true, true, false},
        {0x0100, true, false, false},      {0x100000, false, true, false},
        {0x0EEFEEEF, false, false, false},  // only bits that have no effect
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ScanInfo info = RequestFor(image, c.flags);
        ComponentSet set{};
        ASSERT_EQ(ExtractComponents(&info, &set), 0);
        ASSERT_EQ(set.count, 2);
        for (int32_t i = 0; i < set.count; ++i) {
            const Component& k = set.items[i];
            EXPECT_EQ(k.rowLeft != nullptr, c.profiles);
            EXPECT_EQ(k.rowRight != nullptr, c.profiles);
            EXPECT_EQ(k.columnTop != nullptr, c.profiles);
            EXPECT_EQ(k.columnBottom != nullptr, c.profiles);
            // The count arrays follow only 0x100000 and the profiles only 0x100, so each can be
            // present without the other.
            EXPECT_EQ(k.columnCount != nullptr, c.counts);
            EXPECT_EQ(k.rowCount != nullptr, c.counts);
        }
        EXPECT_EQ(info.runRows != nullptr, c.runs);
        // Two rows, so a requested table has two entries.
        EXPECT_EQ(info.runRowCount, c.runs ? 2 : 0);
        ReleaseRunTable(&info.runRowCount, &info.runRows);
        ReleaseComponents(&set);
    }
    DestroyBitImage(&image);
}

TEST(ExtractComponents, NoInkAndMissingArguments) {
    for (int32_t polarity : {0, 1}) {
        // A blank picture in both polarities, so a picture that is all ink-valued bits in the
        // other convention is not mistaken for ink.
        BitImage blank = DrawImage({".......", "......."}, polarity);
        ScanInfo info = RequestFor(blank, kFlagsAll);
        ComponentSet set{};
        // Status 4 leaves every output empty, even with all flags set.
        EXPECT_EQ(ExtractComponents(&info, &set), 4);
        EXPECT_EQ(set.count, 0);
        EXPECT_EQ(set.items, nullptr);
        EXPECT_EQ(info.runRowCount, 0);
        EXPECT_EQ(info.runRows, nullptr);
        DestroyBitImage(&blank);
    }
    BitImage image = DrawImage({"#"});
    ScanInfo info = RequestFor(image, kFlagsAll);
    ComponentSet set{};
    // A missing request or a missing set gives status 3 before anything is written.
    EXPECT_EQ(ExtractComponents(nullptr, &set), 3);
    EXPECT_EQ(ExtractComponents(&info, nullptr), 3);
    EXPECT_EQ(info.runRows, nullptr);

    int32_t rowCount = 0;
    RunRow* table = nullptr;
    int32_t total = 0;
    // The casts pick the ScanInfo and BitImage overloads, which a bare nullptr could not tell
    // apart.
    EXPECT_EQ(CollectRowRuns(static_cast<const ScanInfo*>(nullptr), &rowCount, &table, &total), 3);
    EXPECT_EQ(CollectRowRuns(static_cast<const BitImage*>(nullptr), &rowCount, &table, &total), 3);
    EXPECT_EQ(CollectRowRuns(&image, nullptr, &table, &total), 3);
    EXPECT_EQ(CollectRowRuns(&info, &rowCount, nullptr, &total), 3);
    // Every rejected call left the table pointer null.
    EXPECT_EQ(table, nullptr);
    DestroyBitImage(&image);

    // ReleaseComponents must accept null. ReleaseRunTable must accept an already empty table and
    // leave its count at 0.
    ReleaseComponents(nullptr);
    ReleaseRunTable(&rowCount, &table);
    EXPECT_EQ(rowCount, 0);
}

// Width 9000 runs past column 8192. It is a multiple of 8, so no pad bits are involved.
TEST(ExtractComponents, WidthBeyondEightThousandColumns) {
    std::mt19937 random(9000);
    Grid grid;
    grid.rows = 5;
    grid.width = 9000;
    grid.ink.assign(static_cast<size_t>(grid.rows) * grid.width, 0);
    // A long bar across the 8192 mark, a diagonal at the right edge and
    // scattered dots everywhere.
    for (int32_t x = 8100; x < 8300; ++x) grid.ink[static_cast<size_t>(2) * grid.width + x] = 1;
    // The diagonal reaches column 8995 + 4 = 8999, the last column, on row 4.
    for (int32_t y = 0; y < grid.rows; ++y)
        grid.ink[static_cast<size_t>(y) * grid.width + 8995 + y] = 1;
    // 2000 dots at random positions. Some may land on the bar or the diagonal, and the flood fill
    // accounts for that.
    for (int32_t i = 0; i < 2000; ++i) grid.ink[random() % grid.ink.size()] = 1;
    // Polarity 1 goes with bottom-up rows and polarity 0 with top-down.
    for (int32_t polarity : {0, 1})
        ExpectMatchesFloodFill(grid, polarity, polarity == 1, kFlagsAll, nullptr);
}

TEST(CollectRowRuns, BothFormsGiveTheRowsRuns) {
    std::mt19937 random(77);
    // Widths of 1 pixel, less than a byte, exact multiples of 8, one pixel past a multiple, and
    // past 8192.
    for (int32_t width : {1, 7, 64, 65, 300, 9000}) {
        Grid grid = RandomGrid(random, 6, width, 350);
        Reference ref = FloodFill(grid);
        int32_t expectedTotal = 0;
        for (int32_t y = 0; y < grid.rows; ++y)
            expectedTotal += static_cast<int32_t>(RunsOf(grid, y).size());
        // Polarity 3 is a further nonzero value, which must read like 1.
        for (int32_t polarity : {0, 1, 3}) {
            SCOPED_TRACE("width " + std::to_string(width) + " polarity " +
                         std::to_string(polarity));
            // Random pad bits, so only the clearing of bits beyond the width keeps them out of the
            // runs.
            BitImage image = ImageOf(grid, polarity, polarity == 1, &random);
            // Outputs start at -1 so that the checks see values the call actually wrote.
            int32_t rowCount = -1;
            RunRow* table = nullptr;
            int32_t total = -1;
            ASSERT_EQ(CollectRowRuns(&image, &rowCount, &table, &total), 0);
            EXPECT_EQ(total, expectedTotal);
            ExpectRunTable(grid, ref, rowCount, table, false);
            ReleaseRunTable(&rowCount, &table);
            // The release also nulls the caller's pointer, so the second form starts from an empty
            // table.
            EXPECT_EQ(table, nullptr);

            // With flags 0 the ScanInfo form must still return the row runs.
            ScanInfo info = RequestFor(image, 0);
            ASSERT_EQ(CollectRowRuns(&info, &rowCount, &table, &total), 0);
            EXPECT_EQ(total, expectedTotal);
            // numbered is false: CollectRowRuns only finds runs, so their component fields are not
            // compared.
            ExpectRunTable(grid, ref, rowCount, table, false);
            ReleaseRunTable(&rowCount, &table);
            DestroyBitImage(&image);
        }
    }
}

// As used here, SweepAllocationFailures runs the first lambda repeatedly and hands each status to
// the second, with failedAt 0 for the run in which no allocation was made to fail. Its result is
// the number of failing runs.
TEST(ExtractComponents, EveryFailedAllocationReleasesEverything) {
    std::mt19937 random(5);
    Grid grid = RandomGrid(random, 12, 40, 450);
    // No generator: the pad bits stay as drawn, so every run allocates the same way.
    BitImage image = ImageOf(grid, 1, true, nullptr);
    Reference ref = FloodFill(grid);
    for (int32_t flags : {kFlagsLayout, kFlagsDark}) {
        SCOPED_TRACE(flags);
        ScanInfo info{};
        ComponentSet set{};
        int renumberingFailures = 0;
        int failures = SweepAllocationFailures(
            [&] {
                ReleaseAllScratch();  // so that growing the coded line can fail too
                // The request and set are rebuilt each run, because a run that succeeded has
                // filled them and the check has released them.
                info = RequestFor(image, flags);
                set = ComponentSet{};
                return ExtractComponents(&info, &set);
            },
            [&](int32_t status, int64_t failedAt) {
                if (failedAt == 0) {
                    EXPECT_EQ(status, 0);
                    EXPECT_EQ(set.count, static_cast<int32_t>(ref.components.size()));
                    EXPECT_NE(info.runRows, nullptr);
                } else {
                    // The renumbering's working array reports 2, the rest 1.
                    if (status == 2) {
                        ++renumberingFailures;
                    } else {
                        EXPECT_EQ(status, 1) << "allocation " << failedAt;
                    }
                    // Whatever failed, the set is empty and no run table is left with the caller.
                    EXPECT_EQ(set.count, 0);
                    EXPECT_EQ(set.items, nullptr);
                    EXPECT_EQ(info.runRowCount, 0);
                    EXPECT_EQ(info.runRows, nullptr);
                }
                // Needed after the successful run, and must do nothing after a failed one whose
                // outputs were already cleared.
                ReleaseRunTable(&info.runRowCount, &info.runRows);
                ReleaseComponents(&set);
            });
        // At least the run table, the labels, the renumbering array and the
        // components were each made to fail.
        EXPECT_GE(failures, 4);
        // Exactly one failing allocation gives status 2, so the renumbering's working array is one
        // allocation per extraction.
        EXPECT_EQ(renumberingFailures, 1);
    }
    DestroyBitImage(&image);
}

TEST(CollectRowRuns, EveryFailedAllocationReleasesTheTable) {
    std::mt19937 random(6);
    Grid grid = RandomGrid(random, 10, 30, 300);
    BitImage image = ImageOf(grid, 0, false, nullptr);
    for (bool fromScanInfo : {false, true}) {
        int32_t rowCount = 0;
        RunRow* table = nullptr;
        int32_t total = 0;
        // The request is made once; CollectRowRuns only reads it.
        ScanInfo info = RequestFor(image, 0);
        int failures = SweepAllocationFailures(
            [&] {
                ReleaseAllScratch();
                return fromScanInfo ? CollectRowRuns(&info, &rowCount, &table, &total)
                                    : CollectRowRuns(&image, &rowCount, &table, &total);
            },
            [&](int32_t status, int64_t failedAt) {
                if (failedAt == 0) {
                    EXPECT_EQ(status, 0);
                    EXPECT_EQ(rowCount, grid.rows);
                } else {
                    EXPECT_EQ(status, 1);
                    // On failure all three outputs come back as if nothing had been found.
                    EXPECT_EQ(rowCount, 0);
                    EXPECT_EQ(table, nullptr);
                    EXPECT_EQ(total, 0);
                }
                ReleaseRunTable(&rowCount, &table);
            });
        EXPECT_GE(failures, 1);  // the table is one block
    }
    DestroyBitImage(&image);
}

TEST(AddRowArrays, GivesTheChosenComponentsTheirRowArraysAndNoOthers) {
    // Random ink and strokes, so that components have holes, several runs on
    // a row and runs relabelled while the rows come in.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Even seeds use random ink and odd seeds use strokes. 30 x 70 leaves 2 pad bits per row.
        Grid grid =
            seed % 2 == 0 ? RandomGrid(random, 30, 70, 450) : StrokeGrid(random, 30, 70, 25);
        Reference ref = FloodFill(grid);
        // Polarity 1 on every third seed, bottom-up rows on every fourth.
        BitImage image = ImageOf(grid, static_cast<int32_t>(seed % 3 == 0), seed % 4 == 0, &random);
        ScanInfo info = RequestFor(image, kFlagsLayout);
        ComponentSet set{};
        ASSERT_EQ(ExtractComponents(&info, &set), 0);
        std::vector<uint8_t> wanted(static_cast<size_t>(set.count));
        // A random 0 or 1 per component decides whether it is given row arrays.
        for (uint8_t& w : wanted) w = static_cast<uint8_t>(random() % 2);
        // AddRowArrays reads the numbered runs from the extraction's run table, so the table must
        // still be held.
        ASSERT_EQ(AddRowArrays(&set, info.runRowCount, info.runRows, wanted.data()), 0);
        for (int32_t i = 0; i < set.count; ++i) {
            const Component& k = set.items[i];
            const Expected& e = ref.components[i];
            // Only row arrays are added; column arrays stay null for every component.
            EXPECT_EQ(k.columnTop, nullptr);
            EXPECT_EQ(k.columnBottom, nullptr);
            EXPECT_EQ(k.columnCount, nullptr);
            // An unchosen component keeps all three row pointers null.
            if (wanted[i] == 0) {
                EXPECT_EQ(k.rowLeft, nullptr);
                EXPECT_EQ(k.rowRight, nullptr);
                EXPECT_EQ(k.rowCount, nullptr);
                continue;
            }
            int32_t h = e.bottom - e.top + 1;
            ASSERT_NE(k.rowLeft, nullptr);
            ASSERT_NE(k.rowRight, nullptr);
            ASSERT_NE(k.rowCount, nullptr);
            EXPECT_EQ(ArrayOf(k.rowLeft, h), e.rowLeft) << "component " << i;
            EXPECT_EQ(ArrayOf(k.rowRight, h), e.rowRight) << "component " << i;
            EXPECT_EQ(ArrayOf(k.rowCount, h), e.rowCount) << "component " << i;
        }
        ReleaseRunTable(&info.runRowCount, &info.runRows);
        ReleaseComponents(&set);
        DestroyBitImage(&image);
    }
}

// A set numbered out of the order of first runs (the extraction never makes
// one): every row is read, each once, and the arrays are still right.
TEST(AddRowArrays, ComponentsOutOfTopOrderStillGetTheirRows) {
    // Fields are start, end, spare and component. Component 1 owns rows 0 and 1 and component 0
    // owns rows 5 and 6, so item 0 is the lower of the two.
    std::vector<::Run> runs = {{2, 4, 0, 1}, {1, 5, 0, 1}, {0, 3, 0, 0}, {3, 6, 0, 0}};
    // Rows 2 to 4 are empty, with count 0 and a null run pointer, as the extraction leaves them.
    std::vector<RunRow> table(7, RunRow{0, nullptr});
    table[0] = {1, &runs[0]};
    table[1] = {1, &runs[1]};
    table[5] = {1, &runs[2]};
    table[6] = {1, &runs[3]};
    // Allocated with the engine's allocator, so that ReleaseComponents can free the items and the
    // arrays added to them.
    ComponentSet set{2, EngineAllocArray<Component>(2)};
    ASSERT_NE(set.items, nullptr);
    // Boxes use exclusive right and inclusive bottom, matching the runs above.
    set.items[0].left = 0, set.items[0].right = 6, set.items[0].top = 5, set.items[0].bottom = 6;
    set.items[1].left = 1, set.items[1].right = 5, set.items[1].top = 0, set.items[1].bottom = 1;
    const std::vector<uint8_t> wanted = {1, 1};
    ASSERT_EQ(AddRowArrays(&set, 7, table.data(), wanted.data()), 0);
    // Row 5 has [0, 3) and row 6 has [3, 6), so rowLeft is {0, 3}, rowRight {3, 6} and rowCount
    // {3, 3}.
    EXPECT_EQ(ArrayOf(set.items[0].rowLeft, 2), (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(ArrayOf(set.items[0].rowRight, 2), (std::vector<int32_t>{3, 6}));
    EXPECT_EQ(ArrayOf(set.items[0].rowCount, 2), (std::vector<int32_t>{3, 3}));
    // Row 0 has [2, 4) (2 pixels) and row 1 has [1, 5) (4 pixels).
    EXPECT_EQ(ArrayOf(set.items[1].rowLeft, 2), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(ArrayOf(set.items[1].rowRight, 2), (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(ArrayOf(set.items[1].rowCount, 2), (std::vector<int32_t>{2, 4}));
    ReleaseComponents(&set);
}

TEST(AddRowArrays, MissingArgumentsChangeNothingAndFailuresReleaseTheComponents) {
    std::mt19937 random(9);
    Grid grid = RandomGrid(random, 12, 40, 450);
    BitImage image = ImageOf(grid, 1, false, nullptr);
    ScanInfo info = RequestFor(image, kFlagsLayout);
    ComponentSet set{};
    ASSERT_EQ(ExtractComponents(&info, &set), 0);
    std::vector<uint8_t> all(static_cast<size_t>(set.count), 1);
    // A missing set, choice array or run table gives status 3.
    EXPECT_EQ(AddRowArrays(nullptr, info.runRowCount, info.runRows, all.data()), 3);
    EXPECT_EQ(AddRowArrays(&set, info.runRowCount, info.runRows, nullptr), 3);
    EXPECT_EQ(AddRowArrays(&set, info.runRowCount, nullptr, all.data()), 3);
    // The rejected calls added nothing to the components.
    EXPECT_EQ(set.items[0].rowLeft, nullptr);

    // Failures in the extraction are its own; the sweep looks at those of
    // AddRowArrays, which come after it.
    const int32_t count = set.count;
    // Records whether the current run got past the extraction, so that the check can tell its
    // failures from AddRowArrays'.
    bool extracted = false;
    int arrayFailures = 0;
    SweepAllocationFailures(
        [&] {
            // Frees what the previous run left, so each run starts from nothing.
            ReleaseComponents(&set);
            ReleaseRunTable(&info.runRowCount, &info.runRows);
            info = RequestFor(image, kFlagsLayout);
            extracted = ExtractComponents(&info, &set) == 0;
            // An extraction failure returns 1, which the check ignores because extracted is false.
            if (!extracted) return 1;
            return AddRowArrays(&set, info.runRowCount, info.runRows, all.data());
        },
        [&](int32_t status, int64_t failedAt) {
            if (failedAt == 0) {
                EXPECT_EQ(status, 0);
                EXPECT_EQ(set.count, count);
            } else if (extracted) {
                ++arrayFailures;
                EXPECT_EQ(status, 1);
                // A failed AddRowArrays releases the whole set, not just the arrays it had added.
                EXPECT_EQ(set.count, 0);
                EXPECT_EQ(set.items, nullptr);
                EXPECT_NE(info.runRows, nullptr);  // the run table stays the caller's
            }
        });
    // At least one failure must have fallen inside AddRowArrays.
    EXPECT_GT(arrayFailures, 0);
    ReleaseComponents(&set);
    ReleaseRunTable(&info.runRowCount, &info.runRows);
    DestroyBitImage(&image);
}

// Picks components by their boxes, spread over the set.
bool ChooseByBox(const Component& k, const void* context) {
    // A hash of the box. Spread 1 accepts every component, and larger spreads accept roughly one
    // in spread.
    const int32_t spread = *static_cast<const int32_t*>(context);
    // The same box gives the same answer, so both extractions in a test choose the same
    // components.
    return (k.left * 7 + k.top * 13 + k.right) % spread == 0;
}

TEST(ExtractComponentsChoosing, SameAsExtractingAndThenAddingRowArrays) {
    // spread 1 chooses every component; large spreads choose few or none.
    const int32_t spreads[] = {1, 2, 3, 1000003};
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Every third seed is a sparse 200 x 150 page with many components; the others use strokes
        // or dense random ink.
        Grid grid = seed % 3 == 0   ? RandomGrid(random, 200, 150, 120)
                    : seed % 3 == 1 ? StrokeGrid(random, 30, 70, 25)
                                    : RandomGrid(random, 30, 70, 450);
        BitImage image = ImageOf(grid, static_cast<int32_t>(seed % 2), seed % 4 == 0, &random);
        const int32_t spread = spreads[seed % 4];

        // The reference: plain extraction, then AddRowArrays with the choices made on the finished
        // set.
        ScanInfo twoSteps = RequestFor(image, kFlagsLayout);
        ComponentSet expected{};
        ASSERT_EQ(ExtractComponents(&twoSteps, &expected), 0);
        std::vector<uint8_t> wanted(static_cast<size_t>(expected.count));
        for (int32_t i = 0; i < expected.count; ++i)
            wanted[i] = ChooseByBox(expected.items[i], &spread) ? 1 : 0;
        ASSERT_EQ(AddRowArrays(&expected, twoSteps.runRowCount, twoSteps.runRows, wanted.data()),
                  0);

        ScanInfo oneStep = RequestFor(image, kFlagsLayout);
        ComponentSet set{};
        // The one-step form with the same chooser must give identical components and arrays.
        ASSERT_EQ(ExtractComponentsChoosing(&oneStep, &set, ChooseByBox, &spread), 0);
        ASSERT_EQ(set.count, expected.count);
        for (int32_t i = 0; i < set.count; ++i) {
            const Component& k = set.items[i];
            const Component& e = expected.items[i];
            // The boxes must match before h is taken from them, hence ASSERT.
            ASSERT_EQ(std::vector<int32_t>({k.left, k.right, k.top, k.bottom}),
                      std::vector<int32_t>({e.left, e.right, e.top, e.bottom}))
                << "component " << i;
            // The chosen components get row arrays only, as in the two-step form.
            EXPECT_EQ(k.columnTop, nullptr);
            EXPECT_EQ(k.columnCount, nullptr);
            if (wanted[i] == 0) {
                EXPECT_EQ(k.rowLeft, nullptr);
                EXPECT_EQ(k.rowCount, nullptr);
                continue;
            }
            const int32_t h = e.bottom - e.top + 1;
            ASSERT_NE(k.rowLeft, nullptr);
            EXPECT_EQ(ArrayOf(k.rowLeft, h), ArrayOf(e.rowLeft, h)) << "component " << i;
            EXPECT_EQ(ArrayOf(k.rowRight, h), ArrayOf(e.rowRight, h)) << "component " << i;
            EXPECT_EQ(ArrayOf(k.rowCount, h), ArrayOf(e.rowCount, h)) << "component " << i;
        }
        // The run tables hold the same runs with the same component numbers.
        ASSERT_EQ(oneStep.runRowCount, twoSteps.runRowCount);
        for (int32_t y = 0; y < oneStep.runRowCount; ++y) {
            const RunRow& a = oneStep.runRows[y];
            const RunRow& b = twoSteps.runRows[y];
            ASSERT_EQ(a.count, b.count) << "row " << y;
            for (int32_t m = 0; m < a.count; ++m) {
                EXPECT_EQ(a.runs[m].start, b.runs[m].start);
                EXPECT_EQ(a.runs[m].end, b.runs[m].end);
                EXPECT_EQ(a.runs[m].spare, 0);
                EXPECT_EQ(a.runs[m].component, b.runs[m].component) << "row " << y;
            }
        }
        ReleaseRunTable(&oneStep.runRowCount, &oneStep.runRows);
        ReleaseRunTable(&twoSteps.runRowCount, &twoSteps.runRows);
        ReleaseComponents(&set);
        ReleaseComponents(&expected);
        DestroyBitImage(&image);
    }
}

// Chooses the components at least 6 pixels wide and tall.
bool ChooseLarge(const Component& k, const void*) {
    // Width counts from the exclusive right and height from the inclusive bottom, so a box with
    // right - left 6 spanning rows 0 to 5 qualifies.
    return k.right - k.left >= 6 && k.bottom - k.top + 1 >= 6;
}

// Pixels of component k per tile of 8 x 8 aligned on its box, counted pixel
// by pixel from the grid's ink and the run table's numbers.
std::vector<int32_t> PlainTiles(const ScanInfo& info, const Component& k, int32_t number) {
    // Ceiling division gives the number of tile columns. With a tile of 8, a box 13 wide gives (13
    // + 7) / 8 = 2, the second tile holding 5 columns.
    const int32_t wide = (k.right - k.left + kInkTile - 1) / kInkTile;
    const int32_t high = (k.bottom - k.top + 1 + kInkTile - 1) / kInkTile;
    std::vector<int32_t> tiles(static_cast<size_t>(wide) * high, 0);
    // Reads runs only on the box's rows, taken from the run table rather than the grid.
    for (int32_t y = k.top; y <= k.bottom; ++y)
        for (int32_t m = 0; m < info.runRows[y].count; ++m) {
            const Run& r = info.runRows[y].runs[m];
            // Other components' runs can lie inside this box and are skipped by number.
            if (r.component != number) continue;
            for (int32_t x = r.start; x < r.end; ++x)
                ++tiles[static_cast<size_t>((y - k.top) / kInkTile) * wide +
                        (x - k.left) / kInkTile];
        }
    return tiles;
}

// The tiles counted in the numbering walk are a plain pixel count, for every
// chosen component and no other, on dots, strokes and long runs across many
// tiles, with boxes whose last column and row of tiles are narrower; and the
// rest of the extraction is the same as without them.
TEST(ExtractComponentsChoosing, CountsTheChosenComponentsTilesAsAPlainCount) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Dense ink at 62 %, strokes or 45 % ink, giving large blobs, long runs and small dots.
        Grid grid = seed % 3 == 0   ? RandomGrid(random, 90, 130, 620)
                    : seed % 3 == 1 ? StrokeGrid(random, 70, 120, 30)
                                    : RandomGrid(random, 60, 90, 450);
        BitImage image = ImageOf(grid, static_cast<int32_t>(seed % 2), seed % 4 == 0, &random);
        // Extraction without a tiles output, as the reference for boxes, arrays and numbering.
        ScanInfo plain = RequestFor(image, kFlagsLayout);
        ComponentSet expected{};
        ASSERT_EQ(ExtractComponentsChoosing(&plain, &expected, ChooseLarge, nullptr), 0);
        ScanInfo info = RequestFor(image, kFlagsLayout);
        ComponentSet set{};
        ComponentTiles tiles{};
        // The extra argument asks for per-tile ink counts of the chosen components.
        ASSERT_EQ(ExtractComponentsChoosing(&info, &set, ChooseLarge, nullptr, &tiles), 0);
        ASSERT_EQ(set.count, expected.count);
        std::vector<int32_t> chosen;
        for (int32_t i = 0; i < set.count; ++i) {
            const Component& k = set.items[i];
            const Component& e = expected.items[i];
            ASSERT_EQ(std::vector<int32_t>({k.left, k.right, k.top, k.bottom}),
                      std::vector<int32_t>({e.left, e.right, e.top, e.bottom}));
            // Uses the same predicate as the extraction to list the chosen components.
            if (!ChooseLarge(k, nullptr)) continue;
            chosen.push_back(i);
            const int32_t h = k.bottom - k.top + 1;
            EXPECT_EQ(ArrayOf(k.rowCount, h), ArrayOf(e.rowCount, h)) << "component " << i;
            EXPECT_EQ(ArrayOf(k.rowLeft, h), ArrayOf(e.rowLeft, h)) << "component " << i;
        }
        // The case must choose at least one component, or the tile checks below would prove
        // nothing.
        ASSERT_FALSE(chosen.empty());
        // tiles.components lists the chosen component numbers in increasing order.
        ASSERT_EQ(std::vector<int32_t>(tiles.components, tiles.components + tiles.count), chosen);
        for (int32_t c = 0; c < tiles.count; ++c) {
            const Component& k = set.items[chosen[c]];
            const std::vector<int32_t> want = PlainTiles(info, k, chosen[c]);
            // offsets[c] is where component c's tiles start in the shared ink array, laid out in
            // the same tile order as PlainTiles.
            EXPECT_EQ(std::vector<int32_t>(tiles.ink + tiles.offsets[c],
                                           tiles.ink + tiles.offsets[c] + want.size()),
                      want)
                << "component " << chosen[c];
        }
        // Asking for tiles must leave every run's component number unchanged.
        for (int32_t y = 0; y < info.runRowCount; ++y)
            for (int32_t m = 0; m < info.runRows[y].count; ++m)
                ASSERT_EQ(info.runRows[y].runs[m].component, plain.runRows[y].runs[m].component);
        // The release frees the tile arrays and resets the count and pointer.
        ReleaseComponentTiles(&tiles);
        EXPECT_EQ(tiles.ink, nullptr);
        EXPECT_EQ(tiles.count, 0);
        ReleaseRunTable(&info.runRowCount, &info.runRows);
        ReleaseRunTable(&plain.runRowCount, &plain.runRows);
        ReleaseComponents(&set);
        ReleaseComponents(&expected);
        DestroyBitImage(&image);
    }
}

// A thin frame round a large empty field has far more tiles than runs: none
// is counted (the caller counts them itself), and the extraction goes on.
// Failed allocations, the tiles' among them, release everything.
TEST(ExtractComponentsChoosing, CountsNoTilesBeyondTheRunsAndFailuresReleaseThem) {
    std::vector<std::string> rows(200, std::string(200, '.'));
    // Columns 0 and 199 on every row, plus full top and bottom rows below, form one 200 x 200
    // frame.
    for (int32_t y = 0; y < 200; ++y) rows[y][0] = rows[y][199] = '#';
    rows[0] = rows[199] = std::string(200, '#');
    BitImage frame = ImageOf(GridOf(rows), 0, false, nullptr);
    ScanInfo info = RequestFor(frame, kFlagsLayout);
    ComponentSet set{};
    ComponentTiles tiles{};
    // The frame is chosen, so its row arrays are made, while no tiles are counted.
    ASSERT_EQ(ExtractComponentsChoosing(&info, &set, ChooseLarge, nullptr, &tiles), 0);
    EXPECT_EQ(set.count, 1);
    EXPECT_NE(set.items[0].rowCount, nullptr);
    EXPECT_EQ(tiles.count, 0);
    EXPECT_EQ(tiles.ink, nullptr);
    ReleaseRunTable(&info.runRowCount, &info.runRows);
    ReleaseComponents(&set);
    DestroyBitImage(&frame);

    std::mt19937 random(8);
    Grid grid = RandomGrid(random, 60, 90, 450);
    BitImage image = ImageOf(grid, 0, false, nullptr);
    // Blocks alive before the sweep. Each run must return to this number after its outputs are
    // released.
    const int64_t live = LiveBlocks();
    int tileFailures = 0;
    SweepAllocationFailures(
        [&] {
            info = RequestFor(image, kFlagsLayout);
            set = ComponentSet{};
            tiles = ComponentTiles{};
            return ExtractComponentsChoosing(&info, &set, ChooseLarge, nullptr, &tiles);
        },
        [&](int32_t status, int64_t failedAt) {
            if (failedAt == 0) {
                EXPECT_EQ(status, 0);
                EXPECT_GT(tiles.count, 0);
            } else {
                // Status 2 comes from the renumbering array, 1 from any other allocation.
                EXPECT_TRUE(status == 1 || status == 2) << "allocation " << failedAt;
                tileFailures += status == 1 ? 1 : 0;
                EXPECT_EQ(set.count, 0);
                // A failure also releases the run table, which a successful run would hand to the
                // caller.
                EXPECT_EQ(info.runRows, nullptr);
                EXPECT_EQ(tiles.count, 0);
                EXPECT_EQ(tiles.ink, nullptr);
            }
            ReleaseRunTable(&info.runRowCount, &info.runRows);
            ReleaseComponents(&set);
            ReleaseComponentTiles(&tiles);
            // Proves that the failed run leaked nothing, tile arrays included.
            EXPECT_EQ(LiveBlocks(), live) << "allocation " << failedAt;
        });
    EXPECT_GT(tileFailures, 0);
    DestroyBitImage(&image);
}

TEST(ExtractComponentsChoosing, RefusesArraysOfItsOwnAndFailuresReleaseEverything) {
    // Sparse enough that the labels' table grows on the way, so that its
    // growth fails too; every 97th component or so gets row arrays.
    std::mt19937 random(21);
    // 120 x 400 at 9 % ink: many small components.
    Grid grid = RandomGrid(random, 120, 400, 90);
    BitImage image = ImageOf(grid, 0, false, nullptr);
    const int32_t spread = 97;
    ScanInfo info = RequestFor(image, kFlagsAll);
    ComponentSet set{};
    // Asking for profiles or counts here is refused with status 3, and no run table is left
    // behind.
    EXPECT_EQ(ExtractComponentsChoosing(&info, &set, ChooseByBox, &spread), 3);
    EXPECT_EQ(set.count, 0);
    EXPECT_EQ(info.runRows, nullptr);

    const int64_t live = LiveBlocks();
    int arrayFailures = 0;
    SweepAllocationFailures(
        [&] {
            // Layout flags, which the choosing form accepts.
            info = RequestFor(image, kFlagsLayout);
            set = ComponentSet{};
            return ExtractComponentsChoosing(&info, &set, ChooseByBox, &spread);
        },
        [&](int32_t status, int64_t failedAt) {
            if (failedAt == 0) {
                EXPECT_EQ(status, 0);
                int32_t chosen = 0;
                for (int32_t i = 0; i < set.count; ++i)
                    chosen += set.items[i].rowLeft != nullptr ? 1 : 0;
                EXPECT_GT(chosen, 0);
            } else {
                EXPECT_TRUE(status == 1 || status == 2) << "allocation " << failedAt;
                arrayFailures += status == 1 ? 1 : 0;
                EXPECT_EQ(set.count, 0);
                EXPECT_EQ(set.items, nullptr);
                // Unlike AddRowArrays alone, the choosing form releases the run table on failure
                // too.
                EXPECT_EQ(info.runRows, nullptr);
            }
            ReleaseRunTable(&info.runRowCount, &info.runRows);
            ReleaseComponents(&set);
            EXPECT_EQ(LiveBlocks(), live) << "allocation " << failedAt;
        });
    // The table, the labels and their growth, the components, the chosen
    // components' list and their row arrays.
    EXPECT_GE(arrayFailures, 6);
    DestroyBitImage(&image);
}
