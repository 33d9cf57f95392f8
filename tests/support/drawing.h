// drawing.h - the pages tests and benchmarks draw, in one place: a page that
// frees itself, rectangles, one font of 5 x 7 block letters drawn in square
// dots or at any height, banners of light letters on dark bands, reversed
// boxes, turned banners, dithered photographs, ruled tables, small bitmaps
// written as text rows, and the packed DIB, BMP file and memory block of a
// page.
//
// Pages first drawn before the font had D and H spell those letters as
// blanks ("KIN ", "AN "), so that their pixels, and the tables that record
// them, stay as they were.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "bitimage.h"
#include "kernel.h"
#include "records.h"

namespace drawing {

// ---------------------------------------------------------------------------
// Pages.

// A new all-background image (polarity 1: bit value 1 is background); a
// bottom-up one gets a negative stride. The caller frees it (DestroyBitImage)
// or hands it to a Page.
inline BitImage BlankPage(int32_t width, int32_t rows, bool bottomUp = false) {
    BitImage page{};
    CreateBitImage(rows, width, bottomUp ? -WordStride(width) : WordStride(width), 1, &page);
    return page;
}

// An image that frees itself: a blank page of the given size, or one made
// elsewhere and adopted. Movable, not copyable.
class Page {
  public:
    Page(int32_t width, int32_t rows, bool bottomUp = false)
        : image_(BlankPage(width, rows, bottomUp)) {}
    explicit Page(BitImage adopted) : image_(adopted) {}
    Page(Page&& other) noexcept : image_(std::exchange(other.image_, BitImage{})) {}
    Page& operator=(Page&& other) noexcept {
        if (this != &other) {
            DestroyBitImage(&image_);
            image_ = std::exchange(other.image_, BitImage{});
        }
        return *this;
    }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    ~Page() { DestroyBitImage(&image_); }

    BitImage* get() { return &image_; }
    BitImage* operator->() { return &image_; }
    const BitImage& image() const { return image_; }
    // Hands the image over; the page is empty afterwards.
    BitImage Release() { return std::exchange(image_, BitImage{}); }

