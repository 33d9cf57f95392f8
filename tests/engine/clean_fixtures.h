// clean_fixtures.h - pages drawn from rectangles and block letters for the
// clean-mode tests and benchmark.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "bitimage.h"
#include "records.h"

namespace cleanfix {

// A white page (polarity 1: bit value 1 is background).
inline BitImage BlankPage(int32_t width, int32_t rows) {
    BitImage page{};
    CreateBitImage(rows, width, WordStride(width), 1, &page);
    return page;
}

// Paints [x0, x1) x [y0, y1) with ink (ink true) or background.
inline void PaintBox(BitImage* page, int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool ink) {
    int32_t set = (page->polarity != 0) == ink ? 0 : 1;
    for (int32_t y = y0; y < y1; ++y) FillSpan(page->firstRow, page->stride, x0, x1, y, set, 0);
}

// 5 x 7 block letters; '#' is a stroke.
inline const char* GlyphRows(char c) {
    // clang-format off
    switch (c) {
        case 'A': return " ### #   ##   #######   ##   ##   #";
        case 'B': return "#### #   ##   ##### #   ##   ##### ";
        case 'C': return " ### #   ##    #    #    #   # ### ";
        case 'D': return "#### #   ##   ##   ##   ##   ##### ";
        case 'E': return "######    #    #### #    #    #####";
        case 'H': return "#   ##   ##   #######   ##   ##   #";
        case 'I': return " ###   #    #    #    #    #   ### ";
        case 'K': return "#   ##  # # #  ##   # #  #  # #   #";
        case 'L': return "#    #    #    #    #    #    #####";
        case 'N': return "#   ###  ## # ##  ###   ##   ##   #";
        case 'O': return " ### #   ##   ##   ##   ##   # ### ";
        case 'P': return "#### #   ##   ##### #    #    #    ";
        case 'R': return "#### #   ##   ##### # #  #  # #   #";
        case 'S': return " #####    #     ###     #    ##### ";
        case 'T': return "#####  #    #    #    #    #    #  ";
        case 'U': return "#   ##   ##   ##   ##   ##   # ### ";
        case 'V': return "#   ##   ##   ##   # # #  # #   #  ";
        case 'W': return "#   ##   ##   ## # ## # ### ###   #";
        case '1': return "  #   ##    #    #    #    #   ### ";
        case '2': return "#####    #    ######    #    #####";
        case '8': return "######   ##   #######   ##   ######";
        default: return "                                   ";
    }
    // clang-format on
}

// Draws text in block letters of the given height (rows) starting at (x, y),
// painting strokes with ink (true) or background. Each glyph cell is
// height * 5 / 7 wide plus a gap of height / 4; bold widens every stroke by
// that many columns to the right. Returns the x after the text.
inline int32_t DrawText(BitImage* page, int32_t x, int32_t y, const std::string& text,
                        int32_t height, bool ink, int32_t bold = 0) {
    int32_t cellWidth = height * 5 / 7;
    int32_t gap = height / 4;
    for (char c : text) {
        const char* rows = GlyphRows(c);
        for (int32_t r = 0; r < height; ++r) {
            int32_t gr = r * 7 / height;
            for (int32_t col = 0; col < cellWidth; ++col) {
                int32_t gc = col * 5 / cellWidth;
                if (rows[gr * 5 + gc] == '#')
                    PaintBox(page, x + col, y + r, x + col + 1 + bold, y + r + 1, ink);
            }
        }
        x += cellWidth + bold + gap;
    }
    return x;
}

// A white-on-black banner: a black box [x0, x1) x [y0, y1) with text of the
// given height in background, starting pad columns in and centred in its rows.
inline void DrawBanner(BitImage* page, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       const std::string& text, int32_t textHeight, int32_t pad, int32_t bold = 0) {
    PaintBox(page, x0, y0, x1, y1, true);
    DrawText(page, x0 + pad, y0 + (y1 - y0 - textHeight) / 2, text, textHeight, false, bold);
}

// A white-on-black banner of width x height with text of textHeight rows,
// turned by angle degrees about its centre and drawn with its centre at
// (cx, cy): every page pixel takes the colour of the nearest banner pixel.
inline void DrawTurnedBanner(BitImage* page, int32_t cx, int32_t cy, int32_t width, int32_t height,
                             const std::string& text, int32_t textHeight, double angle) {
    BitImage banner{};
    CreateBitImage(height, width, WordStride(width), 1, &banner);
    DrawBanner(&banner, 0, 0, width, height, text, textHeight, textHeight);
    const double radians = angle * 3.14159265358979323846 / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const int32_t reach = (width + height) / 2 + 2;
    for (int32_t y = cy - reach; y <= cy + reach; ++y) {
        for (int32_t x = cx - reach; x <= cx + reach; ++x) {
            if (x < 0 || y < 0 || x >= page->width || y >= page->rows) continue;
            double dx = x - cx;
            double dy = y - cy;
            auto bx = static_cast<int32_t>(std::lround(c * dx + s * dy + width / 2.0));
            auto by = static_cast<int32_t>(std::lround(-s * dx + c * dy + height / 2.0));
            if (bx < 0 || by < 0 || bx >= width || by >= height) continue;
            const uint8_t* row = RowOf(&banner, by);
            bool ink = ((row[bx / 8] >> (7 - bx % 8)) & 1) == 0;
            PaintBox(page, x, y, x + 1, y + 1, ink);
        }
    }
    DestroyBitImage(&banner);
}

// A white-on-black box [x0, x1) x [y0, y1) holding lines of text of the
// given height, pad columns and rows in, lines textHeight / 2 apart.
inline void DrawReversedBox(BitImage* page, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                            std::initializer_list<const char*> lines, int32_t textHeight,
                            int32_t pad) {
    PaintBox(page, x0, y0, x1, y1, true);
    int32_t y = y0 + pad;
    for (const char* line : lines) {
        DrawText(page, x0 + pad, y, line, textHeight, false);
        y += textHeight + textHeight / 2;
    }
}

// A photograph-like area: a smooth picture of light and dark patches of
// many sizes, turned to one bit with a 4 x 4 ordered dither.
inline void DrawPhoto(BitImage* page, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    static const int32_t kBayer[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            double v = 0.35 + 0.35 * std::sin(x / 23.0) * std::cos(y / 31.0) +
                       0.2 * std::sin((x + 2 * y) / 11.0) + 0.1 * std::cos((3 * x - y) / 7.0);
            bool dark = v * 16 < kBayer[y % 4][x % 4] + 0.5;
            if (dark) PaintBox(page, x, y, x + 1, y + 1, true);
        }
    PaintBox(page, x0, y0, x1, y0 + 2, true);  // its frame
    PaintBox(page, x0, y1 - 2, x1, y1, true);
    PaintBox(page, x0, y0, x0 + 2, y1, true);
    PaintBox(page, x1 - 2, y0, x1, y1, true);
}

// A table of cols x rows cells of cellWidth x cellHeight with rules of the
// given thickness, its first row a white-on-black header: the header cells'
// words in background, the other cells' words in ink, 20 rows tall.
inline void DrawTable(BitImage* page, int32_t x0, int32_t y0, int32_t cols, int32_t rows,
                      int32_t cellWidth, int32_t cellHeight, int32_t rule) {
    const int32_t x1 = x0 + cols * cellWidth + rule;
    const int32_t y1 = y0 + rows * cellHeight + rule;
    PaintBox(page, x0, y0, x1, y0 + cellHeight + rule, true);
    for (int32_t r = 1; r <= rows; ++r)
        PaintBox(page, x0, y0 + r * cellHeight, x1, y0 + r * cellHeight + rule, true);
    for (int32_t c = 0; c <= cols; ++c)
        PaintBox(page, x0 + c * cellWidth, y0, x0 + c * cellWidth + rule, y1, true);
    const char* words[] = {"NORTH", "SOUTH", "EAST", "WEST"};
    for (int32_t c = 0; c < cols; ++c)
        for (int32_t r = 0; r < rows; ++r)
            DrawText(page, x0 + c * cellWidth + rule + 10, y0 + r * cellHeight + rule + 10,
                     r == 0 ? words[c % 4] : "TEN", 20, r != 0);
}

}  // namespace cleanfix
