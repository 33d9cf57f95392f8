// VantikDemoView.cpp - painting, zoom, the zone overlay, fitting the frame
// to the image, printing.
#include "VantikDemoView.h"

#include "BufferedDC.h"
#include "ScaledPicture.h"
#include "VantikDemoDoc.h"
#include "res/resource.h"

#include "kit_image.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

IMPLEMENT_DYNCREATE(CVantikDemoView)

namespace {
// The grey level of the hatch lines drawn around and behind the picture.
constexpr int kHatchGrey = 191;
// Wheel delta units in one notch; larger deltas zoom by several steps.
constexpr int kWheelNotch = 120;
constexpr double kPercent = 100.0;
constexpr double kEpsilon = 1e-9;
}  // namespace

CVantikDemoView::CVantikDemoView() {
    // The scroll size stays 0 x 0 until a document update supplies an image.
    m_brushHatch.CreateHatchBrush(HS_DIAGCROSS, RGB(kHatchGrey, kHatchGrey, kHatchGrey));
    SetScrollSizes(MM_TEXT, CSize(0, 0));
    OnUpdateCommandUI(ID_VIEW_SPARE, &CVantikDemoView::OnUpdateAlwaysEnabled);
    OnCommand(ID_FILE_PRINT, &CView::OnFilePrint);
    OnCommand(ID_FILE_PRINT_DIRECT, &CView::OnFilePrintDirect);
    OnCommand(ID_FILE_PRINT_PREVIEW, &CView::OnFilePrintPreview);
    OnUpdateCommandUI(ID_VIEW_ZOOM_IN, &CVantikDemoView::OnUpdateZoomIn);
    OnCommand(ID_VIEW_ZOOM_IN, &CVantikDemoView::OnZoomIn);
    OnUpdateCommandUI(ID_VIEW_ZOOM_OUT, &CVantikDemoView::OnUpdateZoomOut);
    OnCommand(ID_VIEW_ZOOM_OUT, &CVantikDemoView::OnZoomOut);
    OnUpdateCommandUI(ID_VIEW_ACTUAL_SIZE, &CVantikDemoView::OnUpdateActualSize);
    OnCommand(ID_VIEW_ACTUAL_SIZE, &CVantikDemoView::OnActualSize);
    OnUpdateCommandUI(ID_VIEW_FIT_PAGE, &CVantikDemoView::OnUpdateFitPage);
    OnCommand(ID_VIEW_FIT_PAGE, &CVantikDemoView::OnFitPage);
    OnUpdateCommandUI(ID_VIEW_FIT_WIDTH, &CVantikDemoView::OnUpdateFitWidth);
    OnCommand(ID_VIEW_FIT_WIDTH, &CVantikDemoView::OnFitWidth);
    OnUpdateCommandUI(ID_VIEW_SHOW_ZONES, &CVantikDemoView::OnUpdateShowZones);
    OnCommand(ID_VIEW_SHOW_ZONES, &CVantikDemoView::OnShowZones);
    OnUpdateCommandUI(ID_VIEW_SHOW_ORIGINAL, &CVantikDemoView::OnUpdateShowOriginal);
    OnCommand(ID_VIEW_SHOW_ORIGINAL, &CVantikDemoView::OnShowOriginal);
}

CVantikDemoView::~CVantikDemoView() {
    m_brushHatch.DeleteObject();
}

CVantikDemoDoc* CVantikDemoView::GetDocument() const {
    return dynamic_cast<CVantikDemoDoc*>(m_pDocument);
}

BOOL CVantikDemoView::PreCreateWindow(CREATESTRUCT& cs) {
    return CView::PreCreateWindow(cs);
}

void CVantikDemoView::OnInitialUpdate() {
    CView::OnInitialUpdate();
}

void CVantikDemoView::OnUpdateAlwaysEnabled(CCmdUI* pCmdUI) {
    pCmdUI->Enable(TRUE);
}

int CVantikDemoView::ScaledScrollPosition(int oldPos, int oldTotal, int newTotal, int frameClient) {
    // Returns 0 when the new picture fits the frame's client area or when there was no old size.
    // Otherwise the relative place is kept: position 300 of 1000 becomes 600 of 2000.
    if (newTotal <= frameClient || oldTotal == 0) return 0;
    // 32-bit arithmetic as the scroll bars keep it: the product wraps.
    const auto product =
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(newTotal) * oldPos));
    return product / oldTotal;
}

