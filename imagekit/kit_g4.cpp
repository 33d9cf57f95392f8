// kit_g4.cpp - CCITT Group 4 coding of one-bit rows from their changing
// elements.
//
// A row is kept as the positions of its changing elements (pixels whose
// colour differs from the pixel before; the pixel before the first is
// white), followed by sentinels equal to the width. The coding line is then
// a walk over two sorted lists:
//   a0  the reference position on the coding line (before the first pixel at
//       the start of a row, colour white there)
//   a1  the next change after a0 on the coding line, a2 the one after it
//   b1  the first change after a0 on the row above that turns to the colour
//       opposite a0's, b2 the change after it
// pass mode when b2 < a1; vertical mode when |a1 - b1| <= 3; horizontal mode
// (two run lengths) otherwise - the choices libtiff's encoder makes.

#include "kit_g4.h"
#include "kit_internal.h"

#include <bit>
#include <cstring>

namespace {

// A code of the T.4 tables: its length in bits and its value.
struct Code {
    uint32_t length;
    uint32_t value;
};

// Run-length codes: terminating codes for runs 0 .. 63, make-up codes for
// 64 .. 1728 in steps of 64, then the extended make-up codes 1792 .. 2560
// that both colours share.
constexpr Code kWhiteCodes[104] = {
    {8, 0x35},  {6, 0x7},   {4, 0x7},   {4, 0x8},   {4, 0xB},   {4, 0xC},   {4, 0xE},   {4, 0xF},
    {5, 0x13},  {5, 0x14},  {5, 0x7},   {5, 0x8},   {6, 0x8},   {6, 0x3},   {6, 0x34},  {6, 0x35},
    {6, 0x2A},  {6, 0x2B},  {7, 0x27},  {7, 0xC},   {7, 0x8},   {7, 0x17},  {7, 0x3},   {7, 0x4},
    {7, 0x28},  {7, 0x2B},  {7, 0x13},  {7, 0x24},  {7, 0x18},  {8, 0x2},   {8, 0x3},   {8, 0x1A},
    {8, 0x1B},  {8, 0x12},  {8, 0x13},  {8, 0x14},  {8, 0x15},  {8, 0x16},  {8, 0x17},  {8, 0x28},
    {8, 0x29},  {8, 0x2A},  {8, 0x2B},  {8, 0x2C},  {8, 0x2D},  {8, 0x4},   {8, 0x5},   {8, 0xA},
    {8, 0xB},   {8, 0x52},  {8, 0x53},  {8, 0x54},  {8, 0x55},  {8, 0x24},  {8, 0x25},  {8, 0x58},
    {8, 0x59},  {8, 0x5A},  {8, 0x5B},  {8, 0x4A},  {8, 0x4B},  {8, 0x32},  {8, 0x33},  {8, 0x34},
    {5, 0x1B},  {5, 0x12},  {6, 0x17},  {7, 0x37},  {8, 0x36},  {8, 0x37},  {8, 0x64},  {8, 0x65},
    {8, 0x68},  {8, 0x67},  {9, 0xCC},  {9, 0xCD},  {9, 0xD2},  {9, 0xD3},  {9, 0xD4},  {9, 0xD5},
    {9, 0xD6},  {9, 0xD7},  {9, 0xD8},  {9, 0xD9},  {9, 0xDA},  {9, 0xDB},  {9, 0x98},  {9, 0x99},
    {9, 0x9A},  {6, 0x18},  {9, 0x9B},  {11, 0x8},  {11, 0xC},  {11, 0xD},  {12, 0x12}, {12, 0x13},
    {12, 0x14}, {12, 0x15}, {12, 0x16}, {12, 0x17}, {12, 0x1C}, {12, 0x1D}, {12, 0x1E}, {12, 0x1F},
};

constexpr Code kBlackCodes[104] = {
    {10, 0x37}, {3, 0x2},   {2, 0x3},   {2, 0x2},   {3, 0x3},   {4, 0x3},   {4, 0x2},   {5, 0x3},
    {6, 0x5},   {6, 0x4},   {7, 0x4},   {7, 0x5},   {7, 0x7},   {8, 0x4},   {8, 0x7},   {9, 0x18},
    {10, 0x17}, {10, 0x18}, {10, 0x8},  {11, 0x67}, {11, 0x68}, {11, 0x6C}, {11, 0x37}, {11, 0x28},
    {11, 0x17}, {11, 0x18}, {12, 0xCA}, {12, 0xCB}, {12, 0xCC}, {12, 0xCD}, {12, 0x68}, {12, 0x69},
    {12, 0x6A}, {12, 0x6B}, {12, 0xD2}, {12, 0xD3}, {12, 0xD4}, {12, 0xD5}, {12, 0xD6}, {12, 0xD7},
    {12, 0x6C}, {12, 0x6D}, {12, 0xDA}, {12, 0xDB}, {12, 0x54}, {12, 0x55}, {12, 0x56}, {12, 0x57},
    {12, 0x64}, {12, 0x65}, {12, 0x52}, {12, 0x53}, {12, 0x24}, {12, 0x37}, {12, 0x38}, {12, 0x27},
    {12, 0x28}, {12, 0x58}, {12, 0x59}, {12, 0x2B}, {12, 0x2C}, {12, 0x5A}, {12, 0x66}, {12, 0x67},
    {10, 0xF},  {12, 0xC8}, {12, 0xC9}, {12, 0x5B}, {12, 0x33}, {12, 0x34}, {12, 0x35}, {13, 0x6C},
    {13, 0x6D}, {13, 0x4A}, {13, 0x4B}, {13, 0x4C}, {13, 0x4D}, {13, 0x72}, {13, 0x73}, {13, 0x74},
    {13, 0x75}, {13, 0x76}, {13, 0x77}, {13, 0x52}, {13, 0x53}, {13, 0x54}, {13, 0x55}, {13, 0x5A},
    {13, 0x5B}, {13, 0x64}, {13, 0x65}, {11, 0x8},  {11, 0xC},  {11, 0xD},  {12, 0x12}, {12, 0x13},
    {12, 0x14}, {12, 0x15}, {12, 0x16}, {12, 0x17}, {12, 0x1C}, {12, 0x1D}, {12, 0x1E}, {12, 0x1F},
};

constexpr Code kPassCode = {4, 0x1};        // 0001
constexpr Code kHorizontalCode = {3, 0x1};  // 001
constexpr Code kEolCode = {12, 0x1};        // 0000 0000 0001
// Vertical codes by b1 - a1 + 3: VR3, VR2, VR1, V0, VL1, VL2, VL3.
constexpr Code kVerticalCodes[7] = {{7, 0x3}, {6, 0x3}, {3, 0x3}, {1, 0x1},
                                    {3, 0x2}, {6, 0x2}, {7, 0x2}};

// The longest run one make-up code covers, and the run from which it is
// repeated.
constexpr uint32_t kLongestMakeUp = 2560;
constexpr uint32_t kRepeatedMakeUpFrom = 2624;

// Sentinels after the changing elements: enough that every look-ahead of the
// walk (b2 after a b1 that is itself a sentinel) stays in the list.
constexpr size_t kSentinels = 4;

uint64_t LoadBigEndian64(const uint8_t* p) {
    uint64_t value;
    std::memcpy(&value, p, 8);
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
    return value;
}

}  // namespace

