// kit_bmp.cpp - Windows bitmaps: BMP files and packed DIBs (1, 4, 8, 16, 24,
// 32 bits; RLE4, RLE8, bit fields; both row orders), icons (BMP or PNG
// payload), the BMP and DIB writers, and the 1-bit BMP direct path of the
// command-line tool.

#include "kit_internal.h"

namespace {

// Byte sizes of the file header, the 40-byte info header and the 12-byte core header. The file
// header holds the 'BM' signature, the file size at offset 2 and the pixel offset at offset 10.
// The core header has 16-bit width and height and is followed by 3-byte palette entries instead of
// 4-byte ones.
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kCoreHeaderSize = 12;

// Compression codes as read from offset 16 of the info header. ReadDibCore refuses the JPEG and
// PNG codes and any value above the alpha bit-field code.
enum : uint32_t {
    kBiRgb = 0,
    kBiRle8 = 1,
    kBiRle4 = 2,
    kBiBitfields = 3,
    kBiJpeg = 4,
    kBiPng = 5,
    kBiAlphaBitfields = 6,
};

// One colour channel of a bit-field pixel.
struct Channel {
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint32_t bits = 0;

    // The shift is the number of zero bits below the mask, and bits is the length of the run of
    // ones that starts there. For example, 0x03E0 gives shift 5 and bits 5. A zero mask leaves
    // both at 0, so Get returns 0 for that channel.
    void Set(uint32_t m) {
        mask = m;
        shift = bits = 0;
        if (m == 0) return;
        while (((m >> shift) & 1) == 0) ++shift;
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1) != 0) ++bits;
    }
    // Scales the field to 8 bits. Fields wider than 8 bits keep their top 8 bits. Narrower fields
    // are stretched by 255 / (2^bits - 1): a 5-bit value of 31 gives 255, and 16 gives 16 * 255 /
    // 31 = 131.
    uint8_t Get(uint32_t pixel) const {
        if (bits == 0) return 0;
        uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
        return static_cast<uint8_t>(v * 255 / ((1u << bits) - 1));
    }
};

// Records "fmt: text" as the image's last error and returns false, so that callers can write
// return Fail(...) in one step.
bool Fail(KitImage& img, const char* fmt, const std::string& text) {
    img.SetLastError(std::string(fmt) + ": " + text);
    return false;
}