const KitImage* CVantikDemoView::ShownImage() const {
    CVantikDemoDoc* doc = GetDocument();
    if (!doc) return nullptr;
    // The pre-correction page is shown only when the toggle is on and the document has one.
    if (m_bShowOriginal && doc->GetOriginal()) return doc->GetOriginal();
    return doc->m_pImage;
}

void CVantikDemoView::OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) {
    // Both picture caches are dropped here: a new image could sit at the old image's address and
    // pass the cache's pointer check.
    m_picture.Reset();
    m_drawn = DrawnPart();
    CVantikDemoDoc* doc = GetDocument();
    // Documents without a zone run cannot show the original or the boxes, so both toggles are
    // cleared.
    if (!doc || !doc->HasZoneRun()) {
        m_bShowOriginal = false;
        m_bShowZones = false;
    }
    const KitImage* image = ShownImage();
    if (hint == HINT_NEW_IMAGE) {
        if (image) {
            const int oldX = GetScrollPos(SB_HORZ);
            const int oldY = GetScrollPos(SB_VERT);
            const CSize oldTotal = GetTotalSize();
            // In factor mode FittedZoom keeps the current zoom; fitted modes recompute it for the
            // new image.
            m_zoom = FittedZoom();
            const CSize total(ScaledLength(image->GetWidth(), m_zoom),
                              ScaledLength(image->GetHeight(), m_zoom));
            SetScrollSizes(MM_TEXT, total);
            CRect frameClient;
            if (CFrameWnd* frame = GetParentFrame()) frame->GetClientRect(&frameClient);
            // Old positions are scaled only when the view already had a picture; a first image
            // starts at the top left.
            if (oldTotal.cx != 0 && oldTotal.cy != 0) {
                SetScrollPos(SB_HORZ,
                             ScaledScrollPosition(oldX, oldTotal.cx, total.cx, frameClient.right),
                             TRUE);
                SetScrollPos(SB_VERT,
                             ScaledScrollPosition(oldY, oldTotal.cy, total.cy, frameClient.bottom),
                             TRUE);
            }
            // The frame is fitted after the scroll sizes, because it reads m_zoom for the new
            // picture size.
            ResizeFrameToImage();
        }
    } else if (image) {
        // Another page keeps the zoom and the place on the page.
        m_zoom = FittedZoom();
        ApplyScrollSizes();
    }
    CView::OnUpdate(sender, hint, hintObject);
    // The status bar and command states are refreshed after the views have updated.
    TellFrame();
}

void CVantikDemoView::ResizeFrameToImage() {
    CFrameWnd* frame = GetParentFrame();
    CMDIFrameWnd* main = AfxGetMainWnd();
    const KitImage* image = ShownImage();
    if (!frame || !main || !image) return;
    // A minimized or maximized frame keeps its size.
    if (frame->IsIconic() || frame->IsZoomed()) return;
    CRect mainClient;
    CRect mainWindow;
    CRect frameWindow;
    CRect frameClient;
    main->GetClientRect(&mainClient);
    main->GetWindowRect(&mainWindow);
    frame->GetWindowRect(&frameWindow);
    frame->GetClientRect(&frameClient);
    // Room from the frame's left edge to the right edge of the main client area, less a margin;
    // the height works the same way.
    const int roomAcross =
        mainClient.right + mainWindow.left - frameWindow.left - kMainWindowMargin;
    const int roomDown = mainClient.bottom + mainWindow.top - frameWindow.top - kMainWindowMargin;
    // An image 800 pixels wide at zoom 1 with room for 600 gets a client 600 wide and a scroll
    // bar.
    const int clientWidth = std::min(roomAcross, ScaledLength(image->GetWidth(), m_zoom));
    const int clientHeight = std::min(roomDown, ScaledLength(image->GetHeight(), m_zoom));
    // The frame's border, window width minus client width, is added back along with a fixed extra.
    const int frameWidth =
        clientWidth + (frameWindow.Width() - frameClient.right) + kFrameClientExtra;
    const int frameHeight =
        clientHeight + (frameWindow.Height() - frameClient.bottom) + kFrameClientExtra;
    frame->SetWindowPos(nullptr, 0, 0, frameWidth, frameHeight, SWP_NOZORDER | SWP_NOMOVE);
}

// ---------------------------------------------------------------------------
// Zoom
// ---------------------------------------------------------------------------

