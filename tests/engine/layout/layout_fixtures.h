// layout_fixtures.h - hand-made clusters and box lists for the layout stage tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "records.h"

// A box given as columns [left, right) and rows top .. bottom.
inline LayoutBox Box(int32_t left, int32_t right, int32_t top, int32_t bottom, int32_t inkRun = 0) {
    return LayoutBox{left, right, top, bottom, inkRun, 0};
}

// An ordinary (size class 1) or tall (size class 2) member without an owner.
inline ClusterMember Member(int32_t left, int32_t right, int32_t top, int32_t bottom,
                            int32_t sizeClass = 1) {
    return ClusterMember{1, left, right, top, bottom, sizeClass, kNoOwner};
}

// A ClusterList whose arrays live in the fixture (the stages only write owners).
struct HandClusters {
    std::vector<std::vector<ClusterMember>> members;
    std::vector<Cluster> clusters;
    ClusterList list{};

    HandClusters(std::initializer_list<std::vector<ClusterMember>> perCluster)
        : members(perCluster) {
        for (std::vector<ClusterMember>& m : members) {
            Cluster c{};
            c.memberCount = static_cast<int32_t>(m.size());
            c.members = m.empty() ? nullptr : m.data();
            clusters.push_back(c);
        }
        list.count = static_cast<int32_t>(clusters.size());
        list.items = clusters.empty() ? nullptr : clusters.data();
    }
    HandClusters(const HandClusters&) = delete;
    HandClusters& operator=(const HandClusters&) = delete;

    // Owners of every member, cluster by cluster.
    std::vector<int32_t> Owners() const {
        std::vector<int32_t> owners;
        for (const std::vector<ClusterMember>& m : members)
            for (const ClusterMember& member : m) owners.push_back(member.owner);
        return owners;
    }
    void SetOwners(const std::vector<int32_t>& owners) {
        size_t k = 0;
        for (std::vector<ClusterMember>& m : members)
            for (ClusterMember& member : m) member.owner = owners[k++];
    }
};

// A LayoutBoxList over a vector the caller keeps.
inline LayoutBoxList ListOf(std::vector<LayoutBox>& boxes) {
    return LayoutBoxList{static_cast<int32_t>(boxes.size()),
                         boxes.empty() ? nullptr : boxes.data()};
}

// Box fields compared as (left, right, top, bottom).
inline std::vector<int32_t> Edges(const LayoutBox& box) {
    return {box.left, box.right, box.top, box.bottom};
}

inline std::vector<std::vector<int32_t>> EdgesOf(const LayoutBoxList& list) {
    std::vector<std::vector<int32_t>> edges;
    for (int32_t i = 0; i < list.count; ++i) edges.push_back(Edges(list.items[i]));
    return edges;
}

inline std::vector<int32_t> LabelsOf(const LayoutBoxList& list) {
    std::vector<int32_t> labels;
    for (int32_t i = 0; i < list.count; ++i) labels.push_back(list.items[i].label);
    return labels;
}
