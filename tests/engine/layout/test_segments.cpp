// Cluster segmentation and the smoothed histogram peak.
#include <gtest/gtest.h>

#include <vector>

#include "engine_fixtures.h"
#include "layout/layout_stages.h"
#include "layout_fixtures.h"
#include "layout_records.h"

namespace {

using Edges4 = std::vector<std::vector<int32_t>>;

// Members 30 rows tall and 10 columns wide, left to right, separated by gaps.
std::vector<ClusterMember> MembersWithGaps(const std::vector<int32_t>& gaps) {
    std::vector<ClusterMember> members;
    int32_t left = 0;
    members.push_back(Member(left, left + 10, 0, 29));
    for (int32_t gap : gaps) {
        left += 10 + gap;
        members.push_back(Member(left, left + 10, 0, 29));
    }
    return members;
}

Edges4 Split(Cluster* cluster, int32_t first = 0) {
    LayoutBoxList segments{};
    EXPECT_EQ(SplitClusterSegments(cluster, first, &segments), 0);
    Edges4 edges = EdgesOf(segments);
    for (int32_t i = 0; i < segments.count; ++i) {
        EXPECT_EQ(segments.items[i].inkRun, 0);
        EXPECT_EQ(segments.items[i].label, 0);
    }
    ReleaseLayoutBoxes(&segments);
    return edges;
}

}  // namespace