double CVantikDemoView::FittedZoom() const {
    // Factor mode never refits; missing images and zero-sized areas also keep the current zoom.
    if (m_zoomMode == ZoomMode::kFactor) return m_zoom;
    const KitImage* image = ShownImage();
    QAbstractScrollArea* area = ScrollArea();
    if (!image || !image->IsValid() || !area || area->width() <= 0 || area->height() <= 0)
        return m_zoom;
    // The whole client area, scroll bars included: a fitted page needs none.
    const double width = area->width();
    const double height = area->height();
    const double imageWidth = image->GetWidth();
    const double imageHeight = image->GetHeight();
    // A 2480 x 3508 page in an 800 x 600 area fits at min(0.3226, 0.1710) = 0.1710.
    if (m_zoomMode == ZoomMode::kFitPage) return std::min(width / imageWidth, height / imageHeight);
    double zoom = width / imageWidth;
    if (ScaledLength(image->GetHeight(), zoom) > area->height()) {
        // Taller than the window: the vertical scroll bar takes its room.
        const int bar = area->verticalScrollBar()->sizeHint().width();
        // When the fitted width leaves the page taller than the area, the width is refitted
        // without the scroll bar's room. The max keeps the zoom above zero in a very narrow
        // window.
        zoom = std::max(1.0, width - bar) / imageWidth;
    }
    return zoom;
}

void CVantikDemoView::ApplyScrollSizes() {
    const KitImage* image = ShownImage();
    if (!image) return;
    SetScrollSizes(MM_TEXT, CSize(ScaledLength(image->GetWidth(), m_zoom),
                                  ScaledLength(image->GetHeight(), m_zoom)));
}

double CVantikDemoView::ZoomStep(double zoom, bool in) {
    const double percent = zoom * kPercent;
    const double steps = percent / kZoomStepPercent;
    // Moves to the next multiple of kZoomStepPercent in the asked direction; a zoom on a multiple
    // moves a whole step. The epsilon keeps values such as 1.0 * 100 on their multiple.
    double next = in ? (std::floor(steps + kEpsilon) + 1) * kZoomStepPercent
                     : (std::ceil(steps - kEpsilon) - 1) * kZoomStepPercent;
    next = std::clamp(next, static_cast<double>(kMinZoomPercent),
                      static_cast<double>(kMaxZoomPercent));
    // When clamping leaves the zoom unmoved or moved backwards, the old zoom is returned. The
    // update handlers and the wheel test this to find the ends of the range.
    if (in ? next <= percent + kEpsilon : next >= percent - kEpsilon) return zoom;
    return next / kPercent;
}

void CVantikDemoView::SetZoom(double zoom, const CPoint* anchor) {
    CRect client;
    GetClientRect(&client);
    // With no anchor, the zoom is centred on the client area.
    const CPoint at = anchor ? *anchor : CPoint(client.Width() / 2, client.Height() / 2);
    const CPoint pos = GetScrollPosition();
    // The image point under the anchor, found at the old zoom.
    const double imageX = (pos.x + at.x) / m_zoom;
    const double imageY = (pos.y + at.y) / m_zoom;
    m_zoomMode = ZoomMode::kFactor;
    m_zoom = zoom;
    ApplyScrollSizes();
    // The scroll puts that image point back under the anchor: at position 100, anchor 200 and zoom
    // 1 the point is 300; at zoom 2 the scroll goes to 600 - 200 = 400.
    ScrollToPosition(CPoint(static_cast<int>(std::lround(imageX * zoom - at.x)),
                            static_cast<int>(std::lround(imageY * zoom - at.y))));
    Invalidate();
    TellFrame();
}

void CVantikDemoView::SetZoomMode(ZoomMode mode) {
    if (mode == ZoomMode::kFactor) {
        // Factor mode through this path means actual size, reached by SetZoom so the centre stays
        // in place.
        SetZoom(1.0);
        return;
    }
    m_zoomMode = mode;
    m_zoom = FittedZoom();
    ApplyScrollSizes();
    Invalidate();
    TellFrame();
}

QString CVantikDemoView::ZoomText() const {
    const QString percent =
        QStringLiteral("%1 %").arg(static_cast<int>(std::lround(m_zoom * kPercent)));
    // Fitted modes name themselves before the percentage, as in "Fit Width, 32 %"; factor mode
    // shows the percentage alone.
    switch (m_zoomMode) {
        case ZoomMode::kFitPage:
            return QStringLiteral("Fit Page, ") + percent;
        case ZoomMode::kFitWidth:
            return QStringLiteral("Fit Width, ") + percent;
        case ZoomMode::kFactor:
            break;
    }
    return percent;
}

