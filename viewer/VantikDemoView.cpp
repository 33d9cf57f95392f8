// VantikDemoView.cpp - painting, fitting the frame to the image, printing.
#include "VantikDemoView.h"

#include "BufferedDC.h"
#include "VantikDemoDoc.h"
#include "res/resource.h"

#include "kit_image.h"

#include <algorithm>
#include <cstdint>
#include <memory>

IMPLEMENT_DYNCREATE(CVantikDemoView)

namespace {
constexpr int kHatchGrey = 191;
}  // namespace

CVantikDemoView::CVantikDemoView() {
    m_brushHatch.CreateHatchBrush(HS_DIAGCROSS, RGB(kHatchGrey, kHatchGrey, kHatchGrey));
    SetScrollSizes(MM_TEXT, CSize(0, 0));
    OnUpdateCommandUI(ID_VIEW_SPARE, &CVantikDemoView::OnUpdateAlwaysEnabled);
    OnCommand(ID_FILE_PRINT, &CView::OnFilePrint);
    OnCommand(ID_FILE_PRINT_DIRECT, &CView::OnFilePrintDirect);
    OnCommand(ID_FILE_PRINT_PREVIEW, &CView::OnFilePrintPreview);
}

CVantikDemoView::~CVantikDemoView() { m_brushHatch.DeleteObject(); }

CVantikDemoDoc* CVantikDemoView::GetDocument() const { return dynamic_cast<CVantikDemoDoc*>(m_pDocument); }

BOOL CVantikDemoView::PreCreateWindow(CREATESTRUCT& cs) { return CView::PreCreateWindow(cs); }

void CVantikDemoView::OnInitialUpdate() { CView::OnInitialUpdate(); }

void CVantikDemoView::OnUpdateAlwaysEnabled(CCmdUI* pCmdUI) { pCmdUI->Enable(TRUE); }

int CVantikDemoView::ScaledScrollPosition(int oldPos, int oldTotal, int newTotal, int frameClient) {
    if (newTotal <= frameClient || oldTotal == 0) return 0;
    // 32-bit arithmetic as the scroll bars keep it: the product wraps.
    const auto product = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(newTotal) * oldPos));
    return product / oldTotal;
}

void CVantikDemoView::OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) {
    m_picture.Reset();
    CVantikDemoDoc* doc = GetDocument();
    const KitImage* image = doc ? doc->m_pImage : nullptr;
    if (hint == HINT_NEW_IMAGE) {
        if (image) {
            const int oldX = GetScrollPos(SB_HORZ);
            const int oldY = GetScrollPos(SB_VERT);
            const CSize oldTotal = GetTotalSize();
            const CSize total(static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight()));
            SetScrollSizes(MM_TEXT, total);
            CRect frameClient;
            if (CFrameWnd* frame = GetParentFrame()) frame->GetClientRect(&frameClient);
            if (oldTotal.cx != 0 && oldTotal.cy != 0) {
                SetScrollPos(SB_HORZ, ScaledScrollPosition(oldX, oldTotal.cx, total.cx, frameClient.right), TRUE);
                SetScrollPos(SB_VERT, ScaledScrollPosition(oldY, oldTotal.cy, total.cy, frameClient.bottom), TRUE);
            }
            ResizeFrameToImage();
        }
    } else if (image) {
        SetScrollSizes(MM_TEXT, CSize(static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight())));
    }
    CView::OnUpdate(sender, hint, hintObject);
}

