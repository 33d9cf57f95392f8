// kit_tiff.cpp - TIFF through libtiff, from and to memory: reading any page
// (bilevel min-is-white and min-is-black, greyscale, palette, RGB in strips or
// tiles, chunky or planar, with whatever compression libtiff decodes; other
// photometric kinds through libtiff's RGBA reader) and writing one or several
// pages (1-bit as CCITT G4 min-is-white, others with Deflate).
// Errors and warnings of libtiff go to handlers bound to each open file, which
// keep the first error text; the process-wide handlers are silenced as well,
// for the few messages that are not tied to a file.

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include <tiffio.h>

#include "kit_internal.h"
#include "kit_tiff_stream.h"

namespace {

// A TIFF held in memory (see kit_tiff_stream.h) and what libtiff said of it.
struct MemFile : KitTiffStream {
    char message[256] = {0};
    // While samples are decoded, a codec's warning (a premature end of the
    // data, rows of the wrong length, a missing end code) means data were
    // lost or made up: the first one is kept and the page fails.
    bool decoding = false;
    char corrupt[256] = {0};
};

// Keeps only the first error libtiff reports for this file, so the text Fail appends names the
// earliest cause; later errors are dropped. The text is formatted through a 200-byte buffer, so
// long messages are cut, and the module name is left out.
int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* f = static_cast<MemFile*>(user);
    if (f->message[0] == '\0') {
        char text[200];
        std::vsnprintf(text, sizeof text, fmt, ap);
        (void)module;
        std::snprintf(f->message, sizeof f->message, "%s", text);
    }
    return 1;
}

// Warnings outside a Decoding step are ignored, such as unknown tags met while a directory is
// read. Inside one, the first warning is kept with its module name, or "libtiff" when there is
// none, and Decoding turns it into a failure.
int OnWarning(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* f = static_cast<MemFile*>(user);
    if (f->decoding && f->corrupt[0] == '\0') {
        char text[200];
        std::vsnprintf(text, sizeof text, fmt, ap);
        std::snprintf(f->corrupt, sizeof f->corrupt, "%s: %s", module ? module : "libtiff", text);
    }
    return 1;
}

// Decodes with the codec's warnings counted as errors (see MemFile).
template <typename Step>
bool Decoding(MemFile& f, KitImage& img, Step step);

// f is passed both as the stream and as the handlers' user pointer, so OnError and OnWarning write
// into this file's message and corrupt fields.
TIFF* Open(MemFile* f, const char* mode) {
    // No single allocation of libtiff may exceed the memory limit.
    return KitTiffOpen(f, mode, OnError, OnWarning, f, KitGetMemoryLimit());
}

// Always returns false, so callers can write "return Fail(...)". The error reads "TIFF: reason",
// followed by libtiff's first error text in brackets when one was kept.
bool Fail(KitImage& img, const std::string& text, const MemFile& f) {
    std::string reason = text;
    if (f.message[0]) reason += std::string(" (") + f.message + ")";
    img.SetLastError("TIFF: " + reason);
    return false;
}

// The flag is set only around the step, so warnings from opening or from reading tags are not
// counted. corrupt is cleared first, so a warning from an earlier page or step cannot fail this
// one. If the step fails, its own error stands; if it succeeds but a warning was kept, the result
// becomes a failure.
template <typename Step>
bool Decoding(MemFile& f, KitImage& img, Step step) {
    f.decoding = true;
    f.corrupt[0] = '\0';
    bool ok = step();
    f.decoding = false;
    if (ok && f.corrupt[0]) {
        img.SetLastError(std::string("TIFF: corrupt image data (") + f.corrupt + ")");
        return false;
    }
    return ok;
}

