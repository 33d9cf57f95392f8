// ScaledPicture.cpp - one-bit pages drawn from their packed rows.
#include "ScaledPicture.h"

#include "kit_image.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Tolerance for scale products that land a hair above a whole number.
constexpr double kEpsilon = 1e-9;

// The number of 1 bits of each byte value.
struct BitCounts {
    // Entry v holds the number of 1 bits in byte value v, so a whole byte of a packed row is
    // counted with one lookup.
    uint8_t of[256] = {};
    constexpr BitCounts() {
        for (int v = 0; v < 256; ++v)
            of[v] = static_cast<uint8_t>(std::popcount(static_cast<unsigned>(v)));
    }
};
// Filled while compiling, so no start-up code is needed and every caller sees the finished table.
constexpr BitCounts kBitCounts;

// Number of 1 bits among the bits [first byte * 8, x) of a packed row, given
// the counts of whole bytes from the first (before[k] = ones in bytes
// first .. first + k - 1).
uint32_t OnesBefore(const uint8_t* row, const std::vector<uint32_t>& before, uint32_t firstByte,
                    uint32_t x) {
    // Example: x = 13 gives byte 1 and bits 5, so the count is the whole bytes firstByte .. 0 from
    // before[1 - firstByte], plus the top five bits of row[1], which are pixels 8 to 12 because
    // rows are packed most significant bit first.
    const uint32_t byte = x >> 3;
    const uint32_t bits = x & 7;
    uint32_t count = before[byte - firstByte];
    // With bits == 0, x lies on a byte boundary and before[] alone is the answer; row[byte] is not
    // read, so x may be one past the last byte.
    if (bits != 0) count += kBitCounts.of[row[byte] >> (8 - bits)];
    return count;
}

QRgb Premultiplied(const KitRgbQuad& colour, bool transparent) {
    // An opaque colour is its own premultiplied form; the transparent entry becomes all zero, as
    // premultiplied transparency must be.
    return transparent ? qRgba(0, 0, 0, 0) : qRgb(colour.red, colour.green, colour.blue);
}

// a + (b - a) * weight, channel by channel (premultiplied colours).
QRgb Mix(QRgb a, QRgb b, double weight) {
    auto channel = [weight](int x, int y) {
        // Rounds to the nearest level: mixing 255 and 0 at weight 0.5 gives 127.5, which becomes
        // 128.
        return static_cast<int>(std::lround(x + (y - x) * weight));
    };
    return qRgba(channel(qRed(a), qRed(b)), channel(qGreen(a), qGreen(b)),
                 channel(qBlue(a), qBlue(b)), channel(qAlpha(a), qAlpha(b)));
}

}  // namespace

int ScaledLength(uint32_t n, double scale) {
    if (n == 0 || scale <= 0) return 0;
    // The epsilon keeps products such as 10 * 0.3, which is 3.0000000000000004, from rounding up
    // to 4. The max makes even 1 pixel at scale 0.1 one screen pixel wide; n == 0 or a scale of
    // zero or below gives 0.
    return std::max(1, static_cast<int>(std::ceil(static_cast<double>(n) * scale - kEpsilon)));
}

void SourceSpan(int index, double scale, uint32_t n, uint32_t* first, uint32_t* last) {
    auto at = [&](int i) {
        // Screen pixel i starts at image pixel floor(i / scale). At scale 2, index 3 covers [1,
        // 2); at scale 0.3 with n = 10, index 0 covers [0, 3) and index 2 covers [6, 10).
        const double x = std::floor(static_cast<double>(i) / scale + kEpsilon);
        return static_cast<uint32_t>(std::clamp(x, 0.0, static_cast<double>(n)));
    };
    uint32_t a = at(index);
    uint32_t b = at(index + 1);
    // An index past the picture falls back to the last image pixel, and a span that would be empty
    // is widened to one pixel. For n == 0 both ends stay 0.
    if (a >= n && n > 0) a = n - 1;
    if (b <= a) b = std::min(n, a + 1);
    *first = a;
    *last = b;
}

