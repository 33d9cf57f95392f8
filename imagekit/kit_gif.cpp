// kit_gif.cpp - GIF through giflib: the first frame on its logical screen,
// with the transparent index of the graphic control extension that precedes
// it. giflib reports through return codes and never prints.

#include <gif_lib.h>

#include "kit_internal.h"

namespace {

struct GifSource {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// giflib's input callback copies up to n bytes from the current position and returns how many it
// gave. Near the end it gives fewer than n, and past the end it gives 0; pos never passes size, so
// the subtraction cannot wrap.
int OnRead(GifFileType* gif, GifByteType* out, int n) {
    auto* s = static_cast<GifSource*>(gif->UserData);
    if (n <= 0) return 0;
    size_t count = static_cast<size_t>(n);
    if (count > s->size - s->pos) count = s->size - s->pos;
    std::memcpy(out, s->data + s->pos, count);
    s->pos += count;
    return static_cast<int>(count);
}

// Gives readable text for a giflib error code; when GifErrorString has no text, it falls back to
// the number.
std::string GifReason(int code) {
    if (code == D_GIF_ERR_READ_FAILED) return "truncated file";
    const char* text = GifErrorString(code);
    return text ? text : "error " + std::to_string(code);
}

// Walks the records up to the first image, reading each extension in full; every graphic control
// extension met on the way sets transparent, so the last one before the image wins.
bool Decode(GifFileType* gif, KitImage& img) {
    auto fail = [&](const std::string& text) {
        img.SetLastError("GIF: " + text);
        return false;
    };
    int transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return fail(GifReason(gif->Error));
        if (record == TERMINATE_RECORD_TYPE) return fail("the file holds no image");
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                return fail(GifReason(gif->Error));
            // block[0] is the sub-block's length, and a graphic control block needs 4 bytes. A
            // later extension without a transparent colour sets transparent back to a negative
            // value.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
                    transparent = gcb.TransparentColor;
            }
            // The rest of the extension's sub-blocks must be read so that the next record type is
            // taken from the right place.
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    return fail(GifReason(gif->Error));
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return fail(GifReason(gif->Error));
        const GifImageDesc& desc = gif->Image;
        // A negative Left or Top is refused here too.
        if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0)
            return fail("image has zero width or height");
        uint64_t right = static_cast<uint64_t>(desc.Left) + static_cast<uint64_t>(desc.Width);
        uint64_t bottom = static_cast<uint64_t>(desc.Top) + static_cast<uint64_t>(desc.Height);
        // The screen grows to hold the frame when the declared screen is zero or too small. For
        // example, a 100x50 screen with a frame at Left 90 and Width 20 gives right 110, so width
        // is 110.
        uint64_t width =
            gif->SWidth > 0 && static_cast<uint64_t>(gif->SWidth) >= right ? gif->SWidth : right;
        uint64_t height = gif->SHeight > 0 && static_cast<uint64_t>(gif->SHeight) >= bottom
                              ? gif->SHeight
                              : bottom;
        // Past the pixel limit, the outcome and the message are left to Allocate's handling of the
        // full size.
        if (width * height > KitGetPixelLimit())
            return KitImageAccess::Allocate(img, width, height, 8, "GIF");
        // An LZW code of at least 3 bits stands for at most 4096 pixels, so a
        // frame of more than 16384 pixels per byte of file cannot be complete.
        if (static_cast<uint64_t>(desc.Width) * static_cast<uint64_t>(desc.Height) >
            static_cast<uint64_t>(static_cast<GifSource*>(gif->UserData)->size) * 16384)
            return fail("truncated file");
        // Decodes the frame's rows, row r to rowAt(r); interlaced rows arrive
        // in four passes.
        auto decodeFrame = [&](auto rowAt) {
            // Interlaced passes take rows 0,8,16…, then 4,12…, then 2,6,10…, then the odd rows.
            // For Height 5 the order is 0, 4, 2, 1, 3.
            static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
            int passes = desc.Interlace ? 4 : 1;
            for (int pass = 0; pass < passes; ++pass) {
                int start = desc.Interlace ? kStart[pass] : 0,
                    step = desc.Interlace ? kStep[pass] : 1;
                for (int r = start; r < desc.Height; r += step)
                    if (DGifGetLine(gif, rowAt(r), desc.Width) == GIF_ERROR) return false;
            }
            return true;
        };
        // A frame smaller than the logical screen is decoded before the screen
        // is allocated: a small frame placed far out on a screen of up to the
        // pixel limit must not cost the whole screen when its data are bad.
        bool whole = desc.Left == 0 && desc.Top == 0 &&
                     static_cast<uint64_t>(desc.Width) == width &&
                     static_cast<uint64_t>(desc.Height) == height;
        uint64_t frameBytes =
            whole ? 0 : static_cast<uint64_t>(desc.Width) * static_cast<uint64_t>(desc.Height);
        // Checks the frame buffer and the 8-bit screen together, before either is allocated.
        if (!KitCheckMemory(img, KitAddBytes(frameBytes, KitImageBytes(width, height, 8, false)),
                            "GIF"))
            return false;
        std::vector<GifPixelType> frame;
        if (!whole) {
            frame.resize(static_cast<size_t>(desc.Width) * static_cast<size_t>(desc.Height));
            if (!decodeFrame([&](int r) {
                    return &frame[static_cast<size_t>(r) * static_cast<size_t>(desc.Width)];
                }))
                return fail(GifReason(gif->Error));
        }
        if (!KitImageAccess::Allocate(img, width, height, 8, "GIF")) return false;
        // The frame's local colour map is used before the global one. Entries past the map's count
        // stay zero, and with no map the palette is grey.
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        KitRgbQuad* pal = KitImageAccess::Palette(img);
        for (int k = 0; k < 256; ++k) pal[k] = KitRgbQuad{};
        if (map && map->Colors) {
            for (int k = 0; k < map->ColorCount && k < 256; ++k)
                pal[k] =
                    KitRgbQuad{map->Colors[k].Blue, map->Colors[k].Green, map->Colors[k].Red, 0};
        } else {
            KitGreyPalette(img, 256);
        }
        if (whole) {
            // On failure the caller empties the image.
            if (!decodeFrame([&](int r) { return img.GetRow(static_cast<uint32_t>(r)); }))
                return fail(GifReason(gif->Error));
        } else {
            // Outside the frame the screen takes the transparent index when there is one,
            // otherwise the background index.
            uint8_t fill =
                static_cast<uint8_t>(transparent >= 0 ? transparent : gif->SBackGroundColor);
            for (uint32_t y = 0; y < height; ++y)
                std::memset(img.GetRow(y), fill, static_cast<size_t>(width));
            // Each frame row fits, since width >= Left + Width and height >= Top + Height.
            for (int r = 0; r < desc.Height; ++r)
                std::memcpy(img.GetRow(static_cast<uint32_t>(desc.Top + r)) + desc.Left,
                            &frame[static_cast<size_t>(r) * static_cast<size_t>(desc.Width)],
                            static_cast<size_t>(desc.Width));
        }
        if (transparent >= 0) img.SetTransIndex(transparent);
        return true;
    }
}

}  // namespace

bool KitReadGif(const uint8_t* data, size_t size, KitImage& img) {
    // Only the two GIF signatures reach giflib.
    if (size < 6 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0)) {
        img.SetLastError("GIF: not a GIF file");
        return false;
    }
    GifSource source{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, OnRead, &error);
    if (gif == nullptr) {
        img.SetLastError("GIF: " + GifReason(error));
        return false;
    }
    bool ok = false;
    // bad_alloc from the frame vector or from strings is turned into an error message.
    try {
        ok = Decode(gif, img);
    } catch (const std::bad_alloc&) {
        img.SetLastError("GIF: out of memory");
        ok = false;
    }
    // The giflib handle is closed on every path once it has been opened.
    DGifCloseFile(gif, &error);
    return ok;
}

// The version comes from giflib's compile-time macros.
std::string KitGifVersion() {
    return std::to_string(GIFLIB_MAJOR) + "." + std::to_string(GIFLIB_MINOR) + "." +
           std::to_string(GIFLIB_RELEASE);
}