void CVantikDemoView::OnSize(int /*cx*/, int /*cy*/) {
    // Only fitted modes follow the window's size.
    if (m_zoomMode == ZoomMode::kFactor) return;
    const double zoom = FittedZoom();
    // An unchanged zoom skips the scroll-size update and the repaint.
    if (zoom == m_zoom) return;
    m_zoom = zoom;
    ApplyScrollSizes();
    Invalidate();
    TellFrame();
}

void CVantikDemoView::OnZoomIn() {
    SetZoom(ZoomStep(m_zoom, true));
}
void CVantikDemoView::OnZoomOut() {
    SetZoom(ZoomStep(m_zoom, false));
}
void CVantikDemoView::OnActualSize() {
    SetZoomMode(ZoomMode::kFactor);
}
void CVantikDemoView::OnFitPage() {
    SetZoomMode(ZoomMode::kFitPage);
}
void CVantikDemoView::OnFitWidth() {
    SetZoomMode(ZoomMode::kFitWidth);
}

void CVantikDemoView::OnUpdateZoomIn(CCmdUI* pCmdUI) {
    // Zoom In is disabled at the top of the range, where ZoomStep returns the zoom unchanged.
    pCmdUI->Enable(ShownImage() != nullptr && ZoomStep(m_zoom, true) != m_zoom);
}

void CVantikDemoView::OnUpdateZoomOut(CCmdUI* pCmdUI) {
    pCmdUI->Enable(ShownImage() != nullptr && ZoomStep(m_zoom, false) != m_zoom);
}

void CVantikDemoView::OnUpdateActualSize(CCmdUI* pCmdUI) {
    pCmdUI->Enable(ShownImage() != nullptr);
    // Actual Size is checked only at exactly 1.0 in factor mode, not for a fitted zoom that lands
    // on 100 %.
    pCmdUI->SetCheck(m_zoomMode == ZoomMode::kFactor && m_zoom == 1.0 ? 1 : 0);
}

void CVantikDemoView::OnUpdateFitPage(CCmdUI* pCmdUI) {
    pCmdUI->Enable(ShownImage() != nullptr);
    pCmdUI->SetCheck(m_zoomMode == ZoomMode::kFitPage ? 1 : 0);
}