void KitG4Encoder::Begin(uint32_t width, std::vector<uint8_t>* out) {
    width_ = width;
    out_ = out;
    bits_ = 0;
    pending_ = 0;
    // A row has at most width changes; room for them and the sentinels.
    reference_.assign(static_cast<size_t>(width) + kSentinels, static_cast<int32_t>(width));
    current_.assign(static_cast<size_t>(width) + kSentinels, static_cast<int32_t>(width));
}

void KitG4Encoder::FindChanges(const uint8_t* row, bool zeroIsBlack,
                               std::vector<int32_t>* changes) {
    const size_t bytes = (static_cast<size_t>(width_) + 7) / 8;
    const size_t fullWords = bytes / 8;
    const size_t words = (static_cast<size_t>(width_) + 63) / 64;
    const uint64_t flip = zeroIsBlack ? ~uint64_t{0} : 0;
    // The changes the last word may hold: those before width (a stray bit
    // past the last pixel, or the white after it, is no change of the row).
    const uint32_t lastValid = width_ - static_cast<uint32_t>(64 * (words - 1));
    const uint64_t lastMask = ~uint64_t{0} << (64 - lastValid);
    int32_t* out = changes->data();
    size_t count = 0;
    uint64_t previous = 0;  // the last pixel of the word before: white before the row
    for (size_t w = 0; w < words; ++w) {
        uint64_t pixels;
        if (w < fullWords) {
            pixels = LoadBigEndian64(row + 8 * w) ^ flip;
        } else {
            // The row's last bytes; what lies past them is masked off below.
            uint64_t tail = 0;
            for (size_t b = 8 * w; b < bytes; ++b)
                tail |= uint64_t{row[b]} << (56 - 8 * (b - 8 * w));
            pixels = tail ^ flip;
        }
        uint64_t differs = pixels ^ (pixels >> 1 | previous << 63);
        previous = pixels & 1;
        if (w + 1 == words) differs &= lastMask;
        const int32_t base = static_cast<int32_t>(w * 64);
        while (differs != 0) {
            const int lead = __builtin_clzll(differs);
            out[count++] = base + lead;
            differs ^= (uint64_t{1} << 63) >> lead;
        }
    }
    for (size_t k = 0; k < kSentinels; ++k) out[count + k] = static_cast<int32_t>(width_);
}