void CVantikDemoView::ResizeFrameToImage() {
    CFrameWnd* frame = GetParentFrame();
    CMDIFrameWnd* main = AfxGetMainWnd();
    CVantikDemoDoc* doc = GetDocument();
    if (!frame || !main || !doc || !doc->m_pImage) return;
    if (frame->IsIconic() || frame->IsZoomed()) return;
    CRect mainClient;
    CRect mainWindow;
    CRect frameWindow;
    CRect frameClient;
    main->GetClientRect(&mainClient);
    main->GetWindowRect(&mainWindow);
    frame->GetWindowRect(&frameWindow);
    frame->GetClientRect(&frameClient);
    const int roomAcross = mainClient.right + mainWindow.left - frameWindow.left - kMainWindowMargin;
    const int roomDown = mainClient.bottom + mainWindow.top - frameWindow.top - kMainWindowMargin;
    const int clientWidth = std::min(roomAcross, static_cast<int>(doc->m_pImage->GetWidth()));
    const int clientHeight = std::min(roomDown, static_cast<int>(doc->m_pImage->GetHeight()));
    const int frameWidth = clientWidth + (frameWindow.Width() - frameClient.right) + kFrameClientExtra;
    const int frameHeight = clientHeight + (frameWindow.Height() - frameClient.bottom) + kFrameClientExtra;
    frame->SetWindowPos(nullptr, 0, 0, frameWidth, frameHeight, SWP_NOZORDER | SWP_NOMOVE);
}

void CVantikDemoView::OnDraw(CDC* pDC) {
    const BOOL printing = pDC->IsPrinting();
    std::unique_ptr<CBufferedDC> buffered;
    CDC* dc = pDC;
    if (!printing) {
        buffered = std::make_unique<CBufferedDC>(pDC);
        dc = buffered.get();
        if (m_brushHatch.GetSafeHandle()) {
            CRect rect;
            GetClientRect(&rect);
            const CSize total = GetTotalSize();
            rect.right = std::max(rect.right, total.cx);
            rect.bottom = std::max(rect.bottom, total.cy);
            m_brushHatch.UnrealizeObject();
            // The hatch keeps its place relative to the image's origin.
            CPoint origin(0, 0);
            dc->LPtoDP(&origin);
            dc->SetBrushOrg(origin.x % kBrushPatternSize, origin.y % kBrushPatternSize);
            CBrush* old = dc->SelectObject(&m_brushHatch);
            dc->FillRect(&rect, &m_brushHatch);
            dc->SelectObject(old);
        }
    }
    CVantikDemoDoc* doc = GetDocument();
    const KitImage* image = doc ? doc->m_pImage : nullptr;
    if (image) {
        if (printing) {
            const uint32_t dpiX = static_cast<uint32_t>(pDC->GetDeviceCaps(LOGPIXELSX));
            const uint32_t dpiY = static_cast<uint32_t>(pDC->GetDeviceCaps(LOGPIXELSY));
            const uint32_t width = image->GetWidth() * dpiX / static_cast<uint32_t>(image->GetXDPI());
            const uint32_t height = image->GetHeight() * dpiY / static_cast<uint32_t>(image->GetYDPI());
            KitImage copy(kKitFormatUnknown);
            copy.Copy(*image, true, true, true);
            const KitRgbQuad white{255, 255, 255, 0};
            if (copy.GetTransIndex() >= 0) copy.SetPaletteColor(static_cast<uint32_t>(copy.GetTransIndex()), white);
            copy.SetTransColor(white);
            copy.AlphaStrip();
            KitStretch(pDC,
                       copy,
                       CRect(kPrintOffset, kPrintOffset, kPrintOffset + static_cast<int>(width),
                             kPrintOffset + static_cast<int>(height)),
                       SRCCOPY);
        } else {
            m_picture.Draw(dc, *image, 0, 0);
        }
    }
    buffered.reset();  // puts the picture on the screen
}

BOOL CVantikDemoView::OnPreparePrinting(CPrintInfo* pInfo) { return DoPreparePrinting(pInfo); }

void CVantikDemoView::OnBeginPrinting(CDC* /*pDC*/, CPrintInfo* /*pInfo*/) {}

void CVantikDemoView::OnEndPrinting(CDC* /*pDC*/, CPrintInfo* /*pInfo*/) {}
