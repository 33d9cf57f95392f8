// gdi.h - points, sizes, rectangles and device contexts of the framework.
//
// A device context (CDC) draws through a handle (HDC) that holds what a
// drawing surface keeps between calls: the device, its painter, the mapping
// (MM_TEXT only: device = logical - window origin + viewport origin), the clip
// box, the background colour and the brush origin. A CDC has an output handle
// (where drawing goes) and an attribute handle (what queries read); usually
// both are the same. Handles can be shared between CDC objects, as a
// stand-in context does with its target.
#pragma once

#include "base.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QRect>

class QPainter;
class QPaintDevice;

struct CPoint {
    int x = 0;
    int y = 0;
    CPoint() = default;
    CPoint(int xIn, int yIn) : x(xIn), y(yIn) {}
    bool operator==(const CPoint&) const = default;
};

struct CSize {
    int cx = 0;
    int cy = 0;
    CSize() = default;
    CSize(int cxIn, int cyIn) : cx(cxIn), cy(cyIn) {}
    bool operator==(const CSize&) const = default;
};

// Right and bottom are exclusive.
struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    CRect() = default;
    CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CPoint TopLeft() const { return {left, top}; }
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    QRect ToQRect() const { return QRect(left, top, Width(), Height()); }
    static CRect FromQRect(const QRect& r) {
        return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    }
    bool operator==(const CRect&) const = default;
};

using COLORREF = QRgb;
inline COLORREF RGB(int r, int g, int b) {
    return qRgb(r, g, b);
}

constexpr int MM_TEXT = 1;
constexpr unsigned SRCCOPY = 0x00CC0020u;
constexpr int HS_DIAGCROSS = 5;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int kBrushPatternSize = 8;  // hatch patterns repeat every 8 pixels

struct DeviceContext;
using HDC = DeviceContext*;

class CDC;

class CBrush {
  public:
    CBrush() = default;
    ~CBrush() { DeleteObject(); }
    BOOL CreateHatchBrush(int index, COLORREF colour);
    BOOL CreateSolidBrush(COLORREF colour);
    // Brushes here are realised at each fill; kept for the drawing protocol.
    BOOL UnrealizeObject() { return m_bCreated ? TRUE : FALSE; }
    BOOL DeleteObject();
    bool GetSafeHandle() const { return m_bCreated; }
    const QBrush& Brush() const { return m_brush; }

  private:
    QBrush m_brush;
    bool m_bCreated = false;
};

// An off-screen picture (32 bits per pixel).
class CBitmap {
  public:
    BOOL CreateCompatibleBitmap(CDC* pDC, int width, int height);
    BOOL DeleteObject();
    QImage& Image() { return m_image; }

  private:
    QImage m_image;
};

class CDC {
  public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // A context that draws with painter on device; owns neither. clip is the
    // device rectangle to be drawn (the whole device when empty).
    BOOL AttachPainter(QPainter* painter, QPaintDevice* device, const QRect& clip, BOOL printing);
    // A memory context like pDC's, drawing into the bitmap selected into it.
    BOOL CreateCompatibleDC(CDC* pDC);
    BOOL DeleteDC();

    HDC m_hDC = nullptr;        // output handle
    HDC m_hAttribDC = nullptr;  // attribute handle
    BOOL m_bPrinting = FALSE;

    HDC GetSafeHdc() const { return m_hDC; }
    void SetOutputDC(HDC hDC) { m_hDC = hDC; }
    void SetAttribDC(HDC hDC) { m_hAttribDC = hDC; }
    void ReleaseOutputDC() { m_hDC = nullptr; }
    void ReleaseAttribDC() { m_hAttribDC = nullptr; }
    BOOL IsPrinting() const { return m_bPrinting; }
    QPainter* Painter() const;  // the output handle's painter, null without one

    CBitmap* SelectObject(CBitmap* pBitmap);
    CBrush* SelectObject(CBrush* pBrush);

    int GetMapMode() const;
    int SetMapMode(int mode);
    CPoint SetWindowOrg(int x, int y);
    CPoint GetWindowOrg() const;
    CPoint SetViewportOrg(int x, int y);
    CPoint GetViewportOrg() const;
    void LPtoDP(CPoint* point) const;
    void LPtoDP(CRect* rect) const;
    void DPtoLP(CPoint* point) const;
    void DPtoLP(CRect* rect) const;
    int GetClipBox(CRect* rect) const;
    COLORREF GetBkColor() const;
    COLORREF SetBkColor(COLORREF colour);
    CPoint SetBrushOrg(int x, int y);
    int GetDeviceCaps(int index) const;

    void FillSolidRect(const CRect& rect, COLORREF colour);
    void FillRect(const CRect* rect, CBrush* pBrush);
    BOOL BitBlt(int x, int y, int width, int height, CDC* pSrcDC, int xSrc, int ySrc, unsigned rop);

  private:
    HDC m_hOwned = nullptr;  // the handle this object made and deletes
};

// A context for painting a window during its paint event (made by the framework).
using CPaintDC = CDC;
