// ChildFrm.h - the frame of a document window.
#pragma once

#include "framework/framework.h"

// A document frame: PreCreateWindow adds a caption and a sunken client edge, and Create enables
// both scroll bars after a successful creation.
class CChildFrame : public CMDIChildWnd {
    DECLARE_DYNCREATE(CChildFrame)

  public:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL Create(const QString& className, const QString& windowName, unsigned style,
                const CRect& rect, CMDIFrameWnd* parent, void* context) override;
};
