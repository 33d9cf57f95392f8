// interface.h - the internal steps behind the library's exports.
//
// The exports themselves are declared in vantik.h; these steps are not
// exported and are declared here so that the engine's tests can reach them.
#pragma once

#include <cstdint>

#include "analysis_mode.h"
#include "kernel.h"
#include "records.h"
#include "vantik.h"

// Converts the caller's packed DIB into a new image, rows in stored order.
//   block  [in] a global memory block: 40-byte header, palette entries at 40
//          and 44, rows from offset 48 (padded to four bytes); only read
// Returns the new image (owned by the caller: DestroyBitImage, then
// EngineFree), or null when the block is missing or cannot be locked, is
// shorter than its header, palette and rows, has a bit count other than 1, a
// width or height of 0 or -2^31, rows too large to address, or when the image
// cannot be allocated. Polarity is 1 when palette entry 0 is black, else 0.
BitImage* DibToBitImage(HGLOBAL block);

// Writes an image with a positive stride as a new packed DIB (40-byte header,
// palette after polarity, rows * stride bytes of rows). Returns the block
// (owned by the caller), or null when it cannot be allocated.
HGLOBAL BitImageToDib(const BitImage* image);

// Vantik_Run (mode kExact) or Vantik_RunClean (kClean) on a packed DIB in the
// caller's own memory, corrected in place instead of in a copy: the same
// checks, statuses, arithmetic and results.
//   context  the context; whatever an earlier run left in it is released
//   dib      [in/out] bytes bytes: 40-byte header, palette, rows from offset
//            48, as a block given to Vantik_Run. On success its rows are the
//            corrected page and its first 48 bytes are rewritten to the header
//            and palette of Vantik_GetIZoneImage's block, so that dib holds
//            that block's bytes; on any failure nothing in it changes.
// The context lends the rows until its next run or Vantik_Done: the memory
// must outlive that, and the results (Vantik_GetZones, Vantik_GetIZoneImage)
// are read from it meanwhile. Returns 0; 1 out of memory in the analysis; 2
// the DIB was rejected or its record cannot be allocated (the context then
// holds no image); 3 the context or dib is null.
int32_t RunDibInPlace(EngineContext* context, uint8_t* dib, size_t bytes, AnalysisMode mode);

// Stores parameter 300 (minimum dark row extent) or 301 (unused); other ids
// are ignored. Returns 0, or 11 for a null context.
int32_t SetParameter(EngineContext* context, int32_t id, int32_t value);

// Runs the detection in the given mode on the context's converted page, in
// place (the page moves from inputImage to workImage), and mirrors the zone
// rows. Returns 0, or 1 when the zone list cannot be allocated (the page is
// then untouched and still the result).
int32_t RunAnalysis(EngineContext* context, AnalysisMode mode);
