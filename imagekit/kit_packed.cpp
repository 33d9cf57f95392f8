// kit_packed.cpp - one-bit TIFF, PNG and PBM pages read straight into the
// engine's packed DIB, and packed DIBs written straight to those formats.
//
// Every reader checks what it takes against what the kit's own reader does
// with the same file, so a page reads the same either way (see the header);
// anything it is unsure of is left to the kit. The writers mirror the kit's
// writers for a 1-bit image, tag for tag and byte for byte.

#include "kit_packed.h"
#include "kit_g4.h"
#include "kit_png_stream.h"
#include "kit_tiff_stream.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include <png.h>
#include <tiffio.h>

#include "kit_internal.h"

namespace {

constexpr uint32_t kDibHeaderSize = 40;
constexpr uint32_t kDibPaletteSize = 8;  // two entries of four bytes

// A coded row of CCITT data costs at least one bit.
constexpr uint64_t kFaxRowsPerByte = 8;
// No other codec libtiff or libpng uses (zlib, LZW, PackBits) expands one
// byte into more than this many.
constexpr uint64_t kLargestExpansion = 4096;

// ---------------------------------------------------------------------------
// The engine's DIB
// ---------------------------------------------------------------------------

// A new DIB block for a page of width x height with palette black, white and
// the given resolution (0: none), its rows left to the caller; the rows'
// padding bytes are zero. Null when the DIB would not fit in 32 bits or
// memory runs out.
HGLOBAL NewPageDib(uint32_t width, uint32_t height, int32_t dpiX, int32_t dpiY, uint8_t** rows,
                   uint64_t* stride) {
    *stride = KitStride(width, 1);
    uint64_t total = kDibHeaderSize + kDibPaletteSize + *stride * height;
    if (total > UINT32_MAX) return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<size_t>(total));
    if (block == nullptr) return nullptr;
    uint8_t* p = static_cast<uint8_t*>(GlobalLock(block));
    if (p == nullptr) {
        GlobalFree(block);
        return nullptr;
    }
    std::memset(p, 0, kDibHeaderSize + kDibPaletteSize);
    PutU32LE(p, kDibHeaderSize);
    PutU32LE(p + 4, width);
    PutU32LE(p + 8, height);
    PutU16LE(p + 12, 1);
    PutU16LE(p + 14, 1);
    PutU32LE(p + 20, static_cast<uint32_t>(*stride * height));
    if (dpiX > 0 && dpiY > 0) {
        PutU32LE(p + 24, static_cast<uint32_t>(KitPpmFromDpi(dpiX)));
        PutU32LE(p + 28, static_cast<uint32_t>(KitPpmFromDpi(dpiY)));
    }
    PutU32LE(p + 32, 2);
    std::memset(p + kDibHeaderSize + 4, 255, 3);  // entry 1 white; entry 0 stays black
    *rows = p + kDibHeaderSize + kDibPaletteSize;
    return block;
}

// Stores a packed row of width pixels as row y (from the top) of a bottom-up
// DIB: inverted when invert, bits past the last pixel and padding bytes zero.
void PutDibRow(uint8_t* rows, uint64_t stride, uint32_t height, uint32_t y, const uint8_t* src,
               uint32_t width, bool invert) {
    uint8_t* dst = rows + (height - 1 - y) * stride;
    size_t bytes = static_cast<size_t>(KitPackedRow(width, 1));
    if (invert) {
        KitInvertBytes(dst, src, bytes);
    } else {
        std::memcpy(dst, src, bytes);
    }
    if (width & 7) dst[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - (width & 7)));
    std::memset(dst + bytes, 0, static_cast<size_t>(stride - bytes));
}

// Frees a half-made page and reports "not taken".
bool Abandon(KitPackedPage* out, HGLOBAL block) {
    if (block != nullptr) {
        GlobalUnlock(block);
        GlobalFree(block);
    }
    *out = KitPackedPage{};
    return false;
}

