// kit_png.cpp - PNG through libpng: reading every bit depth and colour type
// (palette, tRNS, alpha, pHYs) and writing 1-, 4-, 8- and 24-bit images.
// libpng reports errors through png_error, which lands in our error handler
// and longjmps back to the setjmp in the decode step; nothing is printed.
// The functions that call setjmp keep every C++ object with a destructor in
// a context owned by their caller, so a longjmp skips no destructor.

#include <algorithm>

#include <png.h>

#include "kit_internal.h"
#include "kit_png_stream.h"

namespace {

// The stream libpng reads or writes, with the reader's and writer's state.
struct PngContext : KitPngStream {
    // The image being read into, or written from; the reader fills it and the writer only reads
    // it.
    KitImage* img = nullptr;
    // Decoded rows after libpng's transforms, rowBytes each, laid out one after another.
    std::vector<uint8_t> buffer;  // decoded rows
    // One pointer per row into buffer, the form png_read_image takes.
    std::vector<png_bytep> rows;
    std::vector<uint8_t> line;  // writer: one converted row
    // Set from the raw file before decoding; Decode weighs it against the rows the header
    // declares.
    uint64_t idatBytes = 0;     // reader: the bytes of all IDAT chunks
};

// The bytes of image data (IDAT chunks) of a PNG file, from its chunk lengths.
uint64_t IdatBytes(const uint8_t* data, size_t size) {
    // Walks the chunks from just past the 8-byte signature. Each chunk is a 4-byte big-endian
    // length, a 4-byte type, the data and a 4-byte CRC, so the next one starts length + 12 bytes
    // on. Example: IHDR at 8 with length 13 puts the next chunk at 33.
    uint64_t total = 0;
    size_t at = 8;
    // A length, a type and a CRC must still fit; at < size keeps size - at from wrapping.
    while (size - at >= 12 && at < size) {
        uint64_t length = (static_cast<uint64_t>(data[at]) << 24) | (data[at + 1] << 16) |
                          (data[at + 2] << 8) | data[at + 3];
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0)
            total += std::min<uint64_t>(length, size - at - 12);
        // Such a length leaves no way to find the next chunk, so the walk ends there.
        if (length > size - at - 12) break;
        at += static_cast<size_t>(length) + 12;
    }
    return total;
}

