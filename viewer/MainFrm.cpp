// MainFrm.cpp - creation of the main window's bars.
#include "MainFrm.h"

#include "VantikDemoDoc.h"
#include "VantikDemoView.h"
#include "res/resource.h"

#include <QLabel>
#include <QStatusBar>

IMPLEMENT_DYNCREATE(CMainFrame)

namespace {
// The status bar's panes: the message pane, then the lock-key indicators.
const UINT kIndicators[] = {ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};
constexpr unsigned kToolbarStyle = WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_BORDER_BOTTOM |
                                   CBRS_GRIPPER | CBRS_TOOLTIPS | CBRS_FLYBY |
                                   CBRS_SIZE_DYNAMIC;  // 0x50402834
constexpr unsigned kStatusBarStyle =
    WS_CHILD | WS_VISIBLE | CBRS_BOTTOM | CBRS_BORDER_BOTTOM;  // 0x50008200
}  // namespace

// Open and Preferences are wired to their handlers and are always enabled.
CMainFrame::CMainFrame() {
    OnUpdateCommandUI(ID_FILE_OPEN, &CMainFrame::OnUpdateAlwaysEnabled);
    OnCommand(ID_FILE_OPEN, &CMainFrame::OnFileOpen);
    OnUpdateCommandUI(ID_VIEW_PREFERENCES, &CMainFrame::OnUpdateAlwaysEnabled);
    OnCommand(ID_VIEW_PREFERENCES, &CMainFrame::OnPreferences);
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
    return CMDIFrameWnd::PreCreateWindow(cs);
}

int CMainFrame::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    // Returning -1 makes the window's creation fail, and any bar that cannot be created does the
    // same.
    if (CMDIFrameWnd::OnCreate(lpCreateStruct) == -1) return -1;
    if (!m_wndToolBar.CreateEx(this, TBSTYLE_FLAT, kToolbarStyle, CRect(0, 0, 0, 0),
                               AFX_IDW_TOOLBAR) ||
        !m_wndToolBar.LoadToolBar(IDR_MAINFRAME)) {
        return -1;
    }
    if (!m_wndStatusBar.Create(this, kStatusBarStyle, AFX_IDW_STATUS_BAR) ||
        !m_wndStatusBar.SetIndicators(kIndicators, static_cast<int>(std::size(kIndicators)))) {
        return -1;
    }
    // The image panes go between the message pane and the lock-key indicators.
    for (int i = 0; i < kInfoPaneCount; ++i) {
        // Each label is parented to the status bar's widget, which deletes it with itself. It
        // starts hidden and is kept in m_infoPanes at its InfoPane index.
        auto* pane = new QLabel(m_wndStatusBar.Bar());
        pane->setFrameShape(QFrame::Panel);
        pane->setFrameShadow(QFrame::Sunken);
        pane->hide();
        m_wndStatusBar.Bar()->insertPermanentWidget(1 + i, pane);  // after the message pane
        m_infoPanes[i] = pane;
    }
    // The toolbar and the frame must both allow docking before DockControlBar places the toolbar.
    m_wndToolBar.EnableDocking(CBRS_ALIGN_ANY);
    EnableDocking(CBRS_ALIGN_ANY);
    DockControlBar(&m_wndToolBar);
    RecalcLayout(TRUE);
    return 0;
}

void CMainFrame::OnFileOpen() {
    PromptOpenImage();
}

void CMainFrame::OnIdleUpdateCmdUI() {
    // The texts are rebuilt on each idle pass. Without an active demo view or a loaded image they
    // all stay empty, which hides every pane.
    auto* view = dynamic_cast<CVantikDemoView*>(GetActiveView());
    CVantikDemoDoc* doc = view ? view->GetDocument() : nullptr;
    QString texts[kInfoPaneCount];
    if (doc && doc->m_pImage) {
        texts[kImagePane] = doc->ImageInfoText();
        texts[kPagePane] = doc->PageText();
        texts[kZoomPane] = view->ZoomText();
        texts[kZonesPane] = doc->ZonesText();
        // The zones text is suffixed only when the document has zones to describe, telling which
        // page the view shows.
        if (!texts[kZonesPane].isEmpty()) {
            texts[kZonesPane] += view->IsShowingOriginal() ? QStringLiteral(" - original")
                                                           : QStringLiteral(" - corrected");
        }
    }
    for (int i = 0; i < kInfoPaneCount; ++i) {
        QLabel* pane = m_infoPanes[i];
        if (!pane) continue;
        // setText is called only when the text changed, so idle passes do not relabel unchanged
        // panes.
        if (pane->text() != texts[i]) pane->setText(texts[i]);
        pane->setVisible(!texts[i].isEmpty());
    }
}

QString CMainFrame::GetInfoText(InfoPane pane) const {
    // A pane index out of range, or a label not yet created, gives an empty string.
    return pane >= 0 && pane < kInfoPaneCount && m_infoPanes[pane] ? m_infoPanes[pane]->text()
                                                                   : QString();
}

void CMainFrame::OnUpdateAlwaysEnabled(CCmdUI* pCmdUI) {
    pCmdUI->Enable(TRUE);
}

void CMainFrame::OnPreferences() {}
