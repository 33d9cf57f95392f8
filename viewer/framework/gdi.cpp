// gdi.cpp - device contexts on QPainter.
#include "gdi.h"

#include <QPaintDevice>
#include <QPainter>

#include <memory>

// What a drawing surface keeps between calls.
struct DeviceContext {
    QPaintDevice* device = nullptr;          // where pixels go; null for an empty memory context
    QPainter* painter = nullptr;             // painter on device
    std::unique_ptr<QPainter> ownedPainter;  // set when this context began the painter
    CBitmap* bitmap = nullptr;               // the bitmap selected into a memory context
    CBrush* brush = nullptr;                 // the brush selected
    // GetClipBox reports this rectangle in logical units; it stays empty for a memory context with
    // no usable bitmap.
    QRect deviceClip;                        // drawable part, device units
    // Stored and returned, but ApplyMapping does not read it.
    int mapMode = MM_TEXT;
    CPoint windowOrg;
    CPoint viewportOrg;
    // In device units; FillRect sets it as the painter's brush origin.
    CPoint brushOrg;
    COLORREF bkColor = qRgb(255, 255, 255);
    int dpiX = 96;  // used while no device is attached
    int dpiY = 96;

    // Replaces the painter's whole transform with one translation of viewport origin minus window
    // origin, so logical (x, y) is drawn at device (x + vx - wx, y + vy - wy). For example, window
    // origin (0, 0) and viewport origin (-30, -40) put logical (50, 50) at device (20, 10). The
    // transform lives in the painter, so this must run again after each origin change and whenever
    // a new painter is attached.
    void ApplyMapping() {
        if (!painter) return;
        painter->resetTransform();
        painter->translate(viewportOrg.x - windowOrg.x, viewportOrg.y - windowOrg.y);
    }
};

namespace {

// The bitmap a memory context starts with; selecting it back ends drawing.
CBitmap g_stockBitmap;
// Default-constructed and never created, so its GetSafeHandle is false; SelectObject(CBrush*)
// returns it as the previous brush when none was selected before.
CBrush g_stockBrush;

}  // namespace

// Only HS_DIAGCROSS is accepted; any other index returns FALSE and leaves the current brush as it
// was.
BOOL CBrush::CreateHatchBrush(int index, COLORREF colour) {
    if (index != HS_DIAGCROSS) return FALSE;
    m_brush = QBrush(QColor(colour), Qt::DiagCrossPattern);
    m_bCreated = true;
    return TRUE;
}

BOOL CBrush::CreateSolidBrush(COLORREF colour) {
    m_brush = QBrush(QColor(colour));
    m_bCreated = true;
    return TRUE;
}

// Returns TRUE only if a brush had been created, so a second call returns FALSE; the destructor
// also calls this.
BOOL CBrush::DeleteObject() {
    const bool had = m_bCreated;
    m_brush = QBrush();
    m_bCreated = false;
    return had ? TRUE : FALSE;
}

// pDC is not read; the image is always RGB32 and starts black. A non-positive size or a failed
// allocation returns FALSE.
BOOL CBitmap::CreateCompatibleBitmap(CDC* /*pDC*/, int width, int height) {
    if (width <= 0 || height <= 0) return FALSE;
    m_image = QImage(width, height, QImage::Format_RGB32);
    if (m_image.isNull()) return FALSE;
    m_image.fill(Qt::black);
    return TRUE;
}

BOOL CBitmap::DeleteObject() {
    const bool had = !m_image.isNull();
    m_image = QImage();
    return had ? TRUE : FALSE;
}

// DeleteDC frees only the handle this object made; handles set through SetOutputDC or SetAttribDC
// are left alone.
CDC::~CDC() {
    DeleteDC();
}

// Any earlier owned handle is deleted first. The painter and device are borrowed, so ownedPainter
// stays empty and DeleteDC never ends this painter. With an empty clip and an 800 x 600 device,
// the clip becomes (0, 0, 800, 600); with an empty clip and no device, it stays empty.
BOOL CDC::AttachPainter(QPainter* painter, QPaintDevice* device, const QRect& clip, BOOL printing) {
    DeleteDC();
    m_hOwned = new DeviceContext;
    m_hOwned->painter = painter;
    m_hOwned->device = device;
    m_hOwned->deviceClip =
        clip.isEmpty() && device ? QRect(0, 0, device->width(), device->height()) : clip;
    m_hDC = m_hAttribDC = m_hOwned;
    m_bPrinting = printing;
    // Resets whatever transform the painter carried; both origins start at zero, so this leaves
    // the identity.
    m_hOwned->ApplyMapping();
    return TRUE;
}

