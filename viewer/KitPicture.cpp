// KitPicture.cpp - kit images to Qt pictures.
#include "KitPicture.h"

#include "kit_image.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

// There are three paths: one bit without kept alpha copies rows into Format_Mono, up to eight bits
// expands each pixel to a byte of Format_Indexed8, and deeper images build Format_RGB32. Alpha is
// applied afterwards when it is kept.
QImage KitImageToQImage(const KitImage& image, bool keepTransparency) {
    if (!image.IsValid()) return {};
    const int width = static_cast<int>(image.GetWidth());
    const int height = static_cast<int>(image.GetHeight());
    const uint16_t bpp = image.GetBpp();
    const bool alpha = keepTransparency && image.AlphaIsValid();
    QImage picture;
    // A one-bit image whose alpha is kept takes the Indexed8 path below instead.
    if (bpp == 1 && !alpha) {
        picture = QImage(width, height, QImage::Format_Mono);
        if (picture.isNull()) return {};
        // When transparency is not kept the index is -1 and matches no entry. Otherwise the entry
        // at the transparent index gets alpha 0.
        const int trans = keepTransparency ? image.GetTransIndex() : -1;
        QList<QRgb> table(2);
        for (uint32_t i = 0; i < 2; ++i) {
            const KitRgbQuad q = image.GetPaletteColor(i);
            table[i] = static_cast<int>(i) == trans ? qRgba(q.red, q.green, q.blue, 0)
                                                    : qRgb(q.red, q.green, q.blue);
        }
        picture.setColorTable(table);
        // Mono rows hold the leftmost pixel in the top bit, (width + 7) / 8 bytes each, so a
        // 10-pixel row copies 2 bytes.
        const auto bytes = static_cast<size_t>((width + 7) / 8);
        for (int y = 0; y < height; ++y)
            std::memcpy(picture.scanLine(y), image.GetRow(static_cast<uint32_t>(y)), bytes);
        return picture;
    }
    if (bpp <= 8) {
        picture = QImage(width, height, QImage::Format_Indexed8);
        if (picture.isNull()) return {};
        const uint32_t colours = image.GetNumColors();
        const int trans = keepTransparency ? image.GetTransIndex() : -1;
        QList<QRgb> table(static_cast<qsizetype>(colours));
        for (uint32_t i = 0; i < colours; ++i) {
            const KitRgbQuad q = image.GetPaletteColor(i);
            table[i] = static_cast<int>(i) == trans ? qRgba(q.red, q.green, q.blue, 0)
                                                    : qRgb(q.red, q.green, q.blue);
        }
        picture.setColorTable(table);
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = image.GetRow(static_cast<uint32_t>(y));
            uchar* out = picture.scanLine(y);
            // The top bit or high nibble holds the leftmost pixel. At 1 bit, x 10 reads bit 5 of
            // byte 1; at 4 bits, x 5 reads the low nibble of byte 2.
            for (int x = 0; x < width; ++x) {
                switch (bpp) {
                    case 1:
                        out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
                        break;
                    case 4:
                        out[x] = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
                        break;
                    default:
                        out[x] = row[x];
                        break;
                }
            }
        }
    } else {
        picture = QImage(width, height, QImage::Format_RGB32);
        if (picture.isNull()) return {};
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = image.GetRow(static_cast<uint32_t>(y));
            auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < width; ++x)
                out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        }
    }
    // Each pixel's alpha is scaled by the kit's alpha row. A palette alpha of 255 with kit alpha
    // 128 gives 128, and a transparent index stays 0. A row without alpha data is left as it is.
    if (alpha) {
        picture = picture.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            const uint8_t* a = image.GetAlphaRow(static_cast<uint32_t>(y));
            auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < width && a; ++x)
                out[x] =
                    qRgba(qRed(out[x]), qGreen(out[x]), qBlue(out[x]), qAlpha(out[x]) * a[x] / 255);
        }
    }
    return picture;
}

void CKitPicture::Reset() {
    m_pSource = nullptr;
    m_picture = QImage();
}

bool CKitPicture::Prepare(const KitImage& image) {
    // Only the address of the source is compared, so changed contents at the same address go
    // unnoticed until Reset.
    if (m_pSource != &image || m_picture.isNull()) {
        // Kept in the screen's own pixel format so that painting copies only.
        const QImage picture = KitImageToQImage(image, true);
        // Alpha pictures are kept premultiplied and others as RGB32.
        m_picture = picture.convertToFormat(
            picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        m_pSource = &image;
    }
    return !m_picture.isNull();
}

void CKitPicture::Draw(CDC* pDC, const KitImage& image, int x, int y) {
    QPainter* painter = pDC ? pDC->Painter() : nullptr;
    if (!painter) return;
    if (Prepare(image)) painter->drawImage(QPoint(x, y), m_picture);
}

void CKitPicture::DrawScaled(CDC* pDC, const KitImage& image, double zoom, const CRect& clip) {
    QPainter* painter = pDC ? pDC->Painter() : nullptr;
    if (!painter || zoom <= 0 || !Prepare(image)) return;
    // The whole image pixels under the clip box.
    const double left = std::max(0.0, std::floor(clip.left / zoom));
    const double top = std::max(0.0, std::floor(clip.top / zoom));
    const double right =
        std::min(static_cast<double>(m_picture.width()), std::ceil(clip.right / zoom));
    const double bottom =
        std::min(static_cast<double>(m_picture.height()), std::ceil(clip.bottom / zoom));
    if (right <= left || bottom <= top) return;
    painter->save();
    // Smoothing is on only when the image is shrunk; save and restore leave the painter's hint as
    // it was.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, zoom < 1.0);
    painter->drawImage(
        QRectF(left * zoom, top * zoom, (right - left) * zoom, (bottom - top) * zoom), m_picture,
        QRectF(left, top, right - left, bottom - top));
    painter->restore();
}

void KitStretch(CDC* pDC, const KitImage& image, const CRect& rect, unsigned rop) {
    QPainter* painter = pDC ? pDC->Painter() : nullptr;
    if (!painter || rect.IsRectEmpty()) return;
    // Transparency is kept for any raster operation but SRCCOPY. The picture is converted again on
    // each call, with smoothing off.
    const QImage picture = KitImageToQImage(image, rop != SRCCOPY);
    if (picture.isNull()) return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(rect.ToQRect(), picture);
    painter->restore();
}
