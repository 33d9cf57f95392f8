// Merging overlapping blocks.
#include <gtest/gtest.h>

#include <vector>

#include "engine_fixtures.h"
#include "layout/layout_stages.h"
#include "layout_fixtures.h"
#include "layout_records.h"

namespace {

using Edges4 = std::vector<std::vector<int32_t>>;

}  // namespace

TEST(ColumnOverlapRatio, SharedColumnsOverTheWiderRange) {
    EXPECT_DOUBLE_EQ(ColumnOverlapRatio(0, 100, 2, 100), 0.98);
    EXPECT_DOUBLE_EQ(ColumnOverlapRatio(2, 100, 0, 100), 0.98);
    EXPECT_DOUBLE_EQ(ColumnOverlapRatio(0, 100, 10, 40), 0.3);
    EXPECT_DOUBLE_EQ(ColumnOverlapRatio(0, 50, 50, 100), 0.0);
}

// Two rules pass a pair. Either the shared area exceeds 250 per mille of the smaller box (333 and
// 400 pass, while exactly 250 and 200 fail), or the boxes share a row and their column ratio
// exceeds 0.95 (0.98 passes, exactly 0.95 fails). Box(0, 100, 19, 38) shares only 100 of its 2000
// cells, which is 50 per mille, yet passes on its identical columns.
TEST(BlocksOverlap, ShareOfTheSmallerAreaOrNearlyTheSameColumns) {
    const LayoutBox big = Box(0, 100, 0, 19);
    struct Case {
        LayoutBox a, b;
        bool expected;
        const char* why;
    };
    const Case cases[] = {
        {Box(0, 100, 0, 99), Box(10, 20, 10, 20), true, "inside: 1000 per mille"},
        {big, Box(100, 200, 0, 19), false, "meet at a column boundary"},
        {big, Box(0, 100, 20, 39), false, "directly below, no shared row"},
        {big, Box(0, 100, 19, 38), true, "one shared row, same columns"},
        {big, Box(0, 100, 19, 21), true, "3 rows sharing one: 333 per mille"},
        {big, Box(10, 40, 19, 21), true, "3 rows within the columns: 333"},
        {big, Box(10, 40, 19, 22), false, "4 rows: exactly 250, columns 0.3"},
        {big, Box(2, 100, 19, 38), true, "columns 0.98 and one shared row"},
        {big, Box(5, 100, 19, 38), false, "columns exactly 0.95"},
        {big, Box(0, 100, 40, 59), false, "same columns, apart"},
        {big, Box(60, 200, 0, 19), true, "40 x 20 of 2000: 400 per mille"},
        {big, Box(80, 200, 0, 19), false, "20 x 20 of 2000: 200 per mille"},
    };
    for (const Case& c : cases) {
        // Each case runs in both argument orders, so the result must not depend on which box comes
        // first.
        EXPECT_EQ(BlocksOverlap(c.a, c.b), c.expected) << c.why;
        EXPECT_EQ(BlocksOverlap(c.b, c.a), c.expected) << c.why;
    }
}

// huge covers 60000 x 60000 = 3.6e9 cells, which is past the int32 range. Its half-height overlap
// shares 1.8e9 cells, and times 1000 that is 1.8e12, so the areas and the per-mille share both
// need 64-bit arithmetic.
TEST(BlocksOverlap, LargeAreasUse64BitProducts) {
    // Areas of 3.6e9 and shares times 1000 far beyond 32 bits.
    const LayoutBox huge = Box(0, 60000, 0, 59999);
    EXPECT_TRUE(BlocksOverlap(huge, huge));
    EXPECT_TRUE(BlocksOverlap(huge, Box(0, 60000, 30000, 89999)));    // 500 per mille
    EXPECT_FALSE(BlocksOverlap(huge, Box(59000, 119000, 0, 59999)));  // 16 per mille
}

TEST(MergeOverlappingBlocks, NoOverlapKeepsTheListInOrder) {
    std::vector<LayoutBox> boxes = {Box(0, 50, 0, 19, 4), Box(100, 150, 0, 19, 5),
                                    Box(0, 50, 40, 59, 6)};
    LayoutBoxList input = ListOf(boxes);
    LayoutBoxList output{};
    // The context may be null here.
    ASSERT_EQ(MergeOverlappingBlocks(nullptr, &input, &output), 0);
    EXPECT_EQ(EdgesOf(output), (Edges4{{0, 50, 0, 19}, {100, 150, 0, 19}, {0, 50, 40, 59}}));
    // Each input box gets its block index written into its label. Output blocks come back with
    // inkRun and label zeroed, so the input ink runs 4, 5 and 6 are not carried over.
    EXPECT_EQ(LabelsOf(input), (std::vector<int32_t>{0, 1, 2}));
    for (int32_t i = 0; i < output.count; ++i) {
        EXPECT_EQ(output.items[i].inkRun, 0);
        EXPECT_EQ(output.items[i].label, 0);
    }
    ReleaseLayoutBoxes(&output);
}

