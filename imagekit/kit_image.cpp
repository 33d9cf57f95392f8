// kit_image.cpp - the image kit's image: storage, loading with format
// detection, copying, reduction to one bit, packed DIBs in global memory
// blocks, writing; and the extension helpers ExtensionOf and
// ImageTypeFromExtension.

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>

#include <zlib.h>

#include "kit_internal.h"

namespace {

// The pixel limit is held in an atomic so a KitSetPixelLimit call on one thread is seen by loads
// on other threads without a lock. With the default, width and height are each at most 2^30 after
// Allocate's side checks, so their product stays far below 2^64.
constexpr uint64_t kDefaultPixelLimit = 1073741824;  // one gigapixel
std::atomic<uint64_t> gPixelLimit{kDefaultPixelLimit};
// Read by KitCheckMemory each time a reader asks for a buffer size. It is an atomic for the same
// reason as the pixel limit.
constexpr uint64_t kDefaultMemoryLimit = uint64_t{1} << 30;  // one GiB
std::atomic<uint64_t> gMemoryLimit{kDefaultMemoryLimit};

// Answered by GetXDPI and GetYDPI when no resolution was given, and restored by Clear and
// ClearResolution.
constexpr int32_t kDefaultDpi = 96;

// Gives the prefix of error texts in ReadFormat and Encode. Any number without a case, including
// 0, falls back to "image".
const char* FormatName(int32_t format) {
    switch (format) {
        case kKitFormatBmp:
            return "BMP";
        case kKitFormatGif:
            return "GIF";
        case kKitFormatJpeg:
            return "JPEG";
        case kKitFormatPng:
            return "PNG";
        case kKitFormatIco:
            return "ICO";
        case kKitFormatTiff:
            return "TIFF";
        case kKitFormatTga:
            return "TGA";
        case kKitFormatPcx:
            return "PCX";
        case kKitFormatWbmp:
            return "WBMP";
        case kKitFormatWmf:
            return "WMF";
        case kKitFormatJp2:
            return "JP2";
        case kKitFormatJpc:
            return "J2K";
        case kKitFormatPgx:
            return "PGX";
        case kKitFormatPnm:
            return "PNM";
        case kKitFormatRas:
            return "Sun raster";
        default:
            return "image";
    }
}

// The size test comes first, so data shorter than the signature is never compared past its end and
// simply does not match.
bool StartsWith(const uint8_t* data, size_t size, const char* text, size_t n) {
    return size >= n && std::memcmp(data, text, n) == 0;
}

// The format whose signature the data starts with, 0 when none matches.
// Kodak Photo CD answers -1 (recognised, not supported).
int32_t DetectFormat(const uint8_t* d, size_t n) {
    // Exact signatures are tested first. The looser tests near the end run only after all of them
    // have failed: PNM takes any 'P' followed by '1' to '6', and ICO and PCX check a few header
    // fields.
    if (StartsWith(d, n, "\x89PNG\r\n\x1a\n", 8)) return kKitFormatPng;
    if (StartsWith(d, n, "\xFF\xD8\xFF", 3)) return kKitFormatJpeg;
    if (StartsWith(d, n, "GIF87a", 6) || StartsWith(d, n, "GIF89a", 6)) return kKitFormatGif;
    if (StartsWith(d, n, "II*\0", 4) || StartsWith(d, n, "MM\0*", 4) ||
        StartsWith(d, n, "II+\0", 4) || StartsWith(d, n, "MM\0+", 4))
        return kKitFormatTiff;
    if (StartsWith(d, n, "BM", 2)) return kKitFormatBmp;
    if (StartsWith(d, n, "\0\0\0\x0CjP  \r\n\x87\n", 12)) return kKitFormatJp2;
    if (StartsWith(d, n, "\xFF\x4F\xFF\x51", 4)) return kKitFormatJpc;
    if (StartsWith(d, n, "\x59\xA6\x6A\x95", 4)) return kKitFormatRas;
    if (StartsWith(d, n, "PG ML", 5) || StartsWith(d, n, "PG LM", 5)) return kKitFormatPgx;
    if (n >= 2 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6') return kKitFormatPnm;
    if (StartsWith(d, n, "\xD7\xCD\xC6\x9A", 4)) return kKitFormatWmf;  // placeable metafile
    // An enhanced metafile is recognised by a first little-endian word of 1 and the text " EMF" at
    // byte 40. Both metafile kinds share the WMF number, whose reader case only reports that they
    // are not supported.
    if (n >= 44 && GetU32LE(d) == 1 && std::memcmp(d + 40, " EMF", 4) == 0) return kKitFormatWmf;
    // Icon directory: a reserved word of 0, a type of 1 and a nonzero image count, all
    // little-endian.
    if (n >= 6 && GetU16LE(d) == 0 && GetU16LE(d + 2) == 1 && GetU16LE(d + 4) > 0)
        return kKitFormatIco;
    // The Photo CD mark sits 2048 bytes in, so it is only looked for when the data has at least
    // 2055 bytes. The -1 lets LoadMemory give its own not-supported text.
    if (n >= 2048 + 7 && std::memcmp(d + 2048, "PCD_IPI", 7) == 0) return -1;
    // PCX: manufacturer 10, version 0..5, encoding 1, bits 1, 2, 4 or 8.
    if (n >= 128 && d[0] == 0x0A && d[1] <= 5 && d[2] == 1 &&
        (d[3] == 1 || d[3] == 2 || d[3] == 4 || d[3] == 8))
        return kKitFormatPcx;
    return kKitFormatUnknown;
}

// Runs the reader of one format; on failure the image is left empty with the
// reader's error text.
bool ReadFormat(int32_t format, const uint8_t* data, size_t size, int32_t page, KitImage& img) {
    // Reset first so a reader always starts on an empty image, and a stale error from an earlier
    // load cannot be taken for this reader's.
    KitImageAccess::Reset(img);
    img.SetLastError("");
    // Only TIFF takes a page number. For example, page index 2 on a PNG gives "PNG: page 3 does
    // not exist (the file has 1 page)", because the text counts from 1.
    if (page != 0 && format != kKitFormatTiff) {
        img.SetLastError(std::string(FormatName(format)) + ": page " + std::to_string(page + 1) +
                         " does not exist (the file has 1 page)");
        return false;
    }
    bool ok = false;
    // Only bad_alloc is caught here. A reader that runs out of memory while growing a buffer fails
    // the load with an out-of-memory text for its format.
    try {
        switch (format) {
            case kKitFormatBmp:
                ok = KitReadBmp(data, size, img);
                break;
            case kKitFormatGif:
                ok = KitReadGif(data, size, img);
                break;
            case kKitFormatJpeg:
                ok = KitReadJpeg(data, size, img);
                break;
            case kKitFormatPng:
                ok = KitReadPng(data, size, img);
                break;
            case kKitFormatIco:
                ok = KitReadIco(data, size, img);
                break;
            case kKitFormatTiff:
                ok = KitReadTiff(data, size, page, img);
                break;
            case kKitFormatTga:
                ok = KitReadTga(data, size, img);
                break;
            case kKitFormatPcx:
                ok = KitReadPcx(data, size, img);
                break;
            case kKitFormatWbmp:
                ok = KitReadWbmp(data, size, img);
                break;
            case kKitFormatWmf:
                img.SetLastError(
                    "WMF: Windows metafiles (wmf, emf) are not supported on this platform");
                break;
            case kKitFormatJp2:
                ok = KitReadJpeg2000(data, size, false, img);
                break;
            case kKitFormatJpc:
                ok = KitReadJpeg2000(data, size, true, img);
                break;
            case kKitFormatPgx:
                ok = KitReadPgx(data, size, img);
                break;
            case kKitFormatPnm:
                ok = KitReadPnm(data, size, img);
                break;
            case kKitFormatRas:
                ok = KitReadRas(data, size, img);
                break;
            default:
                img.SetLastError("unknown format number " + std::to_string(format));
                break;
        }
    } catch (const std::bad_alloc&) {
        img.SetLastError(std::string(FormatName(format)) + ": out of memory");
        ok = false;
    }
    // The reader's text is kept across Reset, so the image ends up empty while its reason
    // survives. A reader that failed without text gets the generic "cannot read the image".
    if (!ok) {
        std::string text = img.GetLastError();
        KitImageAccess::Reset(img);
        if (text.empty()) text = std::string(FormatName(format)) + ": cannot read the image";
        img.SetLastError(text);
        return false;
    }
    // Both JPEG 2000 numbers reach one reader; the data tells which it was.
    if (format == kKitFormatJp2 || format == kKitFormatJpc)
        format = StartsWith(data, size, "\xFF\x4F\xFF\x51", 4) ? kKitFormatJpc : kKitFormatJp2;
    // Records the format that read the data. Readers of single-page formats need not set a page
    // count, since any count below 1 becomes 1.
    KitImageAccess::SetType(img, format);
    if (img.GetNumPages() < 1) KitImageAccess::SetPages(img, 1);
    return true;
}

// Luminance threshold of the reduction to one bit.
constexpr uint32_t kWhiteFromLuma = 128;

// 1 (white) or 0 (black) for a colour composited over white with alpha a.
inline uint32_t BilevelOf(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    // Opaque pixels skip the blend; otherwise each channel is mixed with white. For example, black
    // at a = 128 gives (0 + 255 * 127) / 255 = 127, and at a = 127 gives 128.
    if (a != 255) {
        r = (r * a + 255 * (255 - a)) / 255;
        g = (g * a + 255 * (255 - a)) / 255;
        b = (b * a + 255 * (255 - a)) / 255;
    }
    // Integer luma weights summing to 1000. With the blend above, black at a = 128 yields Y = 127
    // and is black, while at a = 127 it yields Y = 128 and is white.
    uint32_t y = (299 * r + 587 * g + 114 * b) / 1000;
    return y < kWhiteFromLuma ? 0 : 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Free functions
// ---------------------------------------------------------------------------

std::string ExtensionOf(const std::string& path) {
    // filename() comes first so that dots in folder names are ignored. std::filesystem's
    // extension() already answers empty for a leading-dot name, ".", "..", and a name ending in a
    // separator.
    std::string extension = std::filesystem::path(path).filename().extension().string();
    // substr(1) drops the leading dot, e.g. ".TIF" becomes "TIF".
    return extension.empty() ? extension : extension.substr(1);
}

int32_t KitDpiFromPpm(int64_t ppm) {
    if (ppm <= 0) return 0;
    // Guards the multiplication: any ppm above this bound would overflow ppm * 254 + 5000 in 64
    // bits, and would be far above INT32_MAX dpi anyway.
    if (ppm > (INT64_MAX - 5000) / 254) return INT32_MAX;
    // Adding 5000 before dividing by 10000 rounds to the nearest. For example, 5906 ppm gives
    // (1500124 + 5000) / 10000 = 150 dpi.
    int64_t dpi = (ppm * 254 + 5000) / 10000;
    return dpi > INT32_MAX ? INT32_MAX : static_cast<int32_t>(dpi);
}

int32_t KitPpmFromDpi(int64_t dpi) {
    // Adding 127, half of 254, rounds to the nearest. For example, 150 dpi gives 1500127 / 254 =
    // 5906, which KitDpiFromPpm turns back into 150.
    return dpi <= 0 ? 0 : static_cast<int32_t>((dpi * 10000 + 127) / 254);
}

int32_t ImageTypeFromExtension(const std::string& e) {
    struct Entry {
        const char* extension;
        int32_t format;
    };
    static const Entry kTable[] = {
        {"bmp", kKitFormatBmp},   {"jpg", kKitFormatJpeg},  {"jpeg", kKitFormatJpeg},
        {"gif", kKitFormatGif},   {"png", kKitFormatPng},   {"ico", kKitFormatIco},
        {"tiff", kKitFormatTiff}, {"tif", kKitFormatTiff},  {"tga", kKitFormatTga},
        {"pcx", kKitFormatPcx},   {"wbmp", kKitFormatWbmp}, {"wmf", kKitFormatWmf},
        {"emf", kKitFormatWmf},   {"jp2", kKitFormatJp2},   {"j2k", kKitFormatJp2},
        {"jpc", kKitFormatJpc},   {"j2c", kKitFormatJpc},   {"pgx", kKitFormatPgx},
        {"ras", kKitFormatRas},   {"pnm", kKitFormatPnm},   {"pgm", kKitFormatPnm},
        {"ppm", kKitFormatPnm},
    };
    // Only ASCII A to Z are folded, independently of locale. A linear search of the table follows,
    // where several extensions map to one number.
    std::string lower = e;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const Entry& entry : kTable)
        if (lower == entry.extension) return entry.format;
    return kKitFormatUnknown;
}

void KitSetPixelLimit(uint64_t pixels) {
    // 0 means "restore the default", so the limit cannot be set to a value that refuses every
    // image.
    gPixelLimit.store(pixels == 0 ? kDefaultPixelLimit : pixels);
}
uint64_t KitGetPixelLimit() {
    return gPixelLimit.load();
}

void KitSetMemoryLimit(uint64_t bytes) {
    // As with the pixel limit, 0 restores the default instead of refusing every load.
    gMemoryLimit.store(bytes == 0 ? kDefaultMemoryLimit : bytes);
}
uint64_t KitGetMemoryLimit() {
    return gMemoryLimit.load();
}

bool KitCheckMemory(KitImage& img, uint64_t bytes, const char* fmt) {
    uint64_t limit = KitGetMemoryLimit();
    if (bytes <= limit) return true;
    // UINT64_MAX is what KitImageBytes answers when a side exceeds 32 bits, so it is reported as
    // "more than 2^64" rather than as a number.
    img.SetLastError(std::string(fmt) + ": reading the image needs " +
                     (bytes == UINT64_MAX ? std::string("more than 2^64") : std::to_string(bytes)) +
                     " bytes of memory, above the memory limit of " + std::to_string(limit) +
                     " bytes");
    return false;
}

uint64_t KitImageBytes(uint64_t width, uint64_t height, uint16_t bpp, bool alpha) {
    // Capping each side at 32 bits keeps width * height below 2^64 for the alpha term. KitMulBytes
    // and KitAddBytes combine the rest.
    if (width > UINT32_MAX || height > UINT32_MAX) return UINT64_MAX;
    uint64_t bytes = KitMulBytes(KitStride(width, bpp), height);
    // Indexed images add a palette of 2^bpp four-byte entries, e.g. 256 * 4 = 1024 bytes at 8
    // bits.
    if (bpp <= 8) bytes = KitAddBytes(bytes, (uint64_t{1} << bpp) * sizeof(KitRgbQuad));
    // Alpha is one unpadded byte per pixel.
    if (alpha) bytes = KitAddBytes(bytes, width * height);
    return bytes;
}

std::string KitCodecVersions() {
    return "libpng " + KitPngVersion() + ", libjpeg " + KitJpegVersion() + ", libtiff " +
           KitTiffVersion() + ", giflib " + KitGifVersion() + ", OpenJPEG " + KitJp2Version() +
           ", zlib " + zlibVersion();
}

bool KitReadFile(const char* path, std::vector<uint8_t>* data, std::string* error) {
    // Cleared first so the vector holds only bytes of this file.
    data->clear();
    if (path == nullptr || *path == '\0') {
        *error = "no file name given";
        return false;
    }
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        *error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    // Reading in 64 KiB chunks means the file size need not be known in advance. Each chunk is
    // appended even when short, so the last partial chunk is kept.
    uint8_t chunk[65536];
    bool ok = true;
    for (;;) {
        size_t got = std::fread(chunk, 1, sizeof chunk, f);
        data->insert(data->end(), chunk, chunk + got);
        // A short read ends the loop both at end of file and on an error. ferror tells the two
        // apart, and only an error fails the read.
        if (got < sizeof chunk) {
            if (std::ferror(f)) {
                *error = std::string("cannot read ") + path + ": " + std::strerror(errno);
                ok = false;
            }
            break;
        }
    }
    std::fclose(f);
    return ok;
}

bool KitWriteFile(const char* path, const std::vector<uint8_t>& data, std::string* error) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
        *error = std::string("cannot create ") + path + ": " + std::strerror(errno);
        return false;
    }
    // An empty vector writes nothing, but the file is still created or truncated to zero bytes.
    bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose can report a write that failed while flushing the buffer, so its result also decides
    // success.
    if (std::fclose(f) != 0) ok = false;
    if (!ok) *error = std::string("cannot write ") + path + ": " + std::strerror(errno);
    return ok;
}