// Returns 0 on success, 1 on a libpng error (message in ctx), 2 on an error
// of ours (text already set on the image).
int Decode(png_structp png, png_infop info, PngContext& ctx) {
    // Comes back here with nonzero when OnError longjmps out of any libpng call below; the error
    // text is already in ctx.message.
    if (setjmp(png_jmpbuf(png))) return 1;
    KitImage& img = *ctx.img;
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    // The user limits keep width and height below 2^31, so their product fits in 64 bits.
    uint64_t limit = KitGetPixelLimit();
    if (static_cast<uint64_t>(width) * height > limit || width == 0 || height == 0) {
        // Allocate states the reason.
        KitImageAccess::Allocate(img, width, height, 8, "PNG");
        return 2;
    }

    // Transparency of the palette: one fully transparent entry becomes the
    // transparent index, anything else an alpha channel.
    png_bytep transAlpha = nullptr;
    int transCount = 0;
    png_color_16p transColour = nullptr;
    // Nonzero only when the file has a tRNS chunk; transAlpha is filled for palette images,
    // transColour for grey and RGB.
    bool hasTrns = png_get_tRNS(png, info, &transAlpha, &transCount, &transColour) != 0;
    int transIndex = -1;
    bool paletteAlpha = false;
    if (colourType == PNG_COLOR_TYPE_PALETTE && hasTrns && transAlpha) {
        // Example: alphas {255, 0, 255} give transIndex 1; {0, 0} or {255, 128} give an alpha
        // channel instead.
        int zero = 0, partial = 0;
        for (int k = 0; k < transCount; ++k) {
            if (transAlpha[k] == 0)
                zero++, transIndex = transIndex < 0 ? k : transIndex;
            else if (transAlpha[k] != 255)
                partial++;
        }
        if (zero > 1 || partial > 0) paletteAlpha = true, transIndex = -1;
    }
    int greyTrans = -1;
    // The grey tRNS value is masked to the sample width, so at depth 2 a stored 6 names level 2.
    if (colourType == PNG_COLOR_TYPE_GRAY && hasTrns && transColour && depth <= 8)
        greyTrans = transColour->gray & ((1 << depth) - 1);
    // These cases become a real alpha channel through libpng; palette images and grey up to 8 bits
    // keep the index forms worked out above.
    if (hasTrns &&
        (colourType == PNG_COLOR_TYPE_RGB || (colourType == PNG_COLOR_TYPE_GRAY && depth == 16)))
        png_set_tRNS_to_alpha(png);

    png_set_strip_16(png);  // 16-bit samples to their high byte
    // Expands samples under 8 bits to one byte per pixel, so the copy loop reads each index or
    // level from p[0].
    if (depth < 8) png_set_packing(png);
    // Colour samples then arrive blue, green, red, the order the 24-bit rows are stored in.
    if (colourType & PNG_COLOR_MASK_COLOR) png_set_bgr(png);
    // Lets png_read_image return finished rows for interlaced files too.
    png_set_interlace_handling(png);
    // Must follow every transform so that channels and rowBytes describe the transformed rows.
    png_read_update_info(png, info);
    int channels = png_get_channels(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    // The copy loop reads channels bytes per pixel; a shorter row would be read past its end.
    if (rowBytes < static_cast<size_t>(width) * static_cast<size_t>(channels)) {
        img.SetLastError("PNG: unexpected row layout");
        return 2;
    }
    // zlib turns a byte into 1032 at most, so image data that could not
    // hold the rows the header declares are refused before decoding them.
    uint64_t filtered = KitMulBytes((static_cast<uint64_t>(width) * depth + 7) / 8 + 1, height);
    // The bound allows a fixed margin of 1024 bytes over 1032 times the IDAT bytes.
    if (KitMulBytes(ctx.idatBytes, 1032) + 1024 < filtered) {
        img.SetLastError("PNG: truncated or corrupt image data (" + std::to_string(ctx.idatBytes) +
                         " bytes cannot hold " + std::to_string(filtered) + " bytes of rows)");
        return 2;
    }
    bool colourOut =
        (colourType & PNG_COLOR_MASK_COLOR) != 0 && colourType != PNG_COLOR_TYPE_PALETTE;
    uint16_t outBpp = colourOut ? 24 : (depth == 1 ? 1 : (depth <= 4 ? 4 : 8));
    // Checked before either allocation: the decoded rows plus the image itself, with its alpha
    // plane when the rows carry alpha.
    if (!KitCheckMemory(
            img,
            KitAddBytes(KitMulBytes(rowBytes, height),
                        KitImageBytes(width, height, outBpp, channels == 2 || channels == 4)),
            "PNG"))
        return 2;
    // Zero-filled, so a row libpng never writes stays zero.
    ctx.buffer.assign(rowBytes * height, 0);
    ctx.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) ctx.rows[y] = ctx.buffer.data() + y * rowBytes;
    png_read_image(png, ctx.rows.data());
    // Reads the chunks after the image data, so an error there still refuses the file.
    png_read_end(png, nullptr);

    // The same choice as colourOut and outBpp above, now made for the image itself.
    bool colour = (colourType & PNG_COLOR_MASK_COLOR) != 0 && colourType != PNG_COLOR_TYPE_PALETTE;
    bool alpha = channels == 2 || channels == 4;
    uint16_t bpp = colour ? 24 : (depth == 1 ? 1 : (depth <= 4 ? 4 : 8));
    if (!KitImageAccess::Allocate(img, width, height, bpp, "PNG")) return 2;
    KitRgbQuad* pal = KitImageAccess::Palette(img);
    // Palette entries past the PLTE count stay black.
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp entries = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &entries, &count);
        // Clears every entry first: 2, 16 or 256 of them for bpp 1, 4 or 8.
        for (uint32_t k = 0; k < (1u << bpp); ++k) pal[k] = KitRgbQuad{};
        for (int k = 0; k < count && k < (1 << bpp); ++k)
            pal[k] = KitRgbQuad{entries[k].blue, entries[k].green, entries[k].red, 0};
    } else if (!colour) {
        // 16-bit grey was stripped to 8 bits, hence 256 levels; depth 2 gives 4 levels, 0, 85, 170
        // and 255.
        int levels = depth >= 8 ? 256 : (1 << depth);
        for (int k = 0; k < levels; ++k) {
            uint8_t v = static_cast<uint8_t>(k * 255 / (levels - 1));
            pal[k] = KitRgbQuad{v, v, v, 0};
        }
        // For grey images the tRNS level is also the palette index of that level.
        transIndex = greyTrans;
    }
    // Added before the loop so that AlphaRow has a plane to return.
    if (alpha || paletteAlpha) KitImageAccess::AddAlpha(img);
    for (png_uint_32 y = 0; y < height; ++y) {
        const uint8_t* s = ctx.rows[y];
        uint8_t* row = img.GetRow(y);
        uint8_t* a = KitImageAccess::AlphaRow(img, y);
        for (png_uint_32 x = 0; x < width; ++x) {
            // Channels: 1 for an index or grey level, 2 grey plus alpha, 3 BGR, 4 BGR plus alpha.
            const uint8_t* p = s + static_cast<size_t>(x) * channels;
            if (colour) {
                row[3 * x] = p[0];
                row[3 * x + 1] = p[1];
                row[3 * x + 2] = p[2];
                if (alpha) a[x] = p[3];
            } else {
                KitPutIndex(row, x, bpp, p[0]);
                // With palette alpha, indices past the tRNS list are opaque, as PNG defines them.
                if (alpha)
                    a[x] = p[1];
                else if (paletteAlpha)
                    a[x] = p[0] < transCount ? transAlpha[p[0]] : 255;
            }
        }
    }
    // Only an index inside the palette is kept.
    if (transIndex >= 0 && static_cast<uint32_t>(transIndex) < img.GetNumColors())
        img.SetTransIndex(transIndex);
    png_uint_32 xppm = 0, yppm = 0;
    int unit = 0;
    // Only a per-metre pHYs gives a resolution; one that states just an aspect ratio is ignored.
    if (png_get_pHYs(png, info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER)
        KitImageAccess::SetResolution(img, KitPpmToDpi(xppm), KitPpmToDpi(yppm));
    return 0;
}