// The new context has no painter and no device until a bitmap is selected. Copying pDC's
// resolution lets GetDeviceCaps report the same dpi; without pDC the 96 defaults remain.
BOOL CDC::CreateCompatibleDC(CDC* pDC) {
    DeleteDC();
    m_hOwned = new DeviceContext;
    if (pDC && pDC->m_hAttribDC) {
        m_hOwned->dpiX = pDC->GetDeviceCaps(LOGPIXELSX);
        m_hOwned->dpiY = pDC->GetDeviceCaps(LOGPIXELSY);
    }
    // The stock bitmap marks "nothing selected": the first SelectObject returns it as the old
    // bitmap, and selecting it back ends drawing.
    m_hOwned->bitmap = &g_stockBitmap;
    m_hDC = m_hAttribDC = m_hOwned;
    m_bPrinting = FALSE;
    return TRUE;
}

// Returns FALSE when this object owns no handle. The owned painter is ended before deletion so
// drawing on the bitmap is finished.
BOOL CDC::DeleteDC() {
    if (!m_hOwned) return FALSE;
    if (m_hOwned->ownedPainter) m_hOwned->ownedPainter->end();
    delete m_hOwned;
    if (m_hDC == m_hOwned) m_hDC = nullptr;
    if (m_hAttribDC == m_hOwned) m_hAttribDC = nullptr;
    m_hOwned = nullptr;
    return TRUE;
}

QPainter* CDC::Painter() const {
    return m_hDC ? m_hDC->painter : nullptr;
}

// The previous painter is ended and dropped before anything else, so drawing on the old bitmap is
// complete and no second painter is begun on an image that is still being painted.
CBitmap* CDC::SelectObject(CBitmap* pBitmap) {
    DeviceContext* dc = m_hDC;
    if (!dc || !pBitmap) return nullptr;
    CBitmap* old = dc->bitmap;
    if (dc->ownedPainter) {
        dc->ownedPainter->end();
        dc->ownedPainter.reset();
    }
    dc->painter = nullptr;
    dc->device = nullptr;
    dc->bitmap = pBitmap;
    // The stock bitmap or a bitmap without an image leaves no painter, so drawing calls do nothing
    // and GetClipBox returns an empty box.
    if (pBitmap != &g_stockBitmap && !pBitmap->Image().isNull()) {
        dc->device = &pBitmap->Image();
        dc->ownedPainter = std::make_unique<QPainter>(&pBitmap->Image());
        dc->painter = dc->ownedPainter.get();
        dc->deviceClip = QRect(0, 0, pBitmap->Image().width(), pBitmap->Image().height());
        // Applies the context's existing origins to the new painter.
        dc->ApplyMapping();
    } else {
        dc->deviceClip = QRect();
    }
    return old;
}

// The brush is not owned. When nothing was selected before, the stock brush is returned as the old
// one.
CBrush* CDC::SelectObject(CBrush* pBrush) {
    if (!m_hDC || !pBrush) return nullptr;
    CBrush* old = m_hDC->brush ? m_hDC->brush : &g_stockBrush;
    m_hDC->brush = pBrush;
    return old;
}

int CDC::GetMapMode() const {
    return m_hAttribDC ? m_hAttribDC->mapMode : 0;
}

// Writes the output handle, while GetMapMode reads the attribute handle.
int CDC::SetMapMode(int mode) {
    if (!m_hDC) return 0;
    const int old = m_hDC->mapMode;
    m_hDC->mapMode = mode;  // only MM_TEXT exists: the mapping stays one to one
    return old;
}

// The painter is retranslated at once, so drawing after this call uses the new origin.
CPoint CDC::SetWindowOrg(int x, int y) {
    if (!m_hDC) return {};
    const CPoint old = m_hDC->windowOrg;
    m_hDC->windowOrg = {x, y};
    m_hDC->ApplyMapping();
    return old;
}

CPoint CDC::GetWindowOrg() const {
    return m_hAttribDC ? m_hAttribDC->windowOrg : CPoint();
}

CPoint CDC::SetViewportOrg(int x, int y) {
    if (!m_hDC) return {};
    const CPoint old = m_hDC->viewportOrg;
    m_hDC->viewportOrg = {x, y};
    m_hDC->ApplyMapping();
    return old;
}

CPoint CDC::GetViewportOrg() const {
    return m_hAttribDC ? m_hAttribDC->viewportOrg : CPoint();
}

// Uses the same arithmetic as ApplyMapping, but takes the origins from the attribute handle and
// needs no painter.
void CDC::LPtoDP(CPoint* point) const {
    if (!m_hAttribDC || !point) return;
    point->x += m_hAttribDC->viewportOrg.x - m_hAttribDC->windowOrg.x;
    point->y += m_hAttribDC->viewportOrg.y - m_hAttribDC->windowOrg.y;
}

void CDC::LPtoDP(CRect* rect) const {
    if (!m_hAttribDC || !rect) return;
    const int dx = m_hAttribDC->viewportOrg.x - m_hAttribDC->windowOrg.x;
    const int dy = m_hAttribDC->viewportOrg.y - m_hAttribDC->windowOrg.y;
    *rect = CRect(rect->left + dx, rect->top + dy, rect->right + dx, rect->bottom + dy);
}