void KitPackRgbRow(const KitImage& img, uint32_t y, bool alpha, uint8_t* out) {
    // Output order is red, green, blue, then alpha: three or four bytes per pixel. Passing alpha
    // true requires an alpha channel, since a is null without one.
    const size_t n = alpha ? 4 : 3;
    const uint8_t* a = img.GetAlphaRow(y);
    for (uint32_t x = 0; x < img.GetWidth(); ++x) {
        KitRgbQuad c = img.GetPixelColor(x, y);
        out[n * x] = c.red;
        out[n * x + 1] = c.green;
        out[n * x + 2] = c.blue;
        if (alpha) out[n * x + 3] = a[x];
    }
}

void KitGreyPalette(KitImage& img, uint32_t entries) {
    KitRgbQuad* pal = KitImageAccess::Palette(img);
    // Also stops at the palette size, so asking for more entries than the palette holds writes
    // nothing past it.
    for (uint32_t i = 0; i < entries && i < img.GetNumColors(); ++i) {
        // Spreads grey evenly from 0 to 255, e.g. 16 entries give 0, 17, 34 up to 255. A single
        // entry is black.
        uint8_t v = static_cast<uint8_t>(entries > 1 ? i * 255 / (entries - 1) : 0);
        pal[i] = KitRgbQuad{v, v, v, 0};
    }
}