// Walks RLE8 or RLE4 data for an image of width x height indexes (bottom-up
// rows as stored). With img null it only checks that the stream reaches its
// end (end of bitmap, or past the last row) within n bytes, at a cost bound
// by n and not by the declared size, so a tiny file declaring a huge image is
// refused before anything is allocated. With img set it also writes every
// index that lands inside the image into img's rows (bpp bits each); pixels
// the stream skips keep their value. Returns false on a truncated stream
// (what was written stays).
bool DecodeRle(const uint8_t* p, size_t n, bool four, uint32_t width, uint32_t height,
               KitImage* img, uint16_t bpp) {
    size_t i = 0;
    uint32_t x = 0, y = 0;
    // y counts rows from the bottom, so a stream row y goes to image row height - 1 - y. Indexes
    // outside the image are dropped, but x still advances past them.
    auto put = [&](uint32_t v) {
        if (x < width && y < height) KitPutIndex(img->GetRow(height - 1 - y), x, bpp, v);
        ++x;
    };
    // The loop also ends once y passes the last row, so a stream may stop at its last end-of-line
    // without an end-of-bitmap code.
    while (y < height) {
        // Every code takes at least two bytes: a count and a value, or an escape (count 0) and its
        // kind.
        if (i + 2 > n) return false;
        uint8_t count = p[i], value = p[i + 1];
        i += 2;
        // An encoded run gives count pixels of one value. In RLE4 they alternate the high and low
        // nibble, high first, so count 5 with value 0x12 gives 1, 2, 1, 2, 1.
        if (count > 0) {
            // In the checking pass only the position matters, so the run is counted without being
            // walked.
            if (img == nullptr) {
                x += count;
                continue;
            }
            for (uint32_t k = 0; k < count; ++k)
                put(four ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // delta
            if (i + 2 > n) return false;
            x += p[i];
            y += p[i + 1];
            i += 2;
        } else {  // absolute run of value pixels, padded to 16 bits
            // An absolute run of value pixels follows. In RLE4 they are packed two per byte, so 5
            // pixels take 3 bytes, and the run is padded to an even byte count, so 3 bytes are
            // skipped as 4.
            size_t bytes = four ? (value + 1u) / 2 : value;
            if (i + bytes > n) return false;
            if (img == nullptr) {
                x += value;
            } else {
                for (uint32_t k = 0; k < value; ++k)
                    put(four ? ((k & 1) ? (p[i + k / 2] & 0x0F) : (p[i + k / 2] >> 4)) : p[i + k]);
            }
            i += bytes + (bytes & 1);
        }
    }
    return true;
}

// Reads a DIB starting at its info header. pixelOffset is the offset of the
// pixels from the header's start (0: right after header, masks and palette).
// icon: the height counts the AND mask too, which follows the pixels.
bool ReadDibCore(const uint8_t* d, size_t n, size_t pixelOffset, bool icon, KitImage& img,
                 const char* fmt) {
    // Reads go through r, whose ok flag is tested after each group of reads so that a truncated
    // header is reported once.
    ByteReader r(d, n);
    uint32_t headerSize = r.U32LE();
    if (!r.ok) return Fail(img, fmt, "truncated header");
    int64_t width, height;
    uint32_t planes, bpp, compression = kBiRgb, clrUsed = 0;
    int32_t xppm = 0, yppm = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    bool haveMasks = false;
    uint32_t paletteEntrySize = 4;
    // The core header has unsigned 16-bit sizes, so its height is never negative (never top-down).
    // It has no compression field or resolution, and its palette entries are 3 bytes.
    if (headerSize == kCoreHeaderSize) {
        width = r.U16LE();
        height = r.U16LE();
        planes = r.U16LE();
        bpp = r.U16LE();
        paletteEntrySize = 3;
    } else if (headerSize >= kInfoHeaderSize && headerSize <= 4096) {
        // Makes sure the whole header is present, with 4 bytes already read. That lets the masks
        // of longer headers be read directly from offsets 40 to 55 below.
        if (!r.Has(headerSize - 4)) return Fail(img, fmt, "truncated header");
        // The width and height are read as signed 32-bit values and widened to 64 bits. The
        // negation of a top-down height, even -2^31, then cannot overflow.
        width = static_cast<int32_t>(r.U32LE());
        height = static_cast<int32_t>(r.U32LE());
        planes = r.U16LE();
        bpp = r.U16LE();
        compression = r.U32LE();
        r.U32LE();  // image size
        xppm = static_cast<int32_t>(r.U32LE());
        yppm = static_cast<int32_t>(r.U32LE());
        clrUsed = r.U32LE();
        r.U32LE();  // important colours
        // A 64-byte header is the OS/2 variant, where compression 3 means Huffman coding rather
        // than bit fields. For that reason the masks of longer headers are not taken from it
        // either.
        if (headerSize == 64 && compression == kBiBitfields)
            return Fail(img, fmt, "OS/2 Huffman compression is not supported");
        // Headers of 52 bytes or more carry the red, green and blue masks at offsets 40, 44 and
        // 48. From 56 bytes they also carry an alpha mask at offset 52.
        if (headerSize >= 52 && headerSize != 64) {
            for (int k = 0; k < 3; ++k) masks[k] = GetU32LE(d + 40 + 4 * k);
            haveMasks = true;
        }
        if (headerSize >= 56 && headerSize != 64) masks[3] = GetU32LE(d + 52);
    } else {
        return Fail(img, fmt, "unknown header size " + std::to_string(headerSize));
    }
    if (!r.ok) return Fail(img, fmt, "truncated header");
    // Moves past the whole declared header, onto the masks of a 40-byte header or the palette.
    r.Seek(headerSize);
    if (compression == kBiJpeg || compression == kBiPng)
        return Fail(img, fmt, "embedded JPEG or PNG compression is not supported");
    if (compression > kBiAlphaBitfields)
        return Fail(img, fmt, "unknown compression " + std::to_string(compression));
    // Icon entries are allowed any plane count; other bitmaps need exactly 1.
    if (planes != 1 && !icon) return Fail(img, fmt, "bad plane count " + std::to_string(planes));
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return Fail(img, fmt, "unsupported bit depth " + std::to_string(bpp));
    if ((compression == kBiRle8 && bpp != 8) || (compression == kBiRle4 && bpp != 4))
        return Fail(img, fmt, "RLE compression does not match the bit depth");
    if ((compression == kBiBitfields || compression == kBiAlphaBitfields) && bpp != 16 && bpp != 32)
        return Fail(img, fmt, "bit fields need 16 or 32 bits per pixel");
    // With a plain 40-byte header, the 3 masks (4 for alpha bit fields) are stored right after it,
    // before any palette.
    if ((compression == kBiBitfields || compression == kBiAlphaBitfields) &&
        headerSize == kInfoHeaderSize) {
        int count = compression == kBiAlphaBitfields ? 4 : 3;
        for (int k = 0; k < count; ++k) masks[k] = r.U32LE();
        if (!r.ok) return Fail(img, fmt, "truncated bit-field masks");
        haveMasks = true;
    }
    bool topDown = height < 0;
    if (topDown) height = -height;
    // An icon's height covers the pixels and the AND mask, so a 32 x 32 icon stores 64. A stored
    // height of 1 halves to 0 and is refused below.
    if (icon) height /= 2;
    if (width <= 0 || height <= 0)
        return Fail(img, fmt, "image has zero or negative width or height");
    if (topDown && (compression == kBiRle4 || compression == kBiRle8))
        return Fail(img, fmt, "RLE compression with top-down rows");

    // Palette.
    uint64_t paletteCount = 0;
    // Paletted images use clrUsed entries, or 2^bpp when it is 0; for example, 8 bits with clrUsed
    // 0 read 256. Deeper images have no palette here, whatever clrUsed says.
    if (bpp <= 8) {
        paletteCount = clrUsed != 0 ? clrUsed : (1u << bpp);
        if (clrUsed > 256)
            return Fail(img, fmt, "palette of " + std::to_string(clrUsed) + " colours");
    }
    // The palette's start is kept so that its entries can be copied once the image is allocated.
    size_t paletteAt = r.pos;
    if (!r.Skip(static_cast<size_t>(paletteCount * paletteEntrySize)))
        return Fail(img, fmt, "truncated palette");
    // With no explicit offset, the pixels start right after the palette.
    if (pixelOffset == 0) pixelOffset = r.pos;
    if (pixelOffset > n) return Fail(img, fmt, "pixel data offset beyond the end of the file");

    const uint8_t* pixels = d + pixelOffset;
    size_t available = n - pixelOffset;
    // Bytes of one stored row, as KitStride computes them for this width and depth. Every row of
    // the source is taken to be this long.
    uint64_t srcStride = KitStride(static_cast<uint64_t>(width), bpp);
    bool rle = compression == kBiRle4 || compression == kBiRle8;
    // Checked before anything is allocated; the product cannot overflow as
    // width and height are below 2^31 and the stride below 2^34.
    if (!rle &&
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= KitGetPixelLimit() &&
        srcStride * static_cast<uint64_t>(height) > available)
        return Fail(img, fmt,
                    "truncated pixel data (" + std::to_string(available) + " of " +
                        std::to_string(srcStride * static_cast<uint64_t>(height)) + " bytes)");
    // Paletted depths keep their bits per pixel. 16- and 32-bit pixels become 24-bit BGR, with any
    // alpha held apart.
    uint16_t outBpp = bpp <= 8 ? static_cast<uint16_t>(bpp) : 24;
    // Encoders end every row with an end-of-line code or skip up to 255 rows
    // with a four-byte delta, so no stream reaches more than 64 rows a byte;
    // an image far taller than its stream is refused before it is allocated.
    if (rle && static_cast<uint64_t>(height) > static_cast<uint64_t>(available) * 64 + 256)
        return Fail(img, fmt,
                    "truncated RLE data (" + std::to_string(available) + " bytes cannot describe " +
                        std::to_string(height) + " rows)");
    // The checking pass, with no image, reads the stream through before anything is allocated.
    if (rle && static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= KitGetPixelLimit() &&
        !DecodeRle(pixels, available, compression == kBiRle4, static_cast<uint32_t>(width),
                   static_cast<uint32_t>(height), nullptr, outBpp))
        return Fail(img, fmt, "truncated RLE data");
    // On failure nothing more is done here, and no further error is set.
    if (!KitImageAccess::Allocate(img, static_cast<uint64_t>(width), static_cast<uint64_t>(height),
                                  outBpp, fmt))
        return false;
    uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    // All 2^bpp entries are cleared first, so indexes beyond a short palette read as black. Extra
    // entries beyond 2^bpp are ignored. Each entry copies its first three bytes (blue, green, red)
    // and sets the fourth to 0.
    if (bpp <= 8) {
        KitRgbQuad* pal = KitImageAccess::Palette(img);
        for (uint32_t k = 0; k < (1u << bpp); ++k) pal[k] = KitRgbQuad{};
        uint64_t usable = paletteCount < (1u << bpp) ? paletteCount : (1u << bpp);
        for (uint64_t k = 0; k < usable; ++k) {
            const uint8_t* e = d + paletteAt + k * paletteEntrySize;
            pal[k] = KitRgbQuad{e[0], e[1], e[2], 0};
        }
    }
    // Pixels per metre become DPI. Core headers leave both at 0.
    KitImageAccess::SetResolution(img, KitPpmToDpi(xppm), KitPpmToDpi(yppm));

    if (rle) {
        // The stream was checked whole above, so this pass cannot fail.
        DecodeRle(pixels, available, compression == kBiRle4, w, h, &img, outBpp);
        return true;
    }
    Channel ch[4];
    bool useAlpha = false;
    if (bpp == 16 || bpp == 32) {
        // Without masks, or when compression is plain RGB, the default layouts apply: 5-5-5 for 16
        // bits, and the low three bytes for 32 bits.
        if (!haveMasks || (compression != kBiBitfields && compression != kBiAlphaBitfields)) {
            if (bpp == 16)
                masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
            else
                masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
            // A 56-byte or longer header keeps its alpha mask. Otherwise alpha is dropped, except
            // in icons, where 32-bit pixels take their top byte as alpha.
            if (!(headerSize >= 56 && headerSize != 64) && !icon) masks[3] = 0;
            if (icon && bpp == 32) masks[3] = 0xFF000000u;
        }
        for (int k = 0; k < 4; ++k) ch[k].Set(masks[k]);
        useAlpha = masks[3] != 0;
    }
    bool anyAlpha = false;
    std::vector<uint8_t> alpha;
    // Alpha is gathered per pixel first, with 255 as the default. It becomes the image's alpha
    // only if some value is non-zero.
    if (useAlpha) alpha.assign(static_cast<size_t>(w) * h, 255);
    for (uint32_t sy = 0; sy < h; ++sy) {
        // sy walks the rows in stored order. Bottom-up storage puts the last image row first.
        uint32_t y = topDown ? sy : h - 1 - sy;
        const uint8_t* src = pixels + sy * srcStride;
        uint8_t* row = img.GetRow(y);
        if (bpp <= 8) {
            // Paletted rows keep their packed indexes as stored, first pixel in the high bits.
            std::memcpy(row, src, static_cast<size_t>(KitPackedRow(w, bpp)));
            // Bits past the last pixel are left as they were stored, so clear them.
            uint32_t tailBits =
                static_cast<uint32_t>(KitPackedRow(w, bpp) * 8 - static_cast<uint64_t>(w) * bpp);
            // For example, 1 bit per pixel and width 5 give a 1-byte packed row with 3 tail bits.
            // The mask 0xFF << 3 = 0xF8 keeps the 5 pixels and clears the rest.
            if (tailBits) row[KitPackedRow(w, bpp) - 1] &= static_cast<uint8_t>(0xFF << tailBits);
        } else if (bpp == 24) {
            // 24-bit rows are already in BGR order and are copied whole.
            std::memcpy(row, src, static_cast<size_t>(w) * 3);
        } else {
            // Each channel is extracted through its mask and written in blue, green, red order.
            for (uint32_t x = 0; x < w; ++x) {
                uint32_t px = bpp == 16 ? GetU16LE(src + 2 * x) : GetU32LE(src + 4 * x);
                row[3 * x] = ch[2].Get(px);
                row[3 * x + 1] = ch[1].Get(px);
                row[3 * x + 2] = ch[0].Get(px);
                if (useAlpha) {
                    uint8_t a = ch[3].Get(px);
                    alpha[static_cast<size_t>(y) * w + x] = a;
                    if (a != 0) anyAlpha = true;
                }
            }
        }
    }
    // An alpha channel that is zero everywhere means the bytes are unused.
    if (useAlpha && anyAlpha) {
        KitImageAccess::AddAlpha(img);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(KitImageAccess::AlphaRow(img, y), &alpha[static_cast<size_t>(y) * w], w);
    }
    // The 1-bit AND mask is consulted only when the pixels gave no usable alpha.
    if (icon && !(useAlpha && anyAlpha)) {
        // The AND mask: 1-bit rows after the pixels, bit 1 = transparent.
        uint64_t maskStride = KitStride(w, 1);
        // The mask starts right after the last stored pixel row, with 1-bit rows padded like the
        // pixels.
        size_t maskAt = static_cast<size_t>(srcStride * h);
        // The mask is used only if it is fully present; otherwise the icon gets no alpha from it.
        if (maskStride * h <= available - maskAt) {
            bool anyTransparent = false;
            // The first scan only looks for a set bit, so that an all-opaque mask adds no alpha
            // channel.
            for (uint32_t sy = 0; sy < h && !anyTransparent; ++sy)
                for (uint32_t x = 0; x < w; ++x)
                    if (KitGetIndex(pixels + maskAt + sy * maskStride, x, 1)) {
                        anyTransparent = true;
                        break;
                    }
            if (anyTransparent) {
                KitImageAccess::AddAlpha(img);
                for (uint32_t sy = 0; sy < h; ++sy) {
                    // Mask rows follow the same row order as the pixels.
                    uint32_t y = topDown ? sy : h - 1 - sy;
                    uint8_t* a = KitImageAccess::AlphaRow(img, y);
                    for (uint32_t x = 0; x < w; ++x)
                        if (KitGetIndex(pixels + maskAt + sy * maskStride, x, 1)) a[x] = 0;
                }
            }
        }
    }
    return true;
}

}  // namespace

