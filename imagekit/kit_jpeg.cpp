// kit_jpeg.cpp - JPEG through libjpeg: greyscale, RGB, CMYK and YCCK;
// resolution from the JFIF header or, failing that, from EXIF.
// libjpeg's error_exit is replaced by one that longjmps back to the decode
// step, its messages are swallowed, and its warnings about corrupt data (bad
// codes, a premature end of the data or of a segment, extraneous bytes) are
// treated as errors: libjpeg would fill the rest with grey and carry on.
// Its memory manager gets the memory limit, less what the image takes.
// The function that calls setjmp keeps its C++ objects in a context owned by
// its caller.

#include <climits>
#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include "kit_internal.h"

namespace {

struct JpegError {
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {0};
};

struct JpegContext {
    jpeg_decompress_struct cinfo;
    JpegError error;
    KitImage* img = nullptr;
    std::vector<uint8_t> line;
};

void OnErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    err->base.format_message(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void OnEmitMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    if (level >= 0) return;  // trace messages
    switch (err->base.msg_code) {
        // Harmless: an unknown JFIF version, an odd Adobe transform, a bad
        // colour profile (not used here).
        case JWRN_JFIF_MAJOR:
        case JWRN_ADOBE_XFORM:
#if JPEG_LIB_VERSION >= 70 || defined(LIBJPEG_TURBO_VERSION)
        case JWRN_BOGUS_ICC:
#endif
            return;
        case JWRN_JPEG_EOF:
            std::snprintf(err->message, sizeof err->message, "truncated file");
            std::longjmp(err->jump, 1);
        default:
            err->base.format_message(cinfo, err->message);
            std::longjmp(err->jump, 1);
    }
}

void OnOutputMessage(j_common_ptr) {}

// Resolution from an EXIF block (the APP1 payload after "Exif\0\0"): x and y
// in dots per inch, 0 when absent.
void ExifResolution(const uint8_t* p, size_t n, int32_t* xdpi, int32_t* ydpi) {
    *xdpi = *ydpi = 0;
    if (n < 14 || std::memcmp(p, "Exif\0\0", 6) != 0) return;
    p += 6;
    n -= 6;
    bool little = p[0] == 'I' && p[1] == 'I';
    if (!little && !(p[0] == 'M' && p[1] == 'M')) return;
    auto u16 = [&](size_t at) -> uint32_t {
        if (at + 2 > n) return 0;
        return little ? static_cast<uint32_t>(p[at] | (p[at + 1] << 8))
                      : static_cast<uint32_t>((p[at] << 8) | p[at + 1]);
    };
    auto u32 = [&](size_t at) -> uint32_t {
        if (at + 4 > n) return 0;
        return little ? GetU32LE(p + at)
                      : (static_cast<uint32_t>(p[at]) << 24) |
                            (static_cast<uint32_t>(p[at + 1]) << 16) |
                            (static_cast<uint32_t>(p[at + 2]) << 8) | p[at + 3];
    };
    size_t ifd = u32(4);
    if (ifd + 2 > n) return;
    uint32_t count = u16(ifd);
    double xres = 0, yres = 0;
    uint32_t unit = 2;
    for (uint32_t k = 0; k < count; ++k) {
        size_t e = ifd + 2 + 12 * static_cast<size_t>(k);
        if (e + 12 > n) break;
        uint32_t tag = u16(e), type = u16(e + 2);
        if ((tag == 0x011A || tag == 0x011B) && type == 5) {
            size_t at = u32(e + 8);
            uint32_t num = u32(at), den = u32(at + 4);
            double v = den ? static_cast<double>(num) / den : 0;
            (tag == 0x011A ? xres : yres) = v;
        } else if (tag == 0x0128 && type == 3) {
            unit = u16(e + 8);
        }
    }
    if (unit == 3)
        xres *= 2.54, yres *= 2.54;
    else if (unit != 2)
        return;
    if (xres >= 1 && xres < 1e6) *xdpi = static_cast<int32_t>(xres + 0.5);
    if (yres >= 1 && yres < 1e6) *ydpi = static_cast<int32_t>(yres + 0.5);
}

// 0 success; 1 libjpeg error (message in ctx); 2 error of ours (text set).
int Decode(JpegContext& ctx, const uint8_t* data, size_t size) {
    jpeg_decompress_struct& cinfo = ctx.cinfo;
    if (setjmp(ctx.error.jump)) return 1;
    KitImage& img = *ctx.img;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    uint64_t width = cinfo.image_width, height = cinfo.image_height;
    if (width == 0 || height == 0 || width * height > KitGetPixelLimit()) {
        KitImageAccess::Allocate(img, width, height, 8, "JPEG");
        return 2;
    }
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    cinfo.out_color_space = cmyk ? JCS_CMYK : (grey ? JCS_GRAYSCALE : JCS_RGB);
    // A sequential Huffman-coded block takes two bits at least (a DC code and
    // an end of block), so a frame of more blocks than four per byte of file
    // cannot be complete; progressive and arithmetic-coded data can be far
    // denser and are bounded by the memory limit only.
    uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
        blocks += static_cast<uint64_t>(cinfo.comp_info[c].width_in_blocks) *
                  cinfo.comp_info[c].height_in_blocks;
    if (!cinfo.progressive_mode && !cinfo.arith_code && blocks > KitMulBytes(size, 4) + 64) {
        img.SetLastError("JPEG: truncated or corrupt file (" + std::to_string(size) +
                         " bytes cannot hold " + std::to_string(blocks) + " blocks)");
        return 2;
    }
    // The image, one output row and libjpeg's own buffers: a progressive
    // file keeps every coefficient (128 bytes a block), any file a few rows
    // of samples per component.
    uint64_t outComponents = cmyk ? 4 : (grey ? 1 : 3);
    uint64_t imageBytes = KitImageBytes(width, height, grey ? 8 : 24, false);
    uint64_t work = KitMulBytes(width, outComponents);
    uint64_t rows =
        KitMulBytes(KitMulBytes(width, 16), static_cast<uint64_t>(cinfo.num_components) * 4);
    if (cinfo.progressive_mode || jpeg_has_multiple_scans(&cinfo))
        work = KitAddBytes(work, KitMulBytes(blocks, 128));
    if (!KitCheckMemory(img, KitAddBytes(KitAddBytes(imageBytes, work), rows), "JPEG")) return 2;
    uint64_t left = KitGetMemoryLimit() - imageBytes - KitMulBytes(width, outComponents);
    cinfo.mem->max_memory_to_use =
        static_cast<long>(left > static_cast<uint64_t>(LONG_MAX) ? LONG_MAX : left);
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width != width || cinfo.output_height != height ||
        cinfo.output_components != (cmyk ? 4 : (grey ? 1 : 3))) {
        img.SetLastError("JPEG: unexpected output layout");
        return 2;
    }
    ctx.line.assign(static_cast<size_t>(width) * cinfo.output_components, 0);
    if (!KitImageAccess::Allocate(img, width, height, grey ? 8 : 24, "JPEG")) return 2;
    bool adobeInverted = cmyk && cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < cinfo.output_height) {
        uint32_t y = cinfo.output_scanline;
        JSAMPROW rowPointer = ctx.line.data();
        if (jpeg_read_scanlines(&cinfo, &rowPointer, 1) != 1) {
            img.SetLastError("JPEG: truncated file");
            return 2;
        }
        uint8_t* row = img.GetRow(y);
        const uint8_t* s = ctx.line.data();
        for (uint64_t x = 0; x < width; ++x) {
            if (grey) {
                row[x] = s[x];
            } else if (!cmyk) {
                row[3 * x] = s[3 * x + 2];
                row[3 * x + 1] = s[3 * x + 1];
                row[3 * x + 2] = s[3 * x];
            } else {
                uint32_t c = s[4 * x], m = s[4 * x + 1], ye = s[4 * x + 2], k = s[4 * x + 3];
                if (!adobeInverted) c = 255 - c, m = 255 - m, ye = 255 - ye, k = 255 - k;
                row[3 * x] = static_cast<uint8_t>(ye * k / 255);
                row[3 * x + 1] = static_cast<uint8_t>(m * k / 255);
                row[3 * x + 2] = static_cast<uint8_t>(c * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);

    int32_t xdpi = 0, ydpi = 0;
    if (cinfo.saw_JFIF_marker && cinfo.density_unit == 1) {
        xdpi = cinfo.X_density;
        ydpi = cinfo.Y_density;
    } else if (cinfo.saw_JFIF_marker && cinfo.density_unit == 2) {
        xdpi = (cinfo.X_density * 254 + 50) / 100;
        ydpi = (cinfo.Y_density * 254 + 50) / 100;
    }
    if (xdpi <= 0 && ydpi <= 0) {
        for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
            if (m->marker == JPEG_APP0 + 1) {
                ExifResolution(m->data, m->data_length, &xdpi, &ydpi);
                if (xdpi > 0 || ydpi > 0) break;
            }
    }
    KitImageAccess::SetResolution(img, xdpi, ydpi);
    return 0;
}

}  // namespace

bool KitReadJpeg(const uint8_t* data, size_t size, KitImage& img) {
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) {
        img.SetLastError("JPEG: not a JPEG file");
        return false;
    }
    JpegContext ctx;
    std::memset(&ctx.cinfo, 0, sizeof ctx.cinfo);
    ctx.img = &img;
    ctx.cinfo.err = jpeg_std_error(&ctx.error.base);
    ctx.error.base.error_exit = OnErrorExit;
    ctx.error.base.emit_message = OnEmitMessage;
    ctx.error.base.output_message = OnOutputMessage;
    int result;
    try {
        result = Decode(ctx, data, size);
    } catch (const std::bad_alloc&) {
        img.SetLastError("JPEG: out of memory");
        result = 2;
    }
    jpeg_destroy_decompress(&ctx.cinfo);
    if (result == 1) img.SetLastError(std::string("JPEG: ") + ctx.error.message);
    return result == 0;
}

std::string KitJpegVersion() {
#ifdef LIBJPEG_TURBO_VERSION
#define KIT_STR2(x) #x
#define KIT_STR(x) KIT_STR2(x)
    return std::to_string(JPEG_LIB_VERSION) + " (libjpeg-turbo " KIT_STR(LIBJPEG_TURBO_VERSION) ")";
#else
    return std::to_string(JPEG_LIB_VERSION);
#endif
}
