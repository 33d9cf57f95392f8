// ScaledPicture.h - drawing part of a page at a zoom factor. One-bit pages
// are drawn straight from their packed rows, only the part in view, so that
// a page of any size costs no more memory than the window shows.
#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>

class KitImage;

// Length in screen pixels of n image pixels at scale: n * scale rounded up,
// so that a part of a pixel still shows.
int ScaledLength(uint32_t n, double scale);

// The image pixels [first, last) that screen pixel index covers at scale,
// clamped to [0, n) and never empty for index < ScaledLength(n, scale).
void SourceSpan(int index, double scale, uint32_t n, uint32_t* first, uint32_t* last);

// The picture of the part dest of a one-bit image shown at scale (dest in
// the scaled picture's pixels; the part outside the picture is cut off).
// Enlarged pixels are repeated. When scale is below 1, each screen pixel
// mixes the two palette colours by the share of the darker one among the
// image pixels it covers, boosted (square root of the share) so that strokes
// of one pixel stay visible at small zooms. The transparent palette entry
// comes out transparent. Premultiplied ARGB; null for an empty part or an
// image that is not one bit deep.
QImage RenderBilevelPart(const KitImage& image, double scale, const QRect& dest);
