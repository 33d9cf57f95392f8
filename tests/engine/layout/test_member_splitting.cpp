// Cutting a cluster into members: the sort, the scatter test, both cuts and
// the typical gap.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "alloc.h"
#include "cluster_fixtures.h"
#include "engine_fixtures.h"
#include "layout/clustering.h"

namespace {

// Components of the given widths and gaps side by side on rows top .. bottom.
std::vector<Rect> Row(const std::vector<int32_t>& widths, const std::vector<int32_t>& gaps,
                      int32_t top = 0, int32_t bottom = 9) {
    std::vector<Rect> rects;
    int32_t x = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        rects.push_back({x, x + widths[i], top, bottom});
        x += widths[i];
        if (i < gaps.size()) x += gaps[i];
    }
    return rects;
}

// What one split produced.
struct Split {
    int32_t status = -1;
    std::vector<MemberBox> members;
    std::vector<int32_t> sortedLinks;
    std::vector<int32_t> memberIndex;   // per component
    std::vector<int32_t> clusterIndex;  // per component
};

Split RunSplit(BoxCluster& cluster, const std::vector<int32_t>& order, int32_t clusterNumber = 0) {
    Split result;
    ComponentGroup group{};
    EXPECT_TRUE(cluster.MakeGroup(order, &group));
    result.status =
        SplitClusterMembers(&group, clusterNumber, cluster.Components(), cluster.Links());
    result.members.assign(group.memberBoxes, group.memberBoxes + group.memberCount);
    result.sortedLinks.assign(group.links, group.links + group.linkCount);
    for (int32_t c = 0; c < cluster.Components()->count; ++c) {
        result.memberIndex.push_back(cluster.At(c).memberIndex);
        result.clusterIndex.push_back(cluster.At(c).clusterIndex);
    }
    ReleaseGroup(&group);
    return result;
}

Split RunSplit(BoxCluster& cluster) {
    std::vector<int32_t> order;
    for (int32_t i = 0; i < cluster.Components()->count; ++i) order.push_back(i);
    return RunSplit(cluster, order);
}

bool SameBox(const MemberBox& box, int32_t count, int32_t left, int32_t right, int32_t top,
             int32_t bottom) {
    return box.componentCount == count && box.left == left && box.right == right &&
           box.top == top && box.bottom == bottom;
}

}  // namespace

TEST(SplitClusterMembers, SingleComponentIsOneMember) {
    BoxCluster cluster({{3, 9, 2, 7}});
    Split split = RunSplit(cluster, {0}, 4);
    ASSERT_EQ(split.status, kOk);
    ASSERT_EQ(split.members.size(), 1u);
    EXPECT_TRUE(SameBox(split.members[0], 1, 3, 9, 2, 7));
    EXPECT_EQ(split.memberIndex[0], 0);
    EXPECT_EQ(split.clusterIndex[0], 4);
}

TEST(SplitClusterMembers, TouchingAndOverlappingComponentsStayTogether) {
    BoxCluster cluster({{0, 10, 0, 9}, {10, 20, 0, 9}, {15, 25, 2, 12}, {25, 30, 0, 9}});
    Split split = RunSplit(cluster);
    ASSERT_EQ(split.status, kOk);
    ASSERT_EQ(split.members.size(), 1u);
    EXPECT_TRUE(SameBox(split.members[0], 4, 0, 30, 0, 12));
}

TEST(SplitClusterMembers, ScatteredClusterGetsNoMembers) {
    struct Case {
        std::vector<Rect> boxes;
        bool scattered;
    };
    const Case cases[] = {
        // All one row high: any positive gap scatters.
        {{{0, 6, 0, 0}, {7, 13, 0, 0}}, true},
        {{{0, 6, 0, 0}, {6, 13, 0, 0}}, false},
        // Largest h 2: a smallest gap of 25 is not above 12.5 * 2, 26 is.
        {{{0, 6, 0, 2}, {31, 37, 0, 2}}, false},
        {{{0, 6, 0, 2}, {32, 38, 0, 2}}, true},
        // The smallest gap decides: 10 is below 12.5, 13 is not.
        {{{0, 6, 0, 1}, {36, 42, 0, 1}, {52, 58, 0, 1}}, false},
        {{{0, 6, 0, 1}, {36, 42, 0, 1}, {55, 61, 0, 1}}, true},
    };
    for (const Case& test : cases) {
        BoxCluster cluster(test.boxes);
        std::vector<int32_t> reversed;
        for (int32_t i = static_cast<int32_t>(test.boxes.size()) - 1; i >= 0; --i)
            reversed.push_back(i);
        Split split = RunSplit(cluster, reversed, 3);
        ASSERT_EQ(split.status, kOk);
        EXPECT_EQ(split.members.empty(), test.scattered) << test.boxes[1].left;
        if (test.scattered) {
            for (size_t c = 0; c < test.boxes.size(); ++c) {
                EXPECT_EQ(split.memberIndex[c], -1);
                EXPECT_EQ(split.clusterIndex[c], -1);
            }
            // The links are left sorted all the same.
            std::vector<int32_t> ascending(reversed.rbegin(), reversed.rend());
            EXPECT_EQ(split.sortedLinks, ascending);
        }
    }
}