// A packed DIB: the pixels directly follow the header, the masks and the palette.
bool KitReadDib(const uint8_t* data, size_t size, KitImage& img, const char* fmt) {
    return ReadDibCore(data, size, 0, false, img, fmt);
}

bool KitReadBmp(const uint8_t* data, size_t size, KitImage& img) {
    // The two signature bytes are checked first, so that anything else is reported as not a BMP
    // rather than as broken.
    if (size < 2 || data[0] != 'B' || data[1] != 'M') return Fail(img, "BMP", "not a BMP file");
    if (size < kFileHeaderSize + 4) return Fail(img, "BMP", "truncated header");
    uint32_t offBits = GetU32LE(data + 10);
    size_t pixelOffset = 0;
    // A zero or impossible offset is ignored: the pixels then follow the palette.
    if (offBits > kFileHeaderSize && offBits < size) pixelOffset = offBits - kFileHeaderSize;
    return ReadDibCore(data + kFileHeaderSize, size - kFileHeaderSize, pixelOffset, false, img,
                       "BMP");
}

// Chooses one directory entry and decodes its payload, as PNG when it starts with the PNG
// signature and as an icon DIB otherwise.
bool KitReadIco(const uint8_t* data, size_t size, KitImage& img) {
    ByteReader r(data, size);
    uint16_t reserved = r.U16LE(), type = r.U16LE(), count = r.U16LE();
    // The 6-byte header needs reserved 0, type 1 or 2, and at least one entry. Each entry takes 16
    // bytes after it.
    if (!r.ok || reserved != 0 || (type != 1 && type != 2) || count == 0)
        return Fail(img, "ICO", "not an icon file");
    if (!r.Has(static_cast<size_t>(count) * 16))
        return Fail(img, "ICO", "truncated icon directory");
    // The largest image (ties: more bits per pixel, then the first).
    int best = -1;
    uint64_t bestArea = 0;
    uint32_t bestBits = 0;
    for (int k = 0; k < count; ++k) {
        const uint8_t* e = data + 6 + 16 * k;
        // A size byte of 0 stands for 256. An entry of 0 x 0 (256 x 256) is therefore chosen over
        // a 48 x 48 one.
        uint64_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
        uint32_t bits = GetU16LE(e + 6);
        uint64_t area = w * h;
        if (best < 0 || area > bestArea || (area == bestArea && bits > bestBits)) {
            best = k;
            bestArea = area;
            bestBits = bits;
        }
    }
    const uint8_t* e = data + 6 + 16 * best;
    // The stored byte count is clipped to what the file holds after the offset.
    uint32_t bytes = GetU32LE(e + 8), offset = GetU32LE(e + 12);
    if (offset >= size) return Fail(img, "ICO", "image data beyond the end of the file");
    size_t length = size - offset;
    if (bytes < length) length = bytes;
    const uint8_t* payload = data + offset;
    if (length >= 8 && std::memcmp(payload, "\x89PNG\r\n\x1a\n", 8) == 0) {
        if (!KitReadPng(payload, length, img)) {
            std::string text = img.GetLastError();
            // The PNG reader's error is kept, with the ICO prefix in front.
            img.SetLastError("ICO: " + text);
            return false;
        }
        return true;
    }
    if (!ReadDibCore(payload, length, 0, true, img, "ICO")) return false;
    // A DIB inside an icon carries no real resolution.
    KitImage& image = img;
    // Any resolution that ReadDibCore set is cleared, so the icon reports none.
    image.ClearResolution();
    return true;
}

