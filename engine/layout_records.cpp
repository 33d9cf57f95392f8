// layout_records.cpp - release operations, group union and numbering.

#include "layout_records.h"

#include "alloc.h"
#include "bitimage.h"

void ReleaseClusterList(ClusterList* list) {
    if (list == nullptr) return;
    for (int32_t i = 0; i < list->count; ++i) EngineFree(list->items[i].members);
    EngineFree(list->items);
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
    for (int32_t i = 0; i < list->count; ++i) ReleaseLayoutBoxes(&list->items[i]);
    EngineFree(list->items);
    list->items = nullptr;
    list->count = 0;
}

int32_t RenumberGroups(int32_t* parent, int32_t n) {
    for (int32_t i = 0; i < n; ++i) parent[i] = FindRootCompress(parent, i);
    int32_t* map = EngineAllocArray<int32_t>(static_cast<int64_t>(n) + 1);
    if (map == nullptr) return -1;
    FillInts(map, -1, n + 1);
    int32_t next = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (map[parent[i]] < 0) map[parent[i]] = next++;
        parent[i] = map[parent[i]];
    }
    EngineFree(map);
    return next;
}

void UniteGroups(int32_t* parent, int32_t a, int32_t b) {
    int32_t ra = FindRootCompress(parent, a);
    int32_t rb = FindRootCompress(parent, b);
    if (ra < rb)
        parent[rb] = ra;
    else if (rb < ra)
        parent[ra] = rb;
}

void RepointOwners(ClusterList* clusters, const int32_t* newIndex) {
    if (clusters == nullptr) return;
    for (int32_t c = 0; c < clusters->count; ++c) {
        Cluster& cluster = clusters->items[c];
        for (int32_t m = 0; m < cluster.memberCount; ++m) {
            ClusterMember& member = cluster.members[m];
            if (member.owner != kNoOwner) member.owner = newIndex[member.owner];
        }
    }
}

int32_t GroupBoxes(int32_t* parent, LayoutBox* items, int32_t n, ClusterList* clusters,
                   LayoutBoxList* groups) {
    int32_t groupCount = RenumberGroups(parent, n);
    if (groupCount < 0) return kNoMemory;
    for (int32_t i = 0; i < n; ++i) items[i].label = parent[i];

    LayoutBox* boxes = EngineAllocArray<LayoutBox>(groupCount);
    if (boxes == nullptr) return kNoMemory;
    for (int32_t g = 0; g < groupCount; ++g) MakeEmptyBox(&boxes[g]);
    for (int32_t i = 0; i < n; ++i) AbsorbBox(&boxes[items[i].label], items[i]);
    RepointOwners(clusters, parent);

    groups->count = groupCount;
    groups->items = boxes;
    return kOk;
}
