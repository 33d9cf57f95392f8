// ChildFrm.cpp - a captioned document window with a sunken edge.
#include "ChildFrm.h"

IMPLEMENT_DYNCREATE(CChildFrame)

BOOL CChildFrame::PreCreateWindow(CREATESTRUCT& cs) {
    cs.style |= WS_CAPTION;
    cs.dwExStyle |= WS_EX_CLIENTEDGE;
    return CMDIChildWnd::PreCreateWindow(cs);
}

BOOL CChildFrame::Create(const QString& className, const QString& windowName, unsigned style,
                         const CRect& rect, CMDIFrameWnd* parent, void* context) {
    const BOOL created = CMDIChildWnd::Create(className, windowName, style, rect, parent, context);
    // A failed creation has already taken the frame object with its window.
    if (created) EnableScrollBar(SB_BOTH, ESB_ENABLE_BOTH);
    return created;
}
