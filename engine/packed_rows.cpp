// packed_rows.cpp - pages given as packed one-bit rows in the caller's buffer.
//
//   CheckPackedPage, PackedRowsToBitImage, BitImageToPackedRows

#include "packed_rows.h"

#include <cstddef>
#include <cstring>

#include "alloc.h"
#include "bitimage.h"
#include "vantik.h"

namespace {

// The largest page the engine takes: its rows and the 48 bytes of a DIB's
// header and palette must stay below 2^31 bytes, as for a DIB block.
constexpr int64_t kDibPixelOffset = 48;
constexpr int64_t kMaxPixelBytes = INT32_MAX - kDibPixelOffset;

// Bytes that hold a row's pixels.
int32_t PixelBytes(int32_t width) {
    return static_cast<int32_t>((static_cast<int64_t>(width) + 7) / 8);
}

// The bits of a row's last pixel byte that lie past width (0 when width is a
// multiple of 8).
uint8_t PastWidthMask(int32_t width) {
    return width % 8 == 0 ? 0 : static_cast<uint8_t>(0xFFu >> (width % 8));
}

}  // namespace

int32_t CheckPackedPage(int32_t width, int32_t height, int32_t stride, int32_t ink) {
    if (width <= 0 || height <= 0) return kRejected;
    if (ink != VANTIK_INK_ZERO && ink != VANTIK_INK_ONE) return kRejected;
    if (stride < PixelBytes(width)) return kRejected;
    if (static_cast<int64_t>(WordStride(width)) * height > kMaxPixelBytes) return kRejected;
    // The caller's rows: (height - 1) * stride + PixelBytes(width) bytes, at
    // most 2^62; they must be addressable here.
    uint64_t span = static_cast<uint64_t>(height - 1) * static_cast<uint64_t>(stride) +
                    static_cast<uint64_t>(PixelBytes(width));
    if (span > static_cast<uint64_t>(PTRDIFF_MAX)) return kRejected;
    return kOk;
}

int32_t PackedRowsToBitImage(const uint8_t* rows, int32_t width, int32_t height, int32_t stride,
                             int32_t ink, BitImage** image) {
    *image = nullptr;
    int32_t status = CheckPackedPage(width, height, stride, ink);
    if (status != kOk) return status;
    BitImage* made = EngineAllocArray<BitImage>(1);
    if (made == nullptr) return kNoMemory;
    int32_t polarity = ink == VANTIK_INK_ZERO ? 1 : 0;
    if (CreateBitImage(height, width, WordStride(width), polarity, made) != kOk) {
        DestroyBitImage(made);
        EngineFree(made);
        return kNoMemory;
    }
    // The image starts all background; the pixels are copied over it and the
    // bits past width of the last byte stay background.
    int32_t fullBytes = width / 8;
    uint8_t pastWidth = PastWidthMask(width);
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* source = rows + static_cast<ptrdiff_t>(height - 1 - r) * stride;
        uint8_t* target = RowOf(made, r);
        std::memcpy(target, source, static_cast<size_t>(fullBytes));
        if (pastWidth != 0)
            target[fullBytes] = static_cast<uint8_t>((target[fullBytes] & pastWidth) |
                                                     (source[fullBytes] & ~pastWidth));
    }
    *image = made;
    return kOk;
}

void BitImageToPackedRows(const BitImage* image, uint8_t* rows, int32_t stride) {
    int32_t fullBytes = image->width / 8;
    uint8_t pastWidth = PastWidthMask(image->width);
    for (int32_t r = 0; r < image->rows; ++r) {
        const uint8_t* source = RowOf(image, r);
        uint8_t* target = rows + static_cast<ptrdiff_t>(image->rows - 1 - r) * stride;
        std::memcpy(target, source, static_cast<size_t>(fullBytes));
        if (pastWidth != 0)
            target[fullBytes] = static_cast<uint8_t>((target[fullBytes] & pastWidth) |
                                                     (source[fullBytes] & ~pastWidth));
    }
}
