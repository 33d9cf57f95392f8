// packed_rows.h - pages given as packed one-bit rows in the caller's buffer.
//
// The plain-buffer entry point takes rows top row first, any stride, in the
// caller's ink convention. The engine sees the same page the command hands it
// for a picture file: rows stored bottom row first, four-byte padded, the
// padding background.
//
//   CheckPackedPage        the geometry and ink a page may have
//   PackedRowsToBitImage   the caller's rows as a new engine image
//   BitImageToPackedRows   an engine image written back into the caller's rows
#pragma once

#include <cstdint>

#include "records.h"

// Checks the description of a packed page.
//   width, height  pixels per row and rows; both must be positive
//   stride         bytes from one row to the next; at least (width + 7) / 8
//   ink            VANTIK_INK_ZERO or VANTIK_INK_ONE
// Returns 0; 2 when a value is out of range, or when the engine's image of
// the page (four-byte rows) or the caller's rows would be too large to
// address (the limits of a DIB given to Vantik_Run).
int32_t CheckPackedPage(int32_t width, int32_t height, int32_t stride, int32_t ink);

// Makes the engine's image of a packed page.
//   rows   [in]  height rows top row first, stride bytes apart; only read
//   image  [out] set to null first; on success a new image (owned by the
//                caller: DestroyBitImage, then EngineFree) of height rows,
//                row 0 the caller's bottom row, stride WordStride(width),
//                polarity 1 for VANTIK_INK_ZERO (a 0 bit is ink) and 0 for
//                VANTIK_INK_ONE; bits past width are background
// Returns 0; 1 out of memory; 2 a description CheckPackedPage refuses.
int32_t PackedRowsToBitImage(const uint8_t* rows, int32_t width, int32_t height, int32_t stride,
                             int32_t ink, BitImage** image);

// Writes an image made by PackedRowsToBitImage (or a same-sized copy of one)
// back into the caller's rows: image row r becomes caller row
// rows - 1 - r, bits 0 .. width - 1 of each row only.
//   image  [in]     the image
//   rows   [in/out] image->rows rows, top row first, stride bytes apart; bits
//                   past width (and bytes past (width + 7) / 8) are left as
//                   they are
void BitImageToPackedRows(const BitImage* image, uint8_t* rows, int32_t stride);