int Encode(png_structp png, png_infop info, PngContext& ctx) {
    // The same longjmp return as in Decode.
    if (setjmp(png_jmpbuf(png))) return 1;
    const KitImage& img = *ctx.img;
    uint32_t w = img.GetWidth(), h = img.GetHeight(), bpp = img.GetBpp();
    bool alpha = img.AlphaIsValid();
    // An 8-bit image without alpha is written as greyscale only when its palette is the exact ramp
    // k, k, k for every k; otherwise as a palette image.
    bool grey = bpp == 8 && !alpha;
    for (uint32_t k = 0; grey && k < 256; ++k) {
        KitRgbQuad c = img.GetPaletteColor(k);
        grey = c.red == k && c.green == k && c.blue == k;
    }
    int colourType, depth = 8;
    // Alpha forces RGBA whatever the bit depth; palette images keep their own depth as the PNG bit
    // depth.
    if (alpha)
        colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    else if (bpp == 24)
        colourType = PNG_COLOR_TYPE_RGB;
    else if (grey)
        colourType = PNG_COLOR_TYPE_GRAY;
    else
        colourType = PNG_COLOR_TYPE_PALETTE, depth = static_cast<int>(bpp);
    png_set_IHDR(png, info, w, h, depth, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (depth == 1) png_set_compression_level(png, kKitOneBitPngLevel);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color entries[256];
        // The whole palette is written, 2, 16 or 256 entries, whatever the image uses.
        uint32_t count = 1u << bpp;
        for (uint32_t k = 0; k < count; ++k) {
            KitRgbQuad c = img.GetPaletteColor(k);
            entries[k] = png_color{c.red, c.green, c.blue};
        }
        png_set_PLTE(png, info, entries, static_cast<int>(count));
        int t = img.GetTransIndex();
        if (t >= 0 && static_cast<uint32_t>(t) < count) {
            png_byte trans[256];
            // tRNS lists alphas up to the transparent index: opaque before it, zero at it.
            // Example: index 2 gives {255, 255, 0}, three entries.
            for (int k = 0; k <= t; ++k) trans[k] = k == t ? 0 : 255;
            png_set_tRNS(png, info, trans, t + 1, nullptr);
        }
    }
    if (img.HasResolution())
        png_set_pHYs(png, info, static_cast<png_uint_32>(KitPpmFromDpi(img.GetXDPI())),
                     static_cast<png_uint_32>(KitPpmFromDpi(img.GetYDPI())), PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = img.GetRow(y);
        uint8_t* q = ctx.line.data();
        // Palette and grey rows are copied as the image stores them, KitPackedRow(w, depth) bytes;
        // colour rows are repacked into RGB or RGBA by KitPackRgbRow.
        if (colourType == PNG_COLOR_TYPE_PALETTE || colourType == PNG_COLOR_TYPE_GRAY) {
            std::memcpy(q, row, static_cast<size_t>(KitPackedRow(w, depth)));
        } else {
            KitPackRgbRow(img, y, alpha, q);
        }
        png_write_row(png, q);
    }
    // Writes the chunks after the image data and ends the file.
    png_write_end(png, info);
    return 0;
}

}  // namespace

