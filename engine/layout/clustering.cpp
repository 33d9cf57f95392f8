// clustering.cpp - components grouped into clusters along lines, cut into members.
//
//   ClusterComponents       the driver: links and chains, clusters, members
//   FormClusters            chains on one band of rows merged into clusters
//   ReleaseComponentGroups  releases an array of chain or cluster groups
//   AssignSizeClass         ordinary (1) or tall (2) member
//
// Stages, in order: LinkNeighbours (neighbour_chains.cpp) gives one link per
// eligible component and a chain number per link; the chains are gathered
// into groups; FormClusters merges chains whose row extents overlap; and
// SplitClusterMembers (member_splitting.cpp) cuts each cluster into members.
// Links, chains and cluster groups live only for one call; the ClusterList
// goes to the caller.

#include "clustering.h"

#include "../alloc.h"
#include "../bitimage.h"
#include "../layout_records.h"
#include "../union_find.h"

namespace {

// Components no wider and no taller than this (or the caller's bound) are specks.
constexpr int32_t kDefaultMinComponentSize = 5;
// Chains merge when their row extents overlap by more than this, per mille.
constexpr int32_t kMinClusterOverlapPermille = 650;
// A member whose bottom - top exceeds this is tall (size class 2).
constexpr int32_t kMaxOrdinaryHeight = 300;
constexpr int32_t kSizeOrdinary = 1;
constexpr int32_t kSizeTall = 2;

// Gathers the links of every chain, in ascending link order, with the union
// of their components' boxes. Returns 0 or 1 (groups then released, null).
int32_t BuildChains(const ComponentSet* components, const ComponentLinkList* links,
                    const int32_t* chainNumbers, int32_t chainCount, ComponentGroup** chains) {
    ComponentGroup* groups = EngineAllocArray<ComponentGroup>(chainCount);
    *chains = nullptr;
    if (groups == nullptr) return kNoMemory;
    for (int32_t k = 0; k < chainCount; ++k) MakeEmptyBox(&groups[k]);
    for (int32_t i = 0; i < links->count; ++i) ++groups[chainNumbers[i]].linkCount;
    for (int32_t k = 0; k < chainCount; ++k) {
        groups[k].links = EngineAllocArray<int32_t>(groups[k].linkCount);
        if (groups[k].links == nullptr) {
            ReleaseComponentGroups(groups, chainCount);
            return kNoMemory;
        }
    }
    for (int32_t i = 0; i < links->count; ++i) {
        ComponentGroup& chain = groups[chainNumbers[i]];
        chain.links[chain.fill++] = i;
        AbsorbBox(&chain, components->items[links->items[i].component]);
    }
    *chains = groups;
    return kOk;
}

}  // namespace

void ReleaseComponentGroups(ComponentGroup* groups, int32_t count) {
    if (groups == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        EngineFree(groups[i].links);
        EngineFree(groups[i].memberBoxes);
    }
    EngineFree(groups);
}

void AssignSizeClass(ClusterMember* member) {
    member->sizeClass =
        member->bottom - member->top <= kMaxOrdinaryHeight ? kSizeOrdinary : kSizeTall;
}

