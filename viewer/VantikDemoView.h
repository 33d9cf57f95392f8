// VantikDemoView.h - the view of a document: paints its image over a grey
// cross-hatch, at one image pixel per screen pixel from the top-left corner
// unless the user zooms, fits its window to a new image, and prints the
// image at its physical size. On a Zone image it can draw the zones' boxes
// over the page and show the page the zones were found on instead.
#pragma once

#include "KitPicture.h"
#include "framework/framework.h"

#include <vector>

class CVantikDemoDoc;
class KitImage;

class CVantikDemoView : public CScrollView {
    DECLARE_DYNCREATE(CVantikDemoView)

  public:
    // How the zoom is chosen: a fixed factor (Actual Size is 100 %), or
    // following the window's size.
    enum class ZoomMode { kFactor, kFitPage, kFitWidth };

    CVantikDemoView();
    ~CVantikDemoView() override;
    CVantikDemoDoc* GetDocument() const;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
    void OnDraw(CDC* pDC) override;
    BOOL OnPreparePrinting(CPrintInfo* pInfo) override;
    void OnBeginPrinting(CDC* pDC, CPrintInfo* pInfo) override;
    void OnEndPrinting(CDC* pDC, CPrintInfo* pInfo) override;
    // Space flips a Zone image between corrected and original, Z shows or
    // hides its zones; Page Up and Page Down turn the pages of a multi-page
    // file (elsewhere they scroll).
    BOOL OnKeyDown(int key, Qt::KeyboardModifiers modifiers) override;
    // Ctrl with the wheel zooms by one step a notch, keeping the point under
    // the pointer in place.
    BOOL OnMouseWheel(int delta, Qt::KeyboardModifiers modifiers, CPoint point) override;
    void OnSize(int cx, int cy) override;

    // Makes the child frame just big enough for the image, within the main window.
    void ResizeFrameToImage();
    // Where a scroll bar goes when the content changes from oldTotal to
    // newTotal: the same share of the way when the new content is wider than
    // the frame's client area, else the start. Signed, truncating division.
    static int ScaledScrollPosition(int oldPos, int oldTotal, int newTotal, int frameClient);

    // Zoom. The factor is screen pixels per image pixel.
    double GetZoom() const { return m_zoom; }
    ZoomMode GetZoomMode() const { return m_zoomMode; }
    // A fixed factor; anchor (client coordinates) stays over the same image
    // point, the middle of the client area when null.
    void SetZoom(double zoom, const CPoint* anchor = nullptr);
    void SetZoomMode(ZoomMode mode);
    // The next step of 25 % above (in) or below the factor, within
    // kMinZoomPercent to kMaxZoomPercent; the factor itself when there is none.
    static double ZoomStep(double zoom, bool in);
    // "100 %", "Fit Page, 24 %", "Fit Width, 50 %".
    QString ZoomText() const;

    // The image painted now: a Zone image's original while it is flipped,
    // else the document's image (null without one).
    const KitImage* ShownImage() const;
    bool IsShowingOriginal() const { return m_bShowOriginal; }
    bool IsShowingZones() const { return m_bShowZones; }
    // The boxes of the overlay in the view's logical units (the zoomed
    // picture's pixels): for each zone the outermost screen pixels it
    // touches, right and bottom exclusive. Empty without a zone run.
    std::vector<CRect> ZoneBoxes() const;

    // Command handlers, public so that tests can run them on a view.
    void OnZoomIn();
    void OnZoomOut();
    void OnActualSize();
    void OnFitPage();
    void OnFitWidth();
    void OnShowZones();
    void OnShowOriginal();
    void OnUpdateZoomIn(CCmdUI* pCmdUI);
    void OnUpdateZoomOut(CCmdUI* pCmdUI);
    void OnUpdateActualSize(CCmdUI* pCmdUI);
    void OnUpdateFitPage(CCmdUI* pCmdUI);
    void OnUpdateFitWidth(CCmdUI* pCmdUI);
    void OnUpdateShowZones(CCmdUI* pCmdUI);
    void OnUpdateShowOriginal(CCmdUI* pCmdUI);

    CBrush m_brushHatch;  // background, made once

    // Room kept beside the image for the frame's edges (see ResizeFrameToImage).
    static constexpr int kMainWindowMargin = 12;
    static constexpr int kFrameClientExtra = 4;
    static constexpr int kPrintOffset = 100;  // printed image's top-left, printer pixels
    static constexpr int kZoomStepPercent = 25;
    static constexpr int kMinZoomPercent = 25;
    static constexpr int kMaxZoomPercent = 1600;
    static constexpr QRgb kZoneColour = 0xFFFF0000;  // the overlay's boxes: red

  protected:
    void OnUpdateAlwaysEnabled(CCmdUI* pCmdUI);

  private:
    // The factor a fit mode asks for in the current window (m_zoom otherwise).
    double FittedZoom() const;
    // Scroll sizes from the shown image at the current factor.
    void ApplyScrollSizes();
    void DrawImage(CDC* dc, const KitImage& image);
    void DrawZoneBoxes(CDC* dc);
    void TellFrame();

    CKitPicture m_picture;  // the image as painted, converted once per image
    // The last part of a one-bit image drawn, kept so that repainting the
    // same place at the same zoom (a window uncovered, the overlay turned on)
    // does not draw it again.
    struct DrawnPart {
        const KitImage* image = nullptr;
        double zoom = 0;
        QRect rect;
        QImage picture;
    } m_drawn;
    double m_zoom = 1.0;
    ZoomMode m_zoomMode = ZoomMode::kFactor;
    bool m_bShowZones = false;
    bool m_bShowOriginal = false;
};