namespace {

// Appends staged bytes to the strip. Out of line: rare, and it keeps the
// writer's fields out of memory.
[[gnu::noinline]] void Append(std::vector<uint8_t>* out, const uint8_t* bytes, size_t count) {
    out->insert(out->end(), bytes, bytes + count);
}

// The coder's bit writer for one call, its fields in registers: whole
// 32-bit words go to the stage, the stage to the strip when full.
struct BitWriter {
    uint64_t bits;     // pending bits, the oldest at the top
    uint32_t pending;  // below 32 between calls of Put
    uint8_t* stage;    // kStageBytes bytes
    size_t staged;
    std::vector<uint8_t>* out;

    static constexpr size_t kStageBytes = 256;

    // Inline in the coder's loops: most codes only add bits.
    [[gnu::always_inline]] inline void Put(uint32_t code, uint32_t length) {
        bits = bits << length | code;
        pending += length;
        if (pending >= 32) {
            pending -= 32;
            const uint32_t word = static_cast<uint32_t>(bits >> pending);
            stage[staged] = static_cast<uint8_t>(word >> 24);
            stage[staged + 1] = static_cast<uint8_t>(word >> 16);
            stage[staged + 2] = static_cast<uint8_t>(word >> 8);
            stage[staged + 3] = static_cast<uint8_t>(word);
            staged += 4;
            if (staged == kStageBytes) {
                Append(out, stage, staged);
                staged = 0;
            }
        }
    }

    // One run length: make-up codes, then the terminating code. Inline too,
    // so that the writer never leaves its registers.
    [[gnu::always_inline]] inline void PutRun(uint32_t run, bool black) {
        const Code* codes = black ? kBlackCodes : kWhiteCodes;
        while (run >= kRepeatedMakeUpFrom) {
            const Code& c = codes[63 + kLongestMakeUp / 64];
            Put(c.value, c.length);
            run -= kLongestMakeUp;
        }
        if (run >= 64) {
            const Code& c = codes[63 + run / 64];
            Put(c.value, c.length);
            run -= run / 64 * 64;
        }
        Put(codes[run].value, codes[run].length);
    }
};

}  // namespace

