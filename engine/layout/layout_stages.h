// layout_stages.h - the stages between clustering and zones.
//
//   segments.cpp       BuildSegmentGroups, SplitClusterSegments, HistogramPeak
//   line_merging.cpp   MergeLineSegments, SegmentsJoin, RowOverlapRatio
//   line_spacing.cpp   lineSpacing, MeasureLineSpacing, RobustRatio, InkRunWidth
//   blocks.cpp         BuildBlocks, BlocksJoin, ZoneSeparates
//   block_merging.cpp  MergeOverlappingBlocks, BlocksOverlap, ColumnOverlapRatio
//
// Every stage that builds a new box list re-points the owner of each member of
// the current ClusterList through the old box's label.
#pragma once

#include <cstdint>

#include "../records.h"

// What the stages of one layout analysis share: its current clusters and image.
struct AnalysisContext {
    ClusterList* clusters;  // current ClusterList; members' owner slots re-pointed
    const BitImage* image;  // analysed image, rows coded by InkRunWidth
};

int32_t BuildSegmentGroups(ClusterList* clusters, SegmentGroupList* groups);
int32_t SplitClusterSegments(Cluster* cluster, int32_t firstSegmentIndex, LayoutBoxList* segments);
int32_t HistogramPeak(const int32_t* bins, int32_t count, int32_t window);

int32_t MergeLineSegments(const AnalysisContext* context, SegmentGroupList* groups,
                          LayoutBoxList* lines);
bool SegmentsJoin(const LayoutBox& a, const LayoutBox& b);
double RowOverlapRatio(int32_t a0, int32_t a1, int32_t b0, int32_t b1);

// Process-wide line-spacing ratio: 0.0 at load, kept between analyses.
double LineSpacing();
void SetLineSpacing(double value);  // tests
int32_t MeasureLineSpacing(const LayoutBoxList* lines);
double RobustRatio(const double* values, int32_t count);
int32_t InkRunWidth(const LayoutBox& box, const BitImage* image, int32_t* width);

int32_t BuildBlocks(const AnalysisContext* context, LayoutBoxList* lines,
                    const ZoneRecordList* priorZones, LayoutBoxList* blocks);
bool BlocksJoin(const LayoutBox& a, const LayoutBox& b, const ZoneRecordList* priorZones);
bool ZoneSeparates(const LayoutBox& a, const LayoutBox& b, const ZoneRecord& zone);

int32_t MergeOverlappingBlocks(const AnalysisContext* context, LayoutBoxList* input,
                               LayoutBoxList* output);
bool BlocksOverlap(const LayoutBox& a, const LayoutBox& b);
double ColumnOverlapRatio(int32_t a0, int32_t a1, int32_t b0, int32_t b1);
