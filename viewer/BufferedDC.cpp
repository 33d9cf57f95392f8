// BufferedDC.cpp - the off-screen stand-in context.
#include "BufferedDC.h"

// The clip box is taken in logical units, converted to device units to size the bitmap, then
// converted back. The window origin is set to its top-left so logical drawing lands in the bitmap.
// When printing, the target's handles are used directly.
CBufferedDC::CBufferedDC(CDC* pDC)
    : m_pTargetDC(pDC), m_bBuffered(pDC->IsPrinting() ? FALSE : TRUE) {
    pDC->GetClipBox(&m_rectClip);
    if (m_bBuffered) {
        CreateCompatibleDC(pDC);
        pDC->LPtoDP(&m_rectClip);
        m_bitmap.CreateCompatibleBitmap(pDC, m_rectClip.Width(), m_rectClip.Height());
        m_pOldBitmap = SelectObject(&m_bitmap);
        SetMapMode(pDC->GetMapMode());
        pDC->DPtoLP(&m_rectClip);
        SetWindowOrg(m_rectClip.left, m_rectClip.top);
    } else {
        m_bPrinting = pDC->m_bPrinting;
        m_hDC = pDC->m_hDC;
        m_hAttribDC = pDC->m_hAttribDC;
    }
    // The background is filled first, so unpainted parts show the target's background colour.
    FillSolidRect(m_rectClip, pDC->GetBkColor());
}

CBufferedDC::~CBufferedDC() {
    // The bitmap is copied onto the same clip box of the target, and the previous bitmap is
    // selected back before m_bitmap is deleted.
    if (m_bBuffered) {
        m_pTargetDC->BitBlt(m_rectClip.left, m_rectClip.top, m_rectClip.Width(),
                            m_rectClip.Height(), this, m_rectClip.left, m_rectClip.top, SRCCOPY);
        SelectObject(m_pOldBitmap);
    } else {
        ReleaseOutputDC();
        ReleaseAttribDC();
    }
    m_bitmap.DeleteObject();
    DeleteDC();
}