bool KitImageAccess::Allocate(KitImage& img, uint64_t width, uint64_t height, uint16_t bpp,
                              const char* fmt) {
    // Clear comes first, so every refusal below leaves an empty image carrying only the error
    // text.
    img.Clear();
    if (width == 0 || height == 0) {
        img.SetLastError(std::string(fmt) + ": image has zero width or height");
        return false;
    }
    uint64_t limit = KitGetPixelLimit();
    // Each side is tested alone before the product. With the default limit this keeps width *
    // height from overflowing.
    if (width > limit || height > limit || width * height > limit) {
        img.SetLastError(std::string(fmt) + ": image is " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels, above the limit of " +
                         std::to_string(limit) + " pixels");
        return false;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) {
        img.SetLastError(std::string(fmt) + ": unsupported bit depth " + std::to_string(bpp));
        return false;
    }
    uint64_t stride = KitStride(width, bpp);
    // Capping stride * height at half of SIZE_MAX keeps the size_t cast below in range, along with
    // the row offsets y * stride used by GetRow.
    if (width > UINT32_MAX || height > UINT32_MAX || stride > UINT32_MAX ||
        stride * height > (static_cast<uint64_t>(SIZE_MAX) >> 1)) {
        img.SetLastError(std::string(fmt) + ": image is too large");
        return false;
    }
    // Only pixels and palette are counted here (alpha false). The check comes before the assign,
    // so a refused image allocates nothing.
    if (!KitCheckMemory(img, KitImageBytes(width, height, bpp, false), fmt)) return false;
    img.pixels_.assign(static_cast<size_t>(stride * height), 0);
    img.width_ = static_cast<uint32_t>(width);
    img.height_ = static_cast<uint32_t>(height);
    img.bpp_ = bpp;
    img.stride_ = static_cast<uint32_t>(stride);
    // Indexed images get a full 2^bpp palette of evenly spread greys. 24-bit images keep an empty
    // palette, which GetNumColors reports as 0.
    if (bpp <= 8) {
        img.palette_.assign(size_t{1} << bpp, KitRgbQuad{});
        KitGreyPalette(img, 1u << bpp);
    }
    return true;
}