// Sample i of a packed row of samples of the given bits, as 0..2^bits-1 (16
// bits: the host-order value).
inline uint32_t Sample(const uint8_t* row, uint64_t i, uint32_t bits) {
    // Rows are decoded packed, so a 16-bit sample is copied with memcpy rather than read through a
    // cast pointer, because the row offset need not be 2-byte aligned.
    switch (bits) {
        case 8:
            return row[i];
        case 16: {
            uint16_t v;
            std::memcpy(&v, row + 2 * i, 2);
            return v;
        }
        default: {
            // For 1, 2 and 4 bits, samples are packed from the high bit down. Example: bits 2, i 5
            // gives bit 10, so row[1] is read, shifted right by 8-2-2 = 4 and masked with 3.
            uint64_t bit = i * bits;
            uint32_t byte = row[bit / 8];
            return (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        }
    }
}

// Scales a sample to 8 bits: 16-bit by its high byte, narrower ones to 0..255.
inline uint8_t To8(uint32_t v, uint32_t bits) {
    if (bits == 16) return static_cast<uint8_t>(v >> 8);
    if (bits == 8) return static_cast<uint8_t>(v);
    // Stretches the full range onto 0..255. Example: 4-bit 7 gives 7*255/15 = 119 and 15 gives
    // 255; 1-bit 1 gives 255.
    return static_cast<uint8_t>(v * 255 / ((1u << bits) - 1));
}

// The most bytes one byte of data can decode to under a compression (for a
// row of rowBytes bytes); 0 when the codec sets no useful bound (JPEG, JBIG,
// LZMA, ZSTD and the rest: only the memory limit bounds those).
uint64_t MaxExpansion(uint16_t compression, uint64_t rowBytes) {
    // CheckPageSize multiplies the stored byte count by this ratio. A ratio that is too small
    // would reject valid files, and 0 skips the check entirely.
    switch (compression) {
        case COMPRESSION_NONE:
            return 1;
        case COMPRESSION_PACKBITS:
            return 64;  // two bytes repeat one up to 128 times
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return 1100;  // zlib's limit is 1032
        case COMPRESSION_LZW:
            return 4096;  // a code of 9 bits or more, a string below 4096 bytes
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4:
            // A whole row may be coded in a single bit, so one byte can yield 8 rows of rowBytes
            // each.
            return KitMulBytes(8, rowBytes);  // a row takes one bit at least
        default:
            return 0;
    }
}

// Checks, before anything is decoded, that the page's strips or tiles hold
// enough data for the samples they declare and that decoding fits in the
// memory limit together with the image (imageBytes) and the buffers of the
// reader (workBytes).
bool CheckPageSize(TIFF* tif, uint64_t fileSize, uint16_t compression, uint64_t imageBytes,
                   uint64_t workBytes, KitImage& img, const MemFile& f) {
    // Tiled pages are measured in tiles and stripped pages in strips. Each strip or tile is one
    // chunk in the offset and byte-count arrays read below.
    bool tiled = TIFFIsTiled(tif) != 0;
    uint64_t chunks = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    // Each strip or tile has an offset and a byte count of two bytes at least.
    if (chunks == 0 || chunks > fileSize)
        return Fail(img,
                    "truncated file (" + std::to_string(chunks) + (tiled ? " tiles" : " strips") +
                        " declared)",
                    f);
    uint64_t rowBytes =
        static_cast<uint64_t>(tiled ? TIFFTileRowSize64(tif) : TIFFScanlineSize64(tif));
    uint64_t ratio = MaxExpansion(compression, rowBytes);
    // With no bound for the codec, only the memory needed is checked.
    if (ratio == 0) return KitCheckMemory(img, KitAddBytes(imageBytes, workBytes), "TIFF");
    uint64_t decoded = 0;
    if (tiled) {
        // The full tile size is counted for every tile, edge tiles included, because libtiff
        // decodes each tile to its whole size.
        decoded = KitMulBytes(static_cast<uint64_t>(TIFFTileSize64(tif)), chunks);
    } else {
        uint32_t height = 0;
        uint16_t planar = PLANARCONFIG_CONTIG, spp = 1;
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        // For separate planes each sample has its own rows, so the size is multiplied by spp.
        // Example: rowBytes 100, height 50 and 3 planes give 15000 bytes.
        decoded =
            KitMulBytes(KitMulBytes(rowBytes, height), planar == PLANARCONFIG_SEPARATE ? spp : 1);
    }
    uint64_t stored = 0;
    // Adds up the bytes each chunk really has inside the file. Counts are clipped at the end of
    // the data, and chunks whose offset lies past the end add nothing. Example: with fileSize
    // 1000, offset 900 and count 500, only 100 bytes are counted.
    for (uint64_t k = 0; k < chunks; ++k) {
        uint64_t offset = TIFFGetStrileOffset(tif, static_cast<uint32_t>(k));
        uint64_t count = TIFFGetStrileByteCount(tif, static_cast<uint32_t>(k));
        if (offset >= fileSize) continue;
        stored += count < fileSize - offset ? count : fileSize - offset;
    }
    // Example: uncompressed (ratio 1) with 5000 bytes stored but 6000 declared fails here, before
    // any decoding; under PackBits the same 5000 bytes could hold up to 320000 bytes.
    if (KitMulBytes(stored, ratio) < decoded)
        return Fail(img,
                    "truncated or corrupt image data (" + std::to_string(stored) +
                        " bytes cannot hold " + std::to_string(decoded) + " bytes of samples)",
                    f);
    return KitCheckMemory(img, KitAddBytes(imageBytes, workBytes), "TIFF");
}

// Decodes the current page's samples into rows of rowBytes bytes, plane
// after plane (planes = 1 for chunky data).
bool ReadRows(TIFF* tif, uint32_t width, uint32_t height, uint32_t planes, uint64_t rowBytes,
              std::vector<uint8_t>& rows, KitImage& img, const MemFile& f) {
    // Planes are stacked, so row y of plane p starts at (p*height + y)*rowBytes. The buffer starts
    // zeroed, so anything a codec leaves undecoded reads as 0.
    rows.assign(static_cast<size_t>(rowBytes * height * planes), 0);
    if (TIFFIsTiled(tif)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        tmsize_t tileSize = TIFFTileSize(tif), tileRow = TIFFTileRowSize(tif);
        // A zero tile width or length would keep tx or ty from advancing in the loops below, and a
        // zero or negative tile size leaves nothing to copy.
        if (tw == 0 || th == 0 || tileSize <= 0 || tileRow <= 0)
            return Fail(img, "bad tile layout", f);
        uint64_t bitsPerPixelRow = rowBytes * 8 / width;  // bits per pixel in one plane, rounded
        (void)bitsPerPixelRow;
        std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
        // Bits per pixel worked out from libtiff's tile row size. Example: a 48-byte tile row over
        // a width of 16 gives 24 bits.
        uint64_t pixelBits = static_cast<uint64_t>(tileRow) * 8 / tw;
        for (uint32_t p = 0; p < planes; ++p)
            for (uint32_t ty = 0; ty < height; ty += th)
                for (uint32_t tx = 0; tx < width; tx += tw) {
                    // Tiles are visited plane by plane, then band by band, then left to right;
                    // each tile is decoded once into the reusable tile buffer.
                    ttile_t index = TIFFComputeTile(tif, tx, ty, 0, static_cast<uint16_t>(p));
                    if (TIFFReadEncodedTile(tif, index, tile.data(), tileSize) < 0)
                        return Fail(img, "cannot decode tile " + std::to_string(index), f);
                    // The last tile in a band can reach past the image's right edge; only the
                    // columns inside the image are kept.
                    uint32_t cols = tw < width - tx ? tw : width - tx;
                    uint64_t startBit = static_cast<uint64_t>(tx) * pixelBits;
                    uint64_t bytes = (static_cast<uint64_t>(cols) * pixelBits + 7) / 8;
                    // Bytes are copied whole, so a tile whose first pixel does not start on a byte
                    // boundary cannot be placed and the page is rejected.
                    if (startBit % 8 != 0) return Fail(img, "unsupported tile layout", f);
                    for (uint32_t r = 0; r < th && ty + r < height; ++r) {
                        uint8_t* dst = rows.data() +
                                       (static_cast<uint64_t>(p) * height + ty + r) * rowBytes +
                                       startBit / 8;
                        // room clamps the copy so the rightmost tile never writes past its row
                        // into the next. The loop test on ty + r skips tile rows below the image's
                        // bottom.
                        uint64_t room = rowBytes - startBit / 8;
                        std::memcpy(dst, tile.data() + static_cast<uint64_t>(r) * tileRow,
                                    static_cast<size_t>(bytes < room ? bytes : room));
                    }
                }
        return true;
    }
    uint32_t rowsPerStrip = 0;
    // A missing or zero RowsPerStrip, or one larger than the image, is treated as a single strip
    // holding every row.
    if (!TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) || rowsPerStrip == 0 ||
        rowsPerStrip > height)
        rowsPerStrip = height;
    // Example: height 100 with 30 rows per strip gives 4 strips, and the last holds only 10 rows,
    // which is what count computes.
    uint32_t stripsPerPlane = (height + rowsPerStrip - 1) / rowsPerStrip;
    for (uint32_t p = 0; p < planes; ++p)
        for (uint32_t s = 0; s < stripsPerPlane; ++s) {
            uint32_t first = s * rowsPerStrip;
            uint32_t count = rowsPerStrip < height - first ? rowsPerStrip : height - first;
            tstrip_t strip = TIFFComputeStrip(tif, first, static_cast<uint16_t>(p));
            uint8_t* dst = rows.data() + (static_cast<uint64_t>(p) * height + first) * rowBytes;
            tmsize_t want = static_cast<tmsize_t>(count * rowBytes);
            // want limits decoding to rows that belong to the image. A short result that is not
            // negative is accepted; the rows it leaves stay zero, and any codec warning about them
            // is caught by Decoding.
            tmsize_t got = TIFFReadEncodedStrip(tif, strip, dst, want);
            if (got < 0) return Fail(img, "truncated or corrupt strip " + std::to_string(strip), f);
        }
    return true;
}