// Hands a finished page over.
bool Finish(KitPackedPage* out, HGLOBAL block, uint32_t width, uint32_t height, int32_t dpiX,
            int32_t dpiY, int32_t pages, int32_t format) {
    GlobalUnlock(block);
    out->dib = block;
    out->width = static_cast<int32_t>(width);
    out->height = static_cast<int32_t>(height);
    out->dpiX = dpiX > 0 && dpiY > 0 ? dpiX : 0;
    out->dpiY = dpiX > 0 && dpiY > 0 ? dpiY : 0;
    out->pages = pages;
    out->format = format;
    return true;
}

// Resolution as the kit keeps it: one missing value takes the other's.
void CompleteResolution(int32_t* dpiX, int32_t* dpiY) {
    if (*dpiX <= 0 && *dpiY <= 0) {
        *dpiX = *dpiY = 0;
        return;
    }
    if (*dpiX <= 0) *dpiX = *dpiY;
    if (*dpiY <= 0) *dpiY = *dpiX;
}

// A page's size is one the kit would take, within its pixel and memory limits
// (a page past them goes to the kit, which refuses it with the reason).
bool SizeAllowed(uint64_t width, uint64_t height) {
    uint64_t limit = KitGetPixelLimit();
    return width > 0 && height > 0 && width <= limit && height <= limit &&
           width * height <= limit && width <= INT32_MAX && height <= INT32_MAX &&
           (width + 31) / 32 * 4 * height <= KitGetMemoryLimit();
}

// ---------------------------------------------------------------------------
// TIFF through libtiff, from and to memory
// ---------------------------------------------------------------------------

// A TIFF held in memory (see kit_tiff_stream.h) and what libtiff said of it.
struct TiffMemory : KitTiffStream {
    bool failed = false;    // libtiff reported an error
    bool decoding = false;  // strips are being decoded
    bool warned = false;    // the codec warned while decoding (data lost or made up)
    char message[200] = {0};
};

int TiffOnError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    auto* f = static_cast<TiffMemory*>(user);
    if (!f->failed) std::vsnprintf(f->message, sizeof f->message, fmt, ap);
    f->failed = true;
    return 1;
}

// A codec's warning while decoding (a premature end of the data, rows of the
// wrong length) makes the kit's reader refuse the page, so it is not taken.
int TiffOnWarning(TIFF*, void* user, const char*, const char*, va_list) {
    auto* f = static_cast<TiffMemory*>(user);
    if (f->decoding) f->warned = true;
    return 1;
}

TIFF* OpenTiff(TiffMemory* f, const char* mode) {
    return KitTiffOpen(f, mode, TiffOnError, TiffOnWarning, f,
                       KitGetPixelLimit() / 8 + (16u << 20));
}

// Resolution of the current directory in dots per inch, as the kit reads it.
void TiffResolution(TIFF* tif, int32_t* dpiX, int32_t* dpiY) {
    *dpiX = *dpiY = 0;
    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    bool hasX = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) != 0;
    bool hasY = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) != 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (!(hasX || hasY) || (unit != RESUNIT_INCH && unit != RESUNIT_CENTIMETER)) return;
    auto dpiOf = [&](float v) -> int32_t {
        double d = unit == RESUNIT_CENTIMETER ? v * 2.54 : v;
        if (!(d >= 0.5) || d > 1e6) return 0;
        return static_cast<int32_t>(d + 0.5);
    };
    *dpiX = hasX ? dpiOf(xres) : 0;
    *dpiY = hasY ? dpiOf(yres) : 0;
    CompleteResolution(dpiX, dpiY);
}

