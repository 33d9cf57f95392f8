// VantikDemoView.h - the view of a document: paints its image at one image
// pixel per screen pixel from the top-left corner over a grey cross-hatch,
// fits its window to a new image, and prints the image at its physical size.
#pragma once

#include "KitPicture.h"
#include "framework/framework.h"

class CVantikDemoDoc;

class CVantikDemoView : public CScrollView {
    DECLARE_DYNCREATE(CVantikDemoView)

public:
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

    // Makes the child frame just big enough for the image, within the main window.
    void ResizeFrameToImage();
    // Where a scroll bar goes when the content changes from oldTotal to
    // newTotal: the same share of the way when the new content is wider than
    // the frame's client area, else the start. Signed, truncating division.
    static int ScaledScrollPosition(int oldPos, int oldTotal, int newTotal, int frameClient);

    CBrush m_brushHatch;  // background, made once

    // Room kept beside the image for the frame's edges (see ResizeFrameToImage).
    static constexpr int kMainWindowMargin = 12;
    static constexpr int kFrameClientExtra = 4;
    static constexpr int kPrintOffset = 100;  // printed image's top-left, printer pixels

protected:
    void OnUpdateAlwaysEnabled(CCmdUI* pCmdUI);

private:
    CKitPicture m_picture;  // the image as painted, converted once per image
};
