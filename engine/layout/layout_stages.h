// layout_stages.h - the stages between clustering and zones.
//
//   segments.cpp       BuildSegmentGroups, SplitClusterSegments, HistogramPeak
//   line_merging.cpp   MergeLineSegments, SegmentsJoin, RowOverlapRatio
//   line_spacing.cpp   LineSpacing, SetLineSpacing, MeasureLineSpacing, RobustRatio,
//                      InkRunWidth
//   blocks.cpp         BuildBlocks, BlocksJoin, ZoneSeparates
//   block_merging.cpp  MergeOverlappingBlocks, BlocksOverlap, ColumnOverlapRatio
//
// Every stage that builds a new box list re-points the owner of each member of
// the current ClusterList through the old box's label. Box lists handed out
// come from the engine's allocator and are owned by the caller
// (ReleaseLayoutBoxes, ReleaseSegmentGroups); no stage prints. The stages run
// in the order listed, driven by AnalyseLayout (layout_analysis.h).
#pragma once

#include <cstdint>

#include "../records.h"

// What the stages of one layout analysis share: its current clusters and image.
struct AnalysisContext {
    ClusterList* clusters;  // current ClusterList; members' owner slots re-pointed
    const BitImage* image;  // analysed image, rows coded by InkRunWidth
};

// Cuts every cluster with at least one ordinary member into segments.
//   clusters  [in/out] the current ClusterList (null or empty gives nothing);
//             each ordinary member's owner becomes the index of its segment,
//             counted over all lists in order (list order, then segment order)
//   groups    [out] set empty first; one segment list per such cluster, in
//             cluster order; owned by the caller (ReleaseSegmentGroups)
// Returns 0; 1 out of memory (groups released and empty).
int32_t BuildSegmentGroups(ClusterList* clusters, SegmentGroupList* groups);

// Cuts one cluster's ordinary members into segments, left to right.
//   cluster            [in/out] its ordinary members' owner slots are set to the
//                      global index of their segment
//   firstSegmentIndex  global index of this cluster's first segment (segments
//                      of earlier lists counted before it)
//   segments           [out] set empty first; one box per segment, inkRun and
//                      label 0; owned by the caller
// Returns 0; 1 out of memory (segments empty, no owner changed). A cluster
// without ordinary members gives an empty list.
int32_t SplitClusterSegments(Cluster* cluster, int32_t firstSegmentIndex, LayoutBoxList* segments);

// Index of the peak of bins[0 .. count-1] smoothed with a triangle of half-width
// window: for every non-empty bin i the sum of (window - |j - i|) * bins[j]
// over j from max(0, i - window) to min(count, i + window) - 1.
//   bins    [in] count counts
//   count   number of bins considered
//   window  half-width of the triangle; 0 makes every sum 0
// Returns the lowest index with the largest positive sum; 0 when no sum is
// positive (empty histogram, window 0).
int32_t HistogramPeak(const int32_t* bins, int32_t count, int32_t window);

// Joins segments of different clusters into line records.
//   context  [in] may be null; else its ClusterList's member owners are
//            re-pointed from their segment (global index, list order then
//            segment order) to the line record of that segment's group
//   groups   [in/out] the segment lists; each segment's label becomes the
//            index of the line record that absorbs it
//   lines    [out] set empty first; one record per group, numbered by the
//            group's first segment; box the union of its segments, inkRun 0,
//            label its own index; owned by the caller
// Returns 0; 1 out of memory (lines empty, owners and labels unchanged).
int32_t MergeLineSegments(const AnalysisContext* context, SegmentGroupList* groups,
                          LayoutBoxList* lines);

// Whether two segments lie on one text line: their rows overlap by more than
// 1 %, at least one is shorter than 15 rows, and the horizontal gap between
// them is less than twice the smaller height. Symmetric in a and b.
bool SegmentsJoin(const LayoutBox& a, const LayoutBox& b);

// Overlap of the row intervals a0..a1 and b0..b1, lengths counted as end - start.
// Returns 0 when they are disjoint; otherwise (min(a1, b1) - max(a0, b0)) /
// max(a1 - a0, b1 - b0) in double. Two single-row intervals give 0.
double RowOverlapRatio(int32_t a0, int32_t a1, int32_t b0, int32_t b1);

// The process-wide line-spacing ratio: 0.0 at load, replaced by each
// measurement (MeasureLineSpacing) and kept between analyses.
double LineSpacing();

