// layout_analysis.h - the layout analysis of one bilevel image.
//
// Finds the zones of an image (text-like or other) from its components:
// clustering (clustering.h), the box stages (layout_stages.h) and the zone
// content measures (zone_content.h). Zone lists handed out come from the
// engine's allocator and are owned by the caller (ReleaseLayoutZones);
// nothing prints.
//
//   AnalyseLayout        the driver
//   ExtractAndCluster    its front end: components, run table, clusters
//   CollectTallMembers   the zones of tall members
#pragma once

#include <cstdint>

#include "../records.h"

// Analyses an image into zones. The stages run in this order, each taking the
// previous stage's list and releasing it once its own exists:
//   1. ExtractAndCluster: components, run table, clusters (owned here)
//   2. BuildSegmentGroups -> MergeLineSegments -> BuildBlocks ->
//      MergeOverlappingBlocks -> MergeOverlappingBlocks; every stage after the
//      first reads the clusters and the image through an AnalysisContext and
//      re-points each member's owner at the box of its own list that holds it
//   3. one zone per final block that absorbed something; the runs of each
//      block's members are painted into a bitmap of the zone's size, which
//      AnalyseZoneContent measures and ClassifyZoneContent judges (6 or 5)
//   4. the zones of tall members (kind 5) go before the block zones
//   image       [in]  read only
//   priorZones  may be null; entries with a non-zero attachment are ignored,
//               the others reach the block building with their rows mirrored
//   reserved    ignored
//   zones       [out] set empty first; owned by the caller on status 0
// Returns 0 (also when the image has no ink or no component large enough to
// cluster, with zones empty, and when the prior zones cannot be copied);
// 1 out of memory anywhere (zones empty). Everything but zones is released.
// Not re-entrant: the coding scratch and the line spacing are process-wide.
int32_t AnalyseLayout(const BitImage* image, const ZoneRecordList* priorZones, int32_t reserved,
                      LayoutZoneList* zones);

// Runs the component extraction and the clustering on an image.
//   image             [in]  read only
//   clusters          [out] set empty first; owned by the caller on status 0
//   minComponentSize  the clustering uses the larger of this and 2
//   components        [out] set empty first; owned by the caller whatever the status
//   info              [out] the extraction's request, with the run table it
//                           hands back; owned by the caller whatever the status
// Returns 3 when image or clusters is missing (nothing written); else the
// extraction's status (0, 1, 2, 3, 4) and, when that is 0, the clustering's
// (0, 1, 4 no component large enough).
int32_t ExtractAndCluster(const BitImage* image, ClusterList* clusters, int32_t minComponentSize,
                          ComponentSet* components, ScanInfo* info);

// A kind-5 zone for every cluster member of size class 2.
//   clusters  [in]  read only
//   zones     [out] set empty first; clusters and members in order; owned by
//                   the caller
// Returns 0 (no tall member: empty list); 1 out of memory (zones empty).
int32_t CollectTallMembers(const ClusterList* clusters, LayoutZoneList* zones);