TEST(HistogramPeak, TriangleSmoothingTiesAndEdges) {
    struct Case {
        std::vector<int32_t> bins;
        int32_t window;
        int32_t expected;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, 2, 0},     // empty histogram
        {{0, 5, 0, 9}, 0, 0},     // window 0: every sum is 0
        {{0, 2, 0, 2, 0}, 1, 1},  // equal sums: the lowest index stays
        {{3, 0, 3, 3}, 2, 2},     // neighbours lift bin 2 above bin 0, tie with 3
        {{0, 0, 1, 0, 0, 0, 0, 4}, 1, 7},
        {{0, 2, 2, 0, 0, 0, 3}, 3, 1},  // two neighbours outweigh a taller lone bin
        {{0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 3, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HistogramPeak(c.bins.data(), static_cast<int32_t>(c.bins.size()), c.window),
                  c.expected);
}

TEST(HistogramPeak, OnlyTheFirstCountBinsCount) {
    const int32_t bins[] = {0, 1, 0, 0, 9};
    EXPECT_EQ(HistogramPeak(bins, 5, 1), 4);
    EXPECT_EQ(HistogramPeak(bins, 4, 1), 1);
}

TEST(HistogramPeak, WeightedSumsBeyond32Bits) {
    // Bin 1 weighs 4 * 2^30 = 2^32, which wraps to 0 in 32 bits.
    std::vector<int32_t> bins(11, 0);
    bins[1] = 1 << 30;
    bins[10] = 1;
    EXPECT_EQ(HistogramPeak(bins.data(), 11, 4), 1);
}

TEST(SplitClusterSegments, CutsOnlyAboveTheThreshold) {
    // Letters 30 rows tall 3 columns apart: gp = 3, hp = 30 reduced to 20,
    // T1 = 3, T2 = 25, so the threshold is 25.
    struct Case {
        std::vector<int32_t> gaps;
        Edges4 expected;
    };
    const Case cases[] = {
        {{3, 3, 40, 3}, {{0, 36, 0, 29}, {76, 99, 0, 29}}},
        {{3, 3, 25, 3}, {{0, 84, 0, 29}}},  // equal to the threshold
        {{3, 3, 26, 3}, {{0, 36, 0, 29}, {62, 85, 0, 29}}},
        {{}, {{0, 10, 0, 29}}},  // one member
    };
    for (const Case& c : cases) {
        std::vector<ClusterMember> members = MembersWithGaps(c.gaps);
        Cluster cluster{0, 0, 0, 0, static_cast<int32_t>(members.size()), members.data()};
        EXPECT_EQ(Split(&cluster), c.expected);
    }
}

TEST(SplitClusterSegments, WideGapsRaiseTheThresholdToTheGapPeak) {
    // Gaps of 100 columns dominate: gp = 100, hp stays 30, T1 = 110, T2 = 38;
    // T2 * 1.1 is not above T1, so the threshold is T2 and every gap cuts.
    std::vector<ClusterMember> members = MembersWithGaps({100, 100});
    Cluster cluster{0, 0, 0, 0, 3, members.data()};
    EXPECT_EQ(Split(&cluster), (Edges4{{0, 10, 0, 29}, {110, 120, 0, 29}, {220, 230, 0, 29}}));
}

TEST(SplitClusterSegments, GapPeakThresholdWhenJustAboveTheHeightThreshold) {
    // Gaps of 36 with members 30 tall: gp = 36, hp = 30, T1 = 39, T2 = 38 and
    // 38 * 1.1 > 39, so the threshold is T1 = 39: a gap of 39 does not cut.
    struct Case {
        std::vector<int32_t> gaps;
        Edges4 expected;
    };
    const Case cases[] = {
        {{36, 36, 39}, {{0, 151, 0, 29}}},
        {{36, 36, 40}, {{0, 102, 0, 29}, {142, 152, 0, 29}}},
    };
    for (const Case& c : cases) {
        std::vector<ClusterMember> members = MembersWithGaps(c.gaps);
        Cluster cluster{0, 0, 0, 0, static_cast<int32_t>(members.size()), members.data()};
        EXPECT_EQ(Split(&cluster), c.expected);
    }
}

TEST(SplitClusterSegments, TouchingAndOverlappingMembersCountAsGapTwo) {
    // One-row members: hp = 1, reduced to 0, so the threshold is 0 and a gap
    // of 2 cuts. Touching (gap 0) and overlapping (gap -3) members therefore
    // come apart; a raw gap of 0 or less would not cut.
    std::vector<ClusterMember> members = {Member(0, 5, 4, 4), Member(5, 9, 4, 4),
                                          Member(6, 12, 4, 4)};
    Cluster cluster{0, 0, 0, 0, 3, members.data()};
    EXPECT_EQ(Split(&cluster), (Edges4{{0, 5, 4, 4}, {5, 9, 4, 4}, {6, 12, 4, 4}}));

    // With letters 30 rows tall an overlap next to a wide gap still counts 2.
    members = {Member(0, 10, 0, 29), Member(5, 15, 0, 29), Member(18, 28, 0, 29),
               Member(31, 41, 0, 29), Member(81, 91, 0, 29)};
    cluster = Cluster{0, 0, 0, 0, 5, members.data()};
    EXPECT_EQ(Split(&cluster), (Edges4{{0, 41, 0, 29}, {81, 91, 0, 29}}));
}

TEST(SplitClusterSegments, SkipsTallMembersAndNumbersOwnersFromTheFirstIndex) {
    std::vector<ClusterMember> members = {Member(0, 10, 0, 29), Member(12, 20, 0, 400, 2),
                                          Member(110, 120, 0, 29), Member(220, 230, 0, 29)};
    Cluster cluster{0, 0, 0, 0, 4, members.data()};
    EXPECT_EQ(Split(&cluster, 7), (Edges4{{0, 10, 0, 29}, {110, 120, 0, 29}, {220, 230, 0, 29}}));
    EXPECT_EQ(members[0].owner, 7);
    EXPECT_EQ(members[1].owner, kNoOwner);
    EXPECT_EQ(members[2].owner, 8);
    EXPECT_EQ(members[3].owner, 9);
}

TEST(BuildSegmentGroups, OneListPerClusterWithAnOrdinaryMember) {
    HandClusters clusters{
        {Member(0, 10, 0, 29), Member(15, 25, 0, 400, 2), Member(110, 120, 0, 29)},
        {Member(0, 50, 0, 400, 2)},
        {},
        {Member(5, 15, 50, 60), Member(17, 27, 52, 61)},
    };
    SegmentGroupList groups{};
    ASSERT_EQ(BuildSegmentGroups(&clusters.list, &groups), 0);
    ASSERT_EQ(groups.count, 2);
    EXPECT_EQ(EdgesOf(groups.items[0]), (Edges4{{0, 10, 0, 29}, {110, 120, 0, 29}}));
    EXPECT_EQ(EdgesOf(groups.items[1]), (Edges4{{5, 27, 50, 61}}));
    // Owners count segments over all lists; tall members stay unlinked.
    EXPECT_EQ(clusters.Owners(), (std::vector<int32_t>{0, kNoOwner, 1, kNoOwner, 2, 2}));
    ReleaseSegmentGroups(&groups);
}

TEST(BuildSegmentGroups, NothingToSegment) {
    HandClusters onlyTall{{Member(0, 50, 0, 400, 2)}, {}};
    SegmentGroupList groups{};
    EXPECT_EQ(BuildSegmentGroups(&onlyTall.list, &groups), 0);
    EXPECT_EQ(groups.count, 0);
    EXPECT_EQ(groups.items, nullptr);
    EXPECT_EQ(onlyTall.Owners(), (std::vector<int32_t>{kNoOwner}));

    ClusterList empty{};
    EXPECT_EQ(BuildSegmentGroups(&empty, &groups), 0);
    EXPECT_EQ(groups.count, 0);
}

TEST(BuildSegmentGroups, OutOfMemoryReleasesEverything) {
    int failures = SweepAllocationFailures(
        [] {
            HandClusters clusters{{Member(0, 10, 0, 29), Member(110, 120, 0, 29)},
                                  {Member(0, 10, 40, 69)}};
            SegmentGroupList groups{};
            int32_t status = BuildSegmentGroups(&clusters.list, &groups);
            if (status != 0) {
                EXPECT_EQ(groups.count, 0);
                EXPECT_EQ(groups.items, nullptr);
            }
            ReleaseSegmentGroups(&groups);
            return status;
        },
        [](int32_t status, int64_t failedAt) { EXPECT_EQ(status, failedAt == 0 ? 0 : 1); });
    EXPECT_GT(failures, 0);
}