// ---------------------------------------------------------------------------
// KitImage
// ---------------------------------------------------------------------------

KitImage::KitImage(int32_t format) : type_(format) {}

// A constructor cannot return false, so a failed load leaves an empty image with its reason in
// GetLastError.
KitImage::KitImage(const char* path, int32_t format) {
    Load(path, format, 0);
}

KitImage::KitImage(const std::string& path, int32_t format) {
    Load(path.c_str(), format, 0);
}

// Clear does not touch error_. Load, LoadMemory and CreateFromHANDLE clear or set the error text
// themselves.
void KitImage::Clear() {
    width_ = height_ = stride_ = 0;
    bpp_ = 0;
    pixels_.clear();
    // shrink_to_fit releases the pixel and alpha memory rather than only emptying it. The palette
    // holds at most 256 entries and is only cleared.
    pixels_.shrink_to_fit();
    palette_.clear();
    alpha_.clear();
    alpha_.shrink_to_fit();
    xDpi_ = yDpi_ = kDefaultDpi;
    hasResolution_ = false;
    transIndex_ = -1;
    transColor_ = KitRgbQuad{};
    type_ = kKitFormatUnknown;
    pages_ = 0;
}

// error_ is mutable, so const methods such as Encode, Save and CopyToHandle can report a failure.
void KitImage::SetLastError(const std::string& text) const {
    error_ = text;
}

