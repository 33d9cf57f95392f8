// kit_simple.cpp - the formats simple enough to read without a codec
// library: Truevision TGA, ZSoft PCX, WBMP, portable anymaps (P1 to P6), PGX
// and Sun raster; and the portable anymap writer.

#include "kit_internal.h"

namespace {

// Sets the text as "format: reason" and returns false, so every refusal is a single return.
bool Fail(KitImage& img, const char* fmt, const std::string& text) {
    img.SetLastError(std::string(fmt) + ": " + text);
    return false;
}

// Text for data shorter than the header promises, such as "truncated pixel data (100 of 300
// bytes)".
std::string Truncated(size_t have, uint64_t need) {
    return "truncated pixel data (" + std::to_string(have) + " of " + std::to_string(need) +
           " bytes)";
}

// Sample of maxval levels to 8 bits: 16-bit samples by their high byte after
// scaling to the full 16-bit range, narrower ones scaled to 0..255.
inline uint8_t To8(uint32_t v, uint32_t maxval) {
    // Samples above maxval, which a bad file can hold, are read as maxval.
    if (v > maxval) v = maxval;
    if (maxval == 255) return static_cast<uint8_t>(v);
    // Example: maxval 1023, v 512 gives 512 * 65535 / 1023 = 32799, high byte 128; maxval 65535
    // keeps the high byte as it is.
    if (maxval > 255) return static_cast<uint8_t>((static_cast<uint64_t>(v) * 65535 / maxval) >> 8);
    // Example: maxval 15, v 7 gives 7 * 255 / 15 = 119.
    return static_cast<uint8_t>(v * 255 / maxval);
}

// 24-bit rows store blue, green, red.
void Put24(uint8_t* row, uint32_t x, uint8_t r, uint8_t g, uint8_t b) {
    row[3 * x] = b;
    row[3 * x + 1] = g;
    row[3 * x + 2] = r;
}

}  // namespace

// ---------------------------------------------------------------------------
// TGA
// ---------------------------------------------------------------------------