  private:
    BitImage image_{};
};

// Paints pixels [x0, x1) x [y0, y1) as ink (ink true) or background.
inline void Paint(BitImage* image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool ink) {
    int32_t set = (image->polarity == 0) == ink ? 1 : 0;
    for (int32_t y = y0; y < y1; ++y) FillSpan(image->firstRow, image->stride, x0, x1, y, set, 0);
}

// Pixel (x, y) is ink.
inline bool IsInk(const BitImage& image, int32_t x, int32_t y) {
    const uint8_t* row = RowOf(&image, y);
    bool bit = (row[x / 8] >> (7 - x % 8)) & 1;
    return image.polarity != 0 ? !bit : bit;
}

// ---------------------------------------------------------------------------
// The font.

// The 5 x 7 letter as 35 characters, row by row, '#' a stroke; nullptr for a
// character the font lacks (drawn as a blank of a letter's width).
inline const char* GlyphRows(char letter) {
    // clang-format off
    switch (letter) {
        case 'A': return " ### #   ##   #######   ##   ##   #";
        case 'B': return "#### #   ##   ##### #   ##   ##### ";
        case 'C': return " ### #   ##    #    #    #   # ### ";
        case 'D': return "#### #   ##   ##   ##   ##   ##### ";
        case 'E': return "######    #    #### #    #    #####";
        case 'H': return "#   ##   ##   #######   ##   ##   #";
        case 'I': return "#####  #    #    #    #    #  #####";
        case 'K': return "#   ##  # # #  ##   # #  #  # #   #";
        case 'L': return "#    #    #    #    #    #    #####";
        case 'N': return "#   ###  ## # ##  ###   ##   ##   #";
        case 'O': return " ### #   ##   ##   ##   ##   # ### ";
        case 'P': return "#### #   ##   ##### #    #    #    ";
        case 'R': return "#### #   ##   ##### # #  #  # #   #";
        case 'S': return " #####    #     ###     #    ##### ";
        case 'T': return "#####  #    #    #    #    #    #  ";
        case 'U': return "#   ##   ##   ##   ##   ##   # ### ";
        case 'V': return "#   ##   ##   ##   ##   # # #   #  ";
        case 'W': return "#   ##   ##   ## # ## # ### ###   #";
        case '1': return "  #   ##    #    #    #    #   ### ";
        case '2': return "#####    #    #######    #    #####";
        case '8': return "######   ##   #######   ##   ######";
        default: return nullptr;
    }
    // clang-format on
}

// Draws one letter in the cell of width x height at (x, y), each font cell
// stretched to its share of columns and rows; bold widens every stroke by
// that many columns to the right.
inline void DrawGlyph(BitImage* page, int32_t x, int32_t y, char letter, int32_t width,
                      int32_t height, bool ink, int32_t bold = 0) {
    const char* rows = GlyphRows(letter);
    if (rows == nullptr) return;
    for (int32_t r = 0; r < height; ++r) {
        const char* fontRow = rows + (r * 7 / height) * 5;
        for (int32_t col = 0; col < width;) {
            if (fontRow[col * 5 / width] != '#') {
                ++col;
                continue;
            }
            int32_t start = col;
            while (col < width && fontRow[col * 5 / width] == '#') ++col;
            Paint(page, x + start, y + r, x + col + bold, y + r + 1, ink);
        }
    }
}

// Draws text at (x, y) (top-left of the first letter) in dots `scale`
// pixels square: letters are 5 * scale wide, 7 * scale tall, one dot apart;
// a space is a letter's width. Returns the x after the last letter.
inline int32_t DrawText(BitImage* page, int32_t x, int32_t y, const std::string& text,
                        int32_t scale, bool ink) {
    for (char letter : text) {
        DrawGlyph(page, x, y, letter, 5 * scale, 7 * scale, ink);
        x += 6 * scale;
    }
    return x;
}

// Draws text in letters of the given height (rows) from (x, y), painting
// strokes with ink (true) or background. Each letter is height * 5 / 7 wide
// plus a gap of height / 4; bold widens every stroke (and the letter) by
// that many columns. Returns the x after the text.
inline int32_t DrawLetters(BitImage* page, int32_t x, int32_t y, const std::string& text,
                           int32_t height, bool ink, int32_t bold = 0) {
    int32_t cellWidth = height * 5 / 7;
    for (char letter : text) {
        DrawGlyph(page, x, y, letter, cellWidth, height, ink, bold);
        x += cellWidth + bold + height / 4;
    }
    return x;
}

// ---------------------------------------------------------------------------
// Text blocks.

// Lines of dark text in dots from (x, y) down, `count` lines, `pitch` rows apart.
inline void DrawBody(BitImage* page, int32_t x, int32_t y, int32_t count, int32_t pitch,
                     int32_t scale, const std::string& line) {
    for (int32_t i = 0; i < count; ++i) DrawText(page, x, y + i * pitch, line, scale, true);
}

// A dark band [x0, x1) x [y0, y1) with light text in dots in it, the text's
// top-left at (x0 + margin, y0 + margin).
inline void DrawBanner(BitImage* page, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       const std::string& text, int32_t scale, int32_t margin) {
    Paint(page, x0, y0, x1, y1, true);
    DrawText(page, x0 + margin, y0 + margin, text, scale, false);
}

// A dark band [x0, x1) x [y0, y1) with light letters of textHeight rows,
// starting pad columns in and centred in its rows.
inline void DrawLetterBanner(BitImage* page, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                             const std::string& text, int32_t textHeight, int32_t pad,
                             int32_t bold = 0) {
    Paint(page, x0, y0, x1, y1, true);
    DrawLetters(page, x0 + pad, y0 + (y1 - y0 - textHeight) / 2, text, textHeight, false, bold);
}

// A letter banner of width x height with letters of textHeight rows, turned
// by angle degrees about its centre and drawn with its centre at (cx, cy):
// every page pixel takes the colour of the nearest banner pixel.
inline void DrawTurnedBanner(BitImage* page, int32_t cx, int32_t cy, int32_t width, int32_t height,
                             const std::string& text, int32_t textHeight, double angle) {
    Page banner(width, height);
    DrawLetterBanner(banner.get(), 0, 0, width, height, text, textHeight, textHeight);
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
            Paint(page, x, y, x + 1, y + 1, IsInk(banner.image(), bx, by));
        }
    }
}

// A dark box [x0, x1) x [y0, y1) holding lines of light letters of the
// given height, pad columns and rows in, lines textHeight / 2 apart.
inline void DrawReversedBox(BitImage* page, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                            std::initializer_list<const char*> lines, int32_t textHeight,
                            int32_t pad) {
    Paint(page, x0, y0, x1, y1, true);
    int32_t y = y0 + pad;
    for (const char* line : lines) {
        DrawLetters(page, x0 + pad, y, line, textHeight, false);
        y += textHeight + textHeight / 2;
    }
}

// ---------------------------------------------------------------------------
// Pictures and rules.

// A photograph-like area: a smooth picture of light and dark patches of
// many sizes, turned to one bit with a 4 x 4 ordered dither, in a frame.
inline void DrawPhoto(BitImage* page, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    static const int32_t kBayer[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            double v = 0.35 + 0.35 * std::sin(x / 23.0) * std::cos(y / 31.0) +
                       0.2 * std::sin((x + 2 * y) / 11.0) + 0.1 * std::cos((3 * x - y) / 7.0);
            bool dark = v * 16 < kBayer[y % 4][x % 4] + 0.5;
            if (dark) Paint(page, x, y, x + 1, y + 1, true);
        }
    Paint(page, x0, y0, x1, y0 + 2, true);  // its frame
    Paint(page, x0, y1 - 2, x1, y1, true);
    Paint(page, x0, y0, x0 + 2, y1, true);
    Paint(page, x1 - 2, y0, x1, y1, true);
}