bool KitReadPng(const uint8_t* data, size_t size, KitImage& img) {
    // The signature is checked here so that a non-PNG gets this text rather than a libpng error.
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        img.SetLastError("PNG: not a PNG file");
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        img.SetLastError("PNG: out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    PngContext ctx;
    ctx.data = data;
    ctx.size = size;
    ctx.img = &img;
    // Counted from the raw bytes before libpng starts, for Decode's size check.
    ctx.idatBytes = IdatBytes(data, size);
    KitPngReadFrom(png, &ctx);
    // Stays 2 when the info struct cannot be made; the text is set beside it.
    int result = 2;
    if (info == nullptr) {
        img.SetLastError("PNG: out of memory");
    } else {
        // The row buffer and pointers in Decode can throw bad_alloc; it is caught here, outside
        // the function that calls setjmp.
        try {
            result = Decode(png, info, ctx);
        } catch (const std::bad_alloc&) {
            img.SetLastError("PNG: out of memory");
            result = 2;
        }
    }
    // Frees libpng's structs on every path; info may be null.
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    // Only a libpng error still needs its text set; result 2 has set it already.
    if (result == 1) img.SetLastError(std::string("PNG: ") + ctx.message);
    return result == 0;
}

bool KitWritePng(const KitImage& img, std::vector<uint8_t>* out, std::string* error) {
    out->clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        *error = "PNG: out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    PngContext ctx;
    ctx.img = const_cast<KitImage*>(&img);
    ctx.out = out;
    KitPngWriteTo(png, &ctx);
    int result = 2;
    if (info == nullptr) {
        *error = "PNG: out of memory";
    } else {
        // Four bytes a pixel plus a margin covers the widest row written, RGBA at 8 bits.
        ctx.line.assign(static_cast<size_t>(img.GetWidth()) * 4 + 8, 0);
        result = Encode(png, info, ctx);
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (result == 1) *error = std::string("PNG: ") + ctx.message;
    // Drops any half-written file.
    if (result != 0) out->clear();
    return result == 0;
}

std::string KitPngVersion() {
    return png_get_libpng_ver(nullptr);
}
