// kit_image.h - Vantik's image kit: read image files, hold them in memory,
// reduce them to one bit per pixel, exchange them as packed DIBs, write them.
//
// ---------------------------------------------------------------------------
// Caller's guide
// ---------------------------------------------------------------------------
// Formats read (format numbers, see KitFormat):
//   1 BMP   1, 4, 8, 16, 24, 32 bits; RLE4, RLE8, bit fields; both row orders
//   2 GIF   first frame; transparent index
//   3 JPEG  greyscale, RGB, CMYK (Adobe inverted form); JFIF/EXIF resolution
//   4 PNG   every bit depth and colour type; palette, tRNS, alpha, pHYs
//   5 ICO   the largest image of the icon file (BMP or PNG payload)
//   6 TIFF  bilevel (min-is-white, min-is-black), CCITT G3/G4, LZW, Deflate,
//           PackBits, greyscale, RGB, palette; resolution tags; every page
//   7 TGA   uncompressed and RLE; 8, 16, 24, 32 bits; both origins
//   8 PCX   1, 8, 24 bits
//   9 WBMP  type 0
//  10 WMF/EMF  not supported on this platform (a clear error says so)
//  11 JPEG 2000 file format (jp2), 12 JPEG 2000 code stream (j2k/jpc/j2c)
//  13 PGX   greyscale
//  14 PNM   P1 to P6, maxval up to 65535
//  15 Sun raster  1, 8, 24, 32 bits; uncompressed and RLE
//   Kodak Photo CD (pcd) is not supported either (a clear error says so).
// Loading with a number 1..15 tries that format first and then detects the
// format from the data's signature; with 0 it only detects. The extension of
// a file never decides alone.
//
// Formats written: BMP, PNG, TIFF (1-bit pages as CCITT G4 min-is-white; 8 and
// 24 bits with Deflate; several pages in one file) and PNM (P4 for 1-bit, P5
// for 8-bit grey, P6 otherwise). Resolution is written when the image has one
// (HasResolution) and left out otherwise.
//
// In memory an image has 1, 4 or 8 bits per pixel with a palette, or 24 bits
// (blue, green, red bytes), plus an optional separate alpha channel (one byte
// per pixel, 255 opaque). Rows are stored top row first, each padded to a
// multiple of four bytes (GetEffWidth); a 1-bit row holds pixel x in bit
// 7 - x % 8 of byte x / 8, a 4-bit row pixel x in the high nibble when x is
// even. Samples of 16 bits are reduced to 8 by their high byte when read;
// CMYK JPEG (Adobe's inverted form) becomes R = C * K / 255, G = M * K / 255,
// B = Y * K / 255 of the stored values.
//
// Limits: an image of more than KitGetPixelLimit() pixels (default 1
// gigapixel, KitSetPixelLimit changes it for the whole process) is refused
// before any pixel buffer is allocated, and so is a load whose pixel buffers
// and decoding buffers together would take more than KitGetMemoryLimit()
// bytes (default 1 GiB, KitSetMemoryLimit). Sizes read from files are checked
// for overflow, and against the amount of data that could describe them,
// before use: a file that declares far more pixels than its bytes can hold is
// refused as truncated or corrupt without decoding it. Corrupt data that a
// codec reports (bad codes, a premature end of the data, a truncated stream)
// make the load fail; it never yields a partly decoded image.
//
// Failures: no exception leaves the kit and no codec prints or exits. A load
// that fails leaves the image empty (IsValid false) and GetLastError gives a
// short text naming the format and the reason, e.g. "PNG: not a PNG file",
// "TIFF: truncated strip", "BMP: image is 120000 x 90000 pixels, above the
// limit of 1073741824 pixels", "TIFF: reading the image needs 5400000000
// bytes of memory, above the memory limit of 1073741824 bytes". The two limit
// texts always contain "above the limit of" (pixels) and "above the memory
// limit of" (bytes). Other operations return false and set the same text.
//
// Ownership: a KitImage owns its pixels, palette and alpha channel; copies are
// independent. CopyToHandle gives a new global memory block that the caller
// frees with GlobalFree. CreateFromHANDLE copies the caller's block and never
// keeps or frees it. Memory buffers given to LoadMemory stay the caller's.
//
// Reduction to one bit (DecreaseBpp(1, ...)): palette entry 0 black, entry 1
// white. Each pixel is taken as red, green, blue bytes: a palette's
// transparent index counts as white; a pixel with alpha a is composited over
// white, c' = (c * a + 255 * (255 - a)) / 255; then Y = (299 R + 587 G +
// 114 B) / 1000, and the pixel is black when Y < 128, else white. All in
// integers.
//
// Resolution: GetXDPI/GetYDPI answer 96 when the file gave none and are never
// below 1; HasResolution tells whether the file (or SetXDPI/SetYDPI) gave one.
// Pixels per metre convert to dots per inch and back by KitDpiFromPpm and
// KitPpmFromDpi; a resolution read from a file is then kept within 1 to
// 1000000 dpi.
// ---------------------------------------------------------------------------
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel.h"