// The inverse of LPtoDP: subtracts the same offset.
void CDC::DPtoLP(CPoint* point) const {
    if (!m_hAttribDC || !point) return;
    point->x -= m_hAttribDC->viewportOrg.x - m_hAttribDC->windowOrg.x;
    point->y -= m_hAttribDC->viewportOrg.y - m_hAttribDC->windowOrg.y;
}

void CDC::DPtoLP(CRect* rect) const {
    if (!m_hAttribDC || !rect) return;
    const int dx = m_hAttribDC->viewportOrg.x - m_hAttribDC->windowOrg.x;
    const int dy = m_hAttribDC->viewportOrg.y - m_hAttribDC->windowOrg.y;
    *rect = CRect(rect->left - dx, rect->top - dy, rect->right - dx, rect->bottom - dy);
}

// Returns 0 without a handle, 1 for an empty box and 2 otherwise. For example, a clip of (0, 0,
// 800, 600) with viewport origin (-30, -40) gives (30, 40, 830, 640), the part of the content that
// is scrolled into view.
int CDC::GetClipBox(CRect* rect) const {
    if (!rect) return 0;
    if (!m_hAttribDC) {
        *rect = CRect();
        return 0;
    }
    *rect = CRect::FromQRect(m_hAttribDC->deviceClip);
    DPtoLP(rect);
    return rect->IsRectEmpty() ? 1 : 2;  // empty or simple region
}

COLORREF CDC::GetBkColor() const {
    return m_hAttribDC ? m_hAttribDC->bkColor : qRgb(255, 255, 255);
}

COLORREF CDC::SetBkColor(COLORREF colour) {
    // Without a handle, the given colour is returned as if it were the old one.
    if (!m_hDC) return colour;
    const COLORREF old = m_hDC->bkColor;
    m_hDC->bkColor = colour;
    return old;
}

CPoint CDC::SetBrushOrg(int x, int y) {
    if (!m_hDC) return {};
    const CPoint old = m_hDC->brushOrg;
    m_hDC->brushOrg = {x, y};
    return old;
}

// Resolution comes from the attached device, or else from the copied or default values. Sizes are
// 0 when no device is attached; an unknown index returns 0.
int CDC::GetDeviceCaps(int index) const {
    const DeviceContext* dc = m_hAttribDC;
    if (!dc) return 0;
    switch (index) {
        case LOGPIXELSX:
            return dc->device ? dc->device->logicalDpiX() : dc->dpiX;
        case LOGPIXELSY:
            return dc->device ? dc->device->logicalDpiY() : dc->dpiY;
        case HORZRES:
            return dc->device ? dc->device->width() : 0;
        case VERTRES:
            return dc->device ? dc->device->height() : 0;
        default:
            return 0;
    }
}

void CDC::FillSolidRect(const CRect& rect, COLORREF colour) {
    // Fills in logical units through the painter transform, ignores the selected brush, and does
    // nothing without a painter.
    if (QPainter* painter = Painter()) painter->fillRect(rect.ToQRect(), QColor(colour));
}

// A brush that was never created is ignored.
void CDC::FillRect(const CRect* rect, CBrush* pBrush) {
    QPainter* painter = Painter();
    if (!painter || !rect || !pBrush || !pBrush->GetSafeHandle()) return;
    // Patterns line up with the brush origin in device units, as on a screen.
    CRect device = *rect;
    LPtoDP(&device);
    painter->save();
    // The rectangle is already in device units, so the mapping transform is removed here; restore
    // puts it back afterwards.
    painter->resetTransform();
    painter->setBrushOrigin(m_hDC->brushOrg.x, m_hDC->brushOrg.y);
    painter->fillRect(device.ToQRect(), pBrush->Brush());
    painter->restore();
}

// Accepts only SRCCOPY. The source needs a bitmap with an image, and the stock bitmap's image is
// null, so this returns FALSE for it. Each point is converted through its own context's mapping,
// while width and height are used as device pixels.
BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* pSrcDC, int xSrc, int ySrc,
                 unsigned rop) {
    QPainter* painter = Painter();
    if (!painter || !pSrcDC || !pSrcDC->m_hDC || rop != SRCCOPY) return FALSE;
    DeviceContext* src = pSrcDC->m_hDC;
    if (!src->bitmap || src->bitmap->Image().isNull()) return FALSE;
    CPoint dest(x, y);
    LPtoDP(&dest);
    CPoint from(xSrc, ySrc);
    pSrcDC->LPtoDP(&from);
    painter->save();
    painter->resetTransform();
    // Copies source pixels over the destination instead of blending them.
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->drawImage(QPoint(dest.x, dest.y), src->bitmap->Image(),
                       QRect(from.x, from.y, width, height));
    painter->restore();
    return TRUE;
}
