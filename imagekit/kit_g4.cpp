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
    words_.assign(8, 0);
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
    int32_t* out = changes->data();
    size_t count = 0;
    uint64_t previous = 0;  // the last pixel of the word before: white before the row
    for (size_t w = 0; w < words; ++w) {
        uint64_t pixels;
        if (w < fullWords) {
            pixels = LoadBigEndian64(row + 8 * w) ^ flip;
        } else {
            // The row's last bytes, and white past its last pixel.
            std::memset(words_.data(), 0, 8);
            std::memcpy(words_.data(), row + 8 * w, bytes - 8 * w);
            const uint32_t valid = width_ - static_cast<uint32_t>(64 * w);
            pixels = (LoadBigEndian64(words_.data()) ^ flip) & ~(~uint64_t{0} >> valid);
        }
        // A change at or past width (a stray bit past the last pixel of a
        // whole word) ends the row: every later one lies past it too.
        uint64_t differs = pixels ^ (pixels >> 1 | previous << 63);
        previous = pixels & 1;
        const int32_t base = static_cast<int32_t>(w * 64);
        while (differs != 0) {
            const int lead = __builtin_clzll(differs);
            const int32_t at = base + lead;
            if (static_cast<uint32_t>(at) >= width_) break;
            out[count++] = at;
            differs &= ~(uint64_t{1} << (63 - lead));
        }
    }
    for (size_t k = 0; k < kSentinels; ++k) out[count + k] = static_cast<int32_t>(width_);
}

void KitG4Encoder::Flush() {
    while (pending_ >= 8) {
        pending_ -= 8;
        out_->push_back(static_cast<uint8_t>(bits_ >> pending_));
    }
}

void KitG4Encoder::Put(uint32_t code, uint32_t length) {
    bits_ = bits_ << length | code;
    pending_ += length;
    if (pending_ >= 32) {
        pending_ -= 32;
        const uint32_t word = static_cast<uint32_t>(bits_ >> pending_);
        const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24),
                                  static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
                                  static_cast<uint8_t>(word)};
        out_->insert(out_->end(), bytes, bytes + 4);
    }
}

void KitG4Encoder::PutRun(uint32_t run, bool black) {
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

void KitG4Encoder::AddRow(const uint8_t* row, bool zeroIsBlack) {
    FindChanges(row, zeroIsBlack, &current_);
    const int32_t* cur = current_.data();
    const int32_t* ref = reference_.data();
    const int32_t width = static_cast<int32_t>(width_);
    int32_t a0 = 0;
    size_t i = 0;  // first change of the coding line after a0 (at or after 0 at the start)
    size_t j = 0;  // first change of the row above after a0, whatever its colour
    bool start = true;
    for (;;) {
        if (!start) {
            while (cur[i] <= a0) ++i;
            while (ref[j] <= a0) ++j;
        }
        // a0's colour is black after an odd number of changes; b1 turns to the
        // other colour, so it is a change of the same parity as a1's.
        const size_t jb = (j ^ i) & 1 ? j + 1 : j;
        const int32_t a1 = cur[i];
        const int32_t b1 = ref[jb];
        const int32_t b2 = ref[jb + 1];
        if (b2 < a1) {
            Put(kPassCode.value, kPassCode.length);
            a0 = b2;
        } else if (b1 - a1 >= -3 && b1 - a1 <= 3) {
            const Code& c = kVerticalCodes[b1 - a1 + 3];
            Put(c.value, c.length);
            a0 = a1;
        } else {
            const int32_t a2 = cur[i + 1];
            const bool black = (i & 1) != 0;  // a0's colour; white at the start
            Put(kHorizontalCode.value, kHorizontalCode.length);
            PutRun(static_cast<uint32_t>(a1 - a0), black);
            PutRun(static_cast<uint32_t>(a2 - a1), !black);
            a0 = a2;
        }
        start = false;
        if (a0 >= width) break;
    }
    reference_.swap(current_);
}

void KitG4Encoder::Finish() {
    Put(kEolCode.value, kEolCode.length);
    Put(kEolCode.value, kEolCode.length);
    if (pending_ & 7) Put(0, 8 - (pending_ & 7));
    Flush();
}
