// Joining segments of different clusters into line records.
#include <gtest/gtest.h>

#include <vector>

#include "engine_fixtures.h"
#include "layout/layout_stages.h"
#include "layout_fixtures.h"
#include "layout_records.h"

namespace {

using Edges4 = std::vector<std::vector<int32_t>>;

// Segment lists over vectors the test keeps.
struct HandGroups {
    // lists points into these vectors, so after construction they must not grow or be moved.
    std::vector<std::vector<LayoutBox>> segments;
    std::vector<LayoutBoxList> lists;
    SegmentGroupList list{};

    explicit HandGroups(std::vector<std::vector<LayoutBox>> perCluster)
        : segments(std::move(perCluster)) {
        for (std::vector<LayoutBox>& s : segments) lists.push_back(ListOf(s));
        // Built only after the loop, because push_back on lists may reallocate its storage.
        list = SegmentGroupList{static_cast<int32_t>(lists.size()), lists.data()};
    }
    // Labels are flattened cluster by cluster, in segment order, matching the expected vectors
    // below.
    std::vector<int32_t> Labels() const {
        std::vector<int32_t> labels;
        for (const std::vector<LayoutBox>& s : segments)
            for (const LayoutBox& box : s) labels.push_back(box.label);
        return labels;
    }
};

}  // namespace

