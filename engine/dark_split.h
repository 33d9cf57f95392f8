// dark_split.h - cutting a dark mass of touching blocks at the steps of its outline.
//
// Boxes of white-on-black text that touch each other directly (a heading
// tab on a box, boxes of different widths stacked, boxes of different
// heights side by side) form one set of dark tiles whose outline is not a
// rectangle. SplitAtSteps cuts such a mass into rectangles along straight
// lines where the outline steps and nothing but solid black lies on both
// sides of the cut, so that no letter is cut; the pieces are then checked
// one by one (clean_block.h). Nothing here writes to the page.
//
//   SplitAtSteps, HasRowGap
#pragma once

#include <cstdint>

#include "dark_blocks.h"
#include "dark_candidates.h"

// Cuts the dark block d of a component K into pieces at the steps of K's
// outline within d and at gaps that rules cross, recursively (at most 3
// levels, 64 pieces).
// A row gap: rows on which K covers under a quarter of its span (or none),
// a solid row at most 8 rows before them and a steady solid one at most 8
// rows after; the cut lies at the gap's first row, whether or not the
// outline steps there (blocks of one width stacked across a gap that
// rules cross). Columns are not cut at gaps: a column through a letter's
// stem in a tight box is as light as a gap.
// Within a box, K's span on each row runs from its first pixel to its last.
// A row cut lies between rows y - 1 and y where one end of the span moves by
// 16 columns or more, when row y - 1 and the first row from y on whose span
// the next 3 rows keep to within 2 columns (at most 8 rows further: a turned
// page's boxes have slanted edges) are both solid (K covers at least 950 per
// mille of their span; for row y - 1, the wider box's outer edge that a scan
// roughens, one of the 2 rows before it may stand in), and both sides keep
// at least 24 rows. Column cuts
// are the same over K's first and last row in each column. A box is cut the
// way that needs fewer cuts, and of two ways with as many, the one whose
// cuts are shorter (boxes side by side part along their shared side, not
// across the taller one). A piece is the box round K's pixels in its rows
// (or columns), at least 24 x 24 pixels; smaller ones are dropped.
//   scan            FindDarkCandidatesKept's result; its run table is read
//   k               K's number
//   gapsFirst       d is cut first at row gaps only (none: no pieces); its
//                   pieces then as above
//   pieces, count   [out] owned array (EngineFree) of count pieces; null and
//                   0 when d has no cut (tiles, fullTiles of a piece are 0)
// Returns 0, or 1 out of memory (nothing handed back).
int32_t SplitAtSteps(const CandidateScan* scan, int32_t k, const DarkBlock& d, bool gapsFirst,
                     DarkBlock** pieces, int32_t* count);

// Whether SplitAtSteps would cut a box of the given rows at a row gap (as
// above: rows K covers under a quarter of their span, or not at all, with a
// solid row at most 8 rows before them and a steady solid one at most 8 rows
// after, 24 rows or more on each side), from K's extent on each row:
// first[i] and end[i] (first >= end when K has no pixel there) and count[i]
// its pixels, for rows 0 to rows - 1.
bool HasRowGap(const int32_t* first, const int32_t* end, const int64_t* count, int32_t rows);