// Format numbers of the kit.
enum KitFormat : int32_t {
    kKitFormatUnknown = 0,  // none: detect from the data
    kKitFormatBmp = 1,      // Windows bitmap
    kKitFormatGif = 2,      // GIF
    kKitFormatJpeg = 3,     // JPEG
    kKitFormatPng = 4,      // PNG
    kKitFormatIco = 5,      // Windows icon
    kKitFormatTiff = 6,     // TIFF
    kKitFormatTga = 7,      // Truevision TGA
    kKitFormatPcx = 8,      // ZSoft PCX
    kKitFormatWbmp = 9,     // Wireless bitmap
    kKitFormatWmf = 10,     // Windows metafile and enhanced metafile
    kKitFormatJp2 = 11,     // JPEG 2000 file format
    kKitFormatJpc = 12,     // JPEG 2000 code stream
    kKitFormatPgx = 13,     // PGX
    kKitFormatPnm = 14,     // portable anymap
    kKitFormatRas = 15,     // Sun raster
};

// One palette entry or colour, in the DIB's byte order.
struct KitRgbQuad {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0;  // 0 in palettes; used as alpha by GetPixelColor
};

// The extension of the file name of path (not of its folders), without the
// dot and keeping its case: "a/scan.TIF" -> "TIF", "a.b.png" -> "png". Empty
// when the name has none: no full stop, a name ending in one ("page."), a
// name whose only full stop leads it (".png"), "." and "..", or a path ending
// in a folder separator. The one extension rule of the kit, the command and
// the viewer.
std::string ExtensionOf(const std::string& path);

// The format number of an extension, in any case ("TIF" as "tif"): bmp 1; gif 2; jpg, jpeg 3; png
// 4; ico 5; tif, tiff 6; tga 7; pcx 8; wbmp 9; wmf, emf 10; jp2, j2k 11; jpc, j2c 12; pgx 13; pnm,
// pgm, ppm 14; ras 15; anything else 0.
int32_t ImageTypeFromExtension(const std::string& extension);

// Dots per inch of a resolution in pixels per metre, rounded to the nearest:
// (ppm * 254 + 5000) / 10000, so 3780 -> 96 and 11811 -> 300. 0 when ppm is
// 0 or negative (no resolution); no lower or upper bound otherwise (answers
// above 2147483647 are cut to it). The one conversion every reader and the
// command use.
int32_t KitDpiFromPpm(int64_t ppm);

// Pixels per metre of a resolution in dots per inch: (dpi * 10000 + 127) /
// 254, so 96 -> 3780 and 300 -> 11811 (KitDpiFromPpm gives the dpi back for
// every dpi from 1 to 1000000). 0 when dpi is 0 or negative. The one
// conversion every writer and the command use.
int32_t KitPpmFromDpi(int64_t dpi);

// The process-wide pixel limit (width * height) above which loads refuse an
// image before allocating its pixels. Default 1073741824; 0 restores it.
void KitSetPixelLimit(uint64_t pixels);
uint64_t KitGetPixelLimit();

// The process-wide memory limit of one load, in bytes: the image's pixels and
// alpha channel plus the buffers its decoder needs (decoded rows, planes,
// components, coefficients) must fit in it, or the load fails before those
// buffers are allocated. Default 1073741824 (1 GiB); 0 restores it. Loads on
// several threads each get the whole limit.
void KitSetMemoryLimit(uint64_t bytes);
uint64_t KitGetMemoryLimit();