// Decodes the G4 strips of the current directory straight into the DIB's
// rows with the kit's own decoder. False - the rows then hold anything -
// when a strip is not one it takes whole (see kit_g4.h) or when libtiff
// would not read the strip's bytes as they stand (outside the file, none,
// or so many that libtiff trims them): the caller then has libtiff decode
// the page, as it always did, and so reads a damaged page as before.
bool DecodeG4Page(TIFF* tif, const TiffMemory& f, uint32_t width, uint32_t height,
                  uint32_t rowsPerStrip, uint8_t* rows, uint64_t stride, bool whiteIsOne) {
    const uint64_t stripSize = KitPackedRow(width, 1) * rowsPerStrip;
    std::vector<int32_t> scratch;
    try {
        for (uint32_t first = 0, s = 0; first < height; first += rowsPerStrip, ++s) {
            const uint32_t count = rowsPerStrip < height - first ? rowsPerStrip : height - first;
            const uint64_t offset = TIFFGetStrileOffset(tif, s);
            const uint64_t bytes = TIFFGetStrileByteCount(tif, s);
            if (bytes == 0 || offset > f.size || bytes > f.size - offset ||
                (bytes > (1u << 20) && bytes > stripSize))
                return false;
            KitG4Rows out;
            out.first = rows + (height - 1 - first) * stride;
            out.step = -static_cast<ptrdiff_t>(stride);
            out.stride = static_cast<size_t>(stride);
            out.whiteIsOne = whiteIsOne;
            if (!KitG4DecodeStrip(f.data + offset, static_cast<size_t>(bytes), width, count, out,
                                  &scratch))
                return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The current directory as a packed page, or false.
bool ReadTiffPage(TIFF* tif, TiffMemory& f, int32_t pages, KitPackedPage* out) {
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, spp = 1, photometric = 0, sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISWHITE;
    if (bits != 1 || spp != 1 || sampleFormat != SAMPLEFORMAT_UINT ||
        (photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_MINISBLACK) ||
        TIFFIsTiled(tif) || !TIFFIsCODECConfigured(compression) || !SizeAllowed(width, height))
        return false;
    const uint64_t rowBytes = KitPackedRow(width, 1);
    if (static_cast<uint64_t>(TIFFScanlineSize64(tif)) != rowBytes) return false;

    uint32_t rowsPerStrip = 0;
    if (!TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) || rowsPerStrip == 0 ||
        rowsPerStrip > height)
        rowsPerStrip = height;
    const uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    if (TIFFNumberOfStrips(tif) < strips) return false;

    // The strips must be able to hold the page before anything is allocated:
    // only the bytes of each strip that the file really holds count, as in
    // the kit's reader, so a page the kit refuses as truncated is not taken.
    uint64_t* stripBytes = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &stripBytes) || stripBytes == nullptr)
        return false;
    uint64_t stored = 0;
    for (uint32_t s = 0; s < strips; ++s) {
        uint64_t offset = TIFFGetStrileOffset(tif, s);
        if (offset >= f.size) continue;
        stored += stripBytes[s] < f.size - offset ? stripBytes[s] : f.size - offset;
    }
    const uint64_t pageBytes = rowBytes * height;
    bool fax = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
               compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
    if (compression == COMPRESSION_NONE
            ? stored < pageBytes
            : (fax ? stored * kFaxRowsPerByte < height : stored * kLargestExpansion < pageBytes))
        return false;
    if (stored > f.size) return false;

    int32_t dpiX = 0, dpiY = 0;
    TiffResolution(tif, &dpiX, &dpiY);
    uint8_t* rows = nullptr;
    uint64_t stride = 0;
    HGLOBAL block = NewPageDib(width, height, dpiX, dpiY, &rows, &stride);
    if (block == nullptr) return false;
    const bool invert = photometric == PHOTOMETRIC_MINISWHITE;
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    if (compression == COMPRESSION_CCITTFAX4 && fillOrder == FILLORDER_MSB2LSB &&
        DecodeG4Page(tif, f, width, height, rowsPerStrip, rows, stride, invert))
        return Finish(out, block, width, height, dpiX, dpiY, pages, kKitFormatTiff);
    std::vector<uint8_t> strip;
    try {
        strip.resize(static_cast<size_t>(rowBytes * rowsPerStrip));
    } catch (const std::bad_alloc&) {
        return Abandon(out, block);
    }
    for (uint32_t s = 0; s < strips; ++s) {
        uint32_t first = s * rowsPerStrip;
        uint32_t count = rowsPerStrip < height - first ? rowsPerStrip : height - first;
        // What the codec leaves out of a short strip reads as zero bits, as
        // in the kit's reader (the first strip's bytes are still zero).
        if (s > 0) std::memset(strip.data(), 0, static_cast<size_t>(rowBytes * count));
        f.decoding = true;
        tmsize_t got = TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, first, 0), strip.data(),
                                            static_cast<tmsize_t>(count * rowBytes));
        f.decoding = false;
        if (got < 0 || f.failed || f.warned) return Abandon(out, block);
        for (uint32_t r = 0; r < count; ++r)
            PutDibRow(rows, stride, height, first + r, strip.data() + r * rowBytes, width, invert);
    }
    return Finish(out, block, width, height, dpiX, dpiY, pages, kKitFormatTiff);
}

