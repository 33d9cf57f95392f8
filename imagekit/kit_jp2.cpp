// kit_jp2.cpp - JPEG 2000 file format (jp2) and code stream (j2k, jpc, j2c)
// through OpenJPEG, decoded from memory. OpenJPEG's info, warning and error
// messages go to handlers that keep the first error text and print nothing.

#include <cstdio>

#include <openjpeg.h>

#include "kit_internal.h"

namespace {

struct Jp2Source {
    const uint8_t* data;
    size_t size;
    size_t pos;
    char message[200];
};

OPJ_SIZE_T OnRead(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* s = static_cast<Jp2Source*>(user);
    if (s->pos >= s->size) return static_cast<OPJ_SIZE_T>(-1);
    size_t count = n < s->size - s->pos ? n : s->size - s->pos;
    std::memcpy(buffer, s->data + s->pos, count);
    s->pos += count;
    return count;
}

OPJ_OFF_T OnSkip(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<Jp2Source*>(user);
    if (n < 0) {
        uint64_t back = static_cast<uint64_t>(-n);
        if (back > s->pos) return -1;
        s->pos -= static_cast<size_t>(back);
        return n;
    }
    uint64_t room = s->size - s->pos;
    uint64_t count = static_cast<uint64_t>(n) < room ? static_cast<uint64_t>(n) : room;
    s->pos += static_cast<size_t>(count);
    return static_cast<OPJ_OFF_T>(count);
}

OPJ_BOOL OnSeek(OPJ_OFF_T at, void* user) {
    auto* s = static_cast<Jp2Source*>(user);
    if (at < 0 || static_cast<uint64_t>(at) > s->size) return OPJ_FALSE;
    s->pos = static_cast<size_t>(at);
    return OPJ_TRUE;
}

void OnError(const char* text, void* user) {
    auto* s = static_cast<Jp2Source*>(user);
    if (s->message[0] == '\0') {
        std::snprintf(s->message, sizeof s->message, "%s", text ? text : "error");
        // OpenJPEG's messages end with a line break.
        size_t n = std::strlen(s->message);
        while (n > 0 && (s->message[n - 1] == '\n' || s->message[n - 1] == '\r'))
            s->message[--n] = '\0';
    }
}

void OnQuiet(const char*, void*) {}

// Sample to 8 bits: precision above 8 by its high byte, below 8 scaled.
inline uint8_t To8(int32_t v, const opj_image_comp_t& c) {
    int64_t x = v;
    if (c.sgnd) x += int64_t{1} << (c.prec - 1);
    int64_t max = (int64_t{1} << c.prec) - 1;
    if (x < 0) x = 0;
    if (x > max) x = max;
    if (c.prec == 8) return static_cast<uint8_t>(x);
    if (c.prec > 8) return static_cast<uint8_t>(x >> (c.prec - 8));
    return static_cast<uint8_t>(x * 255 / max);
}

// Every tile has at least one tile-part: a start-of-tile marker segment
// (12 bytes) and a start-of-data marker (2 bytes).
constexpr uint64_t kMinTileBytes = 14;

inline uint32_t GetU32BE(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Offset of the code stream in data: 0 for a bare code stream, the contents
// of the first top-level contiguous code stream box of a JP2 file; n when
// there is none.
size_t CodeStreamAt(const uint8_t* data, size_t n, bool jp2) {
    if (!jp2) return 0;
    size_t at = 0;
    while (n - at >= 8) {
        uint64_t length = GetU32BE(data + at);
        size_t head = 8;
        if (length == 1) {
            if (n - at < 16) return n;
            length =
                static_cast<uint64_t>(GetU32BE(data + at + 8)) << 32 | GetU32BE(data + at + 12);
            head = 16;
        } else if (length == 0) {
            length = n - at;
        }
        if (std::memcmp(data + at + 4, "jp2c", 4) == 0) return at + head;
        if (length < head || length > n - at) return n;
        at += static_cast<size_t>(length);
    }
    return n;
}

// Image and tile count that the SIZ marker segment of the code stream at
// data[at] declares; all 0 when it cannot be read (OpenJPEG then says why).
struct DeclaredSize {
    uint64_t width = 0, height = 0, tiles = 0;
};

// OpenJPEG sets up every tile, and parts of the image, while reading the
// header and walks every tile when decoding, even those the data do not
// hold; so the image size and the tile count are checked from SIZ first.
DeclaredSize ReadSiz(const uint8_t* data, size_t n, size_t at) {
    constexpr size_t kSizBytes = 38;  // marker to YTOsiz
    DeclaredSize d;
    if (at > n || n - at < 2 + kSizBytes || data[at] != 0xFF || data[at + 1] != 0x4F ||
        data[at + 2] != 0xFF || data[at + 3] != 0x51)
        return d;
    const uint8_t* siz = data + at + 2;
    uint64_t xsiz = GetU32BE(siz + 6), ysiz = GetU32BE(siz + 10);
    uint64_t xosiz = GetU32BE(siz + 14), yosiz = GetU32BE(siz + 18);
    uint64_t xtsiz = GetU32BE(siz + 22), ytsiz = GetU32BE(siz + 26);
    uint64_t xtosiz = GetU32BE(siz + 30), ytosiz = GetU32BE(siz + 34);
    if (xsiz <= xosiz || ysiz <= yosiz || xtsiz == 0 || ytsiz == 0 || xsiz <= xtosiz ||
        ysiz <= ytosiz)
        return d;
    d.width = xsiz - xosiz;
    d.height = ysiz - yosiz;
    d.tiles = ((xsiz - xtosiz + xtsiz - 1) / xtsiz) * ((ysiz - ytosiz + ytsiz - 1) / ytsiz);
    return d;
}

}  // namespace

bool KitReadJpeg2000(const uint8_t* data, size_t size, bool codestream, KitImage& img) {
    const char* fmt = codestream ? "J2K" : "JP2";
    // The data decides which decoder runs.
    bool isJp2 = size >= 12 && std::memcmp(data, "\0\0\0\x0CjP  \r\n\x87\n", 12) == 0;
    bool isJ2k = size >= 4 && std::memcmp(data, "\xFF\x4F\xFF\x51", 4) == 0;
    if (!isJp2 && !isJ2k) {
        img.SetLastError(std::string(fmt) + ": not a JPEG 2000 file");
        return false;
    }
    fmt = isJp2 ? "JP2" : "J2K";
    Jp2Source source{data, size, 0, {0}};
    DeclaredSize declared = ReadSiz(data, size, CodeStreamAt(data, size, isJp2));
    if (declared.width * declared.height > KitGetPixelLimit())
        return KitImageAccess::Allocate(img, declared.width, declared.height, 8, fmt);
    if (declared.tiles > size / kMinTileBytes) {
        img.SetLastError(std::string(fmt) + ": truncated code stream (" +
                         std::to_string(declared.tiles) + " tiles cannot fit in " +
                         std::to_string(size) + " bytes)");
        return false;
    }
    opj_codec_t* codec = opj_create_decompress(isJp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_stream_t* stream = opj_stream_create(64 * 1024, OPJ_TRUE);
    opj_image_t* image = nullptr;
    bool ok = false;
    std::string reason;
    if (codec == nullptr || stream == nullptr) {
        reason = "out of memory";
    } else {
        opj_set_error_handler(codec, OnError, &source);
        opj_set_warning_handler(codec, OnQuiet, &source);
        opj_set_info_handler(codec, OnQuiet, &source);
        opj_stream_set_read_function(stream, OnRead);
        opj_stream_set_skip_function(stream, OnSkip);
        opj_stream_set_seek_function(stream, OnSeek);
        opj_stream_set_user_data(stream, &source, nullptr);
        opj_stream_set_user_data_length(stream, size);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        // Strict mode: a truncated code stream is an error, not an image
        // completed with zeros.
        if (!opj_setup_decoder(codec, &parameters) ||
            !opj_decoder_set_strict_mode(codec, OPJ_TRUE) ||
            !opj_read_header(stream, codec, &image) || image == nullptr) {
            reason = "cannot read the header";
        } else {
            uint64_t width = image->x1 > image->x0 ? image->x1 - image->x0 : 0;
            uint64_t height = image->y1 > image->y0 ? image->y1 - image->y0 : 0;
            // OpenJPEG keeps every component as 32-bit samples, once in the
            // image and once in the tiles being decoded.
            uint64_t samples = 0;
            for (uint32_t c = 0; c < image->numcomps && image->comps; ++c) {
                uint64_t dx = image->comps[c].dx ? image->comps[c].dx : 1,
                         dy = image->comps[c].dy ? image->comps[c].dy : 1;
                samples = KitAddBytes(samples,
                                      KitMulBytes((width + dx - 1) / dx, (height + dy - 1) / dy));
            }
            uint64_t need =
                KitAddBytes(KitMulBytes(samples, 8), KitImageBytes(width, height, 24, true));
            if (width == 0 || height == 0 || width * height > KitGetPixelLimit()) {
                KitImageAccess::Allocate(img, width, height, 8, fmt);
                reason = img.GetLastError();
                reason = reason.substr(std::strlen(fmt) + 2);
            } else if (!KitCheckMemory(img, need, fmt)) {
                reason = img.GetLastError();
                reason = reason.substr(std::strlen(fmt) + 2);
            } else if (!opj_decode(codec, stream, image) || !opj_end_decompress(codec, stream)) {
                reason = "cannot decode the image";
            } else if (image->numcomps < 1 || image->comps == nullptr) {
                reason = "no components";
            } else {
                ok = true;
            }
        }
    }
    if (ok) {
        ok = false;
        try {
            const opj_image_comp_t* comps = image->comps;
            uint32_t n = image->numcomps;
            uint32_t w = comps[0].w, h = comps[0].h;
            bool colour = n >= 3;
            bool alpha = n == 2 || n >= 4;
            bool sane = w > 0 && h > 0 && static_cast<uint64_t>(w) * h <= KitGetPixelLimit();
            for (uint32_t c = 0; c < n && sane; ++c)
                sane = comps[c].data != nullptr && comps[c].w > 0 && comps[c].h > 0 &&
                       comps[c].prec >= 1 && comps[c].prec <= 31;
            if (!sane) {
                reason = "unsupported component layout";
            } else if (KitImageAccess::Allocate(img, w, h, colour ? 24 : 8, fmt)) {
                if (alpha) KitImageAccess::AddAlpha(img);
                auto at = [&](uint32_t c, uint32_t x, uint32_t y) {
                    const opj_image_comp_t& k = comps[c];
                    uint64_t cx = static_cast<uint64_t>(x) * k.w / w,
                             cy = static_cast<uint64_t>(y) * k.h / h;
                    return To8(k.data[cy * k.w + cx], k);
                };
                uint32_t alphaComp = colour ? 3 : 1;
                for (uint32_t y = 0; y < h; ++y) {
                    uint8_t* row = img.GetRow(y);
                    uint8_t* a = KitImageAccess::AlphaRow(img, y);
                    for (uint32_t x = 0; x < w; ++x) {
                        if (colour) {
                            row[3 * x] = at(2, x, y);
                            row[3 * x + 1] = at(1, x, y);
                            row[3 * x + 2] = at(0, x, y);
                        } else {
                            row[x] = at(0, x, y);
                        }
                        if (a) a[x] = at(alphaComp, x, y);
                    }
                }
                ok = true;
            } else {
                reason = img.GetLastError();
                reason = reason.substr(std::strlen(fmt) + 2);
            }
        } catch (const std::bad_alloc&) {
            reason = "out of memory";
        }
    }
    if (image) opj_image_destroy(image);
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
    if (!ok) {
        if (source.message[0]) reason += std::string(" (") + source.message + ")";
        img.SetLastError(std::string(fmt) + ": " + reason);
    }
    return ok;
}

std::string KitJp2Version() {
    return opj_version();
}
