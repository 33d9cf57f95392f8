// clustering.h - components grouped into clusters of line pieces.
//
//   neighbour_chains.cpp   ComponentLink, LinkNeighbours, ChooseRightNeighbour,
//                          IntervalOverlapPermille
//   member_splitting.cpp   SplitClusterMembers, SortByLeftEdge, SubdividePiece,
//                          TypicalGap
//   clustering.cpp         ClusteringParams, ClusterComponents, FormClusters,
//                          AssignSizeClass
#pragma once

#include <cstdint>

#include "../records.h"

// Parameters of the clustering; only minComponentSize is read (<= 0 means 5).
struct ClusteringParams {
    int32_t rows;
    int32_t width;
    int32_t reserved1;  // 0
    int32_t flag;       // 1 from the front end; not consulted
    int32_t polarity;
    int32_t minComponentSize;  // a component is clustered when its width or height exceeds it
    int32_t reserved2;         // 0
};

// One eligible component and its right-hand neighbour.
struct ComponentLink {
    int32_t rows;              // the component's height
    int32_t component;         // index in the ComponentSet
    int32_t* rightNeighbours;  // owned, rows entries: component after its rightmost run, or -1
    int32_t neighbour;         // chosen right-hand neighbour component, or -1
    int32_t target;            // link joined to: the neighbour's link, or its own index
};

// Out list of links. Empty: count 0, items null.
struct ComponentLinkList {
    int32_t count;
    ComponentLink* items;  // owned, each owning rightNeighbours
};

void ReleaseComponentLinks(ComponentLinkList* links);

// Clusters the components of an image.
//   info        the extraction's ScanInfo; only its run table is read
//   components  boxes read; clusterIndex and memberIndex written
//   clusters    [out] set empty first; owned by the caller on success
// Returns 0; 1 out of memory; 4 no component exceeds minComponentSize.
int32_t ClusterComponents(const ScanInfo* info, ComponentSet* components,
                          const ClusteringParams* params, ClusterList* clusters);

// Links eligible components to their right neighbours and numbers the chains.
// Returns 0; 1 out of memory; 4 no component eligible. Outputs empty on failure.
int32_t LinkNeighbours(const ComponentSet* components, int32_t runRowCount, const RunRow* runRows,
                       int32_t minSize, ComponentLinkList* links, int32_t** chainNumbers,
                       int32_t* chainCount);

// Chooses the link's neighbour; sets neighbour and target; returns target.
int32_t ChooseRightNeighbour(const ComponentSet* components, const int32_t* eligibilityMap,
                             ComponentLinkList* links, int32_t link);

// Overlap of closed intervals [a0, a1] and [b0, b1] per mille of the longer.
int32_t IntervalOverlapPermille(int32_t a0, int32_t a1, int32_t b0, int32_t b1);

// Merges chains on one band of rows into clusters (out: count groups, owned).
int32_t FormClusters(const ComponentGroup* chains, int32_t chainCount, ComponentGroup** clusters,
                     int32_t* clusterCount);

// Releases the arrays of count groups and the array itself.
void ReleaseComponentGroups(ComponentGroup* groups, int32_t count);

// Cuts one cluster into members; writes clusterIndex and memberIndex.
// Returns 0; 1 out of memory (cluster's arrays released, record cleared); 5 no link.
int32_t SplitClusterMembers(ComponentGroup* cluster, int32_t clusterNumber,
                            ComponentSet* components, const ComponentLinkList* links);

// Sorts link indices by the left edge of their components (the exact,
// unstable procedure: equal keys come out in the order it produces).
void SortByLeftEdge(int32_t* indices, int32_t n, const ComponentSet* components,
                    const ComponentLinkList* links);

// Typical gap of count gap values.
int32_t TypicalGap(const int32_t* gaps, int32_t count);

// sizeClass from the member's box.
void AssignSizeClass(ClusterMember* member);
