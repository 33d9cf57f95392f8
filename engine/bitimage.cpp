// bitimage.cpp - bilevel image records and bit-row primitives.

#include "bitimage.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "alloc.h"

namespace {

constexpr uint8_t kStartMaskMsb[8] = {0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
constexpr uint8_t kEndMaskMsb[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
constexpr uint8_t kStartMaskLsb[8] = {0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80};
constexpr uint8_t kEndMaskLsb[8] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F};

inline void ApplyMask(uint8_t* byte, uint8_t mask, int32_t set) {
    *byte = set ? static_cast<uint8_t>(*byte | mask) : static_cast<uint8_t>(*byte & ~mask);
}

}  // namespace

int32_t WrapBitImage(int32_t rows, int32_t width, int32_t stride, int32_t polarity, uint8_t* pixels,
                     BitImage* image) {
    int64_t magnitude = stride < 0 ? -static_cast<int64_t>(stride) : stride;
    int64_t bytes = static_cast<int64_t>(rows) * magnitude;
    image->size = 36;
    image->rows = rows;
    image->width = width;
    image->stride = stride;
    image->polarity = polarity;
    image->bottomUp = stride < 0 ? 1 : 0;
    image->byteCount = bytes > INT32_MAX ? 0 : static_cast<int32_t>(bytes);
    image->buffer = nullptr;
    image->firstRow = nullptr;
    if (rows < 0 || bytes > INT32_MAX) return kNoMemory;
    image->buffer = pixels;
    image->firstRow =
        pixels != nullptr && stride < 0 && rows > 0 ? pixels + (rows - 1) * magnitude : pixels;
    return kOk;
}

namespace {

// CreateBitImage, with the buffer's bytes left as they come when fill is
// false (for a caller that writes every byte itself).
int32_t NewBitImage(int32_t rows, int32_t width, int32_t stride, int32_t polarity, bool fill,
                    BitImage* image) {
    if (WrapBitImage(rows, width, stride, polarity, nullptr, image) != kOk) return kNoMemory;
    const auto bytes = static_cast<size_t>(image->byteCount);
    uint8_t* pixels = nullptr;
    if (!fill)
        pixels = static_cast<uint8_t*>(EngineAllocUninitialized(bytes, 1));
    else if (polarity == 1)
        pixels = static_cast<uint8_t*>(EngineAllocUninitialized(bytes, 1));
    else
        pixels = static_cast<uint8_t*>(EngineAlloc(bytes, 1));
    if (pixels == nullptr) return kNoMemory;
    if (fill && polarity == 1) std::memset(pixels, 0xFF, bytes);
    return WrapBitImage(rows, width, stride, polarity, pixels, image);
}

}  // namespace

int32_t CreateBitImage(int32_t rows, int32_t width, int32_t stride, int32_t polarity,
                       BitImage* image) {
    return NewBitImage(rows, width, stride, polarity, true, image);
}

int32_t CreateBitImageUnfilled(int32_t rows, int32_t width, int32_t stride, int32_t polarity,
                               BitImage* image) {
    return NewBitImage(rows, width, stride, polarity, false, image);
}

void DestroyBitImage(BitImage* image) {
    if (image == nullptr) return;
    EngineFree(image->buffer);
    std::memset(image, 0, sizeof(*image));
}

int32_t CloneBitImage(const BitImage* source, BitImage* target) {
    target->buffer = nullptr;
    // Every byte is copied: no filling first.
    int32_t status =
        NewBitImage(source->rows, source->width, source->stride, source->polarity, false, target);
    if (status != kOk) return status;
    if (source->byteCount > 0) std::memcpy(target->buffer, source->buffer, source->byteCount);
    return kOk;
}

int32_t CropBitImage(const BitImage* source, BitImage* target, int32_t x0, int32_t y0, int32_t w,
                     int32_t h) {
    int32_t stride = WordStride(w);
    if (source->bottomUp == 1) stride = -stride;
    // Each row's copied bytes are written by CopyBits, the rest of the row
    // with CreateBitImage's filling: every byte once.
    int32_t status = CreateBitImageUnfilled(h, w, stride, source->polarity, target);
    if (status != kOk) return status;
    int32_t sourceBytes = source->stride < 0 ? -source->stride : source->stride;
    const int32_t copied = (w + 7) / 8;
    const int32_t rowBytes = stride < 0 ? -stride : stride;
    const uint8_t fill = source->polarity == 1 ? 0xFF : 0x00;
    for (int32_t i = 0; i < h; ++i) {
        uint8_t* row = RowOf(target, i);
        CopyBits(RowOf(source, y0 + i), sourceBytes, row, w, x0);
        if (rowBytes > copied)
            std::memset(row + copied, fill, static_cast<size_t>(rowBytes - copied));
    }
    return kOk;
}

void CopyBits(const uint8_t* sourceRow, int32_t sourceBytes, uint8_t* targetRow, int32_t n,
              int32_t sourceBit) {
    if (n <= 0) return;
    int32_t s = sourceBit % 8;
    int32_t q = sourceBit / 8;
    int32_t count = (n + 7) / 8;
    if (s == 0) {
        // Bytes past the end of the source row read as 0.
        int32_t available = sourceBytes - q;
        if (available < 0) available = 0;
        int32_t copied = count < available ? count : available;
        std::memcpy(targetRow, sourceRow + q, static_cast<size_t>(copied));
        if (copied < count) std::memset(targetRow + copied, 0, static_cast<size_t>(count - copied));
        return;
    }
    // Eight bytes at a time while the nine source bytes they need lie in the
    // row, then byte by byte.
    int32_t j = 0;
    for (; j + 8 <= count && q + j + 8 < sourceBytes; j += 8) {
        uint64_t word = 0;
        std::memcpy(&word, sourceRow + q + j, 8);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        word = (word << s) | (sourceRow[q + j + 8] >> (8 - s));
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        std::memcpy(targetRow + j, &word, 8);
    }
    for (; j < count; ++j) {
        int32_t a = q + j;
        uint32_t high = a < sourceBytes ? sourceRow[a] : 0;
        uint32_t low = a + 1 < sourceBytes ? sourceRow[a + 1] : 0;
        targetRow[j] = static_cast<uint8_t>(((high << s) | (low >> (8 - s))) & 0xFF);
    }
}

void FillSpan(uint8_t* rowBase, int32_t stride, int32_t x0, int32_t x1, int32_t y, int32_t set,
              int32_t lsbFirst) {
    if (x1 <= x0) return;
    const uint8_t* start = lsbFirst ? kStartMaskLsb : kStartMaskMsb;
    const uint8_t* end = lsbFirst ? kEndMaskLsb : kEndMaskMsb;
    uint8_t* row = rowBase + static_cast<int64_t>(y) * stride;
    int32_t a = x0 % 8;
    int32_t b = x1 % 8;
    if (a + (x1 - x0) < 8) {
        ApplyMask(row + x0 / 8, static_cast<uint8_t>(start[a] & end[b]), set);
        return;
    }
    if (a != 0) ApplyMask(row + x0 / 8, start[a], set);
    int32_t first = (x0 + 7) / 8;
    int32_t whole = x1 / 8 - first;
    if (whole > 0) std::memset(row + first, set ? 0xFF : 0x00, static_cast<size_t>(whole));
    if (b != 0) ApplyMask(row + x1 / 8, end[b], set);
}

namespace {

inline uint64_t LoadRowWord(const uint8_t* bytes) {
    return bitrow::LoadWord(bytes);
}

// Stores the n (1 to 8) most significant bytes of word.
inline void StoreRowBytes(uint8_t* bytes, int32_t n, uint64_t word) {
    if (n == 8) {
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        std::memcpy(bytes, &word, 8);
        return;
    }
    for (int32_t j = 0; j < n; ++j) bytes[j] = static_cast<uint8_t>(word >> (56 - 8 * j));
}

// The 64 pixels of row from pixel p on (p may be negative), the first in the
// most significant bit, reading only bytes first .. last: the others read as 0.
inline uint64_t PixelsFrom(const uint8_t* row, int64_t p, int64_t first, int64_t last) {
    const int64_t k = p >= 0 ? p / 8 : -((-p + 7) / 8);
    const int32_t s = static_cast<int32_t>(p - 8 * k);
    if (k >= first && k + (s != 0 ? 8 : 7) <= last) {
        const uint64_t word = LoadRowWord(row + k);
        return s == 0 ? word : (word << s) | (row[k + 8] >> (8 - s));
    }
    auto byteAt = [&](int64_t at) -> uint64_t { return at >= first && at <= last ? row[at] : 0; };
    uint64_t word = 0;
    for (int32_t j = 0; j < 8; ++j) word |= byteAt(k + j) << (56 - 8 * j);
    return s == 0 ? word : (word << s) | (byteAt(k + 8) >> (8 - s));
}

// For every byte value d, the 1-based positions (most significant bit = 1)
// of its set bits, padded to eight entries, and how many there are.
struct ChangeList {
    int32_t positions[8];
    int32_t count;
};

constexpr std::array<ChangeList, 256> MakeChangeLists() {
    std::array<ChangeList, 256> lists{};
    for (int d = 0; d < 256; ++d) {
        int32_t n = 0;
        for (int p = 0; p < 8; ++p)
            if ((d >> (7 - p)) & 1) lists[d].positions[n++] = p + 1;
        lists[d].count = n;
    }
    return lists;
}

constexpr std::array<ChangeList, 256> kChangeLists = MakeChangeLists();

// Appends the change positions of word (already XORed with the state mask,
// so a set bit is a pixel that differs from the state before the word):
// base + 1 + i for every pixel i that differs from the one before it. Goes
// through the byte lists from the first to the last byte holding a change;
// each writes eight entries and keeps its count, so the caller must leave
// room for 8 entries per byte beyond the changes before that byte.
inline int32_t* AppendChanges(uint64_t word, int32_t base, int32_t* cursor) {
    uint64_t changes = word ^ (word >> 1);
    int first = std::countl_zero(changes) / 8;
    int last = (63 - std::countr_zero(changes)) / 8;
    base += 8 * first;
    for (int k = first; k <= last; ++k, base += 8) {
        const ChangeList& list = kChangeLists[(changes >> (56 - 8 * k)) & 0xFF];
        for (int j = 0; j < 8; ++j) cursor[j] = base + list.positions[j];
        cursor += list.count;
    }
    return cursor;
}

// Bit by bit, writing only the changes: for the last word of a row, where
// room for eight entries per byte is not guaranteed.
inline int32_t* AppendSparseChanges(uint64_t word, int32_t base, int32_t* cursor) {
    uint64_t changes = word ^ (word >> 1);
    while (changes != 0) {
        int lead = std::countl_zero(changes);
        *cursor++ = base + 1 + lead;
        changes &= ~(uint64_t{1} << (63 - lead));
    }
    return cursor;
}

}  // namespace

// Target bytes are visited eight at a time; each takes the 64 source pixels
// that land on it, and a mask keeps the pixels outside the stretch. The
// words wholly inside the stretch are written without a mask, from source
// words found by one shift.
void InvertBitsInto(const uint8_t* sourceRow, int32_t x0, int32_t x1, uint8_t* targetRow,
                    int32_t targetBit, bool invert) {
    if (x1 <= x0) return;
    const int64_t t0 = static_cast<int64_t>(targetBit) + x0;
    const int64_t t1 = static_cast<int64_t>(targetBit) + x1;
    const int64_t firstSource = x0 / 8;
    const int64_t lastSource = (x1 - 1) / 8;
    const int64_t lastTarget = (t1 - 1) / 8;
    const uint64_t flip = invert ? ~uint64_t{0} : 0;
    // One target word at byte b, any part of it in the stretch.
    auto masked = [&](int64_t b) {
        const int32_t n = lastTarget - b + 1 < 8 ? static_cast<int32_t>(lastTarget - b + 1) : 8;
        const int64_t at = 8 * b;  // target pixel of the word's first bit
        const int64_t lo = t0 > at ? t0 - at : 0;
        const int64_t hi = t1 - at < 64 ? t1 - at : 64;
        uint64_t mask = ~uint64_t{0} >> lo;
        if (hi < 64) mask &= ~(~uint64_t{0} >> hi);
        const uint64_t source =
            PixelsFrom(sourceRow, at - targetBit, firstSource, lastSource) ^ flip;
        uint8_t* bytes = targetRow + b;
        const uint64_t old = n == 8 ? LoadRowWord(bytes) : bitrow::LoadBytes(bytes, n);
        StoreRowBytes(bytes, n, (old & ~mask) | (source & mask));
    };
    int64_t b = t0 / 8;
    masked(b);
    b += 8;
    // Words from here on start past t0, so their source pixels start past x0;
    // while a word ends by t1, every source byte it needs holds a pixel
    // before x1.
    if (8 * b + 64 <= t1) {
        const int64_t p = 8 * b - targetBit;
        const int32_t shift = static_cast<int32_t>(p % 8);
        const uint8_t* source = sourceRow + p / 8;
        if (shift == 0) {
            for (; 8 * b + 64 <= t1; b += 8, source += 8)
                StoreRowBytes(targetRow + b, 8, LoadRowWord(source) ^ flip);
        } else {
            for (; 8 * b + 64 <= t1; b += 8, source += 8) {
                const uint64_t word = (LoadRowWord(source) << shift) | (source[8] >> (8 - shift));
                StoreRowBytes(targetRow + b, 8, word ^ flip);
            }
        }
    }
    for (; b <= lastTarget; b += 8) masked(b);
}

// Codes a row 64 pixels at a time. Equivalent to going through the
// transition table a byte at a time: XOR with the running state mask, list
// the positions where a bit differs from the one before, flip the mask when
// the word ends in a differing pixel. Words without a change (long stretches
// of background, long ink runs) cost one comparison.
int32_t CodeRow(const uint8_t* row, int32_t width, int32_t inkMode, int32_t* out) {
    int32_t* cursor = out;
    *cursor++ = 0;
    uint64_t mask = (inkMode & 1) ? ~uint64_t{0} : 0;
    int32_t base = -1;
    int32_t wholeWords = width / 64;
    for (int32_t i = 0; i < wholeWords; ++i, row += 8, base += 64) {
        uint64_t word = LoadRowWord(row) ^ mask;
        if (word == 0) continue;
        cursor = AppendChanges(word, base, cursor);
        if (word & 1) mask = ~mask;
    }
    // The last 0 to 63 pixels: whole bytes, then the partial byte, with the
    // bits beyond the width cleared before the state mask is applied (so they
    // can only add a change at the width itself).
    int32_t tail = width % 64;
    uint64_t word = bitrow::LoadBytes(row, (tail + 7) / 8);
    if (tail != 0) word &= ~uint64_t{0} << (64 - tail);
    word ^= mask;
    cursor = AppendSparseChanges(word, base, cursor);
    if (cursor == out + 1 || cursor[-1] != width) *cursor++ = width;
    *cursor++ = width;
    *cursor++ = width;
    *cursor++ = width;
    return static_cast<int32_t>(cursor - out);
}

namespace {

// Calls visit(i, word) for every 64-pixel word of a row, in order: word i
// holds pixel 64 i in its most significant bit, ink as 1 whatever the
// polarity, and the pixels past the width as 0. Whole words are loaded
// directly; the last, partial one byte by byte, so that nothing past the
// row's last byte is read.
template <typename Visit>
inline void ForEachInkWord(const uint8_t* row, int32_t width, uint64_t mask, Visit visit) {
    const int32_t whole = width / 64;
    for (int32_t i = 0; i < whole; ++i, row += 8) visit(i, LoadRowWord(row) ^ mask);
    const int32_t left = width % 64;
    if (left <= 0) return;
    visit(whole, (bitrow::LoadBytes(row, (left + 7) / 8) ^ mask) & (~uint64_t{0} << (64 - left)));
}

using bitrow::InkWord;

inline uint64_t InkMask(int32_t inkMode) {
    return (inkMode & 1) ? ~uint64_t{0} : 0;
}

// Set bits of a word, by halves, nibbles and bytes: the build targets x86-64
// machines without a population count instruction, where std::popcount
// becomes a library call per word.
inline int32_t PopCount(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555u);
    v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int32_t>((v * 0x0101010101010101u) >> 56);
}

// Word-array counts, compiled once with the population count instruction
// (x86, chosen at run time when the machine has it) and once with the bit
// trick.
template <bool kHardware>
[[gnu::always_inline]] inline int64_t SetBitsOf(const uint64_t* a, const uint64_t* b, int32_t n) {
    int64_t count = 0;
    for (int32_t w = 0; w < n; ++w) {
        const uint64_t v = b != nullptr ? a[w] & ~b[w] : a[w];
        if constexpr (kHardware)
            count += __builtin_popcountll(v);
        else
            count += PopCount(v);
    }
    return count;
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VANTIK_POPCNT_DISPATCH 1
__attribute__((target("popcnt"))) int64_t SetBitsWithInstruction(const uint64_t* a,
                                                                 const uint64_t* b, int32_t n) {
    return SetBitsOf<true>(a, b, n);
}

bool HasPopCountInstruction() {
    static const bool has = __builtin_cpu_supports("popcnt");
    return has;
}
#endif

int64_t SetBitsDispatched(const uint64_t* a, const uint64_t* b, int32_t n) {
#ifdef VANTIK_POPCNT_DISPATCH
    if (HasPopCountInstruction()) return SetBitsWithInstruction(a, b, n);
#endif
    return SetBitsOf<false>(a, b, n);
}

inline int32_t WordCount(int32_t width) {
    return width <= 0 ? 0 : static_cast<int32_t>((static_cast<int64_t>(width) + 63) / 64);
}

}  // namespace

int64_t CountSetBits(const uint64_t* words, int32_t n) {
    return SetBitsDispatched(words, nullptr, n);
}

int64_t CountSetBitsAndNot(const uint64_t* a, const uint64_t* b, int32_t n) {
    return SetBitsDispatched(a, b, n);
}

int32_t FindRowRuns(const uint8_t* row, int32_t width, int32_t inkMode, Run* out) {
    Run* cursor = out;
    ForEachRowRun(row, width, inkMode, [&](int32_t start, int32_t end) {
        *cursor++ = Run{start, end, 0, 0};
    });
    return static_cast<int32_t>(cursor - out);
}

// A run starts at every ink pixel whose left neighbour (the last pixel of the
// word before, for the first) is not ink.
int32_t CountRowRuns(const uint8_t* row, int32_t width, int32_t inkMode) {
    uint64_t before = 0;
    int32_t count = 0;
    ForEachInkWord(row, width, InkMask(inkMode), [&](int32_t, uint64_t x) {
        const uint64_t starts = x & ~((x >> 1) | (before << 63));
        if (starts != 0) count += PopCount(starts);
        before = x & 1;
    });
    return count;
}

namespace {

// What a whole-image count adds up per ink word.
enum class RowCount { kRunStarts, kInk };

// The run starts or the ink of rows rows, as CountRowRuns or RowInkCount
// counts each row; compiled with the population count instruction and
// without, as SetBitsOf.
template <RowCount kWhat, bool kHardware>
[[gnu::always_inline]] inline int64_t CountOfRows(const uint8_t* firstRow, int32_t rows,
                                                  int32_t stride, int32_t width, int32_t inkMode) {
    int64_t count = 0;
    const uint8_t* row = firstRow;
    for (int32_t y = 0; y < rows; ++y, row += stride) {
        uint64_t before = 0;
        ForEachInkWord(row, width, InkMask(inkMode), [&](int32_t, uint64_t x) {
            if constexpr (kWhat == RowCount::kRunStarts) {
                const uint64_t starts = x & ~((x >> 1) | (before << 63));
                before = x & 1;
                x = starts;
            } else if (!kHardware && x == ~uint64_t{0}) {
                count += 64;
                return;
            }
            if constexpr (kHardware)
                count += __builtin_popcountll(x);
            else if (x != 0)
                count += PopCount(x);
        });
    }
    return count;
}

#ifdef VANTIK_POPCNT_DISPATCH
template <RowCount kWhat>
__attribute__((target("popcnt"))) int64_t CountOfRowsWithInstruction(const uint8_t* firstRow,
                                                                     int32_t rows, int32_t stride,
                                                                     int32_t width,
                                                                     int32_t inkMode) {
    return CountOfRows<kWhat, true>(firstRow, rows, stride, width, inkMode);
}
#endif

// CountOfRows with the instruction where the machine has it.
template <RowCount kWhat>
int64_t CountOfRowsDispatched(const uint8_t* firstRow, int32_t rows, int32_t stride, int32_t width,
                              int32_t inkMode) {
#ifdef VANTIK_POPCNT_DISPATCH
    if (HasPopCountInstruction())
        return CountOfRowsWithInstruction<kWhat>(firstRow, rows, stride, width, inkMode);
#endif
    return CountOfRows<kWhat, false>(firstRow, rows, stride, width, inkMode);
}

}  // namespace

// The whole bytes inside the stretch are flipped eight at a time; the
// partial bytes at its ends through a mask.
void InvertSpan(uint8_t* row, int32_t x0, int32_t x1) {
    if (x1 <= x0) return;
    const int32_t a = x0 % 8;
    const int32_t b = x1 % 8;
    if (a + (x1 - x0) < 8) {
        row[x0 / 8] ^= static_cast<uint8_t>(kStartMaskMsb[a] & kEndMaskMsb[b]);
        return;
    }
    if (a != 0) row[x0 / 8] ^= kStartMaskMsb[a];
    uint8_t* bytes = row + (x0 + 7) / 8;
    uint8_t* const end = row + x1 / 8;
    for (; end - bytes >= 8; bytes += 8) {
        uint64_t word;
        std::memcpy(&word, bytes, 8);
        word = ~word;
        std::memcpy(bytes, &word, 8);
    }
    for (; bytes < end; ++bytes) *bytes = static_cast<uint8_t>(~*bytes);
    if (b != 0) row[x1 / 8] ^= kEndMaskMsb[b];
}

int64_t CountImageRuns(const uint8_t* firstRow, int32_t rows, int32_t stride, int32_t width,
                       int32_t inkMode) {
    return CountOfRowsDispatched<RowCount::kRunStarts>(firstRow, rows, stride, width, inkMode);
}

void RowInkExtent(const uint8_t* row, int32_t width, int32_t inkMode, int32_t* first,
                  int32_t* end) {
    const uint64_t mask = InkMask(inkMode);
    const int32_t words = WordCount(width);
    *first = width;
    *end = 0;
    int32_t i = 0;
    uint64_t x = 0;
    for (; i < words; ++i) {
        x = InkWord(row, i, width, mask);
        if (x != 0) break;
    }
    if (i == words) return;
    *first = 64 * i + std::countl_zero(x);
    for (int32_t j = words - 1; j >= i; --j) {
        x = InkWord(row, j, width, mask);
        if (x != 0) {
            *end = 64 * j + 64 - std::countr_zero(x);
            return;
        }
    }
}

int32_t RowInkCount(const uint8_t* row, int32_t width, int32_t inkMode) {
    int32_t count = 0;
    ForEachInkWord(row, width, InkMask(inkMode), [&](int32_t, uint64_t x) {
        if (x == ~uint64_t{0})
            count += 64;
        else if (x != 0)
            count += PopCount(x);
    });
    return count;
}

int64_t CountImageInk(const uint8_t* firstRow, int32_t rows, int32_t stride, int32_t width,
                      int32_t inkMode) {
    return CountOfRowsDispatched<RowCount::kInk>(firstRow, rows, stride, width, inkMode);
}

// A run of ink starts where a pixel is ink and the one above is not (or there
// is none); a run of background where a pixel is background and the one above
// is ink (or there is none).
ColumnRunCounts CountColumnRuns(const BitImage* image) {
    ColumnRunCounts counts{0, 0, 0};
    const int32_t width = image->width;
    const uint64_t mask = InkMask(InkModeOf(image->polarity));
    const int32_t words = WordCount(width);
    for (int32_t y = 0; y < image->rows; ++y) {
        const uint8_t* row = RowOf(image, y);
        const uint8_t* above = y > 0 ? RowOf(image, y - 1) : nullptr;
        for (int32_t i = 0; i < words; ++i) {
            const int32_t left = width - 64 * i;
            const uint64_t valid = left >= 64 ? ~uint64_t{0} : ~uint64_t{0} << (64 - left);
            const uint64_t ink = InkWord(row, i, width, mask);
            // Above the first row: neither ink nor background.
            const uint64_t inkAbove = above != nullptr ? InkWord(above, i, width, mask) : 0;
            const uint64_t backgroundAbove = above != nullptr ? ~inkAbove & valid : 0;
            counts.inkRuns += PopCount(ink & ~inkAbove);
            counts.backgroundRuns += PopCount(~ink & valid & ~backgroundAbove);
            counts.inkPixels += PopCount(ink);
        }
    }
    return counts;
}

int32_t CodeColumn(const uint8_t* firstRow, int32_t* out, int32_t stride, int32_t rows,
                   int32_t column, int32_t inkFlag) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (column % 8));
    uint8_t state = inkFlag ? mask : 0;
    const uint8_t* byte = firstRow + column / 8;
    int32_t* cursor = out;
    *cursor++ = 0;
    for (int32_t i = 0; i < rows; ++i, byte += stride) {
        if ((*byte ^ state) & mask) {
            *cursor++ = i;
            state ^= mask;
        }
    }
    *cursor++ = rows;
    *cursor++ = rows;
    *cursor++ = rows;
    *cursor++ = rows;
    return static_cast<int32_t>(cursor - out);
}

void FillInts(int32_t* values, int32_t value, int32_t count) {
    for (int32_t i = 0; i < count; ++i) values[i] = value;
}