bool ReadPage(TIFF* tif, KitImage& img, MemFile& f) {
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG,
             sampleFormat = SAMPLEFORMAT_UINT;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    // Without a Photometric tag, three or more samples are read as RGB and anything else as
    // min-is-white.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (width == 0 || height == 0) return Fail(img, "image has zero width or height", f);
    uint64_t pixels = static_cast<uint64_t>(width) * height;
    if (pixels > KitGetPixelLimit()) return KitImageAccess::Allocate(img, width, height, 8, "TIFF");
    // The codec is checked before any size checks or allocation, so an unknown compression fails
    // early with its number in the message.
    if (!TIFFIsCODECConfigured(compression))
        return Fail(img, "unsupported compression " + std::to_string(compression), f);
    if (bits == 0 || bits > 64 || spp == 0)
        return Fail(img,
                    "bad sample layout (" + std::to_string(spp) + " samples of " +
                        std::to_string(bits) + " bits)",
                    f);

    // Unsigned layouts listed here are unpacked by this code from the raw samples, keeping 1-bit,
    // palette and greyscale depth. Everything else, including signed and float samples, goes
    // through libtiff's RGBA reader.
    bool direct =
        sampleFormat == SAMPLEFORMAT_UINT &&
        (((photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) &&
          (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16) && spp >= 1) ||
         (photometric == PHOTOMETRIC_PALETTE && bits <= 8 &&
          (bits == 1 || bits == 2 || bits == 4 || bits == 8)) ||
         (photometric == PHOTOMETRIC_RGB && (bits == 8 || bits == 16) && spp >= 3));
    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    bool hasX = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) != 0;
    bool hasY = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) != 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Resolutions in centimetres are turned into dpi. Example: 118.11 per cm gives 300. Values
    // below 0.5, NaN (which fails the >= test) and values above 1e6 give 0.
    auto dpiOf = [&](float v) -> int32_t {
        double d = unit == RESUNIT_CENTIMETER ? v * 2.54 : v;
        if (!(d >= 0.5) || d > 1e6) return 0;
        return static_cast<int32_t>(d + 0.5);
    };

    if (!direct) {
        // Everything else (YCbCr, CMYK, Lab, odd depths) through the RGBA reader.
        char message[1024] = {0};
        if (!TIFFRGBAImageOK(tif, message))
            return Fail(img, std::string("unsupported layout: ") + message, f);
        // The raster, the image, and libtiff's buffer of one strip or tile.
        uint64_t work = KitAddBytes(
            KitMulBytes(pixels, 4),
            static_cast<uint64_t>(TIFFIsTiled(tif) ? TIFFTileSize64(tif) : TIFFStripSize64(tif)));
        // The image is counted at 24 bits with room for alpha, since alpha is only known after
        // decoding.
        if (!CheckPageSize(tif, f.size, compression, KitImageBytes(width, height, 24, true), work,
                           img, f))
            return false;
        std::vector<uint32_t> raster(static_cast<size_t>(pixels));
        if (!Decoding(f, img, [&] {
                if (TIFFReadRGBAImageOriented(tif, width, height, raster.data(),
                                              ORIENTATION_TOPLEFT, 0))
                    return true;
                return Fail(img, "cannot decode the image", f);
            }))
            return false;
        if (!KitImageAccess::Allocate(img, width, height, 24, "TIFF")) return false;
        bool alpha = false;
        // The scan stops at the first pixel that is not fully opaque, and an alpha plane is added
        // only when one exists.
        for (uint64_t k = 0; k < pixels && !alpha; ++k) alpha = TIFFGetA(raster[k]) != 255;
        if (alpha) KitImageAccess::AddAlpha(img);
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* row = img.GetRow(y);
            uint8_t* a = KitImageAccess::AlphaRow(img, y);
            for (uint32_t x = 0; x < width; ++x) {
                uint32_t v = raster[static_cast<size_t>(y) * width + x];
                // libtiff packs R, G, B and A into each raster word, while image rows store blue,
                // green and red in that order, hence the swapped fields.
                row[3 * x] = static_cast<uint8_t>(TIFFGetB(v));
                row[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(v));
                row[3 * x + 2] = static_cast<uint8_t>(TIFFGetR(v));
                if (a) a[x] = static_cast<uint8_t>(TIFFGetA(v));
            }
        }
    } else {
        // Chunky data is one plane holding spp samples per pixel; planar data is spp planes of one
        // sample each.
        uint32_t planes = planar == PLANARCONFIG_SEPARATE ? spp : 1;
        uint32_t samplesPerRow = planar == PLANARCONFIG_SEPARATE ? 1 : spp;
        // Example: a width of 10 with 3 chunky 16-bit samples gives (480+7)/8 = 60 bytes; a 1-bit
        // width of 10 gives 2 bytes.
        uint64_t rowBytes = (static_cast<uint64_t>(width) * samplesPerRow * bits + 7) / 8;
        // ReadRows and sampleOf index rows by this size, so it must match libtiff's own scanline
        // size, or decoded rows would be placed at the wrong offsets.
        if (static_cast<uint64_t>(TIFFScanlineSize64(tif)) != rowBytes)
            return Fail(img, "unexpected row size", f);
        // This is only the estimate passed to CheckPageSize. Each branch below chooses the depth
        // it really allocates.
        uint16_t outBpp =
            photometric == PHOTOMETRIC_RGB
                ? 24
                : (bits == 1 ? 1 : (photometric == PHOTOMETRIC_PALETTE && bits <= 4 ? 4 : 8));
        uint64_t work = KitMulBytes(KitMulBytes(rowBytes, height), planes);
        if (TIFFIsTiled(tif)) work = KitAddBytes(work, static_cast<uint64_t>(TIFFTileSize64(tif)));
        if (!CheckPageSize(tif, f.size, compression, KitImageBytes(width, height, outBpp, spp >= 2),
                           work, img, f))
            return false;
        std::vector<uint8_t> rows;
        if (!Decoding(f, img,
                      [&] { return ReadRows(tif, width, height, planes, rowBytes, rows, img, f); }))
            return false;
        // Chunky: sample c of pixel x sits at index x*spp + c in row y. Planar: it is sample x of
        // row y in plane c.
        auto sampleOf = [&](uint32_t y, uint32_t x, uint32_t c) -> uint32_t {
            if (planes == 1)
                return Sample(rows.data() + static_cast<uint64_t>(y) * rowBytes,
                              static_cast<uint64_t>(x) * spp + c, bits);
            return Sample(rows.data() + (static_cast<uint64_t>(c) * height + y) * rowBytes, x,
                          bits);
        };
        uint16_t extraCount = 0;
        uint16_t* extraKinds = nullptr;
        // The tag may be absent; extraCount then stays 0 and extraKinds stays null, which the
        // alpha tests check.
        TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
        if (photometric == PHOTOMETRIC_RGB) {
            // Only the first extra sample is examined, and it becomes alpha only when marked as
            // associated or unassociated alpha; any other extra samples are ignored.
            bool alpha = spp >= 4 && extraCount >= 1 && extraKinds &&
                         (extraKinds[0] == EXTRASAMPLE_ASSOCALPHA ||
                          extraKinds[0] == EXTRASAMPLE_UNASSALPHA);
            if (!KitImageAccess::Allocate(img, width, height, 24, "TIFF")) return false;
            if (alpha) KitImageAccess::AddAlpha(img);
            for (uint32_t y = 0; y < height; ++y) {
                uint8_t* row = img.GetRow(y);
                uint8_t* a = KitImageAccess::AlphaRow(img, y);
                for (uint32_t x = 0; x < width; ++x) {
                    row[3 * x + 2] = To8(sampleOf(y, x, 0), bits);
                    row[3 * x + 1] = To8(sampleOf(y, x, 1), bits);
                    row[3 * x] = To8(sampleOf(y, x, 2), bits);
                    if (alpha) a[x] = To8(sampleOf(y, x, 3), bits);
                }
            }
        } else if (photometric == PHOTOMETRIC_PALETTE) {
            uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
            if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue))
                return Fail(img, "palette image without a colour map", f);
            uint16_t outBpp = bits == 1 ? 1 : (bits <= 4 ? 4 : 8);
            if (!KitImageAccess::Allocate(img, width, height, outBpp, "TIFF")) return false;
            uint32_t entries = 1u << bits;
            // Some writers store 8-bit values in the 16-bit colour map.
            bool eightBit = true;
            // A single entry above 255 means the map uses the full 16-bit range, so high bytes are
            // taken; otherwise the values are used as they are.
            for (uint32_t k = 0; k < entries; ++k)
                if (red[k] > 255 || green[k] > 255 || blue[k] > 255) eightBit = false;
            KitRgbQuad* pal = KitImageAccess::Palette(img);
            // Slots beyond the file's entries are cleared to black. Example: a 2-bit palette fills
            // 4 of the 16 slots of a 4-bit image.
            for (uint32_t k = 0; k < (1u << outBpp); ++k) pal[k] = KitRgbQuad{};
            for (uint32_t k = 0; k < entries; ++k) {
                auto c = [&](uint16_t v) { return static_cast<uint8_t>(eightBit ? v : v >> 8); };
                pal[k] = KitRgbQuad{c(blue[k]), c(green[k]), c(red[k]), 0};
            }
            for (uint32_t y = 0; y < height; ++y) {
                uint8_t* row = img.GetRow(y);
                // Indices are written at the depth of the image, which may be wider than the
                // file's, as with 2-bit samples in a 4-bit image.
                for (uint32_t x = 0; x < width; ++x) KitPutIndex(row, x, outBpp, sampleOf(y, x, 0));
            }
        } else {
            bool white = photometric == PHOTOMETRIC_MINISWHITE;
            bool alpha = spp >= 2 && extraCount >= 1 && extraKinds &&
                         (extraKinds[0] == EXTRASAMPLE_ASSOCALPHA ||
                          extraKinds[0] == EXTRASAMPLE_UNASSALPHA);
            uint16_t outBpp = bits == 1 ? 1 : 8;
            if (!KitImageAccess::Allocate(img, width, height, outBpp, "TIFF")) return false;
            KitRgbQuad* pal = KitImageAccess::Palette(img);
            if (outBpp == 1) {
                // Index 0 black, 1 white, whichever way the file counts.
                pal[0] = KitRgbQuad{0, 0, 0, 0};
                pal[1] = KitRgbQuad{255, 255, 255, 0};
            }
            if (alpha) KitImageAccess::AddAlpha(img);
            for (uint32_t y = 0; y < height; ++y) {
                uint8_t* row = img.GetRow(y);
                uint8_t* a = KitImageAccess::AlphaRow(img, y);
                for (uint32_t x = 0; x < width; ++x) {
                    uint32_t v = sampleOf(y, x, 0);
                    if (outBpp == 1) {
                        // Min-is-white files store 1 for black, so their bits are flipped to fit
                        // the fixed black-0, white-1 palette.
                        KitPutIndex(row, x, 1, white ? 1 - v : v);
                    } else {
                        uint8_t g = To8(v, bits);
                        // Min-is-white grey is inverted after scaling, so 0 in the file becomes
                        // 255.
                        row[x] = white ? static_cast<uint8_t>(255 - g) : g;
                    }
                    // Alpha is taken from the second sample, at the same depth as the grey.
                    if (alpha) a[x] = To8(sampleOf(y, x, 1), bits);
                }
            }
        }
    }
    // Resolution is kept only for inch or centimetre units; other units leave the image without
    // one. A missing axis is set to 0.
    if (hasX || hasY) {
        if (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)
            KitImageAccess::SetResolution(img, hasX ? dpiOf(xres) : 0, hasY ? dpiOf(yres) : 0);
    }
    return true;
}

