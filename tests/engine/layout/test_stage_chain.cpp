// Member owners followed through every stage from segments to final blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixtures.h"
#include "layout/layout_stages.h"
#include "layout_fixtures.h"
#include "layout_records.h"

namespace {

using Edges4 = std::vector<std::vector<int32_t>>;

// Letters 10 columns wide at the given lefts, rows top .. bottom.
std::vector<ClusterMember> Letters(const std::vector<int32_t>& lefts, int32_t top, int32_t bottom) {
    std::vector<ClusterMember> members;
    for (int32_t left : lefts) members.push_back(Member(left, left + 10, top, bottom));
    return members;
}

}  // namespace

TEST(LayoutStages, OwnersFollowEveryStage) {
    // Cluster 0: one text line cut at a 100-column gap, plus a tall member.
    // Cluster 1: the next line, 5 blank rows lower. Cluster 2: a small mark
    // beside the right piece of line 1. Cluster 3: a tall bar over both lines.
    std::vector<ClusterMember> line1 = Letters({0, 13, 26, 136, 149}, 0, 19);
    line1.push_back(Member(200, 210, 0, 400, 2));
    HandClusters clusters{
        line1, Letters({0, 13, 26}, 25, 44), {Member(165, 170, 12, 19)}, {Member(20, 30, 0, 49)}};
    BitImage image = DrawImage(std::vector<std::string>(50, std::string(220, '.')));
    AnalysisContext context{&clusters.list, &image};

    SegmentGroupList segments{};
    ASSERT_EQ(BuildSegmentGroups(&clusters.list, &segments), 0);
    ASSERT_EQ(segments.count, 4);
    EXPECT_EQ(EdgesOf(segments.items[0]), (Edges4{{0, 36, 0, 19}, {136, 159, 0, 19}}));
    EXPECT_EQ(clusters.Owners(), (std::vector<int32_t>{0, 0, 0, 1, 1, kNoOwner, 2, 2, 2, 3, 4}));

    LayoutBoxList lines{};
    ASSERT_EQ(MergeLineSegments(&context, &segments, &lines), 0);
    EXPECT_EQ(EdgesOf(lines),
              (Edges4{{0, 36, 0, 19}, {136, 170, 0, 19}, {0, 36, 25, 44}, {20, 30, 0, 49}}));
    EXPECT_EQ(clusters.Owners(), (std::vector<int32_t>{0, 0, 0, 1, 1, kNoOwner, 2, 2, 2, 1, 3}));

    LayoutBoxList blocks{};
    ASSERT_EQ(BuildBlocks(&context, &lines, nullptr, &blocks), 0);
    EXPECT_NEAR(LineSpacing(), 0.345, 1e-12);
    EXPECT_EQ(EdgesOf(blocks), (Edges4{{0, 36, 0, 44}, {136, 170, 0, 19}, {20, 30, 0, 49}}));
    EXPECT_EQ(clusters.Owners(), (std::vector<int32_t>{0, 0, 0, 1, 1, kNoOwner, 0, 0, 0, 1, 2}));

    LayoutBoxList merged{};
    ASSERT_EQ(MergeOverlappingBlocks(&context, &blocks, &merged), 0);
    EXPECT_EQ(EdgesOf(merged), (Edges4{{0, 36, 0, 49}, {136, 170, 0, 19}}));
    EXPECT_EQ(clusters.Owners(), (std::vector<int32_t>{0, 0, 0, 1, 1, kNoOwner, 0, 0, 0, 1, 0}));

    LayoutBoxList last{};
    ASSERT_EQ(MergeOverlappingBlocks(&context, &merged, &last), 0);
    EXPECT_EQ(EdgesOf(last), EdgesOf(merged));
    EXPECT_EQ(clusters.Owners(), (std::vector<int32_t>{0, 0, 0, 1, 1, kNoOwner, 0, 0, 0, 1, 0}));

    ReleaseLayoutBoxes(&last);
    ReleaseLayoutBoxes(&merged);
    ReleaseLayoutBoxes(&blocks);
    ReleaseLayoutBoxes(&lines);
    ReleaseSegmentGroups(&segments);
    DestroyBitImage(&image);
}
