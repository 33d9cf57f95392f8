// Stacking line records into blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixtures.h"
#include "layout/layout_stages.h"
#include "layout_fixtures.h"
#include "layout_records.h"

namespace {

using Edges4 = std::vector<std::vector<int32_t>>;

// Rows of '.' only, which DrawImage turns into an image without ink.
std::vector<std::string> BlankRows(int32_t rows, int32_t width) {
    return std::vector<std::string>(rows, std::string(width, '.'));
}

// A prior zone over columns [left, right) and rows top .. bottom.
ZoneRecord Zone(int32_t left, int32_t right, int32_t top, int32_t bottom) {
    ZoneRecord zone{};
    zone.left = left;
    zone.top = top;
    zone.right = right;
    zone.bottom = bottom;
    return zone;
}

// A 20-row line gives an allowance of 20 x 0.55 = 11 rows. That is exactly the distance from
// bottom row 19 to top row 30 of the next line.
constexpr double kSpacing = 11.0 / 20.0;  // two lines 20 rows tall, 10 blank rows apart

}  // namespace

TEST(BlocksJoin, SpacingHeightsInkRunsAndColumns) {
    // BlocksJoin reads the spacing set here. The order of the pair matters: with the lower box
    // first, the distance spans both boxes and the join fails.
    SetLineSpacing(kSpacing);
    struct Case {
        LayoutBox a, b;
        bool expected;
        const char* why;
    };
    // The cases pin four rules. The distance from a's bottom to b's top may not exceed the
    // allowance, which is 8 for the 16-row box of the 0-9/17-32 pair. The shorter height times 1.6
    // must reach the taller, so 13 x 1.6 = 20.8 passes against 20. Ink runs of 6 against 10 fail
    // in either order, while 7 against 10 pass. The columns must share or touch.
    const Case cases[] = {
        {Box(0, 100, 0, 19, 3), Box(0, 100, 30, 49, 3), true, "distance 11, allowance 11"},
        {Box(0, 100, 0, 19, 3), Box(0, 100, 31, 50, 3), false, "distance 12"},
        {Box(0, 100, 30, 49, 3), Box(0, 100, 0, 19, 3), false, "lower first spans both"},
        {Box(0, 100, 0, 19), Box(0, 100, 30, 39), false, "10 x 1.6 < 20"},
        {Box(0, 100, 0, 19), Box(0, 100, 30, 41), false, "12 x 1.6 < 20"},
        {Box(0, 100, 0, 19), Box(0, 100, 30, 42), true, "13 x 1.6 >= 20"},
        {Box(0, 100, 0, 9), Box(0, 100, 17, 32), true, "10 x 1.6 = 16, allowance 8"},
        {Box(0, 100, 0, 9), Box(0, 100, 17, 33), false, "10 x 1.6 < 17"},
        {Box(0, 100, 0, 19, 6), Box(0, 100, 30, 49, 10), false, "ink runs 636 per mille"},
        {Box(0, 100, 0, 19, 10), Box(0, 100, 30, 49, 6), false, "ink runs either way"},
        {Box(0, 100, 0, 19, 7), Box(0, 100, 30, 49, 10), true, "ink runs 727 per mille"},
        {Box(0, 100, 0, 19), Box(101, 200, 30, 49), false, "no shared column"},
        {Box(0, 100, 0, 19), Box(100, 200, 30, 49), true, "touching columns pass"},
        {Box(0, 100, 0, 19), Box(50, 60, 10, 29), true, "shared rows, distance 9"},
    };
    for (const Case& c : cases) EXPECT_EQ(BlocksJoin(c.a, c.b, nullptr), c.expected) << c.why;
}

TEST(BlocksJoin, AllowanceIsOneTruncatedProduct) {
    // 20 x 0.58 = 11.6 truncates to 11; truncating 0.58 first would give 0.
    SetLineSpacing(0.58);
    // Rows 19 to 30 are 11 apart, within the allowance; rows 19 to 31 are 12 apart, one past it.
    EXPECT_TRUE(BlocksJoin(Box(0, 100, 0, 19), Box(0, 100, 30, 49), nullptr));
    EXPECT_FALSE(BlocksJoin(Box(0, 100, 0, 19), Box(0, 100, 31, 50), nullptr));
}