bool KitImage::Load(const char* path, int32_t format, int32_t page) {
    Clear();
    error_.clear();
    std::vector<uint8_t> data;
    std::string error;
    // Reading the whole file can throw bad_alloc while the vector grows. It is caught here so the
    // exception does not leave Load.
    try {
        if (!KitReadFile(path, &data, &error)) {
            error_ = error;
            return false;
        }
    } catch (const std::bad_alloc&) {
        error_ = "out of memory reading the file";
        return false;
    }
    // LoadMemory clears the image again and makes the format choice.
    return LoadMemory(data.data(), data.size(), format, page);
}

bool KitImage::LoadMemory(const uint8_t* data, size_t size, int32_t format, int32_t page) {
    Clear();
    error_.clear();
    // Null or zero-length data is refused before any reader or detection runs.
    if (data == nullptr || size == 0) {
        error_ = "the file is empty";
        return false;
    }
    if (page < 0) {
        error_ = "page numbers start at 1";
        return false;
    }
    int32_t tried = kKitFormatUnknown;
    std::string firstError;
    // A number outside 1..15, including 0, skips this step and goes straight to detection.
    // Example: asking for BMP on a PNG file fails here and keeps the BMP text in firstError;
    // detection then finds PNG and reads it.
    if (format >= kKitFormatBmp && format <= kKitFormatRas) {
        if (ReadFormat(format, data, size, page, *this)) return true;
        tried = format;
        firstError = error_;
    }
    int32_t detected = DetectFormat(data, size);
    if (detected == -1) {
        Clear();
        error_ = "PCD: Kodak Photo CD images are not supported on this platform";
        return false;
    }
    // Detection is tried only when it names a different format from the one that already failed.
    // Its result, success or failure, is final.
    if (detected != kKitFormatUnknown && detected != tried) {
        // A JPEG 2000 code stream given as a file (or the reverse) reads
        // through the other entry, so no separate try is needed there.
        return ReadFormat(detected, data, size, page, *this);
    }
    // Detection found nothing new: either the signature is unknown, or it names the format that
    // already failed, so the first reader's text is kept.
    Clear();
    if (tried != kKitFormatUnknown)
        error_ = firstError;
    else
        error_ = "unknown image format (no known signature at the start of the file)";
    return false;
}

