// engine_fixtures.h - tiny bitmaps drawn as text (from the drawing kit), and the
// failing-allocation sweep.
#pragma once

#include <cstdint>
#include <functional>

#include "alloc.h"
#include "bitimage.h"
#include "drawing.h"
#include "records.h"

// Bitmaps written as text rows come from the drawing kit.
using drawing::DrawImage;
using drawing::ImageText;
using drawing::IsInk;

// Runs operation with allocation 1, 2, 3 ... failing until it no longer hits
// an injected failure. operation returns its status; check(status, failedAt)
// is called after each failing run (failedAt > 0) and once for the clean run
// (failedAt == 0). Returns the number of failing runs.
inline int SweepAllocationFailures(const std::function<int32_t()>& operation,
                                   const std::function<void(int32_t, int64_t)>& check) {
    int failures = 0;
    for (int64_t nth = 1;; ++nth) {
        SetAllocationFailure(nth);
        int32_t status = operation();
        bool hit = AllocationCount() >= nth;
        SetAllocationFailure(0);
        if (!hit) {
            check(status, 0);
            return failures;
        }
        check(status, nth);
        ++failures;
    }
}