TEST(SplitClusterMembers, FirstCutAgainstSpacingThresholdAndWidths) {
    // Gaps 10, 10 set the spacing s = 10, so T = 10 * 2.15 + 0.5 = 22. The
    // second cut then separates the first three components (piece gaps 10, 10,
    // typical gap 10); only the first cut can separate the last two.
    struct Case {
        int32_t width;
        int32_t lastGap;
        std::vector<int32_t> labels;
    };
    const Case cases[] = {
        {11, 22, {0, 1, 2, 2}},  // equal to T and to the width sum: no cut
        {6, 22, {0, 1, 2, 3}},   // equal to T but above the width sum 12
        {11, 23, {0, 1, 2, 3}},  // above T
    };
    for (const Case& test : cases) {
        int32_t w = test.width;
        BoxCluster cluster(Row({w, w, w, w}, {10, 10, test.lastGap}));
        Split split = RunSplit(cluster);
        ASSERT_EQ(split.status, kOk);
        EXPECT_EQ(split.memberIndex, test.labels) << w << ' ' << test.lastGap;
    }
}

TEST(SplitClusterMembers, FirstCutNeedsGapOfThreeTenthsOfTheNarrowerWidth) {
    // Gaps 1, 1 give T = 2.65; the gap of 3 exceeds it. 3 / (9 + 1) = 0.3
    // is enough, 3 / (10 + 1) is not. The second cut never cuts gaps of 1.
    struct Case {
        int32_t width;
        std::vector<int32_t> labels;
    };
    for (const Case& test : {Case{9, {0, 0, 0, 1}}, Case{10, {0, 0, 0, 0}}}) {
        int32_t w = test.width;
        BoxCluster cluster(Row({w, w, w, w}, {1, 1, 3}));
        Split split = RunSplit(cluster);
        ASSERT_EQ(split.status, kOk);
        EXPECT_EQ(split.memberIndex, test.labels) << w;
    }
}

TEST(SplitClusterMembers, SecondCutAgainstTypicalGapOrWidths) {
    struct Case {
        std::vector<int32_t> widths, gaps, labels;
    };
    const Case cases[] = {
        // Gaps mostly 1: typical gap 2, so only the gap of 2 is cut.
        {{8, 8, 8, 8, 8, 8, 8}, {1, 1, 2, 1, 1, 1}, {0, 0, 0, 1, 1, 1, 1}},
        // Typical gap 6: the gap of 4 is cut only when it reaches the width
        // sum of its two components (2 + 2), not when that is 3 + 3.
        {{2, 2, 30, 30, 30, 30}, {4, 6, 6, 6, 6}, {0, 1, 2, 3, 4, 4}},
        {{3, 3, 30, 30, 30, 30}, {4, 6, 6, 6, 6}, {0, 0, 1, 2, 3, 3}},
    };
    for (const Case& test : cases) {
        BoxCluster cluster(Row(test.widths, test.gaps));
        Split split = RunSplit(cluster);
        ASSERT_EQ(split.status, kOk);
        EXPECT_EQ(split.memberIndex, test.labels) << test.widths[0];
        EXPECT_EQ(static_cast<int32_t>(split.members.size()), test.labels.back() + 1);
    }
}

