// view.cpp - views, scroll views and printing.
#include "framework.h"
#include "widgets.h"

#include <QMdiSubWindow>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>

namespace {
// When set, this replaces QPrintDialog in DoPreparePrinting and its result decides whether
// printing goes ahead.
std::function<BOOL(QPrinter*)> g_printDialogHook;
// For example, a total of 1000 gives a page of 100 and a line of 10.
constexpr int kDefaultPageFraction =
    10;  // a page is a tenth of the total, a line a tenth of a page
}  // namespace

void CView::SetPrintDialogHook(std::function<BOOL(QPrinter*)> hook) {
    g_printDialogHook = std::move(hook);
}

CView::CView() = default;

// Unlinks the view from its document and frame so that neither keeps a pointer to it after
// destruction.
CView::~CView() {
    if (m_pDocument) m_pDocument->RemoveView(this);
    if (m_pParentFrame && m_pParentFrame->GetActiveView() == this)
        m_pParentFrame->SetActiveView(nullptr);
}

// Both scroll ranges start at zero until sizes are set. Only an MDI child frame gets the widget
// placed in its sub-window.
BOOL CView::CreateView(CFrameWnd* frame, CDocument* doc) {
    auto* widget = new ViewWidget(this);  // owns this object from here on
    m_hWnd = widget;
    m_pParentFrame = frame;
    widget->horizontalScrollBar()->setRange(0, 0);
    widget->verticalScrollBar()->setRange(0, 0);
    if (auto* child = frame ? dynamic_cast<CMDIChildWnd*>(frame) : nullptr)
        child->SubWindow()->setWidget(widget);
    if (doc) doc->AddView(this);
    return TRUE;
}

QAbstractScrollArea* CView::ScrollArea() const {
    return qobject_cast<QAbstractScrollArea*>(m_hWnd);
}

// Painting happens on the scroll area's viewport; a plain widget is used directly.
QWidget* CView::ClientWidget() const {
    QAbstractScrollArea* area = ScrollArea();
    return area ? area->viewport() : m_hWnd;
}

// By default the first update goes through OnUpdate, which only schedules a repaint.
void CView::OnInitialUpdate() {
    OnUpdate(nullptr, 0, nullptr);
}

void CView::OnUpdate(CView* /*sender*/, LPARAM /*hint*/, CObject* /*hintObject*/) {
    Invalidate();
}

void CView::OnPrepareDC(CDC* /*pDC*/, CPrintInfo* /*pInfo*/) {}

BOOL CView::OnKeyDown(int /*key*/, Qt::KeyboardModifiers /*modifiers*/) {
    return FALSE;
}
BOOL CView::OnMouseWheel(int /*delta*/, Qt::KeyboardModifiers /*modifiers*/, CPoint /*point*/) {
    return FALSE;
}
void CView::OnSize(int /*cx*/, int /*cy*/) {}

BOOL CView::OnPreparePrinting(CPrintInfo* pInfo) {
    return DoPreparePrinting(pInfo);
}
void CView::OnBeginPrinting(CDC* /*pDC*/, CPrintInfo* /*pInfo*/) {}
void CView::OnEndPrinting(CDC* /*pDC*/, CPrintInfo* /*pInfo*/) {}
void CView::OnPrint(CDC* pDC, CPrintInfo* /*pInfo*/) {
    OnDraw(pDC);
}

// When the caller gave no printer, the application's printer is used, and without one this returns
// FALSE. Preview and direct printing skip the dialog.
BOOL CView::DoPreparePrinting(CPrintInfo* pInfo) {
    if (!pInfo->m_pPrinter) pInfo->m_pPrinter = AfxGetApp() ? AfxGetApp()->GetPrinter() : nullptr;
    if (!pInfo->m_pPrinter) return FALSE;
    if (pInfo->m_bPreview || pInfo->m_bDirect) return TRUE;
    if (g_printDialogHook) return g_printDialogHook(pInfo->m_pPrinter);
    QPrintDialog dialog(pInfo->m_pPrinter, m_hWnd);
    return dialog.exec() == QDialog::Accepted ? TRUE : FALSE;
}