// Overlap is the smaller end minus the larger start, divided by the longer of the two lengths,
// each end minus start: {0,10} with {5,20} gives (10-5)/15, and {0,99} with {98,110} gives 1/99.
TEST(RowOverlapRatio, LengthsCountEndMinusStart) {
    struct Case {
        int32_t a0, a1, b0, b1;
        double expected;
    };
    const Case cases[] = {
        {0, 9, 10, 19, 0.0},  // disjoint
        {0, 9, 9, 18, 0.0},   // touching at one row
        {0, 10, 5, 20, 5.0 / 15.0}, {5, 20, 0, 10, 5.0 / 15.0},
        {0, 9, 0, 9, 1.0},          {0, 99, 98, 110, 1.0 / 99.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(RowOverlapRatio(c.a0, c.a1, c.b0, c.b1), c.expected);
    // Two single rows: no measurable overlap.
    EXPECT_FALSE(RowOverlapRatio(5, 5, 5, 5) > 0.01);
}

TEST(SegmentsJoin, RowsHeightsAndGap) {
    struct Case {
        LayoutBox a, b;
        bool expected;
    };
    const Case cases[] = {
        {Box(0, 50, 0, 9), Box(65, 90, 0, 11), true},        // gap 15 < 2 x 10
        {Box(0, 50, 0, 9), Box(70, 90, 0, 11), false},       // gap 20 is not < 20
        {Box(0, 50, 0, 14), Box(51, 90, 0, 14), false},      // both 15 rows
        {Box(0, 50, 0, 13), Box(51, 90, 0, 30), true},       // one 14 rows
        {Box(0, 50, 0, 9), Box(51, 90, 9, 18), false},       // rows touch at one row
        {Box(0, 50, 0, 9), Box(51, 90, 8, 17), true},        // two shared rows
        {Box(0, 50, 0, 99), Box(51, 90, 98, 110), true},     // 1/99 > 0.01
        {Box(0, 50, 0, 199), Box(51, 90, 198, 210), false},  // 1/199 <= 0.01
        {Box(0, 50, 5, 5), Box(50, 90, 5, 5), false},        // single rows
        {Box(0, 50, 0, 9), Box(20, 30, 2, 7), true},         // horizontal overlap: gap 0
        {Box(10, 50, 0, 9), Box(10, 30, 2, 7), true},        // same left
        {Box(0, 50, 0, 9), Box(100, 130, 40, 49), false},    // no shared row
    };
    // Each case is run in both orders, so joining must not depend on argument order.
    for (const Case& c : cases) {
        EXPECT_EQ(SegmentsJoin(c.a, c.b), c.expected) << c.a.left << "," << c.b.left;
        EXPECT_EQ(SegmentsJoin(c.b, c.a), c.expected) << c.a.left << "," << c.b.left;
    }
}

TEST(MergeLineSegments, JoinsAcrossClustersTransitively) {
    // s (cluster 0) joins t (cluster 1), t joins u (cluster 2); s and u are
    // 40 columns apart and would not join by themselves.
    HandGroups groups({{Box(0, 20, 0, 9)}, {Box(30, 50, 0, 9)}, {Box(60, 80, 1, 9)}});
    // s and u are 40 columns apart, so one merged record can come only through t.
    ASSERT_FALSE(SegmentsJoin(groups.segments[0][0], groups.segments[2][0]));
    LayoutBoxList lines{};
    // A null context is accepted: there are no cluster owners to update.
    ASSERT_EQ(MergeLineSegments(nullptr, &groups.list, &lines), 0);
    // One record, the union of all three: rows 0-9 from s and t cover u's rows 1-9.
    EXPECT_EQ(EdgesOf(lines), (Edges4{{0, 80, 0, 9}}));
    EXPECT_EQ(groups.Labels(), (std::vector<int32_t>{0, 0, 0}));
    ReleaseLayoutBoxes(&lines);
}

TEST(MergeLineSegments, SegmentsOfOneClusterStayApart) {
    // Gaps of 5 would pass the join test, but the segments share a cluster, so each stays a
    // separate record with its own label.
    HandGroups groups({{Box(0, 20, 0, 9), Box(25, 40, 0, 9), Box(45, 60, 0, 9)}});
    LayoutBoxList lines{};
    ASSERT_EQ(MergeLineSegments(nullptr, &groups.list, &lines), 0);
    EXPECT_EQ(EdgesOf(lines), (Edges4{{0, 20, 0, 9}, {25, 40, 0, 9}, {45, 60, 0, 9}}));
    EXPECT_EQ(LabelsOf(lines), (std::vector<int32_t>{0, 1, 2}));
    for (int32_t i = 0; i < lines.count; ++i) EXPECT_EQ(lines.items[i].inkRun, 0);
    ReleaseLayoutBoxes(&lines);
}

TEST(MergeLineSegments, RecordsFollowFirstSegmentsAndOwnersFollowLabels) {
    // Cluster 0: segments A (rows 0-9) and B (rows 100-109); cluster 1:
    // segment C beside B and segment D alone; cluster 2: E beside A.
    HandGroups groups({{Box(0, 20, 0, 9), Box(0, 20, 100, 109)},
                       {Box(25, 40, 101, 110), Box(300, 320, 300, 309)},
                       {Box(30, 45, 2, 8)}});
    HandClusters clusters{
        {Member(0, 20, 0, 9), Member(0, 20, 100, 109)},
        {Member(25, 40, 101, 110), Member(300, 320, 300, 309), Member(0, 10, 0, 400, 2)},
        {Member(30, 45, 2, 8)}};
    // Owners run over the members in cluster order: A, B, C, D, the tall member (kNoOwner), then
    // E.
    clusters.SetOwners({0, 1, 2, 3, kNoOwner, 4});
    AnalysisContext context{&clusters.list, nullptr};
    LayoutBoxList lines{};
    ASSERT_EQ(MergeLineSegments(&context, &groups.list, &lines), 0);
    // Records follow the first segment of each line: A with E (0-45, rows 0-9), B with C (0-40,
    // rows 100-110), then D.
    EXPECT_EQ(EdgesOf(lines), (Edges4{{0, 45, 0, 9}, {0, 40, 100, 110}, {300, 320, 300, 309}}));
    EXPECT_EQ(LabelsOf(lines), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(groups.Labels(), (std::vector<int32_t>{0, 1, 1, 2, 0}));
    EXPECT_EQ(clusters.Owners(), (std::vector<int32_t>{0, 1, 1, 2, kNoOwner, 0}));
    ReleaseLayoutBoxes(&lines);
}

TEST(MergeLineSegments, EmptyInputGivesNoRecords) {
    SegmentGroupList none{};
    LayoutBoxList lines{};
    EXPECT_EQ(MergeLineSegments(nullptr, &none, &lines), 0);
    EXPECT_EQ(lines.count, 0);
    EXPECT_EQ(lines.items, nullptr);
}

TEST(MergeLineSegments, OutOfMemoryLeavesOwnersAndLabels) {
    int failures = SweepAllocationFailures(
        [] {
            HandGroups groups({{Box(0, 20, 0, 9)}, {Box(30, 50, 0, 9), Box(0, 9, 50, 59)}});
            // A value the merge would overwrite, used to see whether a failed run wrote labels.
            groups.segments[0][0].label = 7;
            HandClusters clusters{{Member(0, 20, 0, 9)}, {Member(30, 50, 0, 9)}};
            clusters.SetOwners({0, 1});
            AnalysisContext context{&clusters.list, nullptr};
            LayoutBoxList lines{};
            int32_t status = MergeLineSegments(&context, &groups.list, &lines);
            if (status != 0) {
                EXPECT_EQ(lines.count, 0);
                EXPECT_EQ(lines.items, nullptr);
                EXPECT_EQ(clusters.Owners(), (std::vector<int32_t>{0, 1}));
                EXPECT_EQ(groups.segments[0][0].label, 7);
            } else {
                // On success the second cluster's owner becomes 0, because its first segment
                // joined cluster 0's segment.
                EXPECT_EQ(clusters.Owners(), (std::vector<int32_t>{0, 0}));
            }
            ReleaseLayoutBoxes(&lines);
            return status;
        },
        [](int32_t status, int64_t failedAt) { EXPECT_EQ(status, failedAt == 0 ? 0 : 1); });
    EXPECT_GT(failures, 0);
}