bool ReadPackedTiff(const uint8_t* data, size_t size, int32_t page, KitPackedPage* out) {
    TiffMemory f;
    f.data = data;
    f.size = size;
    TIFF* tif = OpenTiff(&f, "rm");
    if (tif == nullptr) return false;
    bool taken = false;
    tdir_t pages = TIFFNumberOfDirectories(tif);
    if (!f.failed && pages >= 1 && static_cast<uint32_t>(page) < pages &&
        TIFFSetDirectory(tif, static_cast<tdir_t>(page)) && !f.failed)
        taken = ReadTiffPage(tif, f, static_cast<int32_t>(pages), out);
    TIFFClose(tif);
    return taken;
}

// ---------------------------------------------------------------------------
// PNG through libpng
// ---------------------------------------------------------------------------

// The stream libpng reads, and the page being filled.
struct PngReading : KitPngStream {
    HGLOBAL block = nullptr;
};

// Decodes a 1-bit grey PNG into a new DIB in ctx.block. Returns true when
// the page was taken. No object with a destructor lives in this frame, so a
// longjmp skips nothing.
bool DecodePng(png_structp png, png_infop info, PngReading& ctx, KitPackedPage* out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    if (depth != 1 || colourType != PNG_COLOR_TYPE_GRAY || interlace != PNG_INTERLACE_NONE ||
        !SizeAllowed(width, height))
        return false;
    const uint64_t rowBytes = KitPackedRow(width, 1);
    if (png_get_rowbytes(png, info) != rowBytes) return false;
    // Rows are deflated with one filter byte each; zlib expands one byte
    // into at most about a thousand.
    if (static_cast<uint64_t>(ctx.size) * kLargestExpansion < (rowBytes + 1) * height) return false;
    int32_t dpiX = 0, dpiY = 0;
    png_uint_32 xppm = 0, yppm = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER) {
        dpiX = KitPpmToDpi(xppm);
        dpiY = KitPpmToDpi(yppm);
        CompleteResolution(&dpiX, &dpiY);
    }
    uint8_t* rows = nullptr;
    uint64_t stride = 0;
    ctx.block = NewPageDib(width, height, dpiX, dpiY, &rows, &stride);
    if (ctx.block == nullptr) return false;
    for (png_uint_32 y = 0; y < height; ++y) {
        uint8_t* row = rows + (height - 1 - y) * stride;
        png_read_row(png, row, nullptr);
        if (width & 7) row[rowBytes - 1] &= static_cast<uint8_t>(0xFF << (8 - (width & 7)));
    }
    png_read_end(png, nullptr);
    out->width = static_cast<int32_t>(width);
    out->height = static_cast<int32_t>(height);
    out->dpiX = dpiX;
    out->dpiY = dpiY;
    return true;
}