// Versions of the codec libraries in use, one line, e.g.
// "libpng 1.6.39, libjpeg 62, libtiff 4.5.0, giflib 5.2.1, OpenJPEG 2.5.0, zlib 1.2.13".
std::string KitCodecVersions();

class KitImage {
  public:
    // An empty image (the format number is only remembered).
    explicit KitImage(int32_t format = kKitFormatUnknown);
    // Reads page 0 of the file at path (UTF-8 / local encoding): format 1..15
    // is tried first, then the format is detected from the data; 0 detects.
    KitImage(const char* path, int32_t format);
    KitImage(const std::string& path, int32_t format);
    KitImage(const KitImage&) = default;
    KitImage& operator=(const KitImage&) = default;
    KitImage(KitImage&&) noexcept = default;
    KitImage& operator=(KitImage&&) noexcept = default;
    ~KitImage() = default;

    // Loading. page counts from 0 (TIFF pages; other formats have page 0
    // only). On failure the image is empty and GetLastError says why.
    bool Load(const char* path, int32_t format, int32_t page = 0);
    bool LoadMemory(const uint8_t* data, size_t size, int32_t format, int32_t page = 0);
    // Number of pages of the file last loaded (1 for single-page formats,
    // 0 when nothing was loaded).
    int32_t GetNumPages() const;
    // Format number of the data last loaded (0 when none).
    int32_t GetType() const;

    bool IsValid() const;              // true when the image holds pixels
    const char* GetLastError() const;  // "" when nothing failed

    // Makes this image an independent copy of src. The flags are accepted for
    // the caller's sake: pixels are always copied, the kit has no selection,
    // copyAlpha false leaves the alpha channel out.
    bool Copy(const KitImage& src, bool copyPixels = true, bool copySelection = true,
              bool copyAlpha = true);

    // Reduces the image to nBits bits per pixel. Only 1 is offered (see the
    // guide for the rule); errorDiffusion must be false and palette null.
    // Returns false with an error text otherwise (the image is unchanged).
    bool DecreaseBpp(uint32_t nBits, bool errorDiffusion, const KitRgbQuad* palette = nullptr,
                     uint32_t importantColours = 0);

    uint16_t GetBpp() const;       // 1, 4, 8 or 24; 0 when empty
    uint32_t GetWidth() const;     // 0 when empty
    uint32_t GetHeight() const;    // 0 when empty
    uint32_t GetEffWidth() const;  // bytes per stored row (multiple of 4)

    // Resolution in dots per inch: 96 when none was given, never below 1.
    int32_t GetXDPI() const;
    int32_t GetYDPI() const;
    bool HasResolution() const;
    // Sets a resolution (values below 1 become 1) and marks it as given.
    void SetXDPI(int32_t dpi);
    void SetYDPI(int32_t dpi);
    void ClearResolution();

    // Packed DIB in a new movable global memory block: 40-byte header, colour
    // table of 2^bpp entries (none for 24 bits), rows padded to four bytes,
    // bottom row first, resolution in pixels per metre (0 when none was
    // given). The alpha channel is not carried. Null when empty or out of memory.
    HGLOBAL CopyToHandle() const;
    // Rebuilds the image from a copy of a packed DIB (any header of 40 bytes
    // or more; 1, 4, 8, 16, 24, 32 bits; RLE and bit fields). The block is
    // validated against GlobalSize and stays the caller's.
    bool CreateFromHANDLE(HGLOBAL block);

    // Transparency: the palette index of the transparent colour, -1 when none.
    int32_t GetTransIndex() const;
    void SetTransIndex(int32_t index);
    KitRgbQuad GetTransColor() const;
    void SetTransColor(KitRgbQuad colour);

    // Palette (images of 1, 4 or 8 bits): 2^bpp entries.
    uint32_t GetNumColors() const;  // 0 for 24-bit and empty images
    const KitRgbQuad* GetPalette() const;
    KitRgbQuad GetPaletteColor(uint32_t index) const;         // black when out of range
    void SetPaletteColor(uint32_t index, KitRgbQuad colour);  // ignored when out of range
    void SetPaletteColor(uint32_t index, uint8_t red, uint8_t green, uint8_t blue);

    // Alpha channel: width * height bytes, top row first, 255 opaque.
    bool AlphaIsValid() const;
    void AlphaStrip();
    const uint8_t* GetAlphaRow(uint32_t y) const;  // null when no alpha or y out of range