void KitG4Encoder::AddRow(const uint8_t* row, bool zeroIsBlack) {
    FindChanges(row, zeroIsBlack, &current_);
    BitWriter put{bits_, pending_, stage_, 0, out_};
    const int32_t* ref = reference_.data();
    const int32_t width = static_cast<int32_t>(width_);
    // *a1p is a1, the first change of the coding line after a0 (at or after
    // 0 at the start). *b1p is b1: the first change of the row above after
    // a0 that turns to the colour opposite a0's; a0's colour is black after
    // an odd number of changes, so b1p - ref has the parity of a1p - cur.
    const int32_t* a1p = current_.data();
    const int32_t* b1p = ref;
    int32_t a0 = 0;
    for (;;) {
        const int32_t a1 = *a1p;
        const int32_t b1 = *b1p;
        if (a1 == b1) {
            // V0, and V0 again as long as the two rows' next changes agree
            // (each a1 = b1 makes the next change of either row the next a1
            // and b1): one bit per code, put together.
            size_t k = 1;
            while (a1p[k - 1] < width && a1p[k] == b1p[k]) ++k;
            a0 = a1p[k - 1];
            a1p += k;
            b1p += k;
            for (; k > 24; k -= 24) put.Put(0xFFFFFF, 24);
            put.Put((1u << k) - 1, static_cast<uint32_t>(k));
            if (a0 >= width) break;
            continue;
        }
        const int32_t b2 = b1p[1];
        if (b2 < a1) {
            // Pass: a0 moves under b2, still before a1; the change after b2
            // is the next b1.
            put.Put(kPassCode.value, kPassCode.length);
            a0 = b2;
            b1p += 2;
            continue;
        }
        if (static_cast<uint32_t>(b1 - a1 + 3) <= 6) {
            const Code& c = kVerticalCodes[b1 - a1 + 3];
            put.Put(c.value, c.length);
            a0 = a1;
            ++a1p;
            // The change after b1 (or, left of b1, the one before it) has
            // the other parity; pairs up to past a0 are skipped below.
            b1p = a1 >= b1 || b1p == ref ? b1p + 1 : b1p - 1;
        } else {
            const int32_t a2 = a1p[1];
            const bool black = ((a1p - current_.data()) & 1) != 0;  // a0's colour
            const uint32_t run1 = static_cast<uint32_t>(a1 - a0);
            const uint32_t run2 = static_cast<uint32_t>(a2 - a1);
            if (run1 < 64 && run2 < 64) {
                // Two terminating codes (the usual case): the mode's code and
                // both runs put at once, 23 bits at most.
                const Code c1 = (black ? kBlackCodes : kWhiteCodes)[run1];
                const Code c2 = (black ? kWhiteCodes : kBlackCodes)[run2];
                put.Put(((kHorizontalCode.value << c1.length | c1.value) << c2.length) | c2.value,
                        kHorizontalCode.length + c1.length + c2.length);
            } else {
                put.Put(kHorizontalCode.value, kHorizontalCode.length);
                put.PutRun(run1, black);
                put.PutRun(run2, !black);
            }
            a0 = a2;
            a1p += 2;
        }
        if (a0 >= width) break;
        while (*b1p <= a0) b1p += 2;
    }
    if (put.staged != 0) Append(out_, stage_, put.staged);
    bits_ = put.bits;
    pending_ = put.pending;
    reference_.swap(current_);
}

void KitG4Encoder::Finish() {
    BitWriter put{bits_, pending_, stage_, 0, out_};
    put.Put(kEolCode.value, kEolCode.length);
    put.Put(kEolCode.value, kEolCode.length);
    if (put.pending & 7) put.Put(0, 8 - (put.pending & 7));
    while (put.pending >= 8) {
        put.pending -= 8;
        put.stage[put.staged++] = static_cast<uint8_t>(put.bits >> put.pending);
    }
    Append(out_, stage_, put.staged);
    bits_ = 0;
    pending_ = 0;
}

// ---------------------------------------------------------------------------
// Decoding
// ---------------------------------------------------------------------------

