// zone_content.h - measures and classifies the content of a zone bitmap.
//
// The last step of the layout analysis: a block's members painted into a
// bitmap of the zone's size are measured (runs of ink and background along
// rows and columns) and judged text-like (kind 6) or other (kind 5). Nothing
// is allocated but the engine's process-wide coding scratch; nothing prints.
//
//   AnalyseZoneContent   run statistics of the rows and columns of a bitmap
//   ClassifyZoneContent  text-like (6) or other (5) from those statistics
#pragma once

#include <cstdint>

#include "records.h"

// What AnalyseZoneContent measures of a bitmap of W columns and R rows.
struct ZoneContentFeatures {
    double rowInkRun;           // row meanRun(ink) / W
    double rowGapRun;           // row meanRun(background) / W
    double columnInkRun;        // column meanRun(ink) / R
    double rowInkRunSpread;     // row runSpread(ink)
    double columnInkRunSpread;  // column runSpread(ink)
    double inkSpreadX;          // mean |x - cx| of the ink pixels
    double aspect;              // R / W
    double inkShare;            // row pixelCount(ink) / (ink + background)
    double rowRunDensity;       // (sum of runs per row) / R / W
    double columnRunDensity;    // (sum of runs per column) / W / R
    double columnRunVariation;  // sum |runs(column) - mean| / R
    double height;              // R
    double width;               // W
};

// Measures the runs of a zone bitmap.
//   image     [in]  the zone bitmap, W >= 1 columns and R >= 1 rows; read only
//   features  [out] filled on success only
// Returns 0; 1 when the coding scratch cannot be had (features untouched).
// Not re-entrant: the lines are coded into the process-wide scratch.
int32_t AnalyseZoneContent(const BitImage* image, ZoneContentFeatures* features);

// Decides a zone's kind from its features by a fixed list of rules.
//   features  [in] from AnalyseZoneContent
// Returns 6 (text-like) or 5 (anything else); pure, allocates nothing.
int32_t ClassifyZoneContent(const ZoneContentFeatures& features);