TEST(MergeOverlappingBlocks, LaterTestsSeeGrownBoxes) {
    // A and B overlap (B's 200 cells share 100 with A) and both grow to
    // columns 0-100, rows 0-14. C shares nothing with A or B as they were,
    // but 60 of its 80 cells with the grown A.
    const LayoutBox a = Box(0, 100, 0, 9);
    const LayoutBox b = Box(80, 100, 5, 14);
    const LayoutBox c = Box(0, 20, 12, 15);
    ASSERT_FALSE(BlocksOverlap(c, a));
    ASSERT_FALSE(BlocksOverlap(c, b));
    std::vector<LayoutBox> boxes = {a, b, c};
    LayoutBoxList input = ListOf(boxes);
    LayoutBoxList output{};
    ASSERT_EQ(MergeOverlappingBlocks(nullptr, &input, &output), 0);
    EXPECT_EQ(EdgesOf(output), (Edges4{{0, 100, 0, 15}}));
    // Input boxes are overwritten with their grown extents as they merge. A and C end with the
    // final rows 0-15, while B keeps rows 0-14 from its merge with A, before C joined.
    EXPECT_EQ(EdgesOf(input), (Edges4{{0, 100, 0, 15}, {0, 100, 0, 14}, {0, 100, 0, 15}}));
    EXPECT_EQ(LabelsOf(input), (std::vector<int32_t>{0, 0, 0}));
    ReleaseLayoutBoxes(&output);
}

TEST(MergeOverlappingBlocks, GroupsNumberedByFirstBlockAndOwnersFollow) {
    // 0 and 2 merge (2 lies inside 0), 1 and 3 merge; 4 stays alone.
    std::vector<LayoutBox> boxes = {Box(0, 100, 0, 99), Box(200, 300, 0, 19), Box(10, 20, 10, 20),
                                    Box(200, 300, 19, 38), Box(500, 600, 500, 600)};
    LayoutBoxList input = ListOf(boxes);
    HandClusters clusters{{Member(0, 10, 0, 9), Member(200, 210, 0, 19)},
                          {Member(10, 20, 10, 20), Member(0, 5, 0, 400, 2)},
                          {Member(200, 210, 19, 38), Member(500, 510, 500, 510)}};
    // Owners name input boxes, and member 3, the tall one, has none. After the merge each owner
    // becomes its box's label: 2 maps to block 0, 3 to block 1 and 4 to block 2. kNoOwner stays as
    // it is.
    clusters.SetOwners({0, 1, 2, kNoOwner, 3, 4});
    AnalysisContext context{&clusters.list, nullptr};
    LayoutBoxList output{};
    ASSERT_EQ(MergeOverlappingBlocks(&context, &input, &output), 0);
    EXPECT_EQ(EdgesOf(output), (Edges4{{0, 100, 0, 99}, {200, 300, 0, 38}, {500, 600, 500, 600}}));
    EXPECT_EQ(LabelsOf(input), (std::vector<int32_t>{0, 1, 0, 1, 2}));
    EXPECT_EQ(clusters.Owners(), (std::vector<int32_t>{0, 1, 0, kNoOwner, 1, 2}));
    ReleaseLayoutBoxes(&output);
}

TEST(MergeOverlappingBlocks, EmptyInputGivesNoBlocks) {
    LayoutBoxList input{};
    LayoutBoxList output{};
    // Empty input succeeds, leaving an empty output with a null array.
    EXPECT_EQ(MergeOverlappingBlocks(nullptr, &input, &output), 0);
    EXPECT_EQ(output.count, 0);
    EXPECT_EQ(output.items, nullptr);
}

TEST(MergeOverlappingBlocks, OutOfMemoryLeavesOwnersAndReleasesOutput) {
    int failures = SweepAllocationFailures(
        [] {
            std::vector<LayoutBox> boxes = {Box(0, 100, 0, 99), Box(200, 300, 0, 19),
                                            Box(10, 20, 10, 20)};
            LayoutBoxList input = ListOf(boxes);
            HandClusters clusters{{Member(0, 10, 0, 9), Member(200, 210, 0, 19)},
                                  {Member(10, 20, 10, 20)}};
            clusters.SetOwners({0, 1, 2});
            AnalysisContext context{&clusters.list, nullptr};
            LayoutBoxList output{};
            // A failed allocation must return 1 with an empty output and the owners untouched. On
            // success, box 2, which lies inside box 0, moves its owner to block 0.
            int32_t status = MergeOverlappingBlocks(&context, &input, &output);
            if (status != 0) {
                EXPECT_EQ(output.count, 0);
                EXPECT_EQ(output.items, nullptr);
                EXPECT_EQ(clusters.Owners(), (std::vector<int32_t>{0, 1, 2}));
            } else {
                EXPECT_EQ(clusters.Owners(), (std::vector<int32_t>{0, 1, 0}));
            }
            // The output is released in both branches, including the empty one a failure leaves.
            ReleaseLayoutBoxes(&output);
            return status;
        },
        [](int32_t status, int64_t failedAt) { EXPECT_EQ(status, failedAt == 0 ? 0 : 1); });
    // The sweep must report at least one failing run.
    EXPECT_GT(failures, 0);
}
