// BufferedDC.h - a drawing surface that stands in for a target context
// during one paint: on screen it draws into an off-screen bitmap of the
// target's clip box and copies it to the target when destroyed, so that
// painting does not flicker; on a printer it draws straight to the target.
#pragma once

#include "framework/gdi.h"

class CBufferedDC : public CDC {
  public:
    explicit CBufferedDC(CDC* pDC);
    ~CBufferedDC() override;
    CBufferedDC(const CBufferedDC&) = delete;
    CBufferedDC& operator=(const CBufferedDC&) = delete;

  private:
    CBitmap m_bitmap;                 // the off-screen bitmap, owned
    CBitmap* m_pOldBitmap = nullptr;  // selected in the memory context before m_bitmap
    CDC* m_pTargetDC;                 // drawn to at the end, not owned
    CRect m_rectClip;                 // the buffered part of the target, logical units
    BOOL m_bBuffered;                 // TRUE unless the target is printing
};
