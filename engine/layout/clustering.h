// clustering.h - components grouped into clusters of line pieces.
//
// The front of the layout analysis: every eligible component is linked to its
// right-hand neighbour, the chains of links that share a band of rows become
// clusters, and each cluster is cut into members (line pieces). Arrays handed
// out come from the engine's allocator and are owned by the caller (the
// Release function named); nothing prints.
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
    int32_t count;         // number of links
    ComponentLink* items;  // owned, each owning rightNeighbours
};

// Releases every link's rightNeighbours, then the array; count 0, items null.
// Null does nothing.
void ReleaseComponentLinks(ComponentLinkList* links);

// Clusters the components of an image: links every eligible component (wider
// or taller than minComponentSize, 5 when that is 0 or less) to its right
// neighbour, gathers chains, merges chains on one band of rows into clusters
// and cuts every cluster into members.
//   info        the extraction's ScanInfo; only its run table is read
//   components  boxes read; clusterIndex and memberIndex written for every
//               component that ends up in a member
//   params      only minComponentSize is read
//   clusters    [out] set empty first; owned by the caller on success
//               (ReleaseClusterList)
// Returns 0; 1 out of memory; 4 no component eligible. On any non-zero status
// clusters is empty; after status 1 the components' indexes are not to be used.
int32_t ClusterComponents(const ScanInfo* info, ComponentSet* components,
                          const ClusteringParams* params, ClusterList* clusters);

// Links the eligible components (width or height greater than minSize) to
// their right neighbours and numbers the chains they form.
//   components    boxes read
//   runRowCount, runRows  the extraction's run table; every run names its component
//   minSize       eligibility bound
//   links         [out] one link per eligible component, in component order
//   chainNumbers  [out] owned, one chain number per link (0 .. chainCount-1,
//                 numbered by first appearance in link order)
//   chainCount    [out]
// Returns 0; 1 out of memory; 4 no component eligible. On failure the outputs
// are released and empty.
int32_t LinkNeighbours(const ComponentSet* components, int32_t runRowCount, const RunRow* runRows,
                       int32_t minSize, ComponentLinkList* links, int32_t** chainNumbers,
                       int32_t* chainCount);

// Chooses the right-hand neighbour of link `link` from its rightNeighbours
// entries (all rows but the last): among the candidates that share more than
// 551 per mille of the rows, the one with the smallest horizontal gap
// (negative gaps count as 0); on equal gaps the one met on the upper row.
//   components      boxes read
//   eligibilityMap  link index of every component, -1 when not eligible
//   links           [in/out] the link's neighbour and target are set; later
//                   entries of its rightNeighbours that repeat a candidate
//                   are cleared to -1
// Returns the link's target: the neighbour's link, or `link` itself.
int32_t ChooseRightNeighbour(const ComponentSet* components, const int32_t* eligibilityMap,
                             ComponentLinkList* links, int32_t link);

// Overlap of the closed intervals [a0, a1] and [b0, b1] per mille of the
// longer one, truncated toward zero; 0 when they are disjoint.
int32_t IntervalOverlapPermille(int32_t a0, int32_t a1, int32_t b0, int32_t b1);

// Merges chains whose row extents overlap by more than 650 per mille into
// clusters; horizontal distance plays no part. A pair merges only when the
// root of the earlier chain's set is the smaller root (no path compression).
//   chains        chainCount chains, boxes and link arrays read
//   clusters      [out] owned array of clusterCount groups, numbered by their
//                 lowest chain; links are the chains' links concatenated in
//                 chain order, box the union of the chain boxes
// Returns 0; 1 out of memory (outputs null and 0).
int32_t FormClusters(const ComponentGroup* chains, int32_t chainCount, ComponentGroup** clusters,
                     int32_t* clusterCount);

// Releases the link arrays of count groups and the array itself; null does
// nothing.
void ReleaseComponentGroups(ComponentGroup* groups, int32_t count);

// Orders the cluster's components left to right and cuts them into members.
//   cluster        [in/out] its links are sorted; memberBoxes and memberCount
//                  set (none when the cluster is judged scattered)
//   clusterNumber  written into clusterIndex of every member's components
//   components     boxes read; clusterIndex and memberIndex written
//   links          the link list the cluster's indices refer to
// Returns 0; 1 out of memory (the cluster's arrays released and its record
// cleared, no component written); 5 the cluster holds no link.
int32_t SplitClusterMembers(ComponentGroup* cluster, int32_t clusterNumber,
                            ComponentSet* components, const ComponentLinkList* links);

// Sorts indices[0 .. n-1] (link indices) by the left edge of their
// components, ascending, in place. Not stable: ranges of fewer than nine
// entries are finished by exchange passes, larger ones are partitioned around
// their middle entry; equal keys end in the order this procedure leaves them.
void SortByLeftEdge(int32_t* indices, int32_t n, const ComponentSet* components,
                    const ComponentLinkList* links);

// Typical gap of count gap values: the mean of the histogram indices between
// the first and last most frequent gap value (values 0 and values at or above
// the histogram's size not counted), rounded; 2 when 1 alone is most frequent.
// Returns -1 when the histogram's scratch line cannot be had (out of memory).
int32_t TypicalGap(const int32_t* gaps, int32_t count);

// Sets the member's sizeClass from its box: ordinary when bottom - top is at
// most 300 rows, else tall.
void AssignSizeClass(ClusterMember* member);
