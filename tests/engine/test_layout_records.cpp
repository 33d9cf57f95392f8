// Group numbering and release of the layout records.
#include <gtest/gtest.h>

#include <vector>

#include "alloc.h"
#include "layout_records.h"

TEST(RenumberGroups, NumbersGroupsByLowestElement) {
    struct Case {
        std::vector<int32_t> forest, expected;
        int32_t count;
    };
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
    SetAllocationFailure(1);
    EXPECT_EQ(RenumberGroups(parent.data(), 3), -1);
    SetAllocationFailure(0);
}

TEST(LayoutRecords, ReleaseAcceptsNullAndEmptyAndResets) {
    ReleaseClusterList(nullptr);
    ReleaseLayoutZones(nullptr);
    ClusterList clusters{};
    ReleaseClusterList(&clusters);
    EXPECT_EQ(clusters.count, 0);

    LayoutZoneList zones{};
    zones.count = 2;
    zones.items = EngineAllocArray<LayoutZone>(2);
    zones.items[1].attachedCount = 3;
    zones.items[1].attachedItems = EngineAllocArray<int32_t>(3);
    ReleaseLayoutZones(&zones);
    EXPECT_EQ(zones.count, 0);
    EXPECT_EQ(zones.items, nullptr);

    clusters.count = 1;
    clusters.items = EngineAllocArray<Cluster>(1);
    clusters.items[0].memberCount = 2;
    clusters.items[0].members = EngineAllocArray<ClusterMember>(2);
    ReleaseClusterList(&clusters);
    EXPECT_EQ(clusters.count, 0);
    EXPECT_EQ(clusters.items, nullptr);
}

TEST(LayoutRecords, EmptyBoxAbsorbsNothing) {
    LayoutBox box{};
    MakeEmptyBox(&box);
    EXPECT_EQ(box.left, 2147483647);
    EXPECT_EQ(box.top, 2147483647);
    EXPECT_EQ(box.right, 0);
    EXPECT_EQ(box.bottom, 0);
    EXPECT_LT(box.bottom, box.top);
    LayoutBox other{3, 9, 4, 7, 0, 0};
    AbsorbBox(&box, other);
    EXPECT_EQ(box.left, 3);
    EXPECT_EQ(box.right, 9);
    EXPECT_EQ(box.top, 4);
    EXPECT_EQ(box.bottom, 7);
}
