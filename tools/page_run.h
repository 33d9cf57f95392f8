// page_run.h - one page through the engine's exports, and its zones as boxes
// of the picture.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis_mode.h"
#include "kernel.h"

// A zone as the engine keeps it: left, top, right, bottom with the rows
// mirrored (top = R - 1 - first row, bottom = R - 1 - row past the last).
struct KeptZone {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// A box of the picture: origin at its top-left, x0/y0 inclusive, x1/y1 exclusive.
struct PictureBox {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
};

// What the engine made of one page.
struct PageResult {
    int32_t status = 0;           // the run's status (-1: no context or block)
    std::vector<uint8_t> dib;     // Vantik_GetIZoneImage's block, byte for byte
    std::vector<KeptZone> zones;  // Vantik_GetZones, in the engine's order
};

// Runs the engine in mode on the packed DIB in block (which stays the
// caller's) and collects the corrected page and the zones. dib is empty
// unless status is 0. Without a mode: exact, the engine's own algorithm that
// the whole-page tables record.
PageResult RunPage(HGLOBAL block, AnalysisMode mode = AnalysisMode::kExact);

// The same on the packed DIB in block, corrected in place instead of in a
// copy: on success (status 0) block holds exactly the bytes of the engine's
// corrected page (header and palette included) and result.dib stays empty;
// on any failure block is unchanged. Same zones and statuses as RunPage.
PageResult RunPageInPlace(HGLOBAL block, AnalysisMode mode = AnalysisMode::kExact);

// The same for a DIB held in memory (copied into a new global block).
PageResult RunPage(const std::vector<uint8_t>& dib, AnalysisMode mode = AnalysisMode::kExact);

// A new movable global block holding a copy of bytes; null when out of memory.
// The caller frees it with GlobalFree.
HGLOBAL CopyToGlobal(const std::vector<uint8_t>& bytes);

// The picture box of a kept zone of a page of `rows` rows whose DIB was
// bottom-up (topDown false) or top-down.
PictureBox ToPictureBox(const KeptZone& zone, int32_t rows, bool topDown);
