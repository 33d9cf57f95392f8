// layout_records.cpp - release operations, group union and numbering.

#include "layout_records.h"

#include "alloc.h"
#include "bitimage.h"
#include "union_find.h"

void ReleaseClusterList(ClusterList* list) {
    if (list == nullptr) return;
    // Each cluster's members are freed before the array that holds the only pointers to them.
    for (int32_t i = 0; i < list->count; ++i) EngineFree(list->items[i].members);
    EngineFree(list->items);
    // Resetting leaves the empty list (count 0, no array), so a second release frees nothing
    // twice.
    list->items = nullptr;
    list->count = 0;
}

void ReleaseLayoutZones(LayoutZoneList* list) {
    if (list == nullptr) return;
    for (int32_t i = 0; i < list->count; ++i) {
        EngineFree(list->items[i].attachedItems);
        list->items[i].attachedItems = nullptr;
        list->items[i].attachedCount = 0;
    }
    EngineFree(list->items);
    list->items = nullptr;
    list->count = 0;
}

void ReleaseLayoutBoxes(LayoutBoxList* list) {
    if (list == nullptr) return;
    EngineFree(list->items);
    list->items = nullptr;
    list->count = 0;
}

void ReleaseSegmentGroups(SegmentGroupList* list) {
    if (list == nullptr) return;
    // Each segment list frees its own boxes before the outer array goes.
    for (int32_t i = 0; i < list->count; ++i) ReleaseLayoutBoxes(&list->items[i]);
    EngineFree(list->items);
    list->items = nullptr;
    list->count = 0;
}

void RepointOwners(ClusterList* clusters, const int32_t* newIndex) {
    if (clusters == nullptr) return;
    for (int32_t c = 0; c < clusters->count; ++c) {
        Cluster& cluster = clusters->items[c];
        for (int32_t m = 0; m < cluster.memberCount; ++m) {
            ClusterMember& member = cluster.members[m];
            // Skipping kNoOwner keeps -1 from indexing newIndex; every other owner must lie within
            // newIndex.
            if (member.owner != kNoOwner) member.owner = newIndex[member.owner];
        }
    }
}

int32_t GroupBoxes(int32_t* parent, LayoutBox* items, int32_t n, ClusterList* clusters,
                   LayoutBoxList* groups) {
    int32_t groupCount = RenumberGroups(parent, n);
    if (groupCount < 0) return kNoMemory;
    // Labels are written before the box array is allocated, so a failure just below leaves them
    // set.
    for (int32_t i = 0; i < n; ++i) items[i].label = parent[i];

    LayoutBox* boxes = EngineAllocArray<LayoutBox>(groupCount);
    if (boxes == nullptr) return kNoMemory;
    for (int32_t g = 0; g < groupCount; ++g) MakeEmptyBox(&boxes[g]);
    // Boxes start empty (left INT32_MAX, right 0), so boxes 0..5 and 3..9 of one group end as
    // 0..9.
    for (int32_t i = 0; i < n; ++i) AbsorbBox(&boxes[items[i].label], items[i]);
    // After renumbering, parent maps each old box to its group, which is exactly the newIndex
    // RepointOwners expects.
    RepointOwners(clusters, parent);

    groups->count = groupCount;
    groups->items = boxes;
    return kOk;
}
