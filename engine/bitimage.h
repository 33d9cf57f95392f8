// bitimage.h - the bilevel image and its bit-row primitives.
//
//   CreateBitImage, WrapBitImage, DestroyBitImage, CloneBitImage, CropBitImage
//   CopyBits, FillSpan          painting and copying packed rows
//   CodeRow, CodeColumn         coded lines: positions where ink starts and stops
//   FindRowRuns, CountRowRuns   a row's ink runs straight from its bytes
//   CountImageRuns              the ink runs of every row of an image, counted
//   ForEachRowRun               the same runs handed to a visitor, nothing written
//   RowInkExtent, RowInkCount   where a row's ink lies, and how much there is
//   CountImageInk               the ink of every row of an image, counted
//   CountColumnRuns             the vertical runs of an image, counted row by row
//   InvertBitsInto              a stretch of one row written inverted into another
//   InvertSpan                  a stretch of a row inverted in place
//   CountSetBits, CountSetBitsAndNot  set bits of word arrays (population count)
//   FillInts                    an int32 array set to one value
//
// No locking and no bounds checks: callers pass coordinates inside the image.
//
// A coded line is int32 values: [0, t1 ... tk, N, N, N, N] where t1 < ... < tk
// are the positions at which the ink state changes (state before position 0
// is background) and N is the line length. Ink runs are [t1, t2), [t3, t4) ...;
// an odd k closes its last run at the first N. count = k + 5; the number of
// ink runs is (count - 4) / 2.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "records.h"

// Marks a lambda to be inlined wherever it is called (the row loops' inner
// steps, which the compiler would otherwise leave as calls).
#if defined(__GNUC__) || defined(__clang__)
#define VANTIK_INLINE_LAMBDA __attribute__((always_inline))
#else
#define VANTIK_INLINE_LAMBDA
#endif

// Fills every field of image and allocates its buffer zero-filled; polarity
// exactly 1 sets every byte to 0xFF. stride may be negative (bottom-up).
// Returns 0; 1 when the buffer cannot be allocated (image then has no buffer).
int32_t CreateBitImage(int32_t rows, int32_t width, int32_t stride, int32_t polarity,
                       BitImage* image);

// As CreateBitImage, but the buffer's bytes are left as they come: for a
// caller that writes every byte of it before anything reads one.
int32_t CreateBitImageUnfilled(int32_t rows, int32_t width, int32_t stride, int32_t polarity,
                               BitImage* image);

// Fills every field of image as CreateBitImage does, over pixels instead of
// a buffer of its own: rows of |stride| bytes from pixels (the top row first
// for a positive stride, the bottom row first for a negative one), not
// copied, not owned; the caller clears image->buffer before DestroyBitImage.
// Returns 0; 1 when the rows hold more than INT32_MAX bytes (no pixels then).
int32_t WrapBitImage(int32_t rows, int32_t width, int32_t stride, int32_t polarity, uint8_t* pixels,
                     BitImage* image);

// Releases the buffer and zeroes all fields; null does nothing.
void DestroyBitImage(BitImage* image);

// target becomes a copy of source (same rows, width, stride, polarity, bytes).
// Returns the creation status.
int32_t CloneBitImage(const BitImage* source, BitImage* target);

// target becomes the w x h piece of source at (x0, y0): stride (w + 31) / 8
// with the two low bits cleared, negated when source is bottom-up; source's
// polarity. Returns the creation status.
int32_t CropBitImage(const BitImage* source, BitImage* target, int32_t x0, int32_t y0, int32_t w,
                     int32_t h);

// Writes the first ceil(n / 8) bytes of targetRow with n pixels of sourceRow
// starting at pixel sourceBit. sourceBytes is the length of sourceRow in bytes:
// bytes beyond it read as 0. n = 0 does nothing.
void CopyBits(const uint8_t* sourceRow, int32_t sourceBytes, uint8_t* targetRow, int32_t n,
              int32_t sourceBit);

// Paints pixels x0 .. x1-1 of the row at rowBase + y * stride with bit value 1
// (set non-zero) or 0. lsbFirst non-zero makes pixel x bit x mod 8. x1 <= x0
// changes nothing.
void FillSpan(uint8_t* rowBase, int32_t stride, int32_t x0, int32_t x1, int32_t y, int32_t set,
              int32_t lsbFirst);

// Codes width pixels of row into out (width + 5 entries) and returns the count.
// Only the lowest bit of inkMode counts: 1 means bit value 0 is ink.
int32_t CodeRow(const uint8_t* row, int32_t width, int32_t inkMode, int32_t* out);

// Codes pixel column `column` of rows 0 .. rows-1 (row 0 at firstRow, stepping
// by stride) into out (rows + 5 entries). inkFlag non-zero: bit value 0 is ink.
int32_t CodeColumn(const uint8_t* firstRow, int32_t* out, int32_t stride, int32_t rows,
                   int32_t column, int32_t inkFlag);