bool KitReadTga(const uint8_t* data, size_t size, KitImage& img) {
    const char* fmt = "TGA";
    if (size < 18) return Fail(img, fmt, "not a TGA file (too short)");
    // The 18-byte header, little-endian: ID length, map type, image type, colour map start, length
    // and entry depth at 3, 5 and 7, size at 12 and 14, pixel depth at 16 and the descriptor at
    // 17.
    uint32_t idLength = data[0], mapType = data[1], type = data[2];
    uint32_t mapStart = GetU16LE(data + 3), mapLength = GetU16LE(data + 5), mapDepth = data[7];
    uint32_t width = GetU16LE(data + 12), height = GetU16LE(data + 14), depth = data[16],
             descriptor = data[17];
    // Types 9, 10 and 11 are the RLE forms of 1 (colour-mapped), 2 (true colour) and 3
    // (greyscale).
    bool rle = type >= 9;
    uint32_t base = rle ? type - 8 : type;
    // Only types 1, 2, 3, 9, 10 and 11 pass. Example: type 10 gives rle with base 2; type 6 is
    // refused.
    if (mapType > 1 || (base != 1 && base != 2 && base != 3) || (type > 3 && type < 9) || type > 11)
        return Fail(img, fmt, "not a TGA file (image type " + std::to_string(type) + ")");
    if (base == 1 && (mapType != 1 || depth != 8))
        return Fail(img, fmt, "unsupported colour-mapped layout");
    if (base == 2 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
        return Fail(img, fmt, "unsupported bit depth " + std::to_string(depth));
    if (base == 3 && depth != 8)
        return Fail(img, fmt, "unsupported greyscale bit depth " + std::to_string(depth));
    if (mapType == 1 && mapDepth != 15 && mapDepth != 16 && mapDepth != 24 && mapDepth != 32)
        return Fail(img, fmt, "unsupported colour map depth " + std::to_string(mapDepth));
    if (width == 0 || height == 0) return Fail(img, fmt, "image has zero width or height");
    // Skips the header and the image ID; the colour map, if any, starts here and the pixels follow
    // it.
    size_t pos = 18 + idLength;
    // Example: a 24-bit map takes 3 bytes an entry, a 15-bit one 2.
    uint32_t mapEntryBytes = mapType ? (mapDepth + 7) / 8 : 0;
    size_t mapAt = pos;
    pos += static_cast<size_t>(mapLength) * mapEntryBytes;
    if (pos > size) return Fail(img, fmt, "truncated colour map");
    uint32_t pixelBytes = (depth + 7) / 8;
    uint64_t pixels = static_cast<uint64_t>(width) * height;
    size_t available = size - pos;
    // Pages over the pixel limit skip this check and go on to Allocate.
    if (pixels <= KitGetPixelLimit()) {
        // Each RLE packet covers at most 128 pixels with at least 1 + pixelBytes bytes.
        uint64_t need = rle ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
        if (need > available) return Fail(img, fmt, Truncated(available, need));
    }
    // True colour becomes 24 bits with any alpha kept aside; colour-mapped and greyscale keep one
    // byte a pixel.
    uint16_t outBpp = base == 2 ? 24 : 8;
    if (!KitImageAccess::Allocate(img, width, height, outBpp, fmt)) return false;

    // A 16-bit entry or pixel: 5 bits each of red, green and blue from bit 10 down, each scaled to
    // 0..255, so 31 gives 255 and 16 gives 131.
    auto colour16 = [](const uint8_t* p, uint8_t* r, uint8_t* g, uint8_t* b) {
        uint32_t v = GetU16LE(p);
        *r = static_cast<uint8_t>(((v >> 10) & 31) * 255 / 31);
        *g = static_cast<uint8_t>(((v >> 5) & 31) * 255 / 31);
        *b = static_cast<uint8_t>((v & 31) * 255 / 31);
    };
    if (base == 1) {
        KitRgbQuad* pal = KitImageAccess::Palette(img);
        // Entries the map does not set stay black.
        for (uint32_t k = 0; k < 256; ++k) pal[k] = KitRgbQuad{};
        for (uint32_t k = 0; k < mapLength; ++k) {
            // The map may start past entry 0; entries that would land past 255 are dropped.
            uint32_t index = mapStart + k;
            if (index >= 256) break;
            const uint8_t* e = data + mapAt + static_cast<size_t>(k) * mapEntryBytes;
            uint8_t r, g, b;
            // Two-byte entries (15 or 16 bits) unpack through colour16; 3- and 4-byte entries
            // start blue, green, red.
            if (mapEntryBytes == 2)
                colour16(e, &r, &g, &b);
            else
                b = e[0], g = e[1], r = e[2];
            pal[index] = KitRgbQuad{b, g, r, 0};
        }
    }
    // Decode into stored order, then place rows by the origin bits.
    std::vector<uint8_t> raw(static_cast<size_t>(pixels * pixelBytes));
    const uint8_t* src = data + pos;
    if (!rle) {
        std::memcpy(raw.data(), src, raw.size());
    } else {
        size_t i = 0;
        uint64_t done = 0;
        while (done < pixels) {
            if (i >= available) return Fail(img, fmt, "truncated RLE data");
            // The packet header: its top bit chooses a run, its low 7 bits give 1 to 128 pixels.
            uint8_t head = src[i++];
            uint32_t count = (head & 0x7F) + 1u;
            // A packet reaching past the last pixel is cut short rather than refused.
            if (count > pixels - done) count = static_cast<uint32_t>(pixels - done);
            // A run repeats one pixel value, so it uses pixelBytes bytes whatever its count.
            if (head & 0x80) {
                if (available - i < pixelBytes) return Fail(img, fmt, "truncated RLE data");
                for (uint32_t k = 0; k < count; ++k)
                    std::memcpy(&raw[static_cast<size_t>((done + k) * pixelBytes)], src + i,
                                pixelBytes);
                i += pixelBytes;
            } else {
                // A raw packet holds count pixels one after another.
                if (available - i < static_cast<uint64_t>(count) * pixelBytes)
                    return Fail(img, fmt, "truncated RLE data");
                std::memcpy(&raw[static_cast<size_t>(done * pixelBytes)], src + i,
                            static_cast<size_t>(count) * pixelBytes);
                i += static_cast<size_t>(count) * pixelBytes;
            }
            done += count;
        }
    }
    // Bit 5 of the descriptor puts the first stored row at the top, bit 4 the first pixel at the
    // right.
    bool topOrigin = (descriptor & 0x20) != 0, rightOrigin = (descriptor & 0x10) != 0;
    // Only 32-bit pixels with attribute bits in the descriptor carry alpha.
    bool alpha = depth == 32 && (descriptor & 0x0F) != 0;
    bool anyAlpha = false;
    if (alpha) {
        // A file whose alpha bytes are all zero reads without an alpha channel rather than as
        // fully transparent.
        for (uint64_t k = 0; k < pixels && !anyAlpha; ++k)
            anyAlpha = raw[static_cast<size_t>(k * 4 + 3)] != 0;
        if (anyAlpha) KitImageAccess::AddAlpha(img);
    }
    for (uint32_t sy = 0; sy < height; ++sy) {
        // Without bit 5 rows are flipped: at height 4, stored row 0 becomes row 3.
        uint32_t y = topOrigin ? sy : height - 1 - sy;
        uint8_t* row = img.GetRow(y);
        uint8_t* arow = anyAlpha ? KitImageAccess::AlphaRow(img, y) : nullptr;
        for (uint32_t sx = 0; sx < width; ++sx) {
            uint32_t x = rightOrigin ? width - 1 - sx : sx;
            const uint8_t* p = &raw[(static_cast<size_t>(sy) * width + sx) * pixelBytes];
            // Colour-mapped and greyscale pixels are one byte, stored as the index.
            if (base != 2) {
                row[x] = p[0];
            } else if (pixelBytes == 2) {
                uint8_t r, g, b;
                colour16(p, &r, &g, &b);
                Put24(row, x, r, g, b);
            } else {
                Put24(row, x, p[2], p[1], p[0]);
                if (arow) arow[x] = p[3];
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// PCX
// ---------------------------------------------------------------------------

bool KitReadPcx(const uint8_t* data, size_t size, KitImage& img) {
    const char* fmt = "PCX";
    // The header is 128 bytes and starts with 0x0A.
    if (size < 128 || data[0] != 0x0A) return Fail(img, fmt, "not a PCX file");
    // Encoding 0 is raw, 1 RLE; anything higher is refused below.
    uint32_t encoding = data[2], bits = data[3];
    uint32_t xmin = GetU16LE(data + 4), ymin = GetU16LE(data + 6), xmax = GetU16LE(data + 8),
             ymax = GetU16LE(data + 10);
    // Resolution in dots per inch, kept only when both values are above 0.
    uint32_t hdpi = GetU16LE(data + 12), vdpi = GetU16LE(data + 14);
    uint32_t planes = data[65], bytesPerLine = GetU16LE(data + 66);
    if (encoding > 1) return Fail(img, fmt, "unknown encoding " + std::to_string(encoding));
    if (xmax < xmin || ymax < ymin)
        return Fail(img, fmt, "image has zero or negative width or height");
    // Bounds are inclusive: xmin 0 and xmax 99 give width 100.
    uint32_t width = xmax - xmin + 1, height = ymax - ymin + 1;
    uint16_t outBpp;
    // Accepted layouts: 1 bit in 1 plane, 1 bit in 2 to 4 planes with one bit of the index per
    // plane, 8 bits in 1 plane, 8 bits in 3 or 4 planes.
    if (bits == 1 && planes == 1)
        outBpp = 1;
    else if (bits == 1 && planes >= 2 && planes <= 4)
        outBpp = 4;  // EGA planes
    else if (bits == 8 && planes == 1)
        outBpp = 8;
    else if (bits == 8 && (planes == 3 || planes == 4))
        outBpp = 24;
    else
        return Fail(img, fmt,
                    "unsupported layout: " + std::to_string(bits) + " bits, " +
                        std::to_string(planes) + " planes");
    // A plane's line must hold the width's bits; any excess is padding.
    if (static_cast<uint64_t>(bytesPerLine) * 8 < static_cast<uint64_t>(width) * bits)
        return Fail(img, fmt, "bytes per line too small for the width");
    // One scanline holds each plane's line in turn.
    uint64_t lineBytes = static_cast<uint64_t>(bytesPerLine) * planes;
    uint64_t need = lineBytes * height;
    size_t available = size - 128;
    // An RLE byte pair stands for at most 63 bytes.
    uint64_t minimum = encoding ? (need + 62) / 63 : need;
    // Pages over the pixel limit skip the check and are left to Allocate.
    if (static_cast<uint64_t>(width) * height <= KitGetPixelLimit() && minimum > available)
        return Fail(img, fmt, Truncated(available, minimum));
    if (!KitImageAccess::Allocate(img, width, height, outBpp, fmt)) return false;
    if (hdpi > 0 && vdpi > 0)
        KitImageAccess::SetResolution(img, static_cast<int32_t>(hdpi), static_cast<int32_t>(vdpi));

    KitRgbQuad* pal = KitImageAccess::Palette(img);
    if (outBpp == 1) {
        // One-bit files get a fixed black-and-white palette, whatever the header holds.
        pal[0] = KitRgbQuad{0, 0, 0, 0};
        pal[1] = KitRgbQuad{255, 255, 255, 0};
    } else if (outBpp == 4) {
        // The 16-colour palette sits in the header at offset 16, red, green, blue for each entry.
        for (uint32_t k = 0; k < 16; ++k)
            pal[k] = KitRgbQuad{data[16 + 3 * k + 2], data[16 + 3 * k + 1], data[16 + 3 * k], 0};
    } else if (outBpp == 8) {
        // The 256-colour palette: marker 12 and 768 bytes at the end.
        if (size < 128 + 769 || data[size - 769] != 0x0C)
            return Fail(
                img, fmt,
                "the 256-colour palette at the end of the file is missing (truncated file?)");
        // The marker is the 769th byte from the end; each of the 256 entries is red, green, blue.
        const uint8_t* p = data + size - 768;
        for (uint32_t k = 0; k < 256; ++k)
            pal[k] = KitRgbQuad{p[3 * k + 2], p[3 * k + 1], p[3 * k], 0};
    }
    // One decoded scanline, reused for every row.
    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    size_t i = 128;
    for (uint32_t y = 0; y < height; ++y) {
        if (encoding) {
            uint64_t got = 0;
            while (got < lineBytes) {
                if (i >= size) return Fail(img, fmt, "truncated RLE data");
                uint8_t c = data[i++];
                uint32_t count = 1;
                // A byte with both top bits set is a count of 0 to 63 for the byte after it; any
                // other byte stands for itself. A count of 0 writes nothing.
                if ((c & 0xC0) == 0xC0) {
                    count = c & 0x3F;
                    if (i >= size) return Fail(img, fmt, "truncated RLE data");
                    c = data[i++];
                }
                // A run longer than what is left of the line stops at the line's end; its rest is
                // dropped, not carried into the next row.
                for (uint32_t k = 0; k < count && got < lineBytes; ++k)
                    line[static_cast<size_t>(got++)] = c;
            }
        } else {
            // Raw scanlines are read as they come, each checked against the bytes left.
            if (size - i < lineBytes) return Fail(img, fmt, "truncated pixel data");
            std::memcpy(line.data(), data + i, static_cast<size_t>(lineBytes));
            i += static_cast<size_t>(lineBytes);
        }
        uint8_t* row = img.GetRow(y);
        if (outBpp == 1 || outBpp == 8) {
            // One- and 8-bit lines are copied byte for byte, KitPackedRow(width, outBpp) bytes,
            // leaving out the line's padding.
            std::memcpy(row, line.data(), static_cast<size_t>(KitPackedRow(width, outBpp)));
            // Clears the bits past the last pixel: width 10 keeps the top 2 bits of byte 1, mask
            // 0xFF << 6 = 0xC0.
            if (outBpp == 1 && (width & 7))
                row[(width - 1) / 8] &= static_cast<uint8_t>(0xFF << (8 - (width & 7)));
        } else if (outBpp == 4) {
            for (uint32_t x = 0; x < width; ++x) {
                uint32_t v = 0;
                for (uint32_t p = 0; p < planes; ++p)
                    v |= ((line[p * bytesPerLine + x / 8] >> (7 - x % 8)) & 1u) << p;
                KitPutIndex(row, x, 4, v);
            }
        } else {
            // 24-bit lines hold a red, then a green, then a blue plane; a fourth plane is not
            // read.
            for (uint32_t x = 0; x < width; ++x)
                Put24(row, x, line[x], line[bytesPerLine + x],
                      line[2 * static_cast<size_t>(bytesPerLine) + x]);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// WBMP
// ---------------------------------------------------------------------------

namespace {

// A WBMP multi-byte integer (7 bits per byte, high bit = more); false when
// longer than 4 bytes or truncated.
bool MultiByte(ByteReader& r, uint32_t* value) {
    // Big-endian groups of 7 bits: 0x81 0x00 gives 128.
    uint32_t v = 0;
    for (int k = 0; k < 5; ++k) {
        uint8_t b = r.U8();
        if (!r.ok) return false;
        v = (v << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) {
            *value = v;
            return true;
        }
    }
    return false;
}

}  // namespace

bool KitReadWbmp(const uint8_t* data, size_t size, KitImage& img) {
    const char* fmt = "WBMP";
    ByteReader r(data, size);
    uint32_t type = 0, width = 0, height = 0;
    // Only type 0, the one-bit type, is read.
    if (!MultiByte(r, &type) || type != 0)
        return Fail(img, fmt, "not a WBMP file (type 0 expected)");
    uint8_t fixed = r.U8();
    // The fixed header byte may have only bits 5 and 6 set.
    if (!r.ok || (fixed & 0x9F) != 0) return Fail(img, fmt, "not a WBMP file (bad header)");
    if (!MultiByte(r, &width) || !MultiByte(r, &height)) return Fail(img, fmt, "truncated header");
    if (width == 0 || height == 0) return Fail(img, fmt, "image has zero width or height");
    uint64_t rowBytes = (static_cast<uint64_t>(width) + 7) / 8;
    // Rows are whole bytes, (width + 7) / 8 each; pages over the pixel limit skip the check.
    if (static_cast<uint64_t>(width) * height <= KitGetPixelLimit() && rowBytes * height > r.Left())
        return Fail(img, fmt, Truncated(r.Left(), rowBytes * height));
    if (!KitImageAccess::Allocate(img, width, height, 1, fmt)) return false;
    KitRgbQuad* pal = KitImageAccess::Palette(img);
    // In WBMP a set bit is white, so bits are copied as they stand into index 1 white and index 0
    // black.
    pal[0] = KitRgbQuad{0, 0, 0, 0};
    pal[1] = KitRgbQuad{255, 255, 255, 0};
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = img.GetRow(y);
        std::memcpy(row, r.Here() + y * rowBytes, static_cast<size_t>(rowBytes));
        // Padding bits past the last pixel are cleared.
        if (width & 7) row[rowBytes - 1] &= static_cast<uint8_t>(0xFF << (8 - (width & 7)));
    }
    return true;
}

// ---------------------------------------------------------------------------
// PNM
// ---------------------------------------------------------------------------

bool KitPnmNumber(ByteReader& r, uint32_t* value) {
    // Skips white space and # comments before the number; a comment runs to the next CR or LF.
    for (;;) {
        if (!r.Has(1)) return false;
        uint8_t c = *r.Here();
        if (c == '#') {
            while (r.Has(1) && *r.Here() != '\n' && *r.Here() != '\r') r.pos++;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            r.pos++;
        } else {
            break;
        }
    }
    uint64_t v = 0;
    bool any = false;
    // Reads decimal digits up to the first non-digit, which stays unread.
    while (r.Has(1) && *r.Here() >= '0' && *r.Here() <= '9') {
        v = v * 10 + static_cast<uint64_t>(*r.Here() - '0');
        // Values past 32 bits are refused rather than wrapped.
        if (v > 0xFFFFFFFFull) return false;
        r.pos++;
        any = true;
    }
    // No digit, as at a letter or at the end of the data, means no number.
    if (!any) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

bool KitReadPnm(const uint8_t* data, size_t size, KitImage& img) {
    const char* fmt = "PNM";
    if (size < 2 || data[0] != 'P' || data[1] < '1' || data[1] > '6')
        return Fail(img, fmt, "not a PNM file");
    // Kinds 1 to 3 are the ASCII bitmap, greymap and pixmap; 4 to 6 their raw forms.
    int kind = data[1] - '0';
    ByteReader r(data, size);
    r.pos = 2;
    // Bitmaps carry no maxval, so it stays 1.
    uint32_t width = 0, height = 0, maxval = 1;
    if (!KitPnmNumber(r, &width) || !KitPnmNumber(r, &height))
        return Fail(img, fmt, "truncated or bad header");
    if (kind != 1 && kind != 4 && !KitPnmNumber(r, &maxval))
        return Fail(img, fmt, "truncated or bad header");
    // maxval 0 is refused; To8 divides by it.
    if (maxval == 0 || maxval > 65535)
        return Fail(img, fmt, "bad maximum value " + std::to_string(maxval));
    if (width == 0 || height == 0) return Fail(img, fmt, "image has zero width or height");
    bool ascii = kind <= 3;
    if (!ascii) {
        // Exactly one white-space character ends the header of a raw file.
        if (!r.Has(1)) return Fail(img, fmt, "truncated header");
        r.pos++;
    }
    uint32_t channels = (kind == 3 || kind == 6) ? 3 : 1;
    // Above 255 each raw sample takes two bytes, big-endian.
    uint32_t sampleBytes = maxval > 255 ? 2 : 1;
    uint64_t pixels = static_cast<uint64_t>(width) * height;
    // Example: a 10 by 2 P4 needs 2 bytes a row, 4 in all; an ASCII P3 of 6 pixels needs at least
    // 18 characters.
    if (pixels <= KitGetPixelLimit()) {
        uint64_t need;
        if (kind == 4)
            need = (static_cast<uint64_t>(width) + 7) / 8 * height;
        else if (ascii)
            need = pixels * channels;  // at least one character per sample
        else
            need = pixels * channels * sampleBytes;
        if (need > r.Left()) return Fail(img, fmt, Truncated(r.Left(), need));
    }
    bool bilevel = kind == 1 || kind == 4;
    // Bitmaps read as 1 bit, greymaps as 8 and pixmaps as 24.
    uint16_t outBpp = bilevel ? 1 : (channels == 3 ? 24 : 8);
    if (!KitImageAccess::Allocate(img, width, height, outBpp, fmt)) return false;
    if (bilevel) {
        // Index 0 black, 1 white: a PBM 1 (black) becomes index 0.
        KitRgbQuad* pal = KitImageAccess::Palette(img);
        pal[0] = KitRgbQuad{0, 0, 0, 0};
        pal[1] = KitRgbQuad{255, 255, 255, 0};
    }
    // One sample: a decimal number in ASCII files, else one byte or two big-endian bytes.
    auto sample = [&](uint32_t* v) -> bool {
        if (ascii) return KitPnmNumber(r, v);
        if (sampleBytes == 2)
            *v = r.U16BE();
        else
            *v = r.U8();
        return r.ok;
    };
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = img.GetRow(y);
        if (kind == 4) {
            uint64_t rowBytes = (static_cast<uint64_t>(width) + 7) / 8;
            if (!r.Has(static_cast<size_t>(rowBytes)))
                return Fail(img, fmt, "truncated pixel data");
            // P4 bit 1 is black but index 1 is white, so each byte is inverted: 0xF0, four black
            // pixels, becomes 0x0F.
            for (uint64_t k = 0; k < rowBytes; ++k) row[k] = static_cast<uint8_t>(~r.Here()[k]);
            // Inverting also set the padding bits, so they are cleared again.
            if (width & 7) row[rowBytes - 1] &= static_cast<uint8_t>(0xFF << (8 - (width & 7)));
            r.pos += static_cast<size_t>(rowBytes);
            continue;
        }
        for (uint32_t x = 0; x < width; ++x) {
            if (kind == 1) {
                // Digits may follow each other without white space.
                for (;;) {
                    // In P1 white space and comments may sit between digits, but nothing else.
                    if (!r.Has(1)) return Fail(img, fmt, "truncated pixel data");
                    uint8_t c = *r.Here();
                    if (c == '0' || c == '1') break;
                    if (c == '#') {
                        while (r.Has(1) && *r.Here() != '\n') r.pos++;
                        continue;
                    }
                    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f')
                        return Fail(img, fmt, "bad character in pixel data");
                    r.pos++;
                }
                // '0' is white, index 1; '1' is black, index 0.
                KitPutIndex(row, x, 1, *r.Here() == '0' ? 1 : 0);
                r.pos++;
                continue;
            }
            uint32_t v[3] = {0, 0, 0};
            for (uint32_t c = 0; c < channels; ++c)
                if (!sample(&v[c])) return Fail(img, fmt, "truncated pixel data");
            // Grey samples become the index of an 8-bit image.
            if (channels == 1)
                row[x] = To8(v[0], maxval);
            else
                Put24(row, x, To8(v[0], maxval), To8(v[1], maxval), To8(v[2], maxval));
        }
    }
    return true;
}

bool KitWritePnm(const KitImage& img, std::vector<uint8_t>* out, std::string* error) {
    uint32_t w = img.GetWidth(), h = img.GetHeight(), bpp = img.GetBpp();
    (void)error;
    // Images of up to 8 bits whose palette entries are all grey write as P5; every other image
    // deeper than 1 bit writes as P6.
    bool grey = bpp <= 8;
    for (uint32_t k = 0; grey && k < img.GetNumColors(); ++k) {
        KitRgbQuad c = img.GetPaletteColor(k);
        grey = c.red == c.green && c.green == c.blue;
    }
    std::string header;
    // One-bit images are always P4, whatever their palette.
    if (bpp == 1)
        header = "P4\n";
    else if (grey)
        header = "P5\n";
    else
        header = "P6\n";
    header += std::to_string(w) + " " + std::to_string(h) + "\n";
    // Deeper files always use maxval 255.
    if (bpp != 1) header += "255\n";
    out->assign(header.begin(), header.end());
    if (bpp == 1) {
        // PBM: bit 1 is black; a palette entry counts as black below luminance 128.
        uint8_t blackBit[2];
        for (uint32_t k = 0; k < 2; ++k) {
            KitRgbQuad c = img.GetPaletteColor(k);
            // Luminance weights of 299, 587 and 114 per thousand: pure red 255 gives 76 and counts
            // as black, white gives 255 and counts as white.
            blackBit[k] = (299u * c.red + 587u * c.green + 114u * c.blue) / 1000 < 128 ? 1 : 0;
        }
        size_t rowBytes = (w + 7) / 8;
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* row = img.GetRow(y);
            size_t at = out->size();
            // New row bytes start at zero, so only black pixels set bits and the padding stays
            // zero.
            out->resize(at + rowBytes, 0);
            uint8_t* q = out->data() + at;
            for (uint32_t x = 0; x < w; ++x)
                if (blackBit[KitGetIndex(row, x, 1)])
                    q[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
        return true;
    }
    size_t channels = grey ? 1 : 3;
    out->reserve(out->size() + static_cast<size_t>(w) * h * channels);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // Every deeper image goes through GetPixelColor one pixel at a time; a grey pixel
            // writes its red sample.
            KitRgbQuad c = img.GetPixelColor(x, y);
            if (grey) {
                out->push_back(c.red);
            } else {
                out->push_back(c.red);
                out->push_back(c.green);
                out->push_back(c.blue);
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// PGX
// ---------------------------------------------------------------------------

bool KitReadPgx(const uint8_t* data, size_t size, KitImage& img) {
    const char* fmt = "PGX";
    // The header is "PG", the byte order ML or LM, an optional sign, then depth, width and height.
    if (size < 5 || std::memcmp(data, "PG", 2) != 0) return Fail(img, fmt, "not a PGX file");
    ByteReader r(data, size);
    r.pos = 2;
    while (r.Has(1) && (*r.Here() == ' ' || *r.Here() == '\t')) r.pos++;
    if (!r.Has(2)) return Fail(img, fmt, "truncated header");
    bool bigEndian;
    if (r.Here()[0] == 'M' && r.Here()[1] == 'L')
        bigEndian = true;
    else if (r.Here()[0] == 'L' && r.Here()[1] == 'M')
        bigEndian = false;
    else
        return Fail(img, fmt, "not a PGX file (byte order ML or LM expected)");
    r.pos += 2;
    bool isSigned = false;
    // A '-' marks signed samples; '+' or no sign means unsigned.
    while (r.Has(1) &&
           (*r.Here() == ' ' || *r.Here() == '\t' || *r.Here() == '+' || *r.Here() == '-')) {
        if (*r.Here() == '-') isSigned = true;
        r.pos++;
    }
    uint32_t depth = 0, width = 0, height = 0;
    if (!KitPnmNumber(r, &depth) || !KitPnmNumber(r, &width) || !KitPnmNumber(r, &height))
        return Fail(img, fmt, "truncated or bad header");
    // The header ends with one line break.
    while (r.Has(1) && (*r.Here() == ' ' || *r.Here() == '\t' || *r.Here() == '\r')) r.pos++;
    if (!r.Has(1) || *r.Here() != '\n') return Fail(img, fmt, "truncated or bad header");
    r.pos++;
    if (depth == 0 || depth > 16)
        return Fail(img, fmt, "unsupported depth " + std::to_string(depth));
    if (width == 0 || height == 0) return Fail(img, fmt, "image has zero width or height");
    // Samples of up to 8 bits take one byte, deeper ones two, in the file's byte order.
    uint32_t bytes = depth <= 8 ? 1 : 2;
    uint64_t pixels = static_cast<uint64_t>(width) * height;
    // Pages over the pixel limit skip the check and are left to Allocate.
    if (pixels <= KitGetPixelLimit() && pixels * bytes > r.Left())
        return Fail(img, fmt, Truncated(r.Left(), pixels * bytes));
    if (!KitImageAccess::Allocate(img, width, height, 8, fmt)) return false;
    // Example: depth 12 gives 4095, which To8 then scales to 0..255.
    uint32_t maxval = (1u << depth) - 1;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = img.GetRow(y);
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t v = bytes == 1 ? r.U8() : (bigEndian ? r.U16BE() : r.U16LE());
            if (isSigned) {
                int32_t s = bytes == 1 ? static_cast<int8_t>(v) : static_cast<int16_t>(v);
                // Signed samples are shifted to start at 0: at depth 8, -128 becomes 0 and 127
                // becomes 255.
                v = static_cast<uint32_t>(s + (1 << (depth - 1)));
            }
            // Bits above the depth are dropped.
            v &= maxval;
            row[x] = To8(v, maxval);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Sun raster
// ---------------------------------------------------------------------------

bool KitReadRas(const uint8_t* data, size_t size, KitImage& img) {
    const char* fmt = "Sun raster";
    ByteReader r(data, size);
    // A big-endian header: the magic number, then seven 32-bit words.
    if (r.U32BE() != 0x59A66A95u) return Fail(img, fmt, "not a Sun raster file");
    uint32_t width = r.U32BE(), height = r.U32BE(), depth = r.U32BE();
    // The length word is not used; the size of the data follows from width, depth and height.
    r.U32BE();  // length
    uint32_t type = r.U32BE(), mapType = r.U32BE(), mapLength = r.U32BE();
    if (!r.ok) return Fail(img, fmt, "truncated header");
    if (depth != 1 && depth != 8 && depth != 24 && depth != 32)
        return Fail(img, fmt, "unsupported depth " + std::to_string(depth));
    // Types 0 to 3 are taken; only type 2 is run-length encoded, and type 3 is read with red
    // first.
    if (type > 3) return Fail(img, fmt, "unsupported type " + std::to_string(type));
    if (mapType > 2)
        return Fail(img, fmt, "unsupported colour map type " + std::to_string(mapType));
    if (width == 0 || height == 0) return Fail(img, fmt, "image has zero width or height");
    // The colour map is skipped over whether or not it is used.
    if (!r.Has(mapLength)) return Fail(img, fmt, "truncated colour map");
    const uint8_t* map = r.Here();
    r.pos += mapLength;
    uint64_t rowBytes = (static_cast<uint64_t>(width) * depth + 7) / 8;
    // Example: width 3 at 8 bits gives 3 bytes, padded to 4.
    rowBytes += rowBytes & 1;  // rows are padded to 16 bits
    uint64_t need = rowBytes * height;
    bool rle = type == 2;
    // An RLE triple stands for at most 256 bytes.
    uint64_t minimum = rle ? (need + 255) / 256 : need;
    if (static_cast<uint64_t>(width) * height <= KitGetPixelLimit() && minimum > r.Left())
        return Fail(img, fmt, Truncated(r.Left(), minimum));
    uint16_t outBpp = depth == 1 ? 1 : (depth == 8 ? 8 : 24);
    if (!KitImageAccess::Allocate(img, width, height, outBpp, fmt)) return false;
    KitRgbQuad* pal = KitImageAccess::Palette(img);
    // Only map type 1 is read, as three equal parts; with map type 2 the map is skipped.
    uint32_t mapEntries = mapType == 1 ? mapLength / 3 : 0;
    if (depth == 1) {
        pal[0] = KitRgbQuad{255, 255, 255, 0};  // 0 white, 1 black without a map
        pal[1] = KitRgbQuad{0, 0, 0, 0};
    }
    if (outBpp <= 8 && mapEntries > 0) {
        // The map stores all reds, then all greens, then all blues; entries past the index range
        // are dropped.
        for (uint32_t k = 0; k < mapEntries && k < (1u << outBpp); ++k)
            pal[k] = KitRgbQuad{map[2 * mapEntries + k], map[mapEntries + k], map[k], 0};
    }
    std::vector<uint8_t> raw;
    const uint8_t* src = r.Here();
    if (rle) {
        raw.assign(static_cast<size_t>(need), 0);
        size_t i = 0, n = r.Left();
        uint64_t got = 0;
        while (got < need) {
            if (i >= n) return Fail(img, fmt, "truncated RLE data");
            uint8_t c = src[i++];
            // Any byte but 0x80 stands for itself.
            if (c != 0x80) {
                raw[static_cast<size_t>(got++)] = c;
                continue;
            }
            if (i >= n) return Fail(img, fmt, "truncated RLE data");
            uint32_t count = src[i++];
            // 0x80 followed by 0 is one literal 0x80.
            if (count == 0) {
                raw[static_cast<size_t>(got++)] = 0x80;
                continue;
            }
            if (i >= n) return Fail(img, fmt, "truncated RLE data");
            uint8_t v = src[i++];
            // 0x80, count, value writes count + 1 copies of value, so 0x80 0x04 0x00 gives five
            // zeros; a run past the end is cut short.
            for (uint32_t k = 0; k <= count && got < need; ++k) raw[static_cast<size_t>(got++)] = v;
        }
        // From here rows are read from the decoded copy, just as they are read from the file when
        // not encoded.
        src = raw.data();
    }
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* s = src + y * rowBytes;
        uint8_t* row = img.GetRow(y);
        if (depth <= 8) {
            // Rows of 1 or 8 bits copy their packed bytes, leaving out the 16-bit padding.
            std::memcpy(row, s, static_cast<size_t>(KitPackedRow(width, depth)));
            if (depth == 1 && (width & 7))
                row[(width - 1) / 8] &= static_cast<uint8_t>(0xFF << (8 - (width & 7)));
            continue;
        }
        uint32_t step = depth / 8;
        for (uint32_t x = 0; x < width; ++x) {
            // 32-bit pixels have one leading byte, which is skipped.
            const uint8_t* p = s + static_cast<size_t>(x) * step + (depth == 32 ? 1 : 0);
            // Standard order is blue, green, red; type 3 stores red first.
            if (type == 3)
                Put24(row, x, p[0], p[1], p[2]);
            else
                Put24(row, x, p[2], p[1], p[0]);
        }
    }
    return true;
}