bool WritePage(TIFF* tif, const KitImage& img, std::vector<uint8_t>& line) {
    uint32_t w = img.GetWidth(), h = img.GetHeight(), bpp = img.GetBpp();
    bool alpha = img.AlphaIsValid();
    // An 8-bit image counts as grey only when its palette is the exact ramp, with entry k equal to
    // (k, k, k).
    bool grey = bpp == 8 && !alpha;
    for (uint32_t k = 0; grey && k < 256; ++k) {
        KitRgbQuad c = img.GetPaletteColor(k);
        grey = c.red == k && c.green == k && c.blue == k;
    }
    std::vector<uint16_t> map;
    enum { kBilevel, kGrey, kPalette, kRgb } kind;
    // 1-bit without alpha is written as G4 bilevel, identity 8-bit as grey, other palettes of 8
    // bits or fewer as palette, and everything else, including any image with alpha, as 8-bit RGB.
    if (bpp == 1 && !alpha)
        kind = kBilevel;
    else if (grey)
        kind = kGrey;
    else if (bpp <= 8 && !alpha)
        kind = kPalette;
    else
        kind = kRgb;
    if (kind == kBilevel) {
        // The fields the packed writer and the book writer set too.
        KitTiffSetOneBitG4Fields(tif, w, h, img.HasResolution(), static_cast<float>(img.GetXDPI()),
                                 static_cast<float>(img.GetYDPI()));
    } else {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    }
    if (kind == kGrey || kind == kPalette) {
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bpp);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        if (kind == kGrey) {
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        } else {
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
            // Colour maps in TIFF are 16-bit, so each 8-bit value is multiplied by 257; 255
            // becomes 65535.
            uint32_t n = 1u << bpp;
            map.assign(3 * n, 0);
            for (uint32_t k = 0; k < n; ++k) {
                KitRgbQuad c = img.GetPaletteColor(k);
                map[k] = static_cast<uint16_t>(c.red * 257);
                map[n + k] = static_cast<uint16_t>(c.green * 257);
                map[2 * n + k] = static_cast<uint16_t>(c.blue * 257);
            }
            TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
        }
        // libtiff picks the strip height once width, depth and samples are set, so this must come
        // after those fields.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    } else if (kind == kRgb) {
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, alpha ? 4 : 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        if (alpha) {
            // Alpha is written as unassociated, matching an alpha plane kept apart from the colour
            // values.
            uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    }
    if (kind != kBilevel && img.HasResolution()) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(img.GetXDPI()));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(img.GetYDPI()));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    // Sized for the widest row, 4 bytes per pixel for RGB with alpha, and reused for every row and
    // page.
    line.assign(static_cast<size_t>(w) * 4 + 8, 0);
    uint8_t blackBit[2] = {0, 0};
    for (uint32_t k = 0; k < 2 && kind == kBilevel; ++k) {
        KitRgbQuad c = img.GetPaletteColor(k);
        // G4 min-is-white stores 1 for black, so each palette entry is ranked by luminance.
        // Example: (200, 200, 200) gives 200, so bit 0 (white); (30, 30, 30) gives 30, so bit 1.
        blackBit[k] = (299u * c.red + 587u * c.green + 114u * c.blue) / 1000 < 128 ? 1 : 0;
    }
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = img.GetRow(y);
        uint8_t* q = line.data();
        if (kind == kBilevel) {
            // The packed row is cleared first, since only the black bits are set below.
            std::memset(q, 0, (w + 7) / 8);
            for (uint32_t x = 0; x < w; ++x)
                if (blackBit[KitGetIndex(row, x, 1)])
                    q[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        } else if (kind == kGrey || kind == kPalette) {
            std::memcpy(q, row, static_cast<size_t>(KitPackedRow(w, bpp)));
        } else {
            KitPackRgbRow(img, y, alpha, q);
        }
        // Rows must be written in order from 0, one call each, since the strips are compressed as
        // they fill.
        if (TIFFWriteScanline(tif, q, y, 0) < 0) return false;
    }
    // Finishes this page's directory, so the next page's fields start a new one.
    return TIFFWriteDirectory(tif) != 0;
}

}  // namespace

