// Release of the layout records.
#include <gtest/gtest.h>

#include <vector>

#include "alloc.h"
#include "layout_records.h"

TEST(LayoutRecords, ReleaseAcceptsNullAndEmptyAndResets) {
    // Both release functions must return without touching anything when handed a null list.
    ReleaseClusterList(nullptr);
    ReleaseLayoutZones(nullptr);
    ClusterList clusters{};
    ReleaseClusterList(&clusters);
    EXPECT_EQ(clusters.count, 0);

    LayoutZoneList zones{};
    zones.count = 2;
    zones.items = EngineAllocArray<LayoutZone>(2);
    // Only the second zone gets an attached array of three, so release has to free it and still
    // leave the list with count 0 and no items.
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
    // The empty box is inverted, with left and top at INT32_MAX and right and bottom at 0, so the
    // first AbsorbBox simply takes the other box's edges: here 3, 9, 4 and 7.
    EXPECT_EQ(box.left, 2147483647);
    EXPECT_EQ(box.top, 2147483647);
    EXPECT_EQ(box.right, 0);
    EXPECT_EQ(box.bottom, 0);
    EXPECT_LT(box.bottom, box.top);
    // Field order, as the checks below show: left, right, top, bottom.
    LayoutBox other{3, 9, 4, 7, 0, 0};
    AbsorbBox(&box, other);
    EXPECT_EQ(box.left, 3);
    EXPECT_EQ(box.right, 9);
    EXPECT_EQ(box.top, 4);
    EXPECT_EQ(box.bottom, 7);
}
