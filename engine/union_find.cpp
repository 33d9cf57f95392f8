// union_find.cpp - union-find forests over int32 indices.
//
//   FindRoot, FindRootCompress, UniteGroups, RenumberGroups
//
// The finds are loops, never recursion, so a forest that degenerated into one
// long chain (a page-wide stroke in the labelling) cannot exhaust the stack.

#include "union_find.h"

#include <cassert>

#include "alloc.h"
#include "bitimage.h"

int32_t FindRoot(const int32_t* parent, int32_t i) {
    while (parent[i] != i) i = parent[i];
    return i;
}

int32_t FindRootCompress(int32_t* parent, int32_t i) {
    int32_t root = FindRoot(parent, i);
    int32_t node = parent[i];
    while (node != root) {
        int32_t next = parent[node];
        parent[node] = root;
        node = next;
    }
    return root;
}

void UniteGroups(int32_t* parent, int32_t a, int32_t b) {
    int32_t ra = FindRootCompress(parent, a);
    int32_t rb = FindRootCompress(parent, b);
    if (ra < rb)
        parent[rb] = ra;
    else if (rb < ra)
        parent[ra] = rb;
}

// Roots are compressed first, so each entry reads its root in one step; the
// map from root to group number is filled in order of the entries, which
// numbers the groups by their lowest element whatever the roots are.
int32_t RenumberGroups(int32_t* parent, int32_t n) {
    for (int32_t i = 0; i < n; ++i) parent[i] = FindRootCompress(parent, i);
    int32_t* map = EngineAllocArray<int32_t>(static_cast<int64_t>(n) + 1);
    if (map == nullptr) return -1;
    FillInts(map, -1, n + 1);
    int32_t next = 0;
    for (int32_t i = 0; i < n; ++i) {
        assert(parent[i] >= 0 && parent[i] < n);
        if (map[parent[i]] < 0) map[parent[i]] = next++;
        parent[i] = map[parent[i]];
    }
    EngineFree(map);
    return next;
}