bool KitReadTiff(const uint8_t* data, size_t size, int32_t page, KitImage& img) {
    // Only the byte-order marks "II" and "MM" of an 8-byte header are checked here; libtiff
    // validates the rest when it opens the data.
    if (size < 8 || !((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M'))) {
        img.SetLastError("TIFF: not a TIFF file");
        return false;
    }
    MemFile f;
    f.data = data;
    f.size = size;
    // The "m" flag stops libtiff from trying to memory-map the data, so every read goes through
    // the stream.
    TIFF* tif = Open(&f, "rm");
    if (tif == nullptr) return Fail(img, "cannot read the header", f);
    bool ok = false;
    tdir_t pages = TIFFNumberOfDirectories(tif);
    // A count of 0 is treated as 1, so page 0 is still attempted and the error message stays
    // sensible.
    if (pages < 1) pages = 1;
    // A negative page becomes a very large unsigned value here, so it is reported as a page that
    // does not exist.
    if (static_cast<uint32_t>(page) >= pages) {
        img.SetLastError("TIFF: page " + std::to_string(page + 1) +
                         " does not exist (the file has " + std::to_string(pages) +
                         (pages == 1 ? " page)" : " pages)"));
    } else if (!TIFFSetDirectory(tif, static_cast<tdir_t>(page))) {
        Fail(img, "cannot read page " + std::to_string(page + 1), f);
    } else {
        // Vector allocations in ReadPage can throw; the handle is still closed below.
        try {
            ok = ReadPage(tif, img, f);
        } catch (const std::bad_alloc&) {
            img.SetLastError("TIFF: out of memory");
            ok = false;
        }
    }
    TIFFClose(tif);
    // The page count is recorded only on success, so a failed read leaves it unset.
    if (ok) KitImageAccess::SetPages(img, static_cast<int32_t>(pages));
    return ok;
}

bool KitEncodeTiffPages(const KitImage* const* pages, size_t count, std::vector<uint8_t>* out,
                        std::string* error) {
    out->clear();
    if (count == 0 || pages == nullptr) {
        *error = "TIFF: no page to write";
        return false;
    }
    // Every page is checked before libtiff starts, so an empty page fails without output.
    for (size_t k = 0; k < count; ++k)
        if (pages[k] == nullptr || !pages[k]->IsValid()) {
            *error = "TIFF: page " + std::to_string(k + 1) + " is empty";
            return false;
        }
    MemFile f;
    // The stream appends the encoded bytes to out.
    f.out = out;
    TIFF* tif = Open(&f, "w");
    if (tif == nullptr) {
        *error = std::string("TIFF: cannot start the file") +
                 (f.message[0] ? std::string(" (") + f.message + ")" : "");
        return false;
    }
    bool ok = true;
    std::vector<uint8_t> line;
    try {
        for (size_t k = 0; k < count && ok; ++k) {
            // Page tags are written only for documents with more than one page, numbering pages
            // from 0 with the total count.
            if (count > 1) {
                TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
                TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(k),
                             static_cast<uint16_t>(count));
            }
            ok = WritePage(tif, *pages[k], line);
        }
    } catch (const std::bad_alloc&) {
        f.noMemory = true;
        ok = false;
    }
    TIFFClose(tif);
    // The flag is read again after TIFFClose, because closing still writes data through the
    // stream.
    if (f.noMemory) ok = false;
    if (!ok) {
        *error = f.noMemory ? std::string("TIFF: out of memory")
                            : std::string("TIFF: cannot write the image") +
                                  (f.message[0] ? std::string(" (") + f.message + ")" : "");
        // Any bytes written before the failure are discarded, so out is either the complete file
        // or empty.
        out->clear();
    }
    return ok;
}

bool KitSaveTiffPages(const KitImage* const* pages, size_t count, const char* path,
                      std::string* error) {
    std::vector<uint8_t> bytes;
    try {
        // The whole file is encoded in memory first, so nothing is written to the path unless
        // encoding succeeded.
        if (!KitEncodeTiffPages(pages, count, &bytes, error)) return false;
    } catch (const std::bad_alloc&) {
        *error = "TIFF: out of memory";
        return false;
    }
    return KitWriteFile(path, bytes, error);
}

std::string KitTiffVersion() {
    // TIFFGetVersion gives "LIBTIFF, Version 4.5.0\n..."; keep the number.
    std::string text = TIFFGetVersion();
    size_t at = text.find("Version ");
    if (at == std::string::npos) return text;
    size_t end = text.find_first_of("\r\n", at);
    // Returns the text after "Version " (8 characters) up to the first line break; when that word
    // is missing, the whole text is returned.
    return text.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8);
}
