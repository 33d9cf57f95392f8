// Union-find forests: the finds, the union rule and the group numbering.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "alloc.h"
#include "union_find.h"

// From 0 the path runs 0, 1, 2, 3; compression repoints 1 and 2 at root 3 but leaves 0 pointing at
// 1.
TEST(FindRootCompress, PointsThePathAtTheRootButNotTheStart) {
    std::vector<int32_t> parents = {1, 2, 3, 3};
    EXPECT_EQ(FindRootCompress(parents.data(), 0), 3);
    EXPECT_EQ(parents, (std::vector<int32_t>{1, 3, 3, 3}));
}

TEST(FindRootCompress, LongChainDoesNotExhaustTheStack) {
    // A chain of five million links, each entry pointing at the next, so a recursive find would
    // need that many frames; afterwards entry 0 still points at 1 while each later entry points at
    // the root.
    const int32_t n = 5'000'000;
    std::vector<int32_t> parents(n);
    for (int32_t i = 0; i < n - 1; ++i) parents[i] = i + 1;
    parents[n - 1] = n - 1;
    EXPECT_EQ(FindRootCompress(parents.data(), 0), n - 1);
    EXPECT_EQ(parents[0], 1);
    EXPECT_EQ(parents[1], n - 1);
    EXPECT_EQ(parents[n - 2], n - 1);
}

TEST(UniteGroups, PutsTheLargerRootUnderTheSmallerWhateverTheOrder) {
    for (bool swapped : {false, true}) {
        std::vector<int32_t> parent(6);
        MakeSingletons(parent.data(), 6);
        // This builds group {4,5} with root 4 and group {2,3} with root 2; uniting them from
        // either side must put root 4 under 2.
        UniteGroups(parent.data(), 4, 5);
        UniteGroups(parent.data(), 2, 3);
        if (swapped)
            UniteGroups(parent.data(), 5, 3);
        else
            UniteGroups(parent.data(), 3, 5);
        for (int32_t i : {2, 3, 4, 5}) EXPECT_EQ(FindRoot(parent.data(), i), 2) << i;
        EXPECT_EQ(FindRoot(parent.data(), 0), 0);
        // 4 and 2 already share root 2, so the call changes nothing and 2 stays its own parent.
        UniteGroups(parent.data(), 4, 2);  // already one group: nothing changes
        EXPECT_EQ(parent[2], 2);
    }
}

// The three finds agree on every root, and neither compression nor halving
// moves an entry to another group, on random forests whose links point to
// smaller indices (as the labelling builds them).
TEST(FindRoot, CompressionAndHalvingKeepRootsAndGroups) {
    // A fixed seed makes any failure reproducible; it is printed with each assertion.
    const uint32_t seed = 1917;
    std::mt19937 random(seed);
    for (int round = 0; round < 50; ++round) {
        const int32_t n = 1 + static_cast<int32_t>(random() % 200);
        std::vector<int32_t> forest(n);
        for (int32_t i = 0; i < n; ++i)
            forest[i] = random() % 3 == 0 ? i : static_cast<int32_t>(random() % (i + 1));
        std::vector<int32_t> roots(n);
        for (int32_t i = 0; i < n; ++i) roots[i] = FindRoot(forest.data(), i);
        std::vector<int32_t> compressed = forest;
        std::vector<int32_t> halved = forest;
        for (int32_t k = 0; k < n; ++k) {
            int32_t i = static_cast<int32_t>(random() % n);
            ASSERT_EQ(FindRootCompress(compressed.data(), i), roots[i]) << "seed " << seed;
            ASSERT_EQ(FindRootHalving(halved.data(), i), roots[i]) << "seed " << seed;
        }
        for (int32_t i = 0; i < n; ++i) {
            ASSERT_EQ(FindRoot(compressed.data(), i), roots[i]) << "seed " << seed;
            ASSERT_EQ(FindRoot(halved.data(), i), roots[i]) << "seed " << seed;
            // Halving only moves links up to ancestors, so each link still points at an index no
            // larger than its own.
            ASSERT_LE(halved[i], i) << "seed " << seed;
        }
    }
}

TEST(RenumberGroups, NumbersGroupsByLowestElement) {
    struct Case {
        std::vector<int32_t> forest, expected;
        int32_t count;
    };
    // Groups are numbered in order of their lowest member: in {3,1,1,3} entries 0 and 3 share root
    // 3 and get 0, and entries 1 and 2 get 1.
    const Case cases[] = {
        {{0, 0, 1, 3, 3}, {0, 0, 0, 1, 1}, 2},
        {{2, 2, 2}, {0, 0, 0}, 1},
        {{0, 1, 2}, {0, 1, 2}, 3},
        {{1, 2, 3, 3, 0}, {0, 0, 0, 0, 0}, 1},
        {{3, 1, 1, 3}, {0, 1, 1, 0}, 2},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> parent = c.forest;
        EXPECT_EQ(RenumberGroups(parent.data(), static_cast<int32_t>(parent.size())), c.count);
        EXPECT_EQ(parent, c.expected);
    }
}

TEST(RenumberGroups, OutOfMemoryGivesMinusOne) {
    std::vector<int32_t> parent = {0, 0, 1};
    // With allocation failure set to 1, RenumberGroups must report -1; setting it back to 0 keeps
    // the failure from reaching later tests.
    SetAllocationFailure(1);
    EXPECT_EQ(RenumberGroups(parent.data(), 3), -1);
    SetAllocationFailure(0);
}