namespace {

// Codes of the two-dimensional modes, looked up by the next 7 bits.
enum Mode : uint8_t {
    kModeNone = 0,  // EOL, extension or no code: not a stream the decoder takes
    kModePass,
    kModeHorizontal,
    kModeVertical,
};

struct alignas(4) ModeEntry {
    uint8_t mode;
    uint8_t length;
    int8_t offset;  // vertical: a1 - b1
};

// A run-length code looked up by the next 12 (white) or 13 (black) bits:
// length 0 when no code starts there. Runs from 64 up are make-up codes.
struct RunEntry {
    uint16_t run;
    uint8_t length;
};

constexpr int kModeBits = 7;
constexpr int kWhiteBits = 12;
constexpr int kBlackBits = 13;

struct DecodeTables {
    ModeEntry modes[1 << kModeBits] = {};
    RunEntry white[1 << kWhiteBits] = {};
    RunEntry black[1 << kBlackBits] = {};

    DecodeTables() {
        auto putMode = [this](Code c, uint8_t mode, int8_t offset) {
            const uint32_t shift = kModeBits - c.length;
            for (uint32_t k = c.value << shift; k < (c.value + 1) << shift; ++k)
                modes[k] = ModeEntry{mode, static_cast<uint8_t>(c.length), offset};
        };
        putMode(kPassCode, kModePass, 0);
        putMode(kHorizontalCode, kModeHorizontal, 0);
        // kVerticalCodes is ordered by b1 - a1 + 3.
        for (int k = 0; k < 7; ++k)
            putMode(kVerticalCodes[k], kModeVertical, static_cast<int8_t>(3 - k));
        auto putRuns = [](const Code* codes, RunEntry* table, int bits) {
            for (uint32_t k = 0; k < 104; ++k) {
                const uint32_t run = k < 64 ? k : (k - 63) * 64;
                const uint32_t shift = static_cast<uint32_t>(bits) - codes[k].length;
                for (uint32_t e = codes[k].value << shift; e < (codes[k].value + 1) << shift; ++e)
                    table[e] =
                        RunEntry{static_cast<uint16_t>(run), static_cast<uint8_t>(codes[k].length)};
            }
        };
        putRuns(kWhiteCodes, white, kWhiteBits);
        putRuns(kBlackCodes, black, kBlackBits);
    }
};

const DecodeTables& Tables() {
    static const DecodeTables tables;
    return tables;
}

// The strip's bits, most significant first, with zero bits past its end
// (counted, so that a code reaching into them is caught). Kept in a local
// object of the decoding function, so that its fields live in registers.
struct BitReader {
    const uint8_t* p;
    const uint8_t* end;
    uint64_t acc = 0;   // ready bits at the top, below them zero or the bits that follow
    int avail = 0;      // ready bits
    uint64_t past = 0;  // zero bytes supplied past the end