int32_t KitImage::GetNumPages() const {
    return pages_;
}
int32_t KitImage::GetType() const {
    return type_;
}
bool KitImage::IsValid() const {
    return !pixels_.empty();
}
const char* KitImage::GetLastError() const {
    return error_.c_str();
}

bool KitImage::Copy(const KitImage& src, bool copyPixels, bool copySelection, bool copyAlpha) {
    (void)copyPixels;
    (void)copySelection;
    // Copying onto itself only drops the alpha channel when asked, since the data already is the
    // source's.
    if (&src == this) {
        if (!copyAlpha) AlphaStrip();
        return true;
    }
    try {
        // The copy is built in a temporary first, so if allocation throws, this image is left as
        // it was.
        KitImage copy(src);
        if (!copyAlpha) copy.alpha_.clear();
        // The default copy also copies error_, so the source's old error text is cleared here.
        copy.error_.clear();
        *this = std::move(copy);
    } catch (const std::bad_alloc&) {
        error_ = "out of memory copying the image";
        return false;
    }
    return true;
}

bool KitImage::DecreaseBpp(uint32_t nBits, bool errorDiffusion, const KitRgbQuad* palette,
                           uint32_t importantColours) {
    (void)importantColours;
    if (!IsValid()) {
        error_ = "no image to reduce";
        return false;
    }
    if (nBits != 1 || errorDiffusion || palette != nullptr) {
        error_ =
            "only the reduction to 1 bit without error diffusion and with the black and white "
            "palette is offered";
        return false;
    }
    try {
        // The one-bit rows are built in a new zero-filled buffer, so each pixel starts black. The
        // image changes only after every row is done, leaving it untouched on bad_alloc.
        std::vector<uint8_t> bits(static_cast<size_t>(KitStride(width_, 1)) * height_, 0);
        uint32_t stride1 = static_cast<uint32_t>(KitStride(width_, 1));
        for (uint32_t y = 0; y < height_; ++y) {
            const uint8_t* row = pixels_.data() + static_cast<size_t>(y) * stride_;
            const uint8_t* arow =
                alpha_.empty() ? nullptr : alpha_.data() + static_cast<size_t>(y) * width_;
            uint8_t* out = bits.data() + static_cast<size_t>(y) * stride1;
            for (uint32_t x = 0; x < width_; ++x) {
                // No alpha channel counts as fully opaque.
                uint32_t a = arow ? arow[x] : 255;
                uint32_t r, g, b;
                // 24-bit rows store blue, green, red, so byte 3x is blue.
                if (bpp_ == 24) {
                    b = row[3 * x];
                    g = row[3 * x + 1];
                    r = row[3 * x + 2];
                } else {
                    uint32_t index = KitGetIndex(row, x, bpp_);
                    // A transparent palette index counts as white, whatever its colour.
                    if (static_cast<int32_t>(index) == transIndex_) {
                        r = g = b = 255;
                    } else {
                        const KitRgbQuad& q = palette_[index];
                        r = q.red;
                        g = q.green;
                        b = q.blue;
                    }
                }
                // Pixel x is bit 7 - x % 8 of byte x / 8. For example, x = 10 sets mask 0x20 in
                // byte 1.
                if (BilevelOf(r, g, b, a)) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            }
        }
        pixels_ = std::move(bits);
        stride_ = stride1;
        bpp_ = 1;
        // Entry 0 is black and entry 1 is white, matching the bit set for white above.
        palette_.assign(2, KitRgbQuad{});
        palette_[1] = KitRgbQuad{255, 255, 255, 0};
        // Alpha and the transparent index are dropped because they are already folded into the
        // black-or-white decision.
        alpha_.clear();
        transIndex_ = -1;
    } catch (const std::bad_alloc&) {
        error_ = "out of memory reducing the image";
        return false;
    }
    return true;
}

uint16_t KitImage::GetBpp() const {
    return bpp_;
}
uint32_t KitImage::GetWidth() const {
    return width_;
}
uint32_t KitImage::GetHeight() const {
    return height_;
}
uint32_t KitImage::GetEffWidth() const {
    return stride_;
}

int32_t KitImage::GetXDPI() const {
    // Without a resolution the default is answered, even if xDpi_ holds another value.
    return hasResolution_ ? xDpi_ : kDefaultDpi;
}
int32_t KitImage::GetYDPI() const {
    return hasResolution_ ? yDpi_ : kDefaultDpi;
}
bool KitImage::HasResolution() const {
    return hasResolution_;
}