bool ReadPackedPng(const uint8_t* data, size_t size, KitPackedPage* out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    PngReading ctx;
    ctx.data = data;
    ctx.size = size;
    bool taken = false;
    if (info != nullptr) {
        KitPngReadFrom(png, &ctx);
        taken = DecodePng(png, info, ctx, out);
    }
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!taken) return Abandon(out, ctx.block);
    // The padding bytes of every row are still as the allocation left them.
    uint8_t* p = static_cast<uint8_t*>(GlobalLock(ctx.block));
    GlobalUnlock(ctx.block);
    uint64_t rowBytes = KitPackedRow(static_cast<uint64_t>(out->width), 1);
    uint64_t stride = KitStride(static_cast<uint64_t>(out->width), 1);
    uint8_t* rows = p + kDibHeaderSize + kDibPaletteSize;
    for (int32_t y = 0; y < out->height && stride > rowBytes; ++y)
        std::memset(rows + y * stride + rowBytes, 0, static_cast<size_t>(stride - rowBytes));
    int32_t width = out->width, height = out->height, dpiX = out->dpiX, dpiY = out->dpiY;
    return Finish(out, ctx.block, static_cast<uint32_t>(width), static_cast<uint32_t>(height), dpiX,
                  dpiY, 1, kKitFormatPng);
}

// ---------------------------------------------------------------------------
// PBM (P4)
// ---------------------------------------------------------------------------

bool ReadPackedPbm(const uint8_t* data, size_t size, KitPackedPage* out) {
    ByteReader r(data, size);
    r.pos = 2;
    uint32_t width = 0, height = 0;
    if (!KitPnmNumber(r, &width) || !KitPnmNumber(r, &height) || !SizeAllowed(width, height))
        return false;
    // Exactly one character ends the header of a raw file.
    if (!r.Skip(1)) return false;
    const uint64_t rowBytes = KitPackedRow(width, 1);
    if (rowBytes * height > r.Left()) return false;
    uint8_t* rows = nullptr;
    uint64_t stride = 0;
    HGLOBAL block = NewPageDib(width, height, 0, 0, &rows, &stride);
    if (block == nullptr) return false;
    // PBM's 1 is black, the DIB's index 1 white.
    const uint8_t* src = r.Here();
    for (uint32_t y = 0; y < height; ++y, src += rowBytes)
        PutDibRow(rows, stride, height, y, src, width, true);
    return Finish(out, block, width, height, 0, 0, 1, kKitFormatPnm);
}

// ---------------------------------------------------------------------------
// Writing: the DIB given
// ---------------------------------------------------------------------------

// A packed 1-bit DIB as the writers read it.
struct DibView {
    uint32_t width = 0;
    uint32_t height = 0;
    bool topDown = false;
    const uint8_t* rows = nullptr;  // first stored row
    uint64_t stride = 0;
    KitRgbQuad palette[2];
    // Row y of the picture (from the top).
    const uint8_t* Row(uint32_t y) const { return rows + (topDown ? y : height - 1 - y) * stride; }
};

// Parses the DIB layout the packed writers take (see the header).
bool ViewDib(const KitPackedOutput& page, DibView* view) {
    if (page.dib == nullptr || page.size < kDibHeaderSize + kDibPaletteSize) return false;
    const uint8_t* p = page.dib;
    int32_t width = static_cast<int32_t>(GetU32LE(p + 4));
    int32_t height = static_cast<int32_t>(GetU32LE(p + 8));
    uint32_t colours = GetU32LE(p + 32);
    if (GetU32LE(p) != kDibHeaderSize || width <= 0 || height == 0 || height == INT32_MIN ||
        GetU16LE(p + 12) != 1 || GetU16LE(p + 14) != 1 || GetU32LE(p + 16) != 0 ||
        (colours != 0 && colours != 2))
        return false;
    view->width = static_cast<uint32_t>(width);
    view->topDown = height < 0;
    view->height = static_cast<uint32_t>(height < 0 ? -height : height);
    view->stride = KitStride(view->width, 1);
    if (view->stride * view->height > page.size - kDibHeaderSize - kDibPaletteSize) return false;
    for (int k = 0; k < 2; ++k) {
        const uint8_t* e = p + kDibHeaderSize + 4 * k;
        view->palette[k] = KitRgbQuad{e[0], e[1], e[2], 0};
    }
    view->rows = p + kDibHeaderSize + kDibPaletteSize;
    return true;
}

// 1 when a palette entry counts as black (luminance below 128), else 0.
uint8_t BlackBit(KitRgbQuad c) {
    return (299u * c.red + 587u * c.green + 114u * c.blue) / 1000 < 128 ? 1 : 0;
}