int32_t FormClusters(const ComponentGroup* chains, int32_t chainCount, ComponentGroup** clusters,
                     int32_t* clusterCount) {
    *clusters = nullptr;
    *clusterCount = 0;
    int32_t* parent = EngineAllocArray<int32_t>(chainCount);
    if (parent == nullptr) return kNoMemory;
    MakeSingletons(parent, chainCount);
    for (int32_t i = 0; i < chainCount; ++i) {
        for (int32_t j = i; j < chainCount; ++j) {
            if (IntervalOverlapPermille(chains[i].top, chains[i].bottom, chains[j].top,
                                        chains[j].bottom) <= kMinClusterOverlapPermille)
                continue;
            // Not UniteGroups: a later chain already under a smaller root than
            // the earlier chain's stays where it is.
            int32_t rootI = FindRoot(parent, i);
            int32_t rootJ = FindRoot(parent, j);
            if (rootI < rootJ) parent[rootJ] = rootI;
        }
    }
    int32_t count = RenumberGroups(parent, chainCount);
    if (count < 0) {
        EngineFree(parent);
        return kNoMemory;
    }

    ComponentGroup* groups = EngineAllocArray<ComponentGroup>(count);
    if (groups == nullptr) {
        EngineFree(parent);
        return kNoMemory;
    }
    for (int32_t q = 0; q < count; ++q) MakeEmptyBox(&groups[q]);
    for (int32_t k = 0; k < chainCount; ++k) {
        ComponentGroup& cluster = groups[parent[k]];
        cluster.linkCount += chains[k].linkCount;
        AbsorbBox(&cluster, chains[k]);
    }
    for (int32_t q = 0; q < count; ++q) {
        groups[q].links = EngineAllocArray<int32_t>(groups[q].linkCount);
        if (groups[q].links == nullptr) {
            ReleaseComponentGroups(groups, count);
            EngineFree(parent);
            return kNoMemory;
        }
    }
    for (int32_t k = 0; k < chainCount; ++k) {
        ComponentGroup& cluster = groups[parent[k]];
        for (int32_t t = 0; t < chains[k].linkCount; ++t)
            cluster.links[cluster.fill++] = chains[k].links[t];
    }
    EngineFree(parent);
    *clusters = groups;
    *clusterCount = count;
    return kOk;
}

int32_t ClusterComponents(const ScanInfo* info, ComponentSet* components,
                          const ClusteringParams* params, ClusterList* clusters) {
    clusters->count = 0;
    clusters->items = nullptr;
    int32_t minSize =
        params->minComponentSize > 0 ? params->minComponentSize : kDefaultMinComponentSize;

    ComponentLinkList links{};
    int32_t* chainNumbers = nullptr;
    int32_t chainCount = 0;
    ComponentGroup* chains = nullptr;
    ComponentGroup* groups = nullptr;
    int32_t groupCount = 0;
    Cluster* items = nullptr;

    int32_t status = LinkNeighbours(components, info->runRowCount, info->runRows, minSize, &links,
                                    &chainNumbers, &chainCount);
    if (status != kOk) goto cleanup;
    status = BuildChains(components, &links, chainNumbers, chainCount, &chains);
    if (status != kOk) goto cleanup;
    status = FormClusters(chains, chainCount, &groups, &groupCount);
    if (status != kOk) goto cleanup;
    for (int32_t q = 0; q < groupCount; ++q) {
        status = SplitClusterMembers(&groups[q], q, components, &links);
        if (status != kOk) goto cleanup;
    }

    items = EngineAllocArray<Cluster>(groupCount);
    if (items == nullptr) {
        status = kNoMemory;
        goto cleanup;
    }
    for (int32_t q = 0; q < groupCount; ++q) {
        const ComponentGroup& group = groups[q];
        Cluster& cluster = items[q];
        cluster.left = group.left;
        cluster.right = group.right;
        cluster.top = group.top;
        cluster.bottom = group.bottom;
        if (group.memberCount == 0) continue;
        cluster.members = EngineAllocArray<ClusterMember>(group.memberCount);
        if (cluster.members == nullptr) {
            status = kNoMemory;
            goto cleanup;
        }
        cluster.memberCount = group.memberCount;
        for (int32_t u = 0; u < group.memberCount; ++u) {
            const MemberBox& box = group.memberBoxes[u];
            ClusterMember& member = cluster.members[u];
            member.componentCount = box.componentCount;
            member.left = box.left;
            member.right = box.right;
            member.top = box.top;
            member.bottom = box.bottom;
            member.owner = kNoOwner;
            AssignSizeClass(&member);
        }
    }
    clusters->count = groupCount;
    clusters->items = items;
    items = nullptr;

cleanup:
    if (items != nullptr) {
        ClusterList partial{groupCount, items};
        ReleaseClusterList(&partial);
    }
    ReleaseComponentGroups(groups, groupCount);
    ReleaseComponentGroups(chains, chainCount);
    EngineFree(chainNumbers);
    ReleaseComponentLinks(&links);
    return status;
}