void CVantikDemoView::OnUpdateFitWidth(CCmdUI* pCmdUI) {
    pCmdUI->Enable(ShownImage() != nullptr);
    pCmdUI->SetCheck(m_zoomMode == ZoomMode::kFitWidth ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Zone image: overlay and the original
// ---------------------------------------------------------------------------

void CVantikDemoView::OnShowZones() {
    CVantikDemoDoc* doc = GetDocument();
    if (!doc || !doc->HasZoneRun()) return;
    // Only the overlay changes, so the cached picture stays valid.
    m_bShowZones = !m_bShowZones;
    Invalidate();
}

void CVantikDemoView::OnShowOriginal() {
    CVantikDemoDoc* doc = GetDocument();
    if (!doc || !doc->HasZoneRun()) return;
    m_bShowOriginal = !m_bShowOriginal;
    // The other image is about to be shown; m_drawn is rebuilt through its image pointer check.
    m_picture.Reset();
    Invalidate();
    // The frame is told, so the status bar describes the image now shown.
    TellFrame();
}

void CVantikDemoView::OnUpdateShowZones(CCmdUI* pCmdUI) {
    CVantikDemoDoc* doc = GetDocument();
    pCmdUI->Enable(doc != nullptr && doc->HasZoneRun());
    pCmdUI->SetCheck(m_bShowZones ? 1 : 0);
}

void CVantikDemoView::OnUpdateShowOriginal(CCmdUI* pCmdUI) {
    CVantikDemoDoc* doc = GetDocument();
    pCmdUI->Enable(doc != nullptr && doc->HasZoneRun());
    pCmdUI->SetCheck(m_bShowOriginal ? 1 : 0);
}

std::vector<CRect> CVantikDemoView::ZoneBoxes() const {
    std::vector<CRect> boxes;
    CVantikDemoDoc* doc = GetDocument();
    if (!doc || !doc->HasZoneRun()) return boxes;
    // Starts round down and ends round up, so a box always encloses its zone's pixels.
    auto start = [this](int v) { return static_cast<int>(std::floor(v * m_zoom + kEpsilon)); };
    auto end = [this](int v) { return static_cast<int>(std::ceil(v * m_zoom - kEpsilon)); };
    for (const CRect& zone : doc->GetZones()) {
        CRect box(start(zone.left), start(zone.top), end(zone.right), end(zone.bottom));
        // At zoom 0.25 a zone from 10 to 13 becomes 2 to 4. A zone whose ends meet on screen is
        // widened to one pixel.
        box.right = std::max(box.right, box.left + 1);
        box.bottom = std::max(box.bottom, box.top + 1);
        boxes.push_back(box);
    }
    return boxes;
}

void CVantikDemoView::DrawZoneBoxes(CDC* dc) {
    QPainter* painter = dc->Painter();
    if (!painter) return;
    // Four lines of one pixel each, whatever the zoom.
    const QColor colour = QColor::fromRgba(kZoneColour);
    for (const CRect& box : ZoneBoxes()) {
        // The top, bottom, left and right edges lie inside the box, so a one-pixel box is a single
        // filled pixel.
        painter->fillRect(QRect(box.left, box.top, box.Width(), 1), colour);
        painter->fillRect(QRect(box.left, box.bottom - 1, box.Width(), 1), colour);
        painter->fillRect(QRect(box.left, box.top, 1, box.Height()), colour);
        painter->fillRect(QRect(box.right - 1, box.top, 1, box.Height()), colour);
    }
}

// ---------------------------------------------------------------------------
// Keys and wheel
// ---------------------------------------------------------------------------

BOOL CVantikDemoView::OnKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    CVantikDemoDoc* doc = GetDocument();
    // Only the keypad modifier is ignored; keys held with any other modifier are left unhandled.
    if (!doc || (modifiers & ~Qt::KeypadModifier) != Qt::NoModifier) return FALSE;
    if (key == Qt::Key_Space && doc->HasZoneRun()) {
        OnShowOriginal();
        return TRUE;
    }
    if (key == Qt::Key_Z && doc->HasZoneRun()) {
        OnShowZones();
        return TRUE;
    }
    // Page keys are taken only for multi-page documents; on others they reach the scroll handling.
    if ((key == Qt::Key_PageUp || key == Qt::Key_PageDown) && doc->GetPageCount() > 1) {
        if (key == Qt::Key_PageUp) {
            doc->OnPagePrev();
        } else {
            doc->OnPageNext();
        }
        return TRUE;
    }
    // FALSE passes the key on to the default handling.
    return FALSE;
}

BOOL CVantikDemoView::OnMouseWheel(int delta, Qt::KeyboardModifiers modifiers, CPoint point) {
    // Only Ctrl with the wheel zooms; the plain wheel still scrolls.
    if (!(modifiers & Qt::ControlModifier) || delta == 0) return FALSE;
    // Ctrl with the wheel is consumed even without an image, so it does not scroll.
    if (!ShownImage()) return TRUE;
    double zoom = m_zoom;
    // A delta of 240 takes two steps; a partial notch, such as 60, still takes one.
    const int notches = std::max(1, std::abs(delta) / kWheelNotch);
    for (int i = 0; i < notches; ++i) zoom = ZoomStep(zoom, delta > 0);
    // The zoom is anchored at the pointer.
    if (zoom != m_zoom) SetZoom(zoom, &point);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Painting and printing
// ---------------------------------------------------------------------------

void CVantikDemoView::TellFrame() {
    // The main frame reruns the command update handlers, refreshing the checks and status texts.
    if (CMDIFrameWnd* main = AfxGetMainWnd()) main->OnIdleUpdateCmdUI();
}

void CVantikDemoView::DrawImage(CDC* dc, const KitImage& image) {
    if (image.GetBpp() == 1) {
        // Only the part being painted, straight from the packed rows.
        QPainter* painter = dc->Painter();
        CRect clip;
        dc->GetClipBox(&clip);
        // The part is the paint clip cut to the scaled picture, in picture pixels.
        const QRect part = clip.ToQRect() & QRect(0, 0, ScaledLength(image.GetWidth(), m_zoom),
                                                  ScaledLength(image.GetHeight(), m_zoom));
        if (!painter || part.isEmpty()) return;
        // The cached picture is reused while the image and zoom match and the cached rectangle
        // covers the part; a part outside it is rendered again.
        if (m_drawn.image != &image || m_drawn.zoom != m_zoom || !m_drawn.rect.contains(part)) {
            m_drawn.picture = RenderBilevelPart(image, m_zoom, part);
            m_drawn.image = &image;
            m_drawn.zoom = m_zoom;
            // A failed render leaves the rectangle empty, so the next paint tries again.
            m_drawn.rect = m_drawn.picture.isNull() ? QRect() : part;
        }
        if (!m_drawn.picture.isNull()) {
            // The source rectangle is moved into the cached picture's own coordinates.
            painter->drawImage(part.topLeft(), m_drawn.picture,
                               part.translated(-m_drawn.rect.topLeft()));
        }
    } else if (m_zoom == 1.0) {
        // Deeper images go through m_picture: unscaled at 1.0, or scaled for the clip only.
        m_picture.Draw(dc, image, 0, 0);
    } else {
        CRect clip;
        dc->GetClipBox(&clip);
        m_picture.DrawScaled(dc, image, m_zoom, clip);
    }
}

void CVantikDemoView::OnDraw(CDC* pDC) {
    const BOOL printing = pDC->IsPrinting();
    std::unique_ptr<CBufferedDC> buffered;
    CDC* dc = pDC;
    if (!printing) {
        // Screen painting goes through the buffer; printing draws straight on the printer and
        // skips the hatch.
        buffered = std::make_unique<CBufferedDC>(pDC);
        dc = buffered.get();
        if (m_brushHatch.GetSafeHandle()) {
            CRect rect;
            GetClientRect(&rect);
            const CSize total = GetTotalSize();
            // The hatch covers the larger of the client area and the picture, so the area around a
            // small picture is hatched.
            rect.right = std::max(rect.right, total.cx);
            rect.bottom = std::max(rect.bottom, total.cy);
            // The brush is unrealized before its origin is moved, so the new origin takes effect.
            m_brushHatch.UnrealizeObject();
            // The hatch keeps its place relative to the image's origin.
            CPoint origin(0, 0);
            dc->LPtoDP(&origin);
            // The offset is reduced to the pattern size, so the hatch lines up with the image's
            // origin as it scrolls.
            dc->SetBrushOrg(origin.x % kBrushPatternSize, origin.y % kBrushPatternSize);
            CBrush* old = dc->SelectObject(&m_brushHatch);
            dc->FillRect(&rect, &m_brushHatch);
            // The old brush is put back before the hatch brush can be deleted.
            dc->SelectObject(old);
        }
    }
    const KitImage* image = ShownImage();
    if (image) {
        if (printing) {
            // Physical size at every zoom: the printer's dots per inch over the image's.
            const uint32_t dpiX = static_cast<uint32_t>(pDC->GetDeviceCaps(LOGPIXELSX));
            const uint32_t dpiY = static_cast<uint32_t>(pDC->GetDeviceCaps(LOGPIXELSY));
            // A 2480-pixel width at 300 dpi printed at 600 dpi becomes 4960 printer dots.
            const uint32_t width =
                image->GetWidth() * dpiX / static_cast<uint32_t>(image->GetXDPI());
            const uint32_t height =
                image->GetHeight() * dpiY / static_cast<uint32_t>(image->GetYDPI());
            // A copy is changed for print, so the shown image keeps its palette and transparency.
            KitImage copy(kKitFormatUnknown);
            copy.Copy(*image, true, true, true);
            const KitRgbQuad white{255, 255, 255, 0};
            if (copy.GetTransIndex() >= 0)
                copy.SetPaletteColor(static_cast<uint32_t>(copy.GetTransIndex()), white);
            copy.SetTransColor(white);
            copy.AlphaStrip();
            KitStretch(pDC, copy,
                       CRect(kPrintOffset, kPrintOffset, kPrintOffset + static_cast<int>(width),
                             kPrintOffset + static_cast<int>(height)),
                       SRCCOPY);
        } else {
            DrawImage(dc, *image);
            if (m_bShowZones) DrawZoneBoxes(dc);
        }
    }
    buffered.reset();  // puts the picture on the screen
}

BOOL CVantikDemoView::OnPreparePrinting(CPrintInfo* pInfo) {
    return DoPreparePrinting(pInfo);
}

void CVantikDemoView::OnBeginPrinting(CDC* /*pDC*/, CPrintInfo* /*pInfo*/) {}

void CVantikDemoView::OnEndPrinting(CDC* /*pDC*/, CPrintInfo* /*pInfo*/) {}