void KitImage::SetXDPI(int32_t dpi) {
    // When no resolution was set yet, the other axis takes the same value. So SetXDPI(300) alone
    // gives 300 x 300, while SetXDPI(300) followed by SetYDPI(600) gives 300 x 600.
    if (!hasResolution_) yDpi_ = dpi < 1 ? 1 : dpi;
    xDpi_ = dpi < 1 ? 1 : dpi;
    hasResolution_ = true;
}

void KitImage::SetYDPI(int32_t dpi) {
    // Same rule as SetXDPI, with the axes swapped.
    if (!hasResolution_) xDpi_ = dpi < 1 ? 1 : dpi;
    yDpi_ = dpi < 1 ? 1 : dpi;
    hasResolution_ = true;
}

void KitImage::ClearResolution() {
    hasResolution_ = false;
    xDpi_ = yDpi_ = kDefaultDpi;
}

HGLOBAL KitImage::CopyToHandle() const {
    if (!IsValid()) return nullptr;
    std::vector<uint8_t> dib;
    std::string error;
    try {
        // The DIB is built in a vector first, so the global block is allocated once at its final
        // size.
        if (!KitMakeDib(*this, &dib, &error)) {
            error_ = error;
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        error_ = "out of memory making the DIB";
        return nullptr;
    }
    // A movable block needs GlobalLock to give an address. The block is returned unlocked and
    // belongs to the caller.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, dib.size());
    if (block == nullptr) {
        error_ = "out of memory making the DIB";
        return nullptr;
    }
    void* p = GlobalLock(block);
    // If locking fails, the new block is freed so it does not outlive the call.
    if (p == nullptr) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(p, dib.data(), dib.size());
    GlobalUnlock(block);
    return block;
}

bool KitImage::CreateFromHANDLE(HGLOBAL block) {
    Clear();
    error_.clear();
    // A null handle is treated as size 0, so GlobalSize is never called with null.
    size_t size = block ? GlobalSize(block) : 0;
    if (size == 0) {
        error_ = "DIB: no memory block";
        return false;
    }
    const void* p = GlobalLock(block);
    if (p == nullptr) {
        error_ = "DIB: the memory block cannot be locked";
        return false;
    }
    bool ok = false;
    try {
        // The block is copied and unlocked before parsing. It stays locked only for the copy, and
        // KitReadDib works on memory of known size.
        std::vector<uint8_t> copy(static_cast<const uint8_t*>(p),
                                  static_cast<const uint8_t*>(p) + size);
        GlobalUnlock(block);
        // p is set to null so the handler below knows the block is already unlocked.
        p = nullptr;
        ok = KitReadDib(copy.data(), copy.size(), *this, "DIB");
    } catch (const std::bad_alloc&) {
        if (p) GlobalUnlock(block);
        error_ = "DIB: out of memory";
        ok = false;
    }
    // The text is saved across Clear so a failed parse leaves an empty image with its reason.
    if (!ok) {
        std::string text = error_;
        Clear();
        error_ = text;
        return false;
    }
    pages_ = 1;
    // An image taken from a DIB reports as BMP with one page.
    type_ = kKitFormatBmp;
    return true;
}

int32_t KitImage::GetTransIndex() const {
    return transIndex_;
}

void KitImage::SetTransIndex(int32_t index) {
    // An index outside the palette becomes -1, including any index on a 24-bit image, whose
    // palette is empty.
    transIndex_ = (index >= 0 && static_cast<uint32_t>(index) < palette_.size()) ? index : -1;
    // The palette colour is remembered, so GetTransColor still has it after the index is reset to
    // -1.
    if (transIndex_ >= 0) transColor_ = palette_[static_cast<size_t>(transIndex_)];
}

KitRgbQuad KitImage::GetTransColor() const {
    // While a valid index is set, its palette entry is answered, so later palette edits show
    // through.
    if (transIndex_ >= 0 && static_cast<size_t>(transIndex_) < palette_.size())
        return palette_[static_cast<size_t>(transIndex_)];
    return transColor_;
}

void KitImage::SetTransColor(KitRgbQuad colour) {
    // reserved is forced to 0 as in palette entries. When a transparent index is set, the colour
    // is written into the palette too.
    colour.reserved = 0;
    transColor_ = colour;
    if (transIndex_ >= 0 && static_cast<size_t>(transIndex_) < palette_.size())
        palette_[static_cast<size_t>(transIndex_)] = colour;
}

uint32_t KitImage::GetNumColors() const {
    return static_cast<uint32_t>(palette_.size());
}
const KitRgbQuad* KitImage::GetPalette() const {
    return palette_.empty() ? nullptr : palette_.data();
}

KitRgbQuad KitImage::GetPaletteColor(uint32_t index) const {
    return index < palette_.size() ? palette_[index] : KitRgbQuad{};
}

void KitImage::SetPaletteColor(uint32_t index, KitRgbQuad colour) {
    if (index < palette_.size()) palette_[index] = colour;
}

void KitImage::SetPaletteColor(uint32_t index, uint8_t red, uint8_t green, uint8_t blue) {
    // Arguments come red first, but KitRgbQuad stores blue first, so they are reordered.
    SetPaletteColor(index, KitRgbQuad{blue, green, red, 0});
}

bool KitImage::AlphaIsValid() const {
    return !alpha_.empty();
}

void KitImage::AlphaStrip() {
    alpha_.clear();
    alpha_.shrink_to_fit();
}

const uint8_t* KitImage::GetAlphaRow(uint32_t y) const {
    if (alpha_.empty() || y >= height_) return nullptr;
    // Alpha rows are width_ bytes with no padding, unlike pixel rows of stride_ bytes.
    return alpha_.data() + static_cast<size_t>(y) * width_;
}

const uint8_t* KitImage::GetRow(uint32_t y) const {
    return y < height_ ? pixels_.data() + static_cast<size_t>(y) * stride_ : nullptr;
}

uint8_t* KitImage::GetRow(uint32_t y) {
    return y < height_ ? pixels_.data() + static_cast<size_t>(y) * stride_ : nullptr;
}

KitRgbQuad KitImage::GetPixelColor(uint32_t x, uint32_t y) const {
    if (x >= width_ || y >= height_) return KitRgbQuad{};
    const uint8_t* row = GetRow(y);
    KitRgbQuad q;
    if (bpp_ == 24) {
        // The stored blue, green, red bytes match KitRgbQuad's field order, so they are taken as
        // they are.
        q = KitRgbQuad{row[3 * x], row[3 * x + 1], row[3 * x + 2], 0};
    } else {
        q = palette_[KitGetIndex(row, x, bpp_)];
    }
    q.reserved = alpha_.empty() ? 255 : alpha_[static_cast<size_t>(y) * width_ + x];
    return q;
}

uint8_t KitImage::GetPixelIndex(uint32_t x, uint32_t y) const {
    // 24-bit images have no index and give 0.
    if (x >= width_ || y >= height_ || bpp_ > 8) return 0;
    return static_cast<uint8_t>(KitGetIndex(GetRow(y), x, bpp_));
}

bool KitImage::Create(uint32_t width, uint32_t height, uint16_t bpp) {
    error_.clear();
    try {
        // Catches bad_alloc from the buffer assign in Allocate. On its own refusals, Allocate has
        // already cleared the image and set the text.
        if (!KitImageAccess::Allocate(*this, width, height, bpp, "image")) return false;
    } catch (const std::bad_alloc&) {
        Clear();
        error_ = "out of memory creating the image";
        return false;
    }
    // At 1 bit the grey palette already is black and white; this sets the same two entries
    // explicitly.
    if (bpp == 1) palette_[0] = KitRgbQuad{0, 0, 0, 0}, palette_[1] = KitRgbQuad{255, 255, 255, 0};
    pages_ = 1;
    return true;
}

bool KitImage::Encode(std::vector<uint8_t>* out, int32_t format) const {
    error_.clear();
    if (out == nullptr) {
        error_ = "no output buffer";
        return false;
    }
    out->clear();
    if (!IsValid()) {
        error_ = "no image to write";
        return false;
    }
    std::string error;
    bool ok = false;
    try {
        switch (format) {
            case kKitFormatBmp:
                ok = KitWriteBmp(*this, out, &error);
                break;
            case kKitFormatPng:
                ok = KitWritePng(*this, out, &error);
                break;
            case kKitFormatTiff: {
                // TIFF goes through the multi-page writer with a one-page array.
                const KitImage* pages[1] = {this};
                ok = KitEncodeTiffPages(pages, 1, out, &error);
                break;
            }
            case kKitFormatPnm:
                ok = KitWritePnm(*this, out, &error);
                break;
            default:
                error = std::string("cannot write ") + FormatName(format) +
                        " files (BMP, PNG, TIFF and PNM only)";
                break;
        }
    } catch (const std::bad_alloc&) {
        error = std::string(FormatName(format)) + ": out of memory writing the image";
        ok = false;
    }
    if (!ok) {
        // On failure out is emptied, so it never holds a partly written file.
        out->clear();
        error_ = error;
    }
    return ok;
}

bool KitImage::Save(const char* path, int32_t format) const {
    std::vector<uint8_t> bytes;
    // Encoding to memory first means a failed encode never creates or truncates the file.
    if (!Encode(&bytes, format)) return false;
    std::string error;
    if (!KitWriteFile(path, bytes, &error)) {
        error_ = error;
        return false;
    }
    return true;
}
