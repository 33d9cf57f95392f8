// union_find.cpp - union-find forests over int32 indices.
//
//   RenumberGroups (the finds and UniteGroups are inline, in the header)
//
// The finds are loops, never recursion, so a forest that degenerated into one
// long chain (a page-wide stroke in the labelling) cannot exhaust the stack.

#include "union_find.h"

#include <cassert>

#include "alloc.h"
#include "bitimage.h"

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