// A table of cols x rows cells of cellWidth x cellHeight with rules of the
// given thickness, its first row a dark header: the header cells' words in
// background, the other cells' words in ink, letters 20 rows tall.
inline void DrawTable(BitImage* page, int32_t x0, int32_t y0, int32_t cols, int32_t rows,
                      int32_t cellWidth, int32_t cellHeight, int32_t rule) {
    const int32_t x1 = x0 + cols * cellWidth + rule;
    const int32_t y1 = y0 + rows * cellHeight + rule;
    Paint(page, x0, y0, x1, y0 + cellHeight + rule, true);
    for (int32_t r = 1; r <= rows; ++r)
        Paint(page, x0, y0 + r * cellHeight, x1, y0 + r * cellHeight + rule, true);
    for (int32_t c = 0; c <= cols; ++c)
        Paint(page, x0 + c * cellWidth, y0, x0 + c * cellWidth + rule, y1, true);
    const char* words[] = {"NORTH", "SOUTH", "EAST", "WEST"};
    for (int32_t c = 0; c < cols; ++c)
        for (int32_t r = 0; r < rows; ++r)
            DrawLetters(page, x0 + c * cellWidth + rule + 10, y0 + r * cellHeight + rule + 10,
                        r == 0 ? words[c % 4] : "TEN", 20, r != 0);
}

// ---------------------------------------------------------------------------
// Bitmaps written as text rows ('#' ink, anything else background).

// An image whose rows are given top to bottom: row 0 is the first string.
// polarity as in BitImage; a bottom-up image gets a negative stride (row 0
// still the first string). The caller frees it.
inline BitImage DrawImage(const std::vector<std::string>& rows, int32_t polarity = 1,
                          bool bottomUp = false) {
    BitImage image{};
    int32_t width = rows.empty() ? 0 : static_cast<int32_t>(rows[0].size());
    int32_t stride = WordStride(width);
    CreateBitImage(static_cast<int32_t>(rows.size()), width, bottomUp ? -stride : stride,
                   polarity == 0 ? 0 : 1, &image);
    image.polarity = polarity;
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == '#')
                FillSpan(image.firstRow, image.stride, static_cast<int32_t>(x),
                         static_cast<int32_t>(x) + 1, static_cast<int32_t>(y),
                         polarity == 0 ? 1 : 0, 0);
    return image;
}

// The image as text rows, the inverse of DrawImage.
inline std::vector<std::string> ImageText(const BitImage& image) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < image.rows; ++y) {
        std::string row;
        for (int32_t x = 0; x < image.width; ++x) row += IsInk(image, x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// A rectangle as (left, right exclusive, top, bottom inclusive).
struct Rect {
    int32_t left, right, top, bottom;
};

// Text rows of a rows x width page with ink rectangles painted in.
inline std::vector<std::string> PaintRects(int32_t rows, int32_t width,
                                           const std::vector<Rect>& rects) {
    std::vector<std::string> text(static_cast<size_t>(rows), std::string(width, '.'));
    for (const Rect& r : rects)
        for (int32_t y = r.top; y <= r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) text[y][x] = '#';
    return text;
}

// ---------------------------------------------------------------------------
// Pages as DIBs, BMP files and memory blocks.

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

// The standard 1-bit BMP file of a picture whose top row is image row 0:
// 14-byte file header, the packed DIB of MakeDib (rows stored bottom row
// first unless topDown), a resolution in pixels per metre.
inline std::vector<uint8_t> StandardBmp(const BitImage& image, bool topDown = false,
                                        int32_t pelsPerMeter = 11811) {
    std::vector<uint8_t> dib = MakeDib(image, true, topDown);
    if (!topDown) {
        size_t stride = static_cast<size_t>(image.stride);
        for (int32_t y = 0; y < image.rows; ++y)
            std::memcpy(&dib[48 + stride * static_cast<size_t>(image.rows - 1 - y)],
                        RowOf(&image, y), stride);
    }
    auto put32 = [](std::vector<uint8_t>* bytes, size_t at, int32_t value) {
        std::memcpy(&(*bytes)[at], &value, 4);
    };
    put32(&dib, 24, pelsPerMeter);
    put32(&dib, 28, pelsPerMeter);
    std::vector<uint8_t> file(14 + dib.size(), 0);
    file[0] = 'B';
    file[1] = 'M';
    put32(&file, 2, static_cast<int32_t>(file.size()));
    put32(&file, 10, 62);
    std::memcpy(file.data() + 14, dib.data(), dib.size());
    return file;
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
