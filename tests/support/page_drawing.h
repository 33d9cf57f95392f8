// page_drawing.h - pages drawn in tests: rectangles, lines of letter-like
// glyphs in either colour, banners of light glyphs on a dark band, and the
// packed one-bit DIB of an image.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bitimage.h"
#include "kernel.h"
#include "records.h"

namespace drawing {

// A 5 x 7 dot font of a few capitals, enough to make lines look like print.
inline const char* const* GlyphRows(char letter) {
    static const char* const kA[] = {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"};
    static const char* const kE[] = {"#####", "#....", "#....", "####.", "#....", "#....", "#####"};
    static const char* const kI[] = {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"};
    static const char* const kK[] = {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"};
    static const char* const kN[] = {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"};
    static const char* const kO[] = {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."};
    static const char* const kR[] = {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"};
    static const char* const kS[] = {".####", "#....", "#....", ".###.", "....#", "....#", "####."};
    static const char* const kT[] = {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."};
    static const char* const kV[] = {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."};
    switch (letter) {
        case 'A':
            return kA;
        case 'E':
            return kE;
        case 'I':
            return kI;
        case 'K':
            return kK;
        case 'N':
            return kN;
        case 'O':
            return kO;
        case 'R':
            return kR;
        case 'S':
            return kS;
        case 'T':
            return kT;
        case 'V':
            return kV;
        default:
            return nullptr;
    }
}

// Paints pixels [x0, x1) x [y0, y1) as ink (ink true) or background.
inline void Paint(BitImage* image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool ink) {
    int32_t set = (image->polarity == 0) == ink ? 1 : 0;
    for (int32_t y = y0; y < y1; ++y) FillSpan(image->firstRow, image->stride, x0, x1, y, set, 0);
}

// Draws text at (x, y) (top-left of the first letter) with dots `scale`
// pixels square: letters are 5 * scale wide, 7 * scale tall, one dot apart;
// a space is a letter's width. Returns the x after the last letter.
inline int32_t DrawText(BitImage* image, int32_t x, int32_t y, const std::string& text,
                        int32_t scale, bool ink) {
    for (char letter : text) {
        const char* const* rows = GlyphRows(letter);
        if (rows != nullptr)
            for (int32_t r = 0; r < 7; ++r)
                for (int32_t c = 0; c < 5; ++c)
                    if (rows[r][c] == '#')
                        Paint(image, x + c * scale, y + r * scale, x + (c + 1) * scale,
                              y + (r + 1) * scale, ink);
        x += 6 * scale;
    }
    return x;
}

// A new all-background page (polarity 1: bit value 1 is background).
inline BitImage BlankPage(int32_t width, int32_t rows, bool bottomUp = false) {
    BitImage page{};
    CreateBitImage(rows, width, bottomUp ? -WordStride(width) : WordStride(width), 1, &page);
    return page;
}

// A dark band [x0, x1) x [y0, y1) with light text in it, the text's top-left
// at (x0 + margin, y0 + margin).
inline void DrawBanner(BitImage* page, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       const std::string& text, int32_t scale, int32_t margin) {
    Paint(page, x0, y0, x1, y1, true);
    DrawText(page, x0 + margin, y0 + margin, text, scale, false);
}

// Lines of dark body text from (x, y) down, `count` lines, `pitch` rows apart.
inline void DrawBody(BitImage* page, int32_t x, int32_t y, int32_t count, int32_t pitch,
                     int32_t scale, const std::string& line) {
    for (int32_t i = 0; i < count; ++i) DrawText(page, x, y + i * pitch, line, scale, true);
}

// The packed one-bit DIB of an image with a positive stride: 40-byte header,
// two palette entries, rows in the image's row order. paletteBlackFirst puts
// black in entry 0 (right for an image of polarity non-zero); topDown writes
// a negative height. Padding bits are taken as stored.
inline std::vector<uint8_t> MakeDib(const BitImage& image, bool paletteBlackFirst = true,
                                    bool topDown = false) {
    size_t pixelBytes = static_cast<size_t>(image.rows) * static_cast<size_t>(image.stride);
    std::vector<uint8_t> dib(48 + pixelBytes, 0);
    auto put32 = [&](size_t at, int32_t value) { std::memcpy(&dib[at], &value, 4); };
    put32(0, 40);
    put32(4, image.width);
    put32(8, topDown ? -image.rows : image.rows);
    dib[12] = 1;
    dib[14] = 1;
    put32(20, static_cast<int32_t>(pixelBytes));
    put32(32, 2);
    put32(36, 2);
    uint8_t* white = paletteBlackFirst ? &dib[44] : &dib[40];
    white[0] = white[1] = white[2] = 255;
    if (pixelBytes > 0) std::memcpy(&dib[48], image.firstRow, pixelBytes);
    return dib;
}

// A new movable block holding bytes (the caller frees it).
inline HGLOBAL ToBlock(const std::vector<uint8_t>& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

// A copy of a block's bytes.
inline std::vector<uint8_t> FromBlock(HGLOBAL block) {
    const uint8_t* bytes = static_cast<const uint8_t*>(GlobalLock(block));
    std::vector<uint8_t> copy(bytes, bytes + GlobalSize(block));
    GlobalUnlock(block);
    return copy;
}

}  // namespace drawing