// Replaces the line-spacing ratio (tests set up a known value with it).
void SetLineSpacing(double value);

// Replaces the line-spacing ratio from a list of line records. For each record
// k (in order of top, then left) that shares columns with another record, the
// ratio is the smallest |j.top - k.bottom| over those records j divided by
// k's height; the ratios above 0 and not above their mean go to RobustRatio.
//   lines  [in] not modified; null or empty changes nothing
// Returns 0 (the ratio unchanged when no two records share columns); 1 out of
// memory (the ratio unchanged).
int32_t MeasureLineSpacing(const LayoutBoxList* lines);

// A typical value of values[0 .. count-1]: the value whose neighbours (values
// closer than 6) lie tightest around it, averaged with the mean of the values
// from 0.15 up to 4.75 times it.
//   values  [in] count doubles; order decides ties
// Returns (a + r) * 0.5; 0 when count is 0.
double RobustRatio(const double* values, int32_t count);

// Dominant length of the horizontal ink runs inside a box. Rows top .. bottom
// are read from the first column of the byte holding column left up to
// right; every ink run adds one to the bin of its length (a run open at the
// right edge ends there), and the width is HistogramPeak(bins, len, len / 4)
// with len the number of coded columns.
//   box    [in] a box inside image
//   image  [in] the analysed image; its polarity is the ink mode
//   width  [out] the dominant length; written only on success
// Returns 0; 1 out of memory.
int32_t InkRunWidth(const LayoutBox& box, const BitImage* image, int32_t* width);

// Stacks line records into blocks.
//   context     [in] its image is measured for ink runs; its ClusterList's
//               member owners are re-pointed from their line record to the
//               block of that record's group
//   lines       [in/out] each record's inkRun and label are written (label:
//               the index of the block that absorbs it)
//   priorZones  [in] the working list of prior zones; may be null or empty
//   blocks      [out] set empty first; one block per group, numbered by the
//               group's first record; box the union of its records, inkRun
//               and label 0; owned by the caller
// Returns 0; 1 out of memory (blocks empty, owners unchanged). Replaces the
// process-wide line spacing first (MeasureLineSpacing).
int32_t BuildBlocks(const AnalysisContext* context, LayoutBoxList* lines,
                    const ZoneRecordList* priorZones, LayoutBoxList* blocks);

// Whether line record b may stack onto a: shared columns, no prior zone
// between them, heights within a factor 1.6, ink runs within 700 per mille,
// and |b.top - a.bottom| within the larger height times the line spacing
// (truncated). Not symmetric: in practice the pair passes with a the upper.
//   priorZones  [in] may be null or empty
bool BlocksJoin(const LayoutBox& a, const LayoutBox& b, const ZoneRecordList* priorZones);

// Whether a prior zone lies between two records: it must reach into their
// shared columns and cover the row band between them (from a's bottom to b's
// top when they share no row, else their shared rows).
//   zone  a prior zone whose top and bottom are rows of the analysed image
bool ZoneSeparates(const LayoutBox& a, const LayoutBox& b, const ZoneRecord& zone);

// One merging pass over a list of blocks. Each block i joins the first other
// block j that it overlaps; both then grow to the union of their boxes, and
// every later test sees the grown boxes.
//   context  [in] may be null; else its ClusterList's member owners are
//            re-pointed from their input block to the output block of that
//            block's group
//   input    [in/out] boxes grow during the pass; each label becomes the
//            index of the output block that absorbs it
//   output   [out] set empty first; one block per group, numbered by the
//            group's first input block; box the union of its input blocks,
//            inkRun and label 0; owned by the caller (ReleaseLayoutBoxes)
// Returns 0 (an empty input gives an empty output); 1 out of memory (output
// empty, owners unchanged).
int32_t MergeOverlappingBlocks(const AnalysisContext* context, LayoutBoxList* input,
                               LayoutBoxList* output);

// Whether two blocks merge: they share more than 250 per mille of the smaller
// one's area, or their column ranges overlap by more than 95 % of the wider
// one and they share some area.
bool BlocksOverlap(const LayoutBox& a, const LayoutBox& b);

// Shared columns of the ranges a0..a1 and b0..b1 (right ends exclusive)
// divided by the wider width, in double. The caller rules out disjoint ranges.
double ColumnOverlapRatio(int32_t a0, int32_t a1, int32_t b0, int32_t b1);