// Builds a packed DIB: the 40-byte header, a full palette of 2^bpp entries for depths up to 8,
// then the rows bottom-up, each GetEffWidth bytes long.
bool KitMakeDib(const KitImage& img, std::vector<uint8_t>* out, std::string* error) {
    uint32_t w = img.GetWidth(), h = img.GetHeight(), bpp = img.GetBpp();
    if (w == 0 || h == 0) {
        *error = "no image to write";
        return false;
    }
    uint64_t stride = img.GetEffWidth();
    uint32_t colours = bpp <= 8 ? (1u << bpp) : 0;
    // For example, 8 bits at 100 x 50 with a 100-byte stride gives 40 + 1024 + 5000 = 6064 bytes.
    uint64_t total = kInfoHeaderSize + 4ull * colours + stride * h;
    // Sizes must fit the header's 32-bit fields.
    if (total > UINT32_MAX) {
        *error = "BMP: image too large for a bitmap";
        return false;
    }
    // The buffer is zero-filled, so the fields not set here are 0: resolution when there is none,
    // and important colours.
    out->assign(static_cast<size_t>(total), 0);
    uint8_t* p = out->data();
    PutU32LE(p, kInfoHeaderSize);
    PutU32LE(p + 4, w);
    PutU32LE(p + 8, h);
    PutU16LE(p + 12, 1);
    PutU16LE(p + 14, bpp);
    PutU32LE(p + 16, kBiRgb);
    PutU32LE(p + 20, static_cast<uint32_t>(stride * h));
    if (img.HasResolution()) {
        PutU32LE(p + 24, static_cast<uint32_t>(KitPpmFromDpi(img.GetXDPI())));
        PutU32LE(p + 28, static_cast<uint32_t>(KitPpmFromDpi(img.GetYDPI())));
    }
    PutU32LE(p + 32, colours);
    uint8_t* q = p + kInfoHeaderSize;
    for (uint32_t k = 0; k < colours; ++k, q += 4) {
        KitRgbQuad c = img.GetPaletteColor(k);
        q[0] = c.blue;
        q[1] = c.green;
        q[2] = c.red;
        q[3] = 0;
    }
    // Image row y goes to stored row h - 1 - y, giving the bottom-up order of a positive height.
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(q + (h - 1 - y) * stride, img.GetRow(y), static_cast<size_t>(stride));
    return true;
}