// Writes row y of the picture with bit 1 for black into q (the row's bytes,
// bits past the last pixel zero).
void BlackRow(const DibView& view, uint32_t y, uint8_t* q) {
    const uint8_t* row = view.Row(y);
    const size_t bytes = static_cast<size_t>(KitPackedRow(view.width, 1));
    const uint8_t black0 = BlackBit(view.palette[0]);
    const uint8_t black1 = BlackBit(view.palette[1]);
    if (black0 == black1) {
        std::memset(q, black0 ? 0xFF : 0x00, bytes);
    } else if (black1) {
        std::memcpy(q, row, bytes);
    } else {
        KitInvertBytes(q, row, bytes);
    }
    if (view.width & 7) q[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - (view.width & 7)));
}

// PNG writing: the kit's writer for a 1-bit image (palette type, depth 1).
struct PngWriting : KitPngStream {
    uint8_t* line = nullptr;  // one row, owned by the caller
};

bool EncodePng(png_structp png, png_infop info, PngWriting& ctx, const DibView& view,
               const KitPackedOutput& page) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, view.width, view.height, 1, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, kKitOneBitPngLevel);
    png_color entries[2];
    for (int k = 0; k < 2; ++k)
        entries[k] = png_color{view.palette[k].red, view.palette[k].green, view.palette[k].blue};
    png_set_PLTE(png, info, entries, 2);
    if (page.dpiX > 0 && page.dpiY > 0)
        png_set_pHYs(png, info, static_cast<png_uint_32>(KitPpmFromDpi(page.dpiX)),
                     static_cast<png_uint_32>(KitPpmFromDpi(page.dpiY)), PNG_RESOLUTION_METER);
    png_write_info(png, info);
    const size_t bytes = static_cast<size_t>(KitPackedRow(view.width, 1));
    for (uint32_t y = 0; y < view.height; ++y) {
        std::memcpy(ctx.line, view.Row(y), bytes);
        if (view.width & 7)
            ctx.line[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - (view.width & 7)));
        png_write_row(png, ctx.line);
    }
    png_write_end(png, info);
    return true;
}

// TIFF writing: the kit's writer for a 1-bit page.
bool WriteTiffPage(TIFF* tif, const DibView& view, const KitPackedOutput& page, uint8_t* line,
                   std::vector<uint8_t>* strip) {
    const bool hasResolution = page.dpiX > 0 && page.dpiY > 0;
    KitTiffSetOneBitG4Fields(tif, view.width, view.height, hasResolution,
                             hasResolution ? static_cast<float>(page.dpiX) : 0.0f,
                             hasResolution ? static_cast<float>(page.dpiY) : 0.0f);
    // The strip is coded here and handed to libtiff as it is: the same bytes
    // libtiff's G4 codec makes, several times faster on busy pages.
    strip->clear();
    KitG4Encoder encoder;
    encoder.Begin(view.width, strip);
    // Rows whose two palette entries differ go to the coder as they are.
    const uint8_t black0 = BlackBit(view.palette[0]);
    const uint8_t black1 = BlackBit(view.palette[1]);
    for (uint32_t y = 0; y < view.height; ++y) {
        if (black0 != black1) {
            encoder.AddRow(view.Row(y), black0 != 0);
        } else {
            BlackRow(view, y, line);
            encoder.AddRow(line);
        }
    }
    encoder.Finish();
    if (TIFFWriteRawStrip(tif, 0, strip->data(), static_cast<tmsize_t>(strip->size())) < 0)
        return false;
    return TIFFWriteDirectory(tif) != 0;
}

}  // namespace

bool KitReadPackedPage(const uint8_t* data, size_t size, int32_t page, KitPackedPage* out) {
    if (out == nullptr) return false;
    *out = KitPackedPage{};
    if (data == nullptr || size < 8 || page < 0) return false;
    try {
        if ((std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0))
            return ReadPackedTiff(data, size, page, out);
        if (page != 0) return false;
        if (png_sig_cmp(data, 0, 8) == 0) return ReadPackedPng(data, size, out);
        if (data[0] == 'P' && data[1] == '4') return ReadPackedPbm(data, size, out);
    } catch (const std::bad_alloc&) {
        // Nothing of a page outlives the failed step; the kit will say why.
    }
    return false;
}