TEST(ZoneSeparates, ZoneMustReachSharedColumnsAndCoverTheBand) {
    struct Case {
        LayoutBox a, b;
        ZoneRecord zone;
        bool expected;
        const char* why;
    };
    const LayoutBox upper = Box(0, 100, 0, 19);
    const LayoutBox lower = Box(0, 100, 30, 49);
    // A zone must overlap the shared columns, so a zone that only touches their edges fails. Its
    // rows must reach the band from a's bottom to b's top inclusive, so row 19 or row 30 alone is
    // enough. With a below b, a zone in the gap fails and only one over rows 0-49 passes.
    const Case cases[] = {
        {upper, lower, Zone(40, 60, 20, 29), true, "between them"},
        {upper, lower, Zone(40, 60, 19, 19), true, "band includes a's bottom row"},
        {upper, lower, Zone(40, 60, 30, 35), true, "band includes b's top row"},
        {upper, lower, Zone(40, 60, 60, 70), false, "below both"},
        {upper, lower, Zone(40, 60, 0, 5), false, "above the band"},
        {upper, lower, Zone(100, 120, 20, 29), false, "starts at the shared right edge"},
        {upper, lower, Zone(-20, 0, 20, 29), false, "ends at the shared left edge"},
        {upper, Box(100, 200, 30, 49), Zone(0, 300, 0, 60), false, "no shared column"},
        {lower, upper, Zone(40, 60, 20, 29), false, "a below b: band from 49 up to 0"},
        {lower, upper, Zone(40, 60, 0, 49), true, "a below b: zone covers both"},
        {upper, Box(0, 100, 10, 29), Zone(40, 60, 15, 15), true, "shared rows 10-19"},
        {upper, Box(0, 100, 10, 29), Zone(40, 60, 25, 28), false, "outside shared rows"},
    };
    for (const Case& c : cases) EXPECT_EQ(ZoneSeparates(c.a, c.b, c.zone), c.expected) << c.why;

    SetLineSpacing(kSpacing);
    std::vector<ZoneRecord> zones = {Zone(0, 10, 200, 210), Zone(40, 60, 20, 29)};
    ZoneRecordList prior{2, zones.data()};
    // The first zone is far off and the second lies in the gap. With count 2 the second vetoes the
    // join; with count 1 it is ignored and the lines join.
    EXPECT_FALSE(BlocksJoin(upper, lower, &prior));
    prior.count = 1;
    EXPECT_TRUE(BlocksJoin(upper, lower, &prior));
}

TEST(BuildBlocks, StacksLinesTransitivelyAndNumbersByFirstRecord) {
    // L0, L1 and L2 are stacked 10 blank rows apart (L0 and L2 are 41 rows
    // apart and join only through L1); L3 stands in other columns and comes
    // first, so its block is block 0.
    BitImage image = DrawImage(BlankRows(80, 100));
    std::vector<LayoutBox> boxes = {Box(60, 100, 0, 19), Box(0, 50, 0, 19), Box(0, 50, 30, 49),
                                    Box(0, 50, 60, 79)};
    LayoutBoxList lines = ListOf(boxes);
    HandClusters clusters{{Member(60, 100, 0, 19), Member(0, 50, 0, 19)},
                          {Member(0, 50, 30, 49), Member(0, 50, 60, 79), Member(0, 9, 0, 400, 2)}};
    clusters.SetOwners({0, 1, 2, 3, kNoOwner});
    AnalysisContext context{&clusters.list, &image};
    // This 9.0 does not survive: BuildBlocks leaves the spacing at 11/20 for these lines, as the
    // check below shows.
    SetLineSpacing(9.0);
    LayoutBoxList blocks{};
    ASSERT_EQ(BuildBlocks(&context, &lines, nullptr, &blocks), 0);
    EXPECT_EQ(LineSpacing(), kSpacing);
    // Blocks are ordered by their first line, so L3's block comes first. L1 to L3 merge into one
    // box over rows 0-79, and both blocks have inkRun and label zeroed.
    EXPECT_EQ(EdgesOf(blocks), (Edges4{{60, 100, 0, 19}, {0, 50, 0, 79}}));
    for (int32_t b = 0; b < blocks.count; ++b) {
        EXPECT_EQ(blocks.items[b].inkRun, 0);
        EXPECT_EQ(blocks.items[b].label, 0);
    }
    // Lines are labelled with their block, and owners follow the labels. kNoOwner is kept.
    EXPECT_EQ(LabelsOf(lines), (std::vector<int32_t>{0, 1, 1, 1}));
    EXPECT_EQ(clusters.Owners(), (std::vector<int32_t>{0, 1, 1, 1, kNoOwner}));
    ReleaseLayoutBoxes(&blocks);
    DestroyBitImage(&image);
}