// The ink runs of width pixels of row, left to right, maximal and never
// touching: the runs CodeRow's line lists. Each run's spare and component are
// set to 0. Only the lowest bit of inkMode counts (1: bit value 0 is ink); the
// bits of the last byte past the width are never ink.
//   out  room for CountRowRuns(row, width, inkMode) runs
// Returns the number of runs written.
int32_t FindRowRuns(const uint8_t* row, int32_t width, int32_t inkMode, Run* out);

// The number of ink runs FindRowRuns finds in the row, without writing them.
int32_t CountRowRuns(const uint8_t* row, int32_t width, int32_t inkMode);

// The ink runs of rows rows of width pixels (row 0 at firstRow, stepping by
// stride), counted as CountRowRuns counts each; rows <= 0 gives 0. Uses the
// population count instruction where the machine has one.
int64_t CountImageRuns(const uint8_t* firstRow, int32_t rows, int32_t stride, int32_t width,
                       int32_t inkMode);

namespace bitrow {

// Eight row bytes as one word, the first byte in the most significant place,
// so that pixel order is bit order from the top.
inline uint64_t LoadWord(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof(word));
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
}

// The first n (0 to 8) bytes as LoadWord would see them, the rest 0; no
// byte past them is read.
inline uint64_t LoadBytes(const uint8_t* bytes, int32_t n) {
    uint64_t word = 0;
    for (int32_t j = 0; j < n; ++j) word |= static_cast<uint64_t>(bytes[j]) << (56 - 8 * j);
    return word;
}

// Word i of a row of width pixels: pixel 64 i in the most significant bit,
// ink as 1 whatever the polarity (mask: all ones when ink is 1 in the bytes'
// complement, else 0), pixels past the width 0; only the row's
// (width + 7) / 8 bytes are read.
inline uint64_t InkWord(const uint8_t* row, int32_t i, int32_t width, uint64_t mask) {
    const int32_t left = width - 64 * i;
    const uint8_t* bytes = row + 8 * static_cast<int64_t>(i);
    if (left >= 64) return LoadWord(bytes) ^ mask;
    return (LoadBytes(bytes, (left + 7) / 8) ^ mask) & (~uint64_t{0} << (64 - left));
}

// Bit j of the result is the exclusive or of bits 0 to j of x: with a bit
// set at each end of a span (bit 0 the first column), the columns the spans
// cover.
inline uint64_t XorFromLowBit(uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

}  // namespace bitrow

namespace bitrow {

// Eight row bytes as one word, the first byte in the lowest place; each
// byte's pixels in the byte's bits from the most significant down.
inline uint64_t LoadBytesLowFirst(const uint8_t* bytes) {
    uint64_t v;
    std::memcpy(&v, bytes, sizeof(v));
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// A word of LoadBytesLowFirst with each byte's bits reversed: pixel j in bit
// j, so that the lowest set bit is the leftmost pixel.
inline uint64_t PixelsLowFirst(uint64_t v) {
    v = ((v >> 1) & 0x5555555555555555u) | ((v & 0x5555555555555555u) << 1);
    v = ((v >> 2) & 0x3333333333333333u) | ((v & 0x3333333333333333u) << 2);
    return ((v >> 4) & 0x0F0F0F0F0F0F0F0Fu) | ((v & 0x0F0F0F0F0F0F0F0Fu) << 4);
}

}  // namespace bitrow

// Calls visit(start, end) for every ink run of width pixels of row, left to
// right: the runs FindRowRuns writes, in its order, found 64 pixels at a time
// without a coded line or a run array. inkMode as for FindRowRuns; only the
// row's (width + 7) / 8 bytes are read.
//
// Each word is turned into the set of its pixels that differ from their left
// neighbour (the first pixel's left neighbour being the last of the word
// before, background before the row): those are where runs start and end, in
// turn. With pixel j in bit j, each start or end is one scan for the lowest
// set bit and one clear of it, so a run costs the same whatever its length,
// and a word without a change costs no scan at all.
template <typename Visit>
[[gnu::always_inline]] inline void ForEachRowRun(const uint8_t* row, int32_t width, int32_t inkMode,
                                                 Visit visit) {
    const uint64_t mask = (inkMode & 1) ? ~uint64_t{0} : 0;
    const int32_t whole = width > 0 ? width / 64 : 0;
    const int32_t left = width > 0 ? width % 64 : 0;
    uint64_t before = 0;  // the last pixel of the word before, in the lowest bit
    int32_t start = 0;    // start of the run open at the end of the last word
    bool open = false;
    // The index of the lowest change, which is then cleared.
    auto takeLowest = [](uint64_t& changes) VANTIK_INLINE_LAMBDA {
        const int r = __builtin_ctzll(changes);
        changes &= changes - 1;
        return r;
    };
    // bytes: the word's pixels as LoadBytesLowFirst gives them, ink as 1. A
    // word all of one kind, the kind the last pixel before it had, holds no
    // change (its bits need no reordering to tell).
    auto word = [&](int32_t i, uint64_t bytes) VANTIK_INLINE_LAMBDA {
        if (bytes == (before != 0 ? ~uint64_t{0} : 0)) return;
        const uint64_t x = bitrow::PixelsLowFirst(bytes);
        uint64_t changes = x ^ ((x << 1) | before);
        before = x >> 63;
        if (changes == 0) return;
        const int32_t base = 64 * i;
        if (open) {
            visit(start, base + takeLowest(changes));
            open = false;
        }
        while (changes != 0) {
            const int32_t s = base + takeLowest(changes);
            if (changes == 0) {
                start = s;
                open = true;
                return;
            }
            visit(s, base + takeLowest(changes));
        }
    };
    for (int32_t i = 0; i < whole; ++i)
        word(i, bitrow::LoadBytesLowFirst(row + 8 * static_cast<int64_t>(i)) ^ mask);
    if (left != 0) {
        // The last bytes copied into a word of their own, so that nothing past
        // the row is read; the pixels past the width cleared.
        uint8_t bytes[8] = {};
        std::memcpy(bytes, row + 8 * static_cast<int64_t>(whole),
                    static_cast<size_t>(left + 7) / 8);
        const int32_t used = (left + 7) / 8;
        uint64_t keep = used == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * used)) - 1;
        // In the last byte only the first left % 8 pixels (its high bits).
        if (left % 8 != 0)
            keep &= ~(static_cast<uint64_t>(0xFFu >> (left % 8)) << (8 * (used - 1)));
        word(whole, (bitrow::LoadBytesLowFirst(bytes) ^ mask) & keep);
    }
    if (open) visit(start, width);
}