    // At least 32 bits and at most 63 are ready after this: Skip may then
    // take every ready bit in one shift (a shift by 64 is undefined).
    [[gnu::always_inline]] inline void Refill() {
        if (avail >= 32) return;
        if (end - p >= 8) {
            acc |= LoadBigEndian64(p) >> avail;
            const int take = (63 - avail) >> 3;
            p += take;
            avail += take * 8;
            return;
        }
        while (avail < 56) {
            uint64_t byte = 0;
            if (p < end) {
                byte = *p++;
            } else {
                ++past;
            }
            acc |= byte << (56 - avail);
            avail += 8;
        }
    }
    uint32_t Peek(int bits) const { return static_cast<uint32_t>(acc >> (64 - bits)); }
    void Skip(int bits) {
        acc <<= bits;
        avail -= bits;
    }
    // No bit past the data was used.
    bool WithinData() const { return past * 8 <= static_cast<uint64_t>(avail); }
};

// One run length of horizontal mode: make-up codes, then a terminating code.
// Returns false on a bad code or a run longer than limit.
[[gnu::always_inline]] inline bool ReadRun(BitReader& bits, const RunEntry* table, int tableBits,
                                           uint32_t limit, uint32_t* run) {
    uint32_t total = 0;
    for (;;) {
        bits.Refill();
        const RunEntry e = table[bits.Peek(tableBits)];
        if (e.length == 0) return false;
        bits.Skip(e.length);
        total += e.run;
        if (total > limit) return false;
        if (e.run < 64) {
            *run = total;
            return true;
        }
    }
}

// Writes a row from its changing elements (count of them, all below width;
// the pixel before the first is white): each change is marked as one bit in
// the row, then each 64-pixel word becomes its pixels by a prefix XOR (a
// pixel is black when an odd number of changes lie at or before it), carried
// from word to word. The row is stored big-endian with white as
// out.whiteIsOne says, the bits past the last pixel and the padding up to
// the stride zero.
void FillRow(uint8_t* row, const int32_t* changes, size_t count, uint32_t width,
             const KitG4Rows& out) {
    const size_t bytes = (static_cast<size_t>(width) + 7) / 8;
    const size_t fullWords = bytes / 8;
    const uint64_t flip = out.whiteIsOne ? ~uint64_t{0} : 0;
    std::memset(row, 0, bytes);
    for (size_t k = 0; k < count; ++k) {
        const uint32_t at = static_cast<uint32_t>(changes[k]);
        row[at >> 3] ^= static_cast<uint8_t>(0x80u >> (at & 7));
    }
    uint64_t carry = 0;  // all ones when the last pixel of the word before is black
    auto pixelsOf = [&carry](uint64_t marks) {
        marks ^= marks >> 1;
        marks ^= marks >> 2;
        marks ^= marks >> 4;
        marks ^= marks >> 8;
        marks ^= marks >> 16;
        marks ^= marks >> 32;
        marks ^= carry;
        carry = uint64_t{0} - (marks & 1);
        return marks;
    };
    for (size_t w = 0; w < fullWords; ++w) {
        uint64_t value = pixelsOf(LoadBigEndian64(row + 8 * w)) ^ flip;
        if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
        std::memcpy(row + 8 * w, &value, 8);
    }
    if (fullWords * 8 < bytes) {
        uint64_t marks = 0;
        for (size_t b = fullWords * 8; b < bytes; ++b)
            marks |= uint64_t{row[b]} << (56 - 8 * (b - fullWords * 8));
        const uint64_t value = pixelsOf(marks) ^ flip;
        for (size_t b = fullWords * 8; b < bytes; ++b)
            row[b] = static_cast<uint8_t>(value >> (56 - 8 * (b - fullWords * 8)));
    }
    // White past the last pixel reads as 0 whatever the polarity.
    if (width % 8 != 0) row[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - width % 8));
    if (out.stride > bytes) std::memset(row + bytes, 0, out.stride - bytes);
}

}  // namespace