    // Pixel rows, y = 0 being the top row of the picture; null when out of range.
    const uint8_t* GetRow(uint32_t y) const;
    uint8_t* GetRow(uint32_t y);
    // Colour of one pixel (reserved = its alpha, 255 without alpha channel);
    // black when out of range.
    KitRgbQuad GetPixelColor(uint32_t x, uint32_t y) const;
    // Palette index of one pixel (0 for 24-bit images or out of range).
    uint8_t GetPixelIndex(uint32_t x, uint32_t y) const;

    // Creates a blank image (zero pixels, grey palette for 8 bits, black and
    // white for 1 bit). bpp 1, 4, 8 or 24. Refuses sizes above the limit.
    bool Create(uint32_t width, uint32_t height, uint16_t bpp);

    // Writing: format kKitFormatBmp, kKitFormatPng, kKitFormatTiff or
    // kKitFormatPnm. Save writes the file at path; Encode replaces *out with
    // the file's bytes (for standard output).
    bool Save(const char* path, int32_t format) const;
    bool Encode(std::vector<uint8_t>* out, int32_t format) const;

    // Sets the error text (used by the kit's readers and writers).
    void SetLastError(const std::string& text) const;

  private:
    friend struct KitImageAccess;  // the kit's readers fill images through it
    void Clear();

    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint16_t bpp_ = 0;
    uint32_t stride_ = 0;
    std::vector<uint8_t> pixels_;      // height_ * stride_, top row first
    std::vector<KitRgbQuad> palette_;  // 2^bpp entries for bpp <= 8
    std::vector<uint8_t> alpha_;       // width_ * height_ or empty
    int32_t xDpi_ = 96;
    int32_t yDpi_ = 96;
    bool hasResolution_ = false;
    int32_t transIndex_ = -1;
    KitRgbQuad transColor_{};
    int32_t type_ = kKitFormatUnknown;
    int32_t pages_ = 0;
    mutable std::string error_;
};

// Writes several images as one TIFF file (pages in order; 1-bit pages as
// CCITT G4 min-is-white). On failure returns false and sets *error.
bool KitEncodeTiffPages(const KitImage* const* pages, size_t count, std::vector<uint8_t>* out,
                        std::string* error);
bool KitSaveTiffPages(const KitImage* const* pages, size_t count, const char* path,
                      std::string* error);

// ---------------------------------------------------------------------------
// The 1-bit BMP direct path of the command-line tool
// ---------------------------------------------------------------------------

// What the direct read keeps of its input for the output.
struct KitBmpDirect {
    HGLOBAL dib = nullptr;      // packed 1-bit DIB for the engine; the caller frees it
    int32_t xPelsPerMeter = 0;  // resolution fields of the input, as stored
    int32_t yPelsPerMeter = 0;
    bool topDown = false;  // the input's height was negative
};

enum KitDirectResult : int32_t {
    kKitDirectDone = 0,      // *out filled
    kKitDirectNotBmp1 = 1,   // not a 1-bit uncompressed BMP: use KitImage instead
    kKitDirectBad = 2,       // a 1-bit BMP that cannot be read; *error says why
    kKitDirectNoMemory = 3,  // no global memory block could be made
};

// Reads a 1-bit BMP file held in memory as the packed DIB the engine takes:
// the bytes after the 14-byte file header (40-byte header, two palette
// entries, rows, padding bits included) copied as they are when the file has
// that layout, else rebuilt to it. out is reset first.
KitDirectResult KitReadBmp1Direct(const uint8_t* data, size_t size, KitBmpDirect* out,
                                  std::string* error);

// What KitReadBmp1Direct would return for the data, and the same *error,
// without making or copying the page: the headers alone are read and
// checked (the pixel bytes are only counted).
KitDirectResult KitProbeBmp1Direct(const uint8_t* data, size_t size, std::string* error);

// The output BMP of the direct path: the 14-byte file header ('BM', size, 0,
// 0, 62) and exactly the engine's DIB, except the resolution fields (those of
// input) and the height (negative when input was top-down). Returns false
// with *error when engineDib is not a 1-bit packed DIB of consistent size.
bool KitWriteBmp1Direct(HGLOBAL engineDib, const KitBmpDirect& input, std::vector<uint8_t>* out,
                        std::string* error);
