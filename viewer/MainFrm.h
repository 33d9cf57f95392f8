// MainFrm.h - the main window: the area of document windows, toolbar and status bar.
#pragma once

#include "framework/framework.h"

class CMainFrame : public CMDIFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)

public:
    CMainFrame();
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    int OnCreate(LPCREATESTRUCT lpCreateStruct) override;

    CStatusBar m_wndStatusBar;
    CToolBar m_wndToolBar;

protected:
    void OnFileOpen();
    void OnUpdateAlwaysEnabled(CCmdUI* pCmdUI);
    void OnPreferences();
};