// Each call prints one page, calling OnBeginPrinting, OnPrepareDC, OnPrint and OnEndPrinting in
// that order. It returns FALSE if the painter cannot begin on the printer. The empty clip makes
// the clip box the whole page.
BOOL CView::PrintPage(QPrinter* printer, BOOL preview) {
    QPainter painter;
    if (!printer || !painter.begin(printer)) return FALSE;
    CDC dc;
    dc.AttachPainter(&painter, printer, QRect(), TRUE);
    CPrintInfo info;
    info.m_pPrinter = printer;
    info.m_bPreview = preview;
    info.m_rectDraw = CRect(0, 0, printer->width(), printer->height());
    OnBeginPrinting(&dc, &info);
    OnPrepareDC(&dc, &info);
    OnPrint(&dc, &info);
    OnEndPrinting(&dc, &info);
    // Ending the painter finishes the page.
    painter.end();
    return TRUE;
}

void CView::OnFilePrint() {
    CPrintInfo info;
    if (!OnPreparePrinting(&info)) return;
    CWaitCursor wait;
    PrintPage(info.m_pPrinter, FALSE);
}

// m_bDirect makes DoPreparePrinting skip the dialog.
void CView::OnFilePrintDirect() {
    CPrintInfo info;
    info.m_bDirect = TRUE;
    if (!OnPreparePrinting(&info)) return;
    CWaitCursor wait;
    PrintPage(info.m_pPrinter, FALSE);
}

// The preview dialog emits paintRequested whenever it needs pages; capturing this works because
// the modal dialog ends before this method returns. The title is the second newline-separated part
// of the ID_FILE_PRINT_PREVIEW string.
void CView::OnFilePrintPreview() {
    CPrintInfo info;
    info.m_bPreview = TRUE;
    if (!OnPreparePrinting(&info)) return;
    QPrintPreviewDialog dialog(info.m_pPrinter, m_hWnd);
    dialog.setWindowTitle(AfxStringPart(AfxLoadString(ID_FILE_PRINT_PREVIEW), 1));
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [this](QPrinter* printer) { PrintPage(printer, TRUE); });
    dialog.exec();
}

// rect is the area to repaint in viewport pixels and becomes the clip box. The context is not
// printing, so CScrollView applies the scroll offset.
void CView::PaintClient(QPainter* painter, const QRect& rect) {
    CDC dc;
    QAbstractScrollArea* area = ScrollArea();
    dc.AttachPainter(painter, area ? static_cast<QPaintDevice*>(area->viewport()) : nullptr, rect,
                     FALSE);
    OnPrepareDC(&dc);
    OnDraw(&dc);
}

// ---------------------------------------------------------------------------
// CScrollView
// ---------------------------------------------------------------------------

const CSize CScrollView::sizeDefault(0, 0);

// A zero page or line size is derived from the total. For example, a total of 1000 x 500 gives a
// page of 100 x 50 and a line of 10 x 5.
void CScrollView::SetScrollSizes(int mapMode, CSize sizeTotal, const CSize& sizePage,
                                 const CSize& sizeLine) {
    m_nMapMode = mapMode;
    m_totalLog = sizeTotal;
    m_pageDev = sizePage;
    if (m_pageDev.cx == 0) m_pageDev.cx = m_totalLog.cx / kDefaultPageFraction;
    if (m_pageDev.cy == 0) m_pageDev.cy = m_totalLog.cy / kDefaultPageFraction;
    m_lineDev = sizeLine;
    if (m_lineDev.cx == 0) m_lineDev.cx = m_pageDev.cx / kDefaultPageFraction;
    if (m_lineDev.cy == 0) m_lineDev.cy = m_pageDev.cy / kDefaultPageFraction;
    UpdateBars();
    Invalidate();
}

