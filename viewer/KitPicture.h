// KitPicture.h - drawing the image kit's images on the framework's device
// contexts: at their own size from a point, or scaled into a rectangle.
#pragma once

#include "framework/gdi.h"

#include <QImage>

class KitImage;

// The picture of a kit image as Qt draws it: palette colours looked up, the
// transparent palette index and the alpha channel kept as alpha when
// keepTransparency is true, everything opaque otherwise. One-bit images
// stay one bit deep (their rows are copied as they are). Null for an empty
// image.
QImage KitImageToQImage(const KitImage& image, bool keepTransparency);

// The converted picture of one kit image, made on first use and kept until
// the view is told of a change (Reset), so that painting never converts.
class CKitPicture {
  public:
    void Reset();
    // Draws image at its own size with its top-left corner at (x, y) in
    // logical units; transparent pixels let the background show.
    void Draw(CDC* pDC, const KitImage& image, int x, int y);
    // Draws the part of image under clip (logical units) at zoom screen
    // pixels per image pixel, the image's top-left corner at (0, 0):
    // smoothed when smaller, pixels repeated when larger.
    void DrawScaled(CDC* pDC, const KitImage& image, double zoom, const CRect& clip);
    // True when the picture for image is ready (tests look).
    bool IsConvertedFor(const KitImage* image) const {
        return m_pSource == image && !m_picture.isNull();
    }

  private:
    // Converts image unless the picture already shows it; false when empty.
    bool Prepare(const KitImage& image);
    const KitImage* m_pSource = nullptr;
    QImage m_picture;
};

// Draws image scaled to fill rect (logical units). SRCCOPY copies the
// pixels as they are: palette colours, no transparency.
void KitStretch(CDC* pDC, const KitImage& image, const CRect& rect, unsigned rop);
