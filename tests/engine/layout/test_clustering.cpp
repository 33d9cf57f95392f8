// The clustering driver, the merging of chains into clusters and size classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc.h"
#include "cluster_fixtures.h"
#include "engine_fixtures.h"
#include "layout/clustering.h"
#include "layout_records.h"

namespace {

// Chains given by their row extents and link indices; boxes span columns 0 .. 10.
struct Chains {
    struct ChainBox {
        int32_t top, bottom;
        std::vector<int32_t> links;
    };
    explicit Chains(const std::vector<ChainBox>& boxes) : boxes(boxes) {
        for (ChainBox& s : this->boxes) {
            ComponentGroup g{};
            g.links = s.links.data();
            g.linkCount = static_cast<int32_t>(s.links.size());
            g.left = 0;
            g.right = 10;
            g.top = s.top;
            g.bottom = s.bottom;
            groups.push_back(g);
        }
    }
    std::vector<ChainBox> boxes;
    std::vector<ComponentGroup> groups;
};

// FormClusters' output, released on destruction.
struct Formed {
    ComponentGroup* clusters = nullptr;
    int32_t count = 0;
    int32_t status = -1;
    explicit Formed(const Chains& chains) {
        status = FormClusters(chains.groups.data(), static_cast<int32_t>(chains.groups.size()),
                              &clusters, &count);
    }
    ~Formed() { ReleaseComponentGroups(clusters, count); }
    std::vector<int32_t> Links(int32_t q) const {
        return std::vector<int32_t>(clusters[q].links, clusters[q].links + clusters[q].linkCount);
    }
};

ClusteringParams DefaultParams() {
    return ClusteringParams{0, 0, 0, 1, 1, 0, 0};
}

// ClusterComponents' output, released on destruction.
struct Clustered {
    ClusterList clusters{};
    int32_t status = -1;
    explicit Clustered(TextPage& page, ClusteringParams params = DefaultParams()) {
        status = ClusterComponents(page.Info(), page.Components(), &params, &clusters);
    }
    ~Clustered() { ReleaseClusterList(&clusters); }
};

bool SameMember(const ClusterMember& m, int32_t count, int32_t left, int32_t right, int32_t top,
                int32_t bottom) {
    return m.componentCount == count && m.left == left && m.right == right && m.top == top &&
           m.bottom == bottom;
}

// Two lines of letter-like blobs, one empty column between the letters of a
// word. Line one (rows 1-8): "ab", a wide space, then "c", "o" and an "i"
// whose dot is a speck. Line two (rows 13-20): "PQ", a space of 12 columns,
// "R", and a speck further right.
const std::vector<std::string> kTwoLines = {
    "........................................................",
    ".######.#....#...................######.######.##.......",
    ".#....#.#....#...................#......#....#..........",
    ".#....#.#....#...................#......#....#.##.......",
    ".######.######...................#......#....#.##.......",
    ".#....#.#....#...................#......#....#.##.......",
    ".#....#.#....#...................#......#....#.##.......",
    ".#....#.#....#...................#......#....#.##.......",
    ".#....#.######...................######.######.##.......",
    "........................................................",
    "........................................................",
    "........................................................",
    "........................................................",
    "...#######.#######............#######..............##...",
    "...#.....#.#.....#............#......#.............##...",
    "...#.....#.#.....#............#......#..................",
    "...#######.#.....#............#......#..................",
    "...#.......#.....#............#......#..................",
    "...#.......#.....#............#......#..................",
    "...#.......#.....#............#......#..................",
    "...#.......#######............########..................",
};

}  // namespace

TEST(AssignSizeClass, TallerThan301RowsIsClassTwo) {
    struct Case {
        int32_t top, bottom, sizeClass;
    };
    for (const Case& c : {Case{0, 0, 1}, Case{10, 310, 1}, Case{10, 311, 2}, Case{0, 2000, 2}}) {
        ClusterMember member{1, 0, 5, c.top, c.bottom, 0, kNoOwner};
        AssignSizeClass(&member);
        EXPECT_EQ(member.sizeClass, c.sizeClass) << c.bottom - c.top;
    }
}

TEST(FormClusters, MergesChainsOverlappingMoreThan650PerMille) {
    // Chain 0 spans rows 0 .. 999; the other starts at row 0 and shares 650
    // or 651 of them.
    for (int32_t shared : {650, 651}) {
        Chains chains({{0, 999, {0}}, {0, shared - 1, {1}}});
        Formed formed(chains);
        ASSERT_EQ(formed.status, kOk);
        EXPECT_EQ(formed.count, shared == 651 ? 1 : 2) << shared;
    }
}