// Each bar takes room from the other, so the need for one bar is checked again once the other is
// known. For example, an area of 500 x 400 with 16-pixel bars and a total of 490 x 600 needs the
// vertical bar first; that leaves a width of 484 < 490, so the horizontal bar is needed too. The
// ranges become 0..6 and 0..216.
void CScrollView::UpdateBars() {
    QAbstractScrollArea* area = ScrollArea();
    if (!area) return;
    // The scroll bars take room only when the content does not fit.
    const QSize outer = area->size();
    const int barW = area->verticalScrollBar()->sizeHint().width();
    const int barH = area->horizontalScrollBar()->sizeHint().height();
    bool needH = m_totalLog.cx > outer.width();
    bool needV = m_totalLog.cy > outer.height();
    if (needH && !needV) needV = m_totalLog.cy > outer.height() - barH;
    if (needV && !needH) needH = m_totalLog.cx > outer.width() - barW;
    const int viewW = outer.width() - (needV ? barW : 0);
    const int viewH = outer.height() - (needH ? barH : 0);
    QScrollBar* h = area->horizontalScrollBar();
    QScrollBar* v = area->verticalScrollBar();
    h->setRange(0, std::max(0, m_totalLog.cx - viewW));
    v->setRange(0, std::max(0, m_totalLog.cy - viewH));
    // Clamped to at least 1, because derived sizes can be 0.
    h->setPageStep(std::max(1, m_pageDev.cx));
    v->setPageStep(std::max(1, m_pageDev.cy));
    h->setSingleStep(std::max(1, m_lineDev.cx));
    v->setSingleStep(std::max(1, m_lineDev.cy));
}

int CScrollView::GetScrollPos(int bar) const {
    QAbstractScrollArea* area = ScrollArea();
    if (!area) return 0;
    // Any bar other than SB_HORZ reads the vertical bar.
    return bar == SB_HORZ ? area->horizontalScrollBar()->value()
                          : area->verticalScrollBar()->value();
}

int CScrollView::SetScrollPos(int bar, int pos, BOOL redraw) {
    QAbstractScrollArea* area = ScrollArea();
    if (!area) return 0;
    QScrollBar* scroll = bar == SB_HORZ ? area->horizontalScrollBar() : area->verticalScrollBar();
    const int old = scroll->value();
    // QScrollBar clamps the value to its range, so the stored position may differ from pos.
    scroll->setValue(pos);
    if (redraw) Invalidate();
    return old;
}

CPoint CScrollView::GetScrollPosition() const {
    return {GetScrollPos(SB_HORZ), GetScrollPos(SB_VERT)};
}

// Only the second call redraws, so moving both bars causes one repaint.
void CScrollView::ScrollToPosition(CPoint pt) {
    SetScrollPos(SB_HORZ, pt.x, FALSE);
    SetScrollPos(SB_VERT, pt.y, TRUE);
}

// On screen, the viewport origin is the negative scroll position, so the scrolled-to logical point
// appears at the top left. A printed page always starts at logical (0, 0).
void CScrollView::OnPrepareDC(CDC* pDC, CPrintInfo* pInfo) {
    pDC->SetMapMode(m_nMapMode);
    if (pDC->IsPrinting()) {
        pDC->SetViewportOrg(0, 0);
    } else {
        const CPoint pos = GetScrollPosition();
        pDC->SetViewportOrg(-pos.x, -pos.y);
    }
    CView::OnPrepareDC(pDC, pInfo);
}

BOOL CScrollView::CreateView(CFrameWnd* frame, CDocument* doc) {
    if (!CView::CreateView(frame, doc)) return FALSE;
    // UpdateBars needs the scroll area, which exists only after CView::CreateView.
    UpdateBars();
    return TRUE;
}
