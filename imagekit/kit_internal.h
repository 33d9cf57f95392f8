// kit_internal.h - what the image kit's readers and writers share: bounded
// byte reading, checked sizes, access to an image's storage, and the table of
// readers and writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kit_image.h"

// Reads little- or big-endian values from a byte buffer without ever reading
// outside it: a read past the end returns 0 and clears ok.
struct ByteReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool ok = true;

    ByteReader(const uint8_t* d, size_t n) : data(d), size(n) {}
    size_t Left() const { return pos <= size ? size - pos : 0; }
    bool Has(size_t n) const { return n <= Left(); }
    bool Seek(size_t at) {
        if (at > size) {
            ok = false;
            return false;
        }
        pos = at;
        return true;
    }
    bool Skip(size_t n) {
        if (!Has(n)) {
            ok = false;
            pos = size;
            return false;
        }
        pos += n;
        return true;
    }
    uint8_t U8() {
        if (!Has(1)) {
            ok = false;
            return 0;
        }
        return data[pos++];
    }
    uint16_t U16LE() {
        if (!Has(2)) {
            ok = false;
            pos = size;
            return 0;
        }
        uint16_t v = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
        pos += 2;
        return v;
    }
    uint16_t U16BE() {
        if (!Has(2)) {
            ok = false;
            pos = size;
            return 0;
        }
        uint16_t v = static_cast<uint16_t>((data[pos] << 8) | data[pos + 1]);
        pos += 2;
        return v;
    }
    uint32_t U32LE() {
        if (!Has(4)) {
            ok = false;
            pos = size;
            return 0;
        }
        uint32_t v = static_cast<uint32_t>(data[pos]) |
                     (static_cast<uint32_t>(data[pos + 1]) << 8) |
                     (static_cast<uint32_t>(data[pos + 2]) << 16) |
                     (static_cast<uint32_t>(data[pos + 3]) << 24);
        pos += 4;
        return v;
    }
    uint32_t U32BE() {
        if (!Has(4)) {
            ok = false;
            pos = size;
            return 0;
        }
        uint32_t v = (static_cast<uint32_t>(data[pos]) << 24) |
                     (static_cast<uint32_t>(data[pos + 1]) << 16) |
                     (static_cast<uint32_t>(data[pos + 2]) << 8) |
                     static_cast<uint32_t>(data[pos + 3]);
        pos += 4;
        return v;
    }
    const uint8_t* Here() const { return data + pos; }
};

// Writes the n bytes at src, every bit inverted, to dst (which may be src),
// eight bytes at a time.
inline void KitInvertBytes(uint8_t* dst, const uint8_t* src, size_t n) {
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        uint64_t word;
        std::memcpy(&word, src + k, 8);
        word = ~word;
        std::memcpy(dst + k, &word, 8);
    }
    for (; k < n; ++k) dst[k] = static_cast<uint8_t>(~src[k]);
}

