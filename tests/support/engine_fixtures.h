// engine_fixtures.h - tiny bitmaps drawn as text, and the failing-allocation sweep.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "alloc.h"
#include "bitimage.h"
#include "records.h"

// An image whose rows are given top to bottom as text: '#' ink, anything
// else background. Row 0 is the first string. polarity as in BitImage; a
// bottom-up image gets a negative stride (row 0 still the first string).
inline BitImage DrawImage(const std::vector<std::string>& rows, int32_t polarity = 1,
                          bool bottomUp = false) {
    BitImage image{};
    int32_t width = rows.empty() ? 0 : static_cast<int32_t>(rows[0].size());
    int32_t stride = WordStride(width);
    CreateBitImage(static_cast<int32_t>(rows.size()), width, bottomUp ? -stride : stride,
                   polarity == 0 ? 0 : 1, &image);
    image.polarity = polarity;
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == '#')
                FillSpan(image.firstRow, image.stride, static_cast<int32_t>(x),
                         static_cast<int32_t>(x) + 1, static_cast<int32_t>(y),
                         polarity == 0 ? 1 : 0, 0);
    return image;
}

// Pixel (x, y) is ink.
inline bool IsInk(const BitImage& image, int32_t x, int32_t y) {
    const uint8_t* row = RowOf(&image, y);
    bool bit = (row[x / 8] >> (7 - x % 8)) & 1;
    return image.polarity != 0 ? !bit : bit;
}

// The image as text rows, the inverse of DrawImage.
inline std::vector<std::string> ImageText(const BitImage& image) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < image.rows; ++y) {
        std::string row;
        for (int32_t x = 0; x < image.width; ++x) row += IsInk(image, x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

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