// Puts the 14-byte file header in front of KitMakeDib's output. The reserved fields stay 0.
bool KitWriteBmp(const KitImage& img, std::vector<uint8_t>* out, std::string* error) {
    std::vector<uint8_t> dib;
    if (!KitMakeDib(img, &dib, error)) return false;
    uint32_t colours = img.GetBpp() <= 8 ? (1u << img.GetBpp()) : 0;
    uint64_t total = kFileHeaderSize + dib.size();
    if (total > UINT32_MAX) {
        *error = "BMP: image too large for a bitmap";
        return false;
    }
    out->assign(kFileHeaderSize, 0);
    uint8_t* p = out->data();
    p[0] = 'B';
    p[1] = 'M';
    PutU32LE(p + 2, static_cast<uint32_t>(total));
    // The pixels follow the file header, the info header and the palette. For 1 bit that is 14 +
    // 40 + 8 = 62.
    PutU32LE(p + 10, kFileHeaderSize + kInfoHeaderSize + 4 * colours);
    out->insert(out->end(), dib.begin(), dib.end());
    return true;
}

// ---------------------------------------------------------------------------
// The 1-bit BMP direct path
// ---------------------------------------------------------------------------

namespace {

// Also the offset of the pixels within every engine block built or accepted here, since its
// palette always has two entries.
constexpr uint32_t kEngineDibHeader = 48;  // 40-byte header and two palette entries

// Bytes of one stored row of a 1-bit DIB of the given width.
uint64_t Stride1(uint64_t width) {
    // Rows are padded to whole 32-bit words: width 33 needs 2 words, which is 8 bytes.
    return ((width + 31) / 32) * 4;
}

}  // namespace

