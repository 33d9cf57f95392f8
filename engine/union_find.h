// union_find.h - union-find forests over int32 indices: the one set of rules
// by which the labelling, the clean checks and the layout stages group things.
//
//   MakeSingletons    every entry its own group
//   FindRoot          root of an entry; the forest unchanged
//   FindRootCompress  root of an entry; the path above it then points at the root
//   FindRootHalving   root of an entry; every entry passed is re-pointed at its
//                     grandparent on the way
//   FindRootHalvingOf the same over records that hold their parent link
//   UniteGroups       joins two groups under the smaller root
//   JoinRowRuns       joins the runs of one row with the runs above they touch
//   RenumberGroups    groups numbered 0, 1, ... by their lowest element
//
// A forest of n entries is an int32 array owned by the caller: entry i holds
// the parent of i, and a root holds itself. No operation checks its indices:
// every entry passed and every parent stored must lie in [0, n). The finds and
// the compressions change which entry points where but never a group or a
// root, so results do not depend on which find a caller uses. Forests built
// only by UniteGroups (or by any rule that links a root under a smaller one)
// have the lowest element of each group as its root.
#pragma once

#include <cstdint>

// Sets entry i to i for i in [0, n): n groups of one. n <= 0 does nothing.
inline void MakeSingletons(int32_t* parent, int32_t n) {
    for (int32_t i = 0; i < n; ++i) parent[i] = i;
}

// Root of i; changes nothing. Inline, as the finds below: the tile and
// light-piece labellings call them for every pair of touching runs.
inline int32_t FindRoot(const int32_t* parent, int32_t i) {
    while (parent[i] != i) i = parent[i];
    return i;
}

// Root of i; every entry on the path above i (not i's own) then points at the
// root. Iterative: any path length is safe.
inline int32_t FindRootCompress(int32_t* parent, int32_t i) {
    const int32_t root = FindRoot(parent, i);
    int32_t node = parent[i];
    while (node != root) {
        const int32_t next = parent[node];
        parent[node] = root;
        node = next;
    }
    return root;
}

// Root of i; each entry met on the way, i included, is re-pointed at its
// grandparent (path halving), which keeps a link from a larger to a smaller
// index so when all links were so. Iterative.
inline int32_t FindRootHalving(int32_t* parent, int32_t i) {
    while (parent[i] != i) {
        int32_t grand = parent[parent[i]];
        parent[i] = grand;
        i = grand;
    }
    return i;
}

// FindRootHalving over a forest kept in records: entry i's parent is
// records[i].parent (records that carry more than their link, such as the
// labelling's, whose roots hold their groups' boxes).
template <typename Record>
inline int32_t FindRootHalvingOf(Record* records, int32_t i) {
    while (records[i].parent != i) {
        const int32_t grand = records[records[i].parent].parent;
        records[i].parent = grand;
        i = grand;
    }
    return i;
}

// Joins the groups of a and b: the larger root goes under the smaller; nothing
// changes when they share a root. Both lookups compress (FindRootCompress).
inline void UniteGroups(int32_t* parent, int32_t a, int32_t b) {
    const int32_t ra = FindRootCompress(parent, a);
    const int32_t rb = FindRootCompress(parent, b);
    if (ra < rb)
        parent[rb] = ra;
    else if (rb < ra)
        parent[ra] = rb;
}

// Joins every run of one row with every run of the row above it that shares a
// column with it (4-connectivity of runs). Runs are records with int32 start
// and end (end exclusive), each row's left to right and not overlapping.
//   runs    the runs; entries [above, here) are the row above, [here, end) this row
//   parent  [in/out] a forest over the runs' indices
template <typename Run>
void JoinRowRuns(const Run* runs, int32_t* parent, int32_t above, int32_t here, int32_t end) {
    int32_t p = above;
    int32_t c = here;
    while (p < here && c < end) {
        int32_t start = runs[p].start > runs[c].start ? runs[p].start : runs[c].start;
        int32_t stop = runs[p].end < runs[c].end ? runs[p].end : runs[c].end;
        if (start < stop) UniteGroups(parent, p, c);
        if (runs[p].end < runs[c].end) {
            ++p;
        } else {
            ++c;
        }
    }
}

// Numbers the groups of a forest of n entries.
//   parent  [in/out] the forest; on success entry i holds the number of its
//           group, groups numbered 0, 1, ... in order of their lowest element;
//           on failure every entry holds its root (fully compressed)
// Returns the number of groups (0 for n = 0); -1 when the numbering array
// cannot be allocated.
int32_t RenumberGroups(int32_t* parent, int32_t n);