TEST(BuildBlocks, InkRunsMeasuredInTheImageDecide) {
    // Two lines 20 rows tall, 10 blank rows apart; the upper drawn with runs
    // of 6 or 7 columns, the lower with runs of 10.
    struct Case {
        std::string upperRow;
        int32_t upperInkRun;
        int32_t blockCount;
    };
    const Case cases[] = {
        {"######....######....######......", 6, 2},
        {"#######...#######...#######.....", 7, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> rows = BlankRows(50, 32);
        // Rows 20-29 stay blank, so the lines are 11 rows apart as with kSpacing. The two cases
        // differ only in the upper line's runs.
        for (int32_t y = 0; y < 20; ++y) rows[y] = c.upperRow;
        for (int32_t y = 30; y < 50; ++y) rows[y] = "##########......##########......";
        BitImage image = DrawImage(rows);
        std::vector<LayoutBox> boxes = {Box(0, 32, 0, 19), Box(0, 32, 30, 49)};
        LayoutBoxList lines = ListOf(boxes);
        AnalysisContext context{nullptr, &image};
        LayoutBoxList blocks{};
        ASSERT_EQ(BuildBlocks(&context, &lines, nullptr, &blocks), 0);
        // BuildBlocks writes the run width it measures into each input line. An upper run of 6
        // against the lower 10 keeps the lines apart, while 7 against 10 joins them.
        EXPECT_EQ(boxes[0].inkRun, c.upperInkRun);
        EXPECT_EQ(boxes[1].inkRun, 10);
        EXPECT_EQ(blocks.count, c.blockCount);
        ReleaseLayoutBoxes(&blocks);
        DestroyBitImage(&image);
    }
}

TEST(BuildBlocks, PriorZoneKeepsLinesApart) {
    BitImage image = DrawImage(BlankRows(50, 100));
    std::vector<LayoutBox> boxes = {Box(0, 100, 0, 19), Box(0, 100, 30, 49)};
    LayoutBoxList lines = ListOf(boxes);
    // Columns 40-60 and rows 22-25 lie in the gap between bottom row 19 and top row 30.
    std::vector<ZoneRecord> zones = {Zone(40, 60, 22, 25)};
    ZoneRecordList prior{1, zones.data()};
    AnalysisContext context{nullptr, &image};
    LayoutBoxList blocks{};
    ASSERT_EQ(BuildBlocks(&context, &lines, &prior, &blocks), 0);
    EXPECT_EQ(EdgesOf(blocks), (Edges4{{0, 100, 0, 19}, {0, 100, 30, 49}}));
    ReleaseLayoutBoxes(&blocks);
    // With count 0 the same zone is ignored and the lines form one block. The blocks list is
    // filled again after its release.
    prior.count = 0;
    ASSERT_EQ(BuildBlocks(&context, &lines, &prior, &blocks), 0);
    EXPECT_EQ(EdgesOf(blocks), (Edges4{{0, 100, 0, 49}}));
    ReleaseLayoutBoxes(&blocks);
    DestroyBitImage(&image);
}

TEST(BuildBlocks, OutOfMemoryLeavesOwnersAndReleasesBlocks) {
    // The image is drawn once, outside the sweep, and is 250 columns wide so that the third line
    // at columns 200-240 lies inside it.
    BitImage image = DrawImage(BlankRows(50, 250));
    int failures = SweepAllocationFailures(
        [&image] {
            // Scratch is emptied first so that its regrowth allocates within each run, where the
            // sweep can fail it.
            ReleaseAllScratch();
            std::vector<LayoutBox> boxes = {Box(0, 100, 0, 19), Box(0, 100, 30, 49),
                                            Box(200, 240, 0, 19)};
            LayoutBoxList lines = ListOf(boxes);
            HandClusters clusters{{Member(0, 100, 0, 19), Member(0, 100, 30, 49)},
                                  {Member(200, 240, 0, 19)}};
            clusters.SetOwners({0, 1, 2});
            AnalysisContext context{&clusters.list, &image};
            LayoutBoxList blocks{};
            // A failure must return 1 with empty blocks and untouched owners. Success merges the
            // first two lines into block 0 and gives the third line block 1.
            int32_t status = BuildBlocks(&context, &lines, nullptr, &blocks);
            if (status != 0) {
                EXPECT_EQ(blocks.count, 0);
                EXPECT_EQ(blocks.items, nullptr);
                EXPECT_EQ(clusters.Owners(), (std::vector<int32_t>{0, 1, 2}));
            } else {
                EXPECT_EQ(clusters.Owners(), (std::vector<int32_t>{0, 0, 1}));
            }
            ReleaseLayoutBoxes(&blocks);
            return status;
        },
        [](int32_t status, int64_t failedAt) { EXPECT_EQ(status, failedAt == 0 ? 0 : 1); });
    EXPECT_GT(failures, 0);
    DestroyBitImage(&image);
}