namespace {

// What the headers of a 1-bit uncompressed BMP say, checked against the data.
struct Bmp1Layout {
    // Filled only when ParseBmp1 succeeds. Offsets count from d, the info header.
    const uint8_t* d = nullptr;  // the bytes after the file header
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0;  // as stored: negative when the rows are top-down
    uint64_t pixelBytes = 0;
    uint64_t paletteAt = 0;
    uint64_t paletteCount = 0;
    uint32_t entrySize = 4;
    uint64_t pixelAt = 0;  // from d
    uint64_t total = 0;    // bytes of the engine's DIB
    int32_t xppm = 0;
    int32_t yppm = 0;
};

// Reads and checks the headers of a 1-bit BMP held in memory; allocates
// nothing. Returns kKitDirectDone with *layout filled, or why not.
KitDirectResult ParseBmp1(const uint8_t* data, size_t size, Bmp1Layout* layout,
                          std::string* error) {
    // Anything that is not a BMP with room for a header size and the core fields yields NotBmp1,
    // not Bad. Bad is reserved for a broken 1-bit file and comes with *error set.
    if (data == nullptr || size < kFileHeaderSize + 16 || data[0] != 'B' || data[1] != 'M')
        return kKitDirectNotBmp1;
    const uint8_t* d = data + kFileHeaderSize;
    size_t n = size - kFileHeaderSize;
    uint32_t headerSize = GetU32LE(d);
    int64_t width, height;
    uint32_t bpp, compression = kBiRgb, clrUsed = 0;
    int32_t xppm = 0, yppm = 0;
    uint32_t entrySize = 4;
    if (headerSize == kCoreHeaderSize) {
        width = GetU16LE(d + 4);
        height = GetU16LE(d + 6);
        bpp = GetU16LE(d + 10);
        entrySize = 3;
    } else if (headerSize >= kInfoHeaderSize && headerSize <= 4096) {
        if (n < kInfoHeaderSize) return kKitDirectNotBmp1;
        width = static_cast<int32_t>(GetU32LE(d + 4));
        height = static_cast<int32_t>(GetU32LE(d + 8));
        bpp = GetU16LE(d + 14);
        compression = GetU32LE(d + 16);
        xppm = static_cast<int32_t>(GetU32LE(d + 24));
        yppm = static_cast<int32_t>(GetU32LE(d + 28));
        clrUsed = GetU32LE(d + 32);
    } else {
        return kKitDirectNotBmp1;
    }
    // Only 1-bit uncompressed bitmaps take this path; other depths and compressions yield NotBmp1.
    if (bpp != 1 || compression != kBiRgb) return kKitDirectNotBmp1;
    bool topDown = height < 0;
    uint64_t rows = static_cast<uint64_t>(topDown ? -height : height);
    if (width <= 0 || rows == 0) {
        *error = "BMP: image has zero or negative width or height";
        return kKitDirectBad;
    }
    uint64_t limit = KitGetPixelLimit();
    // Each side is compared with the limit on its own before the product. With width below 2^31
    // and rows at most 2^31, the product fits in 64 bits.
    if (static_cast<uint64_t>(width) > limit || rows > limit ||
        static_cast<uint64_t>(width) * rows > limit) {
        *error = "BMP: image is " + std::to_string(width) + " x " + std::to_string(rows) +
                 " pixels, above the limit of " + std::to_string(limit) + " pixels";
        return kKitDirectBad;
    }
    uint64_t stride = Stride1(static_cast<uint64_t>(width));
    uint64_t pixelBytes = stride * rows;
    // Up to 256 entries are accepted and skipped, but only the first two are used later.
    uint64_t paletteCount = clrUsed != 0 ? clrUsed : 2;
    if (clrUsed > 256) {
        *error = "BMP: palette of " + std::to_string(clrUsed) + " colours";
        return kKitDirectBad;
    }
    uint64_t paletteAt = headerSize;
    if (paletteAt + paletteCount * entrySize > n) {
        *error = "BMP: truncated palette";
        return kKitDirectBad;
    }
    uint32_t offBits = GetU32LE(data + 10);
    uint64_t pixelAt = paletteAt + paletteCount * entrySize;
    // As in KitReadBmp, an offset that is zero or not inside the file is ignored, and the pixels
    // follow the palette.
    if (offBits > kFileHeaderSize && offBits < size) pixelAt = offBits - kFileHeaderSize;
    // Compares pixelBytes with n - pixelAt only after pixelAt <= n is known, so the subtraction
    // cannot wrap.
    if (pixelAt > n || pixelBytes > n - pixelAt) {
        *error = "BMP: truncated pixel data (" + std::to_string(pixelAt > n ? 0 : n - pixelAt) +
                 " of " + std::to_string(pixelBytes) + " bytes)";
        return kKitDirectBad;
    }
    uint64_t total = kEngineDibHeader + pixelBytes;
    // The engine block size must fit in size_t, which only matters where size_t is 32 bits.
    if (total > SIZE_MAX) {
        *error = "BMP: image is too large";
        return kKitDirectBad;
    }
    layout->d = d;
    layout->headerSize = headerSize;
    layout->width = width;
    layout->height = height;
    layout->pixelBytes = pixelBytes;
    layout->paletteAt = paletteAt;
    layout->paletteCount = paletteCount;
    layout->entrySize = entrySize;
    layout->pixelAt = pixelAt;
    layout->total = total;
    layout->xppm = xppm;
    layout->yppm = yppm;
    return kKitDirectDone;
}

}  // namespace