TEST(FormClusters, LaterChainJoinsOnlyThroughTheSmallerRoot) {
    // P and R overlap (800), Q and R overlap (800), P and Q only 600. R joins
    // P's cluster when (P, R) is met; (Q, R) then finds R under the smaller
    // root and does not merge Q.
    Chains pqr({{0, 99, {0, 3}}, {40, 139, {1}}, {20, 119, {2, 4}}});
    Formed formed(pqr);
    ASSERT_EQ(formed.status, kOk);
    ASSERT_EQ(formed.count, 2);
    EXPECT_EQ(formed.Links(0), (std::vector<int32_t>{0, 3, 2, 4}));
    EXPECT_EQ(formed.Links(1), (std::vector<int32_t>{1}));
    EXPECT_EQ(formed.clusters[0].top, 0);
    EXPECT_EQ(formed.clusters[0].bottom, 119);
    EXPECT_EQ(formed.clusters[1].top, 40);
    EXPECT_EQ(formed.clusters[0].memberBoxes, nullptr);

    // In the order P, R, Q the pair (R, Q) is met with R's root the smaller,
    // so all three end in one cluster.
    Chains prq({{0, 99, {0}}, {20, 119, {1}}, {40, 139, {2}}});
    Formed all(prq);
    ASSERT_EQ(all.status, kOk);
    ASSERT_EQ(all.count, 1);
    EXPECT_EQ(all.Links(0), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(all.clusters[0].bottom, 139);
}

TEST(FormClusters, ClustersNumberedByLowestChainWhateverTheColumns) {
    Chains chains({{50, 59, {0}}, {0, 9, {1, 2}}, {50, 59, {3}}, {0, 9, {4}}, {100, 109, {5}}});
    chains.groups[2].left = 5000;  // far to the right: distance plays no part
    chains.groups[2].right = 5010;
    Formed formed(chains);
    ASSERT_EQ(formed.status, kOk);
    ASSERT_EQ(formed.count, 3);
    EXPECT_EQ(formed.Links(0), (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(formed.Links(1), (std::vector<int32_t>{1, 2, 4}));
    EXPECT_EQ(formed.Links(2), (std::vector<int32_t>{5}));
    EXPECT_EQ(formed.clusters[0].right, 5010);
}

TEST(FormClusters, OutOfMemoryLeavesNothing) {
    Chains chains({{0, 99, {0, 3}}, {40, 139, {1}}, {20, 119, {2, 4}}});
    ComponentGroup* clusters = nullptr;
    int32_t count = 0;
    int failures = SweepAllocationFailures(
        [&] { return FormClusters(chains.groups.data(), 3, &clusters, &count); },
        [&](int32_t status, int64_t failedAt) {
            EXPECT_EQ(status, failedAt > 0 ? kNoMemory : kOk) << failedAt;
            if (failedAt > 0) {
                EXPECT_EQ(clusters, nullptr);
                EXPECT_EQ(count, 0);
            }
            ReleaseComponentGroups(clusters, count);
            clusters = nullptr;
            count = 0;
        });
    EXPECT_GT(failures, 0);
}

TEST(ClusterComponents, OnlySpecksGiveStatusFourAndAnEmptyList) {
    TextPage page(PaintRects(20, 40, {{0, 5, 0, 4}, {10, 15, 10, 14}, {30, 31, 0, 0}}));
    Clustered clustered(page);
    EXPECT_EQ(clustered.status, kNothingToDo);
    EXPECT_EQ(clustered.clusters.count, 0);
    EXPECT_EQ(clustered.clusters.items, nullptr);
    // A bound of 4 makes the 5 x 5 boxes eligible.
    ClusteringParams params = DefaultParams();
    params.minComponentSize = 4;
    Clustered looser(page, params);
    EXPECT_EQ(looser.status, kOk);
    EXPECT_EQ(looser.clusters.count, 2);
}

TEST(ClusterComponents, SingleComponentIsOneClusterOfOneMember) {
    TextPage page(PaintRects(12, 20, {{4, 11, 2, 9}}));
    Clustered clustered(page);
    ASSERT_EQ(clustered.status, kOk);
    ASSERT_EQ(clustered.clusters.count, 1);
    const Cluster& cluster = clustered.clusters.items[0];
    EXPECT_EQ(cluster.left, 4);
    EXPECT_EQ(cluster.right, 11);
    EXPECT_EQ(cluster.top, 2);
    EXPECT_EQ(cluster.bottom, 9);
    ASSERT_EQ(cluster.memberCount, 1);
    EXPECT_TRUE(SameMember(cluster.members[0], 1, 4, 11, 2, 9));
    EXPECT_EQ(cluster.members[0].sizeClass, 1);
    EXPECT_EQ(cluster.members[0].owner, kNoOwner);
    EXPECT_EQ(page.At(0).clusterIndex, 0);
    EXPECT_EQ(page.At(0).memberIndex, 0);
}

TEST(ClusterComponents, ScatteredClusterStaysWithoutMembers) {
    // Line one: two one-row strokes far apart form a cluster of their own
    // that holds no line. Line two: an ordinary component.
    TextPage page(PaintRects(20, 60, {{0, 10, 0, 0}, {40, 50, 0, 0}, {0, 8, 10, 17}}));
    Clustered clustered(page);
    ASSERT_EQ(clustered.status, kOk);
    ASSERT_EQ(clustered.clusters.count, 2);
    const Cluster& strokes = clustered.clusters.items[0];
    EXPECT_EQ(strokes.memberCount, 0);
    EXPECT_EQ(strokes.members, nullptr);
    EXPECT_EQ(strokes.left, 0);
    EXPECT_EQ(strokes.right, 50);
    EXPECT_EQ(clustered.clusters.items[1].memberCount, 1);
    for (int32_t c : {0, 1}) {
        EXPECT_EQ(page.At(c).clusterIndex, -1);
        EXPECT_EQ(page.At(c).memberIndex, -1);
    }
    EXPECT_EQ(page.At(2).clusterIndex, 1);
    EXPECT_EQ(page.At(2).memberIndex, 0);
}

TEST(ClusterComponents, TallMemberIsSizeClassTwo) {
    for (int32_t height : {301, 302}) {
        TextPage page(PaintRects(height, 10, {{0, 6, 0, height - 1}}));
        Clustered clustered(page);
        ASSERT_EQ(clustered.status, kOk);
        ASSERT_EQ(clustered.clusters.count, 1);
        EXPECT_EQ(clustered.clusters.items[0].members[0].sizeClass, height == 301 ? 1 : 2);
    }
}

TEST(ClusterComponents, TwoLinesOfBlobsGiveTwoClustersOfWords) {
    TextPage page(kTwoLines);
    // Scan order: a, b, c, o, dot, stem; P, Q, R, speck.
    ASSERT_EQ(page.Count(), 10);
    Clustered clustered(page);
    ASSERT_EQ(clustered.status, kOk);
    ASSERT_EQ(clustered.clusters.count, 2);

    // Line one: the gap of 19 is cut against the spacing of the gaps of 1;
    // the dot is no member.
    const Cluster& one = clustered.clusters.items[0];
    EXPECT_EQ(one.left, 1);
    EXPECT_EQ(one.right, 49);
    EXPECT_EQ(one.top, 1);
    EXPECT_EQ(one.bottom, 8);
    ASSERT_EQ(one.memberCount, 2);
    EXPECT_TRUE(SameMember(one.members[0], 2, 1, 14, 1, 8));   // "ab"
    EXPECT_TRUE(SameMember(one.members[1], 3, 33, 49, 1, 8));  // "coi"

    // Line two: with one gap of 1 the spacing is 0 and T = 0.5; the gap of 1
    // fails the width ratio, the gap of 12 is cut.
    const Cluster& two = clustered.clusters.items[1];
    EXPECT_EQ(two.left, 3);
    EXPECT_EQ(two.right, 38);
    EXPECT_EQ(two.top, 13);
    EXPECT_EQ(two.bottom, 20);
    ASSERT_EQ(two.memberCount, 2);
    EXPECT_TRUE(SameMember(two.members[0], 2, 3, 18, 13, 20));   // "PQ"
    EXPECT_TRUE(SameMember(two.members[1], 1, 30, 38, 13, 20));  // "R"
    for (const Cluster* cluster : {&one, &two})
        for (int32_t u = 0; u < cluster->memberCount; ++u) {
            EXPECT_EQ(cluster->members[u].sizeClass, 1);
            EXPECT_EQ(cluster->members[u].owner, kNoOwner);
        }

    const int32_t cluster[] = {0, 0, 0, 0, -1, 0, 1, 1, 1, -1};
    const int32_t member[] = {0, 0, 1, 1, -1, 1, 0, 0, 1, -1};
    for (int32_t c = 0; c < page.Count(); ++c) {
        EXPECT_EQ(page.At(c).clusterIndex, cluster[c]) << c;
        EXPECT_EQ(page.At(c).memberIndex, member[c]) << c;
    }
}

TEST(ClusterComponents, OutOfMemoryLeavesAnEmptyList) {
    TextPage page(kTwoLines);
    ClusterList clusters{};
    ClusteringParams params = DefaultParams();
    int failures = SweepAllocationFailures(
        [&] {
            ReleaseAllScratch();  // make the scratch growth part of every run
            return ClusterComponents(page.Info(), page.Components(), &params, &clusters);
        },
        [&](int32_t status, int64_t failedAt) {
            if (failedAt > 0) {
                EXPECT_EQ(status, kNoMemory) << failedAt;
                EXPECT_EQ(clusters.count, 0);
                EXPECT_EQ(clusters.items, nullptr);
            } else {
                EXPECT_EQ(status, kOk);
                EXPECT_EQ(clusters.count, 2);
            }
            ReleaseClusterList(&clusters);
        });
    EXPECT_GT(failures, 10);
}