TEST(SplitClusterMembers, LastPieceKeepsItsTwoRightmostComponentsTogether) {
    // Wide components: the gap of 30 is too small against their widths for
    // the first cut. In the last piece it counts as 0; in an earlier piece it
    // is cut like the gaps of 2 (typical gap 2).
    BoxCluster last(Row({200, 200, 200, 200, 200}, {2, 2, 2, 30}));
    Split split = RunSplit(last);
    ASSERT_EQ(split.status, kOk);
    EXPECT_EQ(split.memberIndex, (std::vector<int32_t>{0, 1, 2, 3, 3}));

    BoxCluster earlier(Row({200, 200, 200, 200, 200, 200}, {2, 2, 2, 30, 500}));
    split = RunSplit(earlier);
    ASSERT_EQ(split.status, kOk);
    EXPECT_EQ(split.memberIndex, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(SplitClusterMembers, MembersInLeftToRightOrderWithTheirBoxes) {
    // Components given out of order (c2, c0, c3, c1 by position), with gaps
    // 1, 1, 3 and widths 9 as in the 0.3 case: members {c0, c1, c2}, {c3}.
    BoxCluster cluster({{20, 29, 3, 12}, {0, 9, 2, 9}, {32, 41, 1, 5}, {10, 19, 0, 7}});
    Split split = RunSplit(cluster, {0, 1, 2, 3}, 7);
    ASSERT_EQ(split.status, kOk);
    EXPECT_EQ(split.sortedLinks, (std::vector<int32_t>{1, 3, 0, 2}));
    ASSERT_EQ(split.members.size(), 2u);
    EXPECT_TRUE(SameBox(split.members[0], 3, 0, 29, 0, 12));
    EXPECT_TRUE(SameBox(split.members[1], 1, 32, 41, 1, 5));
    EXPECT_EQ(split.memberIndex, (std::vector<int32_t>{0, 0, 1, 0}));
    EXPECT_EQ(split.clusterIndex, (std::vector<int32_t>{7, 7, 7, 7}));
}

TEST(SplitClusterMembers, ClusterWithoutLinksIsStatusFive) {
    BoxCluster cluster({{0, 9, 0, 9}});
    ComponentGroup group{};
    EXPECT_EQ(SplitClusterMembers(&group, 0, cluster.Components(), cluster.Links()), kNoLinks);
}

TEST(SplitClusterMembers, OutOfMemoryClearsTheClusterAndWritesNoComponent) {
    BoxCluster cluster(Row({200, 200, 200, 200, 200, 200}, {2, 2, 2, 30, 500}));
    ComponentGroup group{};
    int failures = SweepAllocationFailures(
        [&] {
            // Scratch lines are kept between calls: drop them so that their
            // growth is part of every run.
            ReleaseAllScratch();
            for (int32_t c = 0; c < cluster.Components()->count; ++c) {
                cluster.Components()->items[c].memberIndex = -1;
                cluster.Components()->items[c].clusterIndex = -1;
            }
            if (!cluster.MakeGroup(&group)) return static_cast<int32_t>(kNoMemory);
            return SplitClusterMembers(&group, 0, cluster.Components(), cluster.Links());
        },
        [&](int32_t status, int64_t failedAt) {
            if (failedAt > 0) {
                EXPECT_EQ(status, kNoMemory) << failedAt;
                EXPECT_EQ(group.links, nullptr);
                EXPECT_EQ(group.linkCount, 0);
                EXPECT_EQ(group.memberBoxes, nullptr);
                EXPECT_EQ(group.memberCount, 0);
                for (int32_t c = 0; c < cluster.Components()->count; ++c)
                    EXPECT_EQ(cluster.At(c).memberIndex, -1);
            } else {
                EXPECT_EQ(status, kOk);
                EXPECT_EQ(group.memberCount, 6);
            }
            ReleaseGroup(&group);
        });
    EXPECT_GT(failures, 1);
}

TEST(TypicalGap, MeanOfTheMostFrequentRange) {
    struct Case {
        std::vector<int32_t> gaps;
        int32_t expected;
    };
    const Case cases[] = {
        {{1}, 2},  // 1 alone most frequent
        {{1, 1, 1, 2, 5}, 2},
        {{0, 1}, 2},     // zeros are not counted
        {{0, 0, 0}, 0},  // empty histogram: 0 .. size-1, all zero
        {{5}, 5},
        {{1, 2}, 2},  // 1.5 + 0.5
        {{1, 1, 2, 2, 9}, 2},
        {{2, 3}, 3},  // 2.5 + 0.5
        {{1, 4}, 3},  // bins 2 and 3 are empty: (1 + 4) / 2
        {{3, 3, 5, 5}, 4},
        {{2, 2, 5, 5, 3}, 3},     // 17 / 5 = 3.4
        {{2, 2, 5, 5, 4}, 4},     // 18 / 5 = 3.6
        {{8191, 8191, 3}, 8191},  // the last bin of the histogram
        {{8192, 8192, 3}, 3},     // beyond the histogram: not counted
        {{9000, 9000, 3}, 3},
    };
    for (const Case& test : cases)
        EXPECT_EQ(TypicalGap(test.gaps.data(), static_cast<int32_t>(test.gaps.size())),
                  test.expected)
            << ::testing::PrintToString(test.gaps);
}

namespace {

// Link indices 0 .. n-1 whose components have the given left edges.
struct Keys {
    explicit Keys(const std::vector<int32_t>& lefts) : cluster(Boxes(lefts)) {}
    static std::vector<Rect> Boxes(const std::vector<int32_t>& lefts) {
        std::vector<Rect> boxes;
        for (int32_t left : lefts) boxes.push_back({left, left + 1, 0, 0});
        return boxes;
    }
    std::vector<int32_t> Sorted() {
        std::vector<int32_t> a;
        for (int32_t i = 0; i < cluster.Components()->count; ++i) a.push_back(i);
        SortByLeftEdge(a.data(), static_cast<int32_t>(a.size()), cluster.Components(),
                       cluster.Links());
        return a;
    }
    BoxCluster cluster;
};

}  // namespace

TEST(SortByLeftEdge, EqualKeysComeOutInTheOrderOfTheProcedure) {
    struct Case {
        std::vector<int32_t> keys, expected;
    };
    const Case cases[] = {
        // Eight entries: exchange passes only, which keep equal keys in order.
        {{2, 1, 2, 1, 2, 1, 2, 1}, {1, 3, 5, 7, 0, 2, 4, 6}},
        // Nine: one partition around entry 4 (key 5); the right part (7, 8)
        // is continued, the left part (0 .. 5) pushed and finished by passes.
        {{5, 3, 5, 1, 5, 3, 5, 1, 5}, {3, 7, 1, 5, 6, 8, 4, 0, 2}},
        // Ten equal keys: every pair is swapped up to the meeting point.
        {{4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, {5, 9, 8, 7, 6, 4, 0, 3, 2, 1}},
        // Eleven: the scan ends with i past j.
        {{4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, {6, 10, 9, 8, 7, 5, 0, 4, 3, 2, 1}},
    };
    for (const Case& test : cases) {
        Keys keys(test.keys);
        EXPECT_EQ(keys.Sorted(), test.expected) << test.keys.size();
    }
}

TEST(SortByLeftEdge, SortsRandomInputsOfManyLengths) {
    std::mt19937 random(20240611u);
    std::vector<int32_t> lengths;
    for (int32_t n = 0; n <= 40; ++n) lengths.push_back(n);
    for (int32_t n : {63, 64, 65, 100, 257, 1000, 5000}) lengths.push_back(n);
    for (int32_t n : lengths) {
        for (int32_t range : {3, 50, 100000}) {
            std::vector<int32_t> lefts;
            for (int32_t i = 0; i < n; ++i)
                lefts.push_back(static_cast<int32_t>(random() % static_cast<uint32_t>(range)));
            Keys keys(lefts);
            std::vector<int32_t> sorted = keys.Sorted();
            std::vector<int32_t> seen = sorted;
            std::sort(seen.begin(), seen.end());
            for (int32_t i = 0; i < n; ++i) ASSERT_EQ(seen[i], i) << n << ' ' << range;
            for (int32_t i = 1; i < n; ++i)
                ASSERT_LE(lefts[sorted[i - 1]], lefts[sorted[i]]) << n << ' ' << range;
        }
    }
    // Already sorted and reversed inputs.
    for (int32_t n : {9, 100, 4096}) {
        std::vector<int32_t> up, down;
        for (int32_t i = 0; i < n; ++i) {
            up.push_back(i);
            down.push_back(n - i);
        }
        Keys ascending(up);
        std::vector<int32_t> identity = ascending.Sorted();
        for (int32_t i = 0; i < n; ++i) EXPECT_EQ(identity[i], i);
        Keys descending(down);
        std::vector<int32_t> reversed = descending.Sorted();
        for (int32_t i = 0; i < n; ++i) EXPECT_EQ(reversed[i], n - 1 - i);
    }
}