// Runs every check of the direct path without allocating; the layout is discarded.
KitDirectResult KitProbeBmp1Direct(const uint8_t* data, size_t size, std::string* error) {
    Bmp1Layout layout;
    return ParseBmp1(data, size, &layout, error);
}

KitDirectResult KitReadBmp1Direct(const uint8_t* data, size_t size, KitBmpDirect* out,
                                  std::string* error) {
    *out = KitBmpDirect{};
    Bmp1Layout layout;
    KitDirectResult parsed = ParseBmp1(data, size, &layout, error);
    if (parsed != kKitDirectDone) return parsed;
    // Every byte of the block is written below: it is not zero-filled first.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<size_t>(layout.total));
    if (block == nullptr) {
        *error = "out of memory for the bitmap";
        return kKitDirectNoMemory;
    }
    uint8_t* p = static_cast<uint8_t*>(GlobalLock(block));
    // A file with a 40-byte header, two palette entries and pixels right after them already
    // matches the engine layout. Its total bytes are copied as they are.
    bool sameLayout = layout.headerSize == kInfoHeaderSize && layout.paletteCount == 2 &&
                      layout.pixelAt == kEngineDibHeader;
    if (sameLayout) {
        std::memcpy(p, layout.d, static_cast<size_t>(layout.total));
    } else {
        // Otherwise the block is built: it is zeroed, the first 40 header bytes are copied (none
        // from a core header, whose resolution then stays 0), and the fields the engine relies on
        // are rewritten.
        std::memset(p, 0, kEngineDibHeader);
        std::memcpy(p, layout.d, layout.headerSize == kCoreHeaderSize ? 0 : kInfoHeaderSize);
        PutU32LE(p, kInfoHeaderSize);
        PutU32LE(p + 4, static_cast<uint32_t>(layout.width));
        // The stored sign is kept, so top-down rows stay marked by a negative height.
        PutU32LE(p + 8, static_cast<uint32_t>(static_cast<int32_t>(layout.height)));
        PutU16LE(p + 12, 1);
        PutU16LE(p + 14, 1);
        PutU32LE(p + 16, kBiRgb);
        PutU32LE(p + 20, static_cast<uint32_t>(layout.pixelBytes));
        PutU32LE(p + 32, 2);
        PutU32LE(p + 36, 0);
        for (uint64_t k = 0; k < 2; ++k) {
            // A one-entry palette leaves entry 1 as the opposite of entry 0.
            if (k < layout.paletteCount) {
                const uint8_t* e = layout.d + layout.paletteAt + k * layout.entrySize;
                p[40 + 4 * k] = e[0];
                p[41 + 4 * k] = e[1];
                p[42 + 4 * k] = e[2];
            } else {
                // Entry 0 is written first, so its complement is ready: black 0,0,0 gives white
                // 255,255,255.
                p[40 + 4 * k] = static_cast<uint8_t>(~p[40]);
                p[41 + 4 * k] = static_cast<uint8_t>(~p[41]);
                p[42 + 4 * k] = static_cast<uint8_t>(~p[42]);
            }
            p[43 + 4 * k] = 0;
        }
        // Pixel rows are copied in their stored order and are never flipped.
        std::memcpy(p + kEngineDibHeader, layout.d + layout.pixelAt,
                    static_cast<size_t>(layout.pixelBytes));
    }
    GlobalUnlock(block);
    // The block passes to out->dib; nothing here frees it.
    out->dib = block;
    out->xPelsPerMeter = layout.xppm;
    out->yPelsPerMeter = layout.yppm;
    out->topDown = layout.height < 0;
    return kKitDirectDone;
}