KitPackedWrite KitEncodePackedPng(const KitPackedOutput& page, std::vector<uint8_t>* out,
                                  std::string* error) {
    out->clear();
    DibView view;
    if (!ViewDib(page, &view)) return kKitPackedNotTaken;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        *error = "PNG: out of memory";
        return kKitPackedFailed;
    }
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> line;
    PngWriting ctx;
    ctx.out = out;
    bool ok = false;
    try {
        line.assign(static_cast<size_t>(KitPackedRow(view.width, 1)) + 8, 0);
        ctx.line = line.data();
        if (info != nullptr) {
            KitPngWriteTo(png, &ctx);
            ok = EncodePng(png, info, ctx, view, page);
        }
    } catch (const std::bad_alloc&) {
        std::snprintf(ctx.message, sizeof ctx.message, "out of memory");
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (ok) return kKitPackedWritten;
    out->clear();
    *error = std::string("PNG: ") + (ctx.message[0] ? ctx.message : "out of memory");
    return kKitPackedFailed;
}

KitPackedWrite KitEncodePackedPnm(const KitPackedOutput& page, std::vector<uint8_t>* out,
                                  std::string* error) {
    out->clear();
    DibView view;
    if (!ViewDib(page, &view)) return kKitPackedNotTaken;
    try {
        std::string header =
            "P4\n" + std::to_string(view.width) + " " + std::to_string(view.height) + "\n";
        const size_t bytes = static_cast<size_t>(KitPackedRow(view.width, 1));
        // Rows appended through one row's room, not written over a
        // zero-filled file.
        out->reserve(header.size() + bytes * view.height);
        out->insert(out->end(), header.begin(), header.end());
        std::vector<uint8_t> line(bytes);
        for (uint32_t y = 0; y < view.height; ++y) {
            BlackRow(view, y, line.data());
            out->insert(out->end(), line.begin(), line.end());
        }
    } catch (const std::bad_alloc&) {
        out->clear();
        *error = "PNM: out of memory writing the image";
        return kKitPackedFailed;
    }
    return kKitPackedWritten;
}

KitPackedWrite KitEncodePackedTiff(const KitPackedOutput* pages, size_t count,
                                   std::vector<uint8_t>* out, std::string* error) {
    out->clear();
    if (pages == nullptr || count == 0) return kKitPackedNotTaken;
    std::vector<DibView> views(count);
    uint32_t widest = 0;
    for (size_t k = 0; k < count; ++k) {
        if (!ViewDib(pages[k], &views[k])) return kKitPackedNotTaken;
        if (views[k].width > widest) widest = views[k].width;
    }
    TiffMemory f;
    f.out = out;
    TIFF* tif = OpenTiff(&f, "w");
    if (tif == nullptr) {
        *error = std::string("TIFF: cannot start the file") +
                 (f.message[0] ? std::string(" (") + f.message + ")" : "");
        return kKitPackedFailed;
    }
    bool ok = true;
    bool noMemory = false;
    try {
        std::vector<uint8_t> line(static_cast<size_t>(widest) * 4 + 8, 0);
        std::vector<uint8_t> strip;
        for (size_t k = 0; k < count && ok; ++k) {
            if (count > 1) {
                TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
                TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(k),
                             static_cast<uint16_t>(count));
            }
            ok = WriteTiffPage(tif, views[k], pages[k], line.data(), &strip);
        }
    } catch (const std::bad_alloc&) {
        noMemory = true;
        ok = false;
    }
    TIFFClose(tif);
    if (ok && !f.noMemory) return kKitPackedWritten;
    noMemory = noMemory || f.noMemory;
    *error = noMemory ? std::string("TIFF: out of memory")
                      : std::string("TIFF: cannot write the image") +
                            (f.message[0] ? std::string(" (") + f.message + ")" : "");
    out->clear();
    return kKitPackedFailed;
}
