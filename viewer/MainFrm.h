// MainFrm.h - the main window: the area of document windows, toolbar and status bar.
#pragma once

#include "framework/framework.h"

class QLabel;

class CMainFrame : public CMDIFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)

  public:
    CMainFrame();
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    int OnCreate(LPCREATESTRUCT lpCreateStruct) override;
    // Brings the status bar's image panes in line with the active window.
    void OnIdleUpdateCmdUI() override;

    // Panes of the status bar after the message pane that describe the
    // active window's image; a pane without text is hidden.
    enum InfoPane { kImagePane, kPagePane, kZoomPane, kZonesPane, kInfoPaneCount };
    QString GetInfoText(InfoPane pane) const;

    CStatusBar m_wndStatusBar;
    CToolBar m_wndToolBar;

  protected:
    void OnFileOpen();
    void OnUpdateAlwaysEnabled(CCmdUI* pCmdUI);
    void OnPreferences();

  private:
    QLabel* m_infoPanes[kInfoPaneCount] = {};
};