QImage RenderBilevelPart(const KitImage& image, double scale, const QRect& dest) {
    if (!image.IsValid() || image.GetBpp() != 1 || scale <= 0) return {};
    const uint32_t width = image.GetWidth();
    const uint32_t height = image.GetHeight();
    // The request is clipped to the scaled picture, so callers may pass any rectangle.
    const QRect part = dest & QRect(0, 0, ScaledLength(width, scale), ScaledLength(height, scale));
    if (part.isEmpty()) return {};
    QImage out(part.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return {};

    const int trans = image.GetTransIndex();
    const KitRgbQuad p0 = image.GetPaletteColor(0);
    const KitRgbQuad p1 = image.GetPaletteColor(1);
    // Indexed by the bit value: a 0 bit draws palette entry 0 and a 1 bit draws palette entry 1.
    const QRgb colour[2] = {Premultiplied(p0, trans == 0), Premultiplied(p1, trans == 1)};
    auto luminance = [](const KitRgbQuad& q) { return 299 * q.red + 587 * q.green + 114 * q.blue; };
    // Weighted luminance picks the darker palette entry. When both entries are equal, entry 0
    // counts as dark.
    const int dark = luminance(p1) < luminance(p0) ? 1 : 0;

    // Image columns under each screen column of the part.
    const int columns = part.width();
    std::vector<uint32_t> x0(static_cast<size_t>(columns));
    std::vector<uint32_t> x1(static_cast<size_t>(columns));
    // When it stays true and a row also covers one image row, the loop below takes the lookup path
    // and counts nothing.
    bool single = true;  // every screen column covers one image column
    for (int i = 0; i < columns; ++i) {
        SourceSpan(part.left() + i, scale, width, &x0[static_cast<size_t>(i)],
                   &x1[static_cast<size_t>(i)]);
        single = single && x1[static_cast<size_t>(i)] - x0[static_cast<size_t>(i)] == 1;
    }

    // Only the bytes under the part are counted.
    const uint32_t firstByte = x0.front() >> 3;
    // One past the last byte any column touches; before[] holds one prefix count per byte, plus
    // the leading zero in before[0].
    const uint32_t endByte = (x1.back() + 7) >> 3;
    std::vector<uint32_t> before(endByte - firstByte + 1);
    std::vector<uint32_t> ones(static_cast<size_t>(columns));
    for (int j = 0; j < part.height(); ++j) {
        uint32_t y0 = 0;
        uint32_t y1 = 0;
        SourceSpan(part.top() + j, scale, height, &y0, &y1);
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(j));
        if (single && y1 - y0 == 1) {
            // One image pixel per screen pixel or enlarged: look each one up.
            const uint8_t* row = image.GetRow(y0);
            for (int i = 0; i < columns; ++i) {
                const uint32_t x = x0[static_cast<size_t>(i)];
                // Bit 7 of a byte is its leftmost pixel, so pixel x is taken from bit 7 - (x & 7).
                line[i] = colour[(row[x >> 3] >> (7 - (x & 7))) & 1];
            }
            continue;
        }
        // The counts are rebuilt for each screen row, because each covers a different band of
        // image rows.
        std::fill(ones.begin(), ones.end(), 0u);
        for (uint32_t y = y0; y < y1; ++y) {
            const uint8_t* row = image.GetRow(y);
            for (uint32_t k = firstByte; k < endByte; ++k) {
                // Prefix sums of this image row's bytes, limited to the bytes under the part;
                // before[0] stays 0.
                before[k - firstByte + 1] = before[k - firstByte] + kBitCounts.of[row[k]];
            }
            for (int i = 0; i < columns; ++i) {
                // Set bits in [x0, x1) are the difference of two prefix counts, added up over the
                // image rows of the band.
                ones[static_cast<size_t>(i)] +=
                    OnesBefore(row, before, firstByte, x1[static_cast<size_t>(i)]) -
                    OnesBefore(row, before, firstByte, x0[static_cast<size_t>(i)]);
            }
        }
        for (int i = 0; i < columns; ++i) {
            const uint32_t area =
                (x1[static_cast<size_t>(i)] - x0[static_cast<size_t>(i)]) * (y1 - y0);
            const uint32_t set = ones[static_cast<size_t>(i)];
            // A 1 bit means palette entry 1, so when entry 0 is the dark one the dark pixels are
            // the unset bits.
            const uint32_t darkCount = dark == 1 ? set : area - set;
            if (darkCount == 0) {
                line[i] = colour[1 - dark];
            } else if (darkCount == area) {
                line[i] = colour[dark];
            } else {
                const double share = static_cast<double>(darkCount) / static_cast<double>(area);
                // The square root lifts thin strokes: a quarter of the area dark gives weight 0.5,
                // half the way to the dark colour.
                line[i] = Mix(colour[1 - dark], colour[dark], std::sqrt(share));
            }
        }
    }
    return out;
}
