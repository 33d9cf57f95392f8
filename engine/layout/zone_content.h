// zone_content.h - measures and classifies the content of a zone bitmap.
#pragma once

#include <cstdint>

#include "records.h"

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

// Returns 0, or 1 out of memory (features not filled).
int32_t AnalyseZoneContent(const BitImage* image, ZoneContentFeatures* features);

// 6 text-like, or 5.
int32_t ClassifyZoneContent(const ZoneContentFeatures& features);