inline uint16_t GetU16LE(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetU32LE(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutU16LE(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32LE(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Bytes of a row of width pixels at bpp bits, padded to four bytes; 0 when it
// would not fit in 32 bits.
inline uint64_t KitStride(uint64_t width, uint32_t bpp) {
    return ((width * bpp + 31) / 32) * 4;
}

// Bytes of a row of width pixels at bits bits per pixel, unpadded.
inline uint64_t KitPackedRow(uint64_t width, uint32_t bits) {
    return (width * bits + 7) / 8;
}

// The dots per inch a reader records for a resolution in pixels per metre:
// KitDpiFromPpm kept within 1 to 1000000; 0 stays 0 (no resolution).
inline int32_t KitPpmToDpi(int64_t ppm) {
    if (ppm <= 0) return 0;
    int32_t dpi = KitDpiFromPpm(ppm);
    if (dpi > 1000000) dpi = 1000000;
    return dpi < 1 ? 1 : dpi;
}

// Reads the next unsigned decimal of a PNM header or ASCII body at r,
// skipping white space and comments ('#' to the end of the line); r is left
// just past its last digit. False at the end of the data, on anything but a
// digit, or on a number above 4294967295. Shared by the kit's PNM and PAM
// readers and the packed PBM reader, so both take a header alike.
bool KitPnmNumber(ByteReader& r, uint32_t* value);

// The storage of an image, for the kit's own readers and writers.
struct KitImageAccess {
    // Makes img an image of the given size (pixels zero, palette grey ramp or
    // black/white), refusing zero sizes and sizes above the pixel limit with
    // "FMT: ..." as error. Throws std::bad_alloc when memory runs out (the
    // load entry points catch it).
    static bool Allocate(KitImage& img, uint64_t width, uint64_t height, uint16_t bpp,
                         const char* fmt);
    // Adds an alpha channel, all opaque.
    static void AddAlpha(KitImage& img) {
        img.alpha_.assign(static_cast<size_t>(img.width_) * img.height_, 255);
    }
    static uint8_t* AlphaRow(KitImage& img, uint32_t y) {
        return img.alpha_.empty() ? nullptr
                                  : img.alpha_.data() + static_cast<size_t>(y) * img.width_;
    }
    static void SetResolution(KitImage& img, int32_t xdpi, int32_t ydpi) {
        if (xdpi <= 0 && ydpi <= 0) return;
        if (xdpi <= 0) xdpi = ydpi;
        if (ydpi <= 0) ydpi = xdpi;
        img.xDpi_ = xdpi;
        img.yDpi_ = ydpi;
        img.hasResolution_ = true;
    }
    static void SetPages(KitImage& img, int32_t pages) { img.pages_ = pages; }
    static void SetType(KitImage& img, int32_t type) { img.type_ = type; }
    static KitRgbQuad* Palette(KitImage& img) { return img.palette_.data(); }
    static void Reset(KitImage& img) { img.Clear(); }
};

// Whether a load may use bytes of memory in all (see KitGetMemoryLimit);
// otherwise sets "FMT: reading the image needs N bytes of memory, above the
// memory limit of M bytes" on img and returns false.
bool KitCheckMemory(KitImage& img, uint64_t bytes, const char* fmt);

// Bytes an image of the given size takes in memory (pixels, and the alpha
// channel when alpha is true); UINT64_MAX when that overflows.
uint64_t KitImageBytes(uint64_t width, uint64_t height, uint16_t bpp, bool alpha);

// Adds two or multiplies byte counts, saturating at UINT64_MAX.
inline uint64_t KitAddBytes(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
inline uint64_t KitMulBytes(uint64_t a, uint64_t b) {
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// Stores pixel value v (palette index) at x of a 1-, 4- or 8-bit row.
inline void KitPutIndex(uint8_t* row, uint32_t x, uint16_t bpp, uint32_t v) {
    if (bpp == 8) {
        row[x] = static_cast<uint8_t>(v);
    } else if (bpp == 4) {
        uint8_t& b = row[x >> 1];
        if (x & 1)
            b = static_cast<uint8_t>((b & 0xF0) | (v & 0x0F));
        else
            b = static_cast<uint8_t>((b & 0x0F) | ((v & 0x0F) << 4));
    } else {
        uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
        if (v & 1)
            row[x >> 3] |= mask;
        else
            row[x >> 3] &= static_cast<uint8_t>(~mask);
    }
}
inline uint32_t KitGetIndex(const uint8_t* row, uint32_t x, uint16_t bpp) {
    if (bpp == 8) return row[x];
    if (bpp == 4) return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// Fills palette entry i with grey level i * 255 / (n - 1) for n entries.
void KitGreyPalette(KitImage& img, uint32_t entries);

// Writes row y of img as red, green, blue (and alpha when asked) bytes, one
// pixel after another, into out (width * 3 or width * 4 bytes), for writers.
void KitPackRgbRow(const KitImage& img, uint32_t y, bool alpha, uint8_t* out);

// Readers: fill img from data (page counts from 0) or set its error and
// return false. They may throw std::bad_alloc.
bool KitReadBmp(const uint8_t* data, size_t size, KitImage& img);
bool KitReadDib(const uint8_t* data, size_t size, KitImage& img, const char* fmt);
bool KitReadIco(const uint8_t* data, size_t size, KitImage& img);
bool KitReadGif(const uint8_t* data, size_t size, KitImage& img);
bool KitReadJpeg(const uint8_t* data, size_t size, KitImage& img);
bool KitReadPng(const uint8_t* data, size_t size, KitImage& img);
bool KitReadTiff(const uint8_t* data, size_t size, int32_t page, KitImage& img);
bool KitReadTga(const uint8_t* data, size_t size, KitImage& img);
bool KitReadPcx(const uint8_t* data, size_t size, KitImage& img);
bool KitReadWbmp(const uint8_t* data, size_t size, KitImage& img);
bool KitReadJpeg2000(const uint8_t* data, size_t size, bool codestream, KitImage& img);
bool KitReadPgx(const uint8_t* data, size_t size, KitImage& img);
bool KitReadPnm(const uint8_t* data, size_t size, KitImage& img);
bool KitReadRas(const uint8_t* data, size_t size, KitImage& img);

// Writers: replace *out with the file's bytes or set *error.
bool KitWriteBmp(const KitImage& img, std::vector<uint8_t>* out, std::string* error);
bool KitWritePng(const KitImage& img, std::vector<uint8_t>* out, std::string* error);
bool KitWritePnm(const KitImage& img, std::vector<uint8_t>* out, std::string* error);
// The packed DIB of an image (header, colour table, bottom-up rows).
bool KitMakeDib(const KitImage& img, std::vector<uint8_t>* out, std::string* error);

// Version texts of the codec libraries.
std::string KitPngVersion();
std::string KitJpegVersion();
std::string KitTiffVersion();
std::string KitGifVersion();
std::string KitJp2Version();

// Reads a whole file; false with "cannot open FILE: reason" in *error.
bool KitReadFile(const char* path, std::vector<uint8_t>* data, std::string* error);
// Writes a whole file; false with a reason in *error.
bool KitWriteFile(const char* path, const std::vector<uint8_t>& data, std::string* error);