bool KitG4DecodeStrip(const uint8_t* data, size_t size, uint32_t width, uint32_t rows,
                      const KitG4Rows& out, std::vector<int32_t>* scratch) {
    if (width == 0 || rows == 0 || width > INT32_MAX - 8 || out.stride < (width + 7ull) / 8)
        return false;
    const DecodeTables& tables = Tables();
    const size_t room = static_cast<size_t>(width) + kSentinels;
    scratch->assign(2 * room, static_cast<int32_t>(width));
    int32_t* ref = scratch->data();  // the row above: all white before the first
    int32_t* cur = ref + room;
    const int32_t end = static_cast<int32_t>(width);
    BitReader bits{data, data + size};
    for (uint32_t y = 0; y < rows; ++y) {
        // Computed for each row: stepping past the last one could leave the
        // caller's block.
        uint8_t* row = out.first + static_cast<ptrdiff_t>(y) * out.step;
        // a0 starts on the imaginary white pixel before the first. *c is
        // where the next change of the coding line goes; b1 is *r: the first
        // change of the row above after a0 that turns to the colour opposite
        // a0's, so r - ref has the parity of c - cur.
        int32_t* c = cur;
        const int32_t* r = ref;
        int32_t a0 = -1;
        bool asAbove = true;  // only V0 codes so far: the row repeats the row above
        for (;;) {
            bits.Refill();
            if (static_cast<int64_t>(bits.acc) < 0) {
                // A run of V0 codes (single 1 bits) copies that many changes
                // of the row above: each b1 becomes a1, and the next change
                // of the row above is the next b1 (it lies past a1 and has
                // the other parity).
                int ones = std::countl_one(bits.acc);
                if (ones > bits.avail) ones = bits.avail;
                int k = 0;
                int32_t a1;
                do {
                    a1 = r[k];
                    c[k] = a1;
                    ++k;
                } while (k < ones && a1 < end);
                bits.Skip(k);
                c += k;
                r += k;
                a0 = a1;
                if (a0 >= end) break;
                continue;
            }
            asAbove = false;
            const ModeEntry m = tables.modes[bits.Peek(kModeBits)];
            bits.Skip(m.length);
            const int32_t b1 = *r;
            if (m.mode == kModeVertical) {
                const int32_t a1 = b1 + m.offset;
                if (a1 > end || a1 <= a0) return false;
                *c++ = a1;
                a0 = a1;
                // The change after b1 (or, left of b1, the one before it) has
                // the other parity; pairs up to past a0 are skipped below.
                r = a1 >= b1 || r == ref ? r + 1 : r - 1;
            } else if (m.mode == kModePass) {
                const int32_t b2 = r[1];
                if (b2 >= end) return false;
                a0 = b2;
                r += 2;
            } else if (m.mode == kModeHorizontal) {
                const bool black = ((c - cur) & 1) != 0;
                const int32_t from = a0 < 0 ? 0 : a0;
                const uint32_t left = static_cast<uint32_t>(end - from);
                const RunEntry* firstTable = black ? tables.black : tables.white;
                const RunEntry* secondTable = black ? tables.white : tables.black;
                const int firstBits = black ? kBlackBits : kWhiteBits;
                const int secondBits = black ? kWhiteBits : kBlackBits;
                uint32_t run1 = 0, run2 = 0;
                // Two terminating codes (short runs, the usual case) are
                // looked up together: with 32 bits ready, both fit.
                bits.Refill();
                const RunEntry e1 = firstTable[bits.Peek(firstBits)];
                const RunEntry e2 = secondTable[static_cast<uint32_t>((bits.acc << e1.length) >>
                                                                      (64 - secondBits))];
                if (e1.length != 0 && e1.run < 64 && e2.length != 0 && e2.run < 64) {
                    bits.Skip(e1.length + e2.length);
                    run1 = e1.run;
                    run2 = e2.run;
                    if (run1 > left || run2 > left - run1 || (run1 == 0 && a0 >= 0)) return false;
                } else if (!ReadRun(bits, firstTable, firstBits, left, &run1) ||
                           (run1 == 0 && a0 >= 0) ||
                           !ReadRun(bits, secondTable, secondBits, left - run1, &run2)) {
                    return false;
                }
                const int32_t a1 = from + static_cast<int32_t>(run1);
                const int32_t a2 = a1 + static_cast<int32_t>(run2);
                if (run2 == 0 && a2 < end) return false;
                c[0] = a1;
                c[1] = a2;
                c += 2;
                a0 = a2;
            } else {
                return false;
            }
            if (a0 >= end) break;
            while (*r <= a0) r += 2;
        }
        // The last change stored is the row's end (or past it, when a row
        // ended on the end of the first run of a horizontal code): drop those.
        size_t count = static_cast<size_t>(c - cur);
        while (count > 0 && cur[count - 1] >= end) --count;
        if (!bits.WithinData()) return false;
        for (size_t k = 0; k < kSentinels; ++k) cur[count + k] = end;
        if (asAbove && y > 0) {
            std::memcpy(row, row - out.step, out.stride);
        } else {
            FillRow(row, cur, count, width, out);
        }
        std::swap(ref, cur);
    }
    return true;
}