// The first ink pixel of the row (*first) and one past its last (*end); a row
// without ink gives width and 0. inkMode as for FindRowRuns.
void RowInkExtent(const uint8_t* row, int32_t width, int32_t inkMode, int32_t* first, int32_t* end);

// The number of ink pixels among the width pixels of the row. inkMode as for
// FindRowRuns.
int32_t RowInkCount(const uint8_t* row, int32_t width, int32_t inkMode);

// The ink pixels of rows rows of width pixels (row 0 at firstRow, stepping by
// stride), RowInkCount summed over the rows; rows <= 0 gives 0. Uses the
// population count instruction where the machine has one.
int64_t CountImageInk(const uint8_t* firstRow, int32_t rows, int32_t stride, int32_t width,
                      int32_t inkMode);

// The maximal vertical runs of every column of an image: how many of ink and
// how many of background (a column's first run counted only when it holds a
// pixel), and the ink pixels, the figures CodeColumn's lines of the columns
// give summed over the columns. Counted 64 columns at a time from each row
// and the row above it, without reading any column on its own.
struct ColumnRunCounts {
    int64_t inkRuns;
    int64_t backgroundRuns;
    int64_t inkPixels;
};
ColumnRunCounts CountColumnRuns(const BitImage* image);

// Writes pixels x0 .. x1-1 of sourceRow into targetRow at pixels
// targetBit + x0 .. targetBit + x1 - 1, each inverted when invert is true, as
// they are otherwise; every other pixel of targetRow keeps its value. Reads
// only the source bytes holding pixels x0 .. x1-1 and writes only the target
// bytes holding the stretch. x1 <= x0 does nothing.
void InvertBitsInto(const uint8_t* sourceRow, int32_t x0, int32_t x1, uint8_t* targetRow,
                    int32_t targetBit, bool invert);

// Inverts pixels x0 .. x1-1 of row in place (pixel x in bit 7 - x mod 8 of
// byte x / 8); only the bytes holding them are read and written. x1 <= x0
// does nothing.
void InvertSpan(uint8_t* row, int32_t x0, int32_t x1);

// The set bits of words[0 .. n-1]; n <= 0 gives 0. On x86 machines with a
// population count instruction it is used, elsewhere an inline bit trick
// (never a library call per word).
int64_t CountSetBits(const uint64_t* words, int32_t n);

// The set bits of a[w] & ~b[w] over w = 0 .. n-1, as CountSetBits.
int64_t CountSetBitsAndNot(const uint64_t* a, const uint64_t* b, int32_t n);

// Stores value into the first count entries; count <= 0 does nothing.
void FillInts(int32_t* values, int32_t value, int32_t count);

// The ink mode a polarity stands for: 255 when polarity is non-zero, else 0.
inline int32_t InkModeOf(int32_t polarity) {
    return polarity != 0 ? 255 : 0;
}

// Row y of an image.
inline uint8_t* RowOf(const BitImage* image, int32_t y) {
    return image->firstRow + static_cast<int64_t>(y) * image->stride;
}

// Stride of an image made from a caller's picture or a crop: whole 32-bit words.
inline int32_t WordStride(int32_t width) {
    return static_cast<int32_t>(((static_cast<int64_t>(width) + 31) / 8) & ~int64_t{3});
}