// Writes a BMP file from an engine block: the 14-byte file header, then the block's header,
// palette and pixels unchanged. Resolution and row order are then taken from input.
bool KitWriteBmp1Direct(HGLOBAL engineDib, const KitBmpDirect& input, std::vector<uint8_t>* out,
                        std::string* error) {
    out->clear();
    size_t size = engineDib ? GlobalSize(engineDib) : 0;
    if (size < kEngineDibHeader) {
        *error = "BMP: no engine image to write";
        return false;
    }
    const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(engineDib));
    if (p == nullptr) {
        *error = "BMP: the engine image cannot be locked";
        return false;
    }
    int64_t width = static_cast<int32_t>(GetU32LE(p + 4));
    int64_t height = static_cast<int32_t>(GetU32LE(p + 8));
    uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
    // The block must have a 40-byte header and 1 bit per pixel, and its pixel rows must fit in
    // what GlobalSize reports beyond the 48 header bytes.
    bool ok = GetU32LE(p) == kInfoHeaderSize && GetU16LE(p + 14) == 1 && width > 0 && rows > 0 &&
              Stride1(static_cast<uint64_t>(width)) * rows <= size - kEngineDibHeader;
    if (!ok) {
        GlobalUnlock(engineDib);
        *error = "BMP: the engine image is not a 1-bit packed bitmap";
        return false;
    }
    // Only the header and pixel rows are written, even if the block is larger.
    size_t dibBytes =
        static_cast<size_t>(kEngineDibHeader + Stride1(static_cast<uint64_t>(width)) * rows);
    if (kFileHeaderSize + static_cast<uint64_t>(dibBytes) > UINT32_MAX) {
        GlobalUnlock(engineDib);
        *error = "BMP: image too large for a bitmap";
        return false;
    }
    // The file header, then the engine's block as it is (appended, not
    // copied over a zero-filled file: a page is a megabyte).
    uint8_t header[kFileHeaderSize] = {'B', 'M'};
    PutU32LE(header + 2, static_cast<uint32_t>(kFileHeaderSize + dibBytes));
    // The pixels follow the 14-byte file header and the 48-byte block header, at 62.
    PutU32LE(header + 10, kFileHeaderSize + kEngineDibHeader);
    out->reserve(kFileHeaderSize + dibBytes);
    out->insert(out->end(), header, header + kFileHeaderSize);
    out->insert(out->end(), p, p + dibBytes);
    GlobalUnlock(engineDib);
    uint8_t* q = out->data();
    // The block's resolution fields are replaced by those of input, after the bytes are copied.
    PutU32LE(q + kFileHeaderSize + 24, static_cast<uint32_t>(input.xPelsPerMeter));
    PutU32LE(q + kFileHeaderSize + 28, static_cast<uint32_t>(input.yPelsPerMeter));
    // A top-down image gets its height stored negated, for example 100 rows as -100. Otherwise the
    // block's height stays as it was.
    if (input.topDown)
        PutU32LE(q + kFileHeaderSize + 8, static_cast<uint32_t>(-static_cast<int32_t>(rows)));
    return true;
}
