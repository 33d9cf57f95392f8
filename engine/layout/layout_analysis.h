// layout_analysis.h - the layout analysis of one bilevel image.
#pragma once

#include <cstdint>

#include "../records.h"

// Analyses image (read only) into zones of kind 6 (text-like) and 5.
//   priorZones  may be null; entries with a non-zero attachment are ignored
//   reserved    ignored
//   zones       [out] set empty first; owned by the caller on status 0
// Returns 0, or 1 out of memory (zones empty).
int32_t AnalyseLayout(const BitImage* image, const ZoneRecordList* priorZones, int32_t reserved,
                      LayoutZoneList* zones);

// Front end: components (with run table in info) and clusters.
// Returns 3 when image or clusters is missing; else the extraction's status,
// then the clustering's. components and info go to the caller whatever the status.
int32_t ExtractAndCluster(const BitImage* image, ClusterList* clusters, int32_t minComponentSize,
                          ComponentSet* components, ScanInfo* info);

// One kind-5 zone per member of size class 2, clusters and members in order.
int32_t CollectTallMembers(const ClusterList* clusters, LayoutZoneList* zones);
