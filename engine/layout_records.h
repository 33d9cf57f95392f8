// layout_records.h - release operations of the layout records, and the boxes
// of union-find groups (union_find.h) shared by the clustering and layout stages.
#pragma once

#include <cstdint>

#include "records.h"

// Releases every cluster's members, then the array; count 0. Null is ignored.
void ReleaseClusterList(ClusterList* list);

// Releases each zone's attached array, then the zones; count 0. Null is ignored.
void ReleaseLayoutZones(LayoutZoneList* list);

// Releases the boxes; count 0. Null is ignored.
void ReleaseLayoutBoxes(LayoutBoxList* list);

// Releases every segment list, then the array; count 0. Null is ignored.
void ReleaseSegmentGroups(SegmentGroupList* list);

// Re-points every cluster member that has an owner from its old record to the
// record that absorbed it: owner becomes newIndex[owner]. Members without an
// owner (kNoOwner) stay so. Null clusters do nothing.
//   newIndex  [in] one entry per old record: the index of its new record
void RepointOwners(ClusterList* clusters, const int32_t* newIndex);

// Turns a union-find forest over n boxes into one box per group.
//   parent    [in/out] the forest; on return entry i holds the group of box i
//             (RenumberGroups: groups numbered by their first box)
//   items     [in/out] the n boxes; each label becomes its group's number
//   clusters  [in/out] may be null; member owners are re-pointed from their
//             box to its group (RepointOwners)
//   groups    [out] one box per group, the union of its boxes, inkRun and
//             label 0; owned by the caller; untouched on failure
// Returns 0; 1 out of memory (owners unchanged; labels already written when
// only the group boxes could not be had).
int32_t GroupBoxes(int32_t* parent, LayoutBox* items, int32_t n, ClusterList* clusters,
                   LayoutBoxList* groups);

// Box helpers: an empty box, and a box grown to take in another.
template <typename Box>
inline void MakeEmptyBox(Box* box) {
    box->left = kEmptyLeft;
    box->top = kEmptyLeft;
    box->right = kEmptyRight;
    box->bottom = kEmptyRight;
}

template <typename Box, typename Other>
inline void AbsorbBox(Box* box, const Other& other) {
    if (other.left < box->left) box->left = other.left;
    if (other.top < box->top) box->top = other.top;
    if (other.right > box->right) box->right = other.right;
    if (other.bottom > box->bottom) box->bottom = other.bottom;
}
