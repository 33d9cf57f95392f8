// The kit's G4 decoder against libtiff's: every stream it takes must give
// libtiff's rows exactly, and every stream it does not fully understand must
// be refused, so that the packed reader has libtiff decode that page as it
// always did.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "g4_reference.h"
#include "kit_g4.h"

namespace {

// Packed rows, 1 = black, (width + 7) / 8 bytes each, bits past width zero.
struct Page {
    uint32_t width = 0;
    uint32_t rows = 0;
    std::vector<uint8_t> bits;
    size_t RowBytes() const { return (static_cast<size_t>(width) + 7) / 8; }
    void Set(uint32_t x, uint32_t y) {
        bits[y * RowBytes() + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
};

Page Blank(uint32_t width, uint32_t rows) {
    return Page{width, rows, std::vector<uint8_t>(((width + 7) / 8) * static_cast<size_t>(rows))};
}

// Random specks, a third of the pixels black.
Page Specks(uint32_t width, uint32_t rows, uint32_t seed) {
    std::mt19937 random(seed);
    Page page = Blank(width, rows);
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (random() % 3 == 0) page.Set(x, y);
    return page;
}

// Rows that repeat the row above shifted by -4 .. 4 pixels with a few
// pixels changed: vertical and pass modes of every offset.
Page Shifted(uint32_t width, uint32_t rows, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> black(static_cast<size_t>(width) * rows);
    for (uint32_t x = 0; x < width; ++x) black[x] = (x / (1 + random() % 9)) % 2;
    for (uint32_t y = 1; y < rows; ++y) {
        int64_t shift = static_cast<int64_t>(random() % 9) - 4;
        for (uint32_t x = 0; x < width; ++x) {
            int64_t from = static_cast<int64_t>(x) + shift;
            uint8_t above = from >= 0 && from < width ? black[(y - 1) * size_t{width} + from] : 0;
            black[y * size_t{width} + x] = random() % 50 == 0 ? !above : above;
        }
    }
    Page page = Blank(width, rows);
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (black[y * size_t{width} + x]) page.Set(x, y);
    return page;
}

// A halftoned shade: a 4 x 4 ordered dither of a radial gradient, as a
// photograph leaves it on a bilevel scan.
Page Halftone(uint32_t width, uint32_t rows) {
    static const uint32_t kBayer[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Page page = Blank(width, rows);
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if ((uint64_t{x} * x + uint64_t{y} * y) / 40 % 17 > kBayer[y & 3][x & 3])
                page.Set(x, y);
    return page;
}

// Runs of every length of both colours up to past two longest make-up codes.
Page EveryRun() {
    std::vector<uint8_t> pixels;
    for (uint32_t run = 0; run <= 2700; ++run)
        for (uint8_t colour : {0, 1}) pixels.insert(pixels.end(), run, colour);
    for (uint32_t run : {2624u, 5120u, 5184u, 6007u})
        for (uint8_t colour : {1, 0}) pixels.insert(pixels.end(), run, colour);
    const uint32_t width = 6007;
    Page page = Blank(width, static_cast<uint32_t>((pixels.size() + width - 1) / width));
    for (size_t k = 0; k < pixels.size(); ++k)
        if (pixels[k]) page.Set(static_cast<uint32_t>(k % width), static_cast<uint32_t>(k / width));
    return page;
}

std::vector<uint8_t> Encode(const Page& page) {
    std::vector<uint8_t> stream;
    KitG4Encoder encoder;
    encoder.Begin(page.width, &stream);
    for (uint32_t y = 0; y < page.rows; ++y) encoder.AddRow(&page.bits[y * page.RowBytes()]);
    encoder.Finish();
    return stream;
}

// The kit's decoding of a stream as libtiff's codec gives rows (white 0), or
// nothing when the decoder does not take it. The rows are written bottom up
// with a wider stride over bytes set to 0xA5, to show that every byte of a
// row is written.
bool Decode(const std::vector<uint8_t>& stream, uint32_t width, uint32_t rows,
            std::vector<uint8_t>* decoded) {
    const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
    const size_t stride = rowBytes + 3;
    std::vector<uint8_t> dib(stride * rows, 0xA5);
    std::vector<int32_t> scratch;
    for (bool whiteIsOne : {false, true}) {
        KitG4Rows out{dib.data() + (rows - 1) * stride, -static_cast<ptrdiff_t>(stride), stride,
                      whiteIsOne};
        if (!KitG4DecodeStrip(stream.data(), stream.size(), width, rows, out, &scratch))
            return false;
        std::vector<uint8_t> these;
        const uint8_t flip = whiteIsOne ? 0xFF : 0x00;
        const uint8_t lastMask = static_cast<uint8_t>(0xFF << ((8 - width % 8) % 8));
        for (uint32_t y = 0; y < rows; ++y) {
            const uint8_t* row = &dib[(rows - 1 - y) * stride];
            for (size_t k = 0; k < rowBytes; ++k) {
                uint8_t mask = k + 1 == rowBytes ? lastMask : 0xFF;
                EXPECT_EQ(row[k] & ~mask, 0) << "a bit past the last pixel is set";
                these.push_back(static_cast<uint8_t>((row[k] ^ flip) & mask));
            }
            for (size_t k = rowBytes; k < stride; ++k) EXPECT_EQ(row[k], 0) << "padding";
        }
        if (!whiteIsOne) {
            *decoded = these;
        } else {
            EXPECT_EQ(these, *decoded) << "the two polarities differ";
        }
    }
    return true;
}

TEST(KitG4DecodeStrip, GivesLibtiffsRowsForWhatOurCoderWrites) {
    struct Case {
        const char* name;
        Page page;
    };
    Page black = Blank(70, 3);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 70; ++x) black.Set(x, y);
    Page leftEdge = Blank(9, 4);
    for (uint32_t y = 0; y < 4; ++y) leftEdge.Set(y % 2 == 0 ? 0 : 8, y);
    std::vector<Case> cases = {
        {"every run length", EveryRun()},
        {"shifted rows", Shifted(997, 60, 11)},
        {"shifted rows, one word", Shifted(64, 40, 12)},
        {"specks, one pixel wide", Specks(1, 9, 13)},
        {"specks, 65 wide", Specks(65, 30, 14)},
        {"specks, A4 width", Specks(2480, 8, 15)},
        {"halftone", Halftone(1001, 64)},
        {"halftone, two whole words", Halftone(128, 32)},
        {"all black", black},
        {"all white", Blank(64, 2)},
        {"first and last pixels", leftEdge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> stream = Encode(c.page);
        std::vector<uint8_t> ours;
        ASSERT_TRUE(Decode(stream, c.page.width, c.page.rows, &ours));
        EXPECT_EQ(ours, c.page.bits);
        g4ref::Decoded theirs =
            g4ref::DecodeWithLibtiff(stream.data(), stream.size(), c.page.width, c.page.rows);
        ASSERT_TRUE(theirs.clean);
        EXPECT_EQ(ours, theirs.rows);
    }
}

// A bit writer for hand-made streams.
struct Stream {
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    Stream& Put(const char* code) {
        for (; *code != '\0'; ++code) {
            if (*code == ' ') continue;
            if (bits % 8 == 0) bytes.push_back(0);
            if (*code == '1') bytes.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
            ++bits;
        }
        return *this;
    }
};

TEST(KitG4DecodeStrip, RefusesWhatItDoesNotFullyUnderstand) {
    // Rows 8 pixels wide, 2 rows, against the all-white row above the first.
    // "1" (V0) on a white reference line ends a row at once.
    struct Case {
        const char* name;
        std::string codes;
        bool taken;
    };
    std::vector<Case> cases = {
        {"two white rows", "1 1", true},
        {"two white rows, then garbage", "1 1 0000000 1111", true},
        {"horizontal: white 2, black 1, V0; the same row again", "001 0111 010 1 111", true},
        {"horizontal past the row's end", "001 10011 011 1", false},  // white 8, black 2
        {"first row ends early: data run out", "001 0111", false},
        {"EOL in place of the second row", "1 000000000001", false},
        {"extension code", "0000001111 1", false},
        {"VR1 past the row's end", "011 1", false},
        {"pass mode with nothing above", "0001 1", false},
        {"zero-length runs mid-row", "001 0111 010 001 00110101 0000110111 1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s;
        s.Put(c.codes.c_str());
        std::vector<uint8_t> ours;
        const bool taken = Decode(s.bytes, 8, 2, &ours);
        EXPECT_EQ(taken, c.taken);
        if (taken) {
            g4ref::Decoded theirs = g4ref::DecodeWithLibtiff(s.bytes.data(), s.bytes.size(), 8, 2);
            EXPECT_TRUE(theirs.clean);
            EXPECT_EQ(ours, theirs.rows);
        }
    }
}

TEST(KitG4DecodeStrip, TakesOnlyDamagedStreamsLibtiffReadsAlike) {
    // Every cut of a coded page and random bit flips in it: whatever the
    // decoder takes, libtiff must read without complaint, row for row.
    Page page = Shifted(150, 24, 21);
    std::vector<uint8_t> stream = Encode(page);
    std::mt19937 random(22);
    size_t taken = 0, refused = 0;
    for (size_t trial = 0; trial < stream.size() + 600; ++trial) {
        std::vector<uint8_t> damaged = stream;
        if (trial < stream.size()) {
            damaged.resize(trial);
        } else {
            for (int flips = 1 + static_cast<int>(random() % 3); flips > 0; --flips)
                damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        }
        std::vector<uint8_t> ours;
        if (damaged.empty() || !Decode(damaged, page.width, page.rows, &ours)) {
            ++refused;
            continue;
        }
        ++taken;
        g4ref::Decoded theirs =
            g4ref::DecodeWithLibtiff(damaged.data(), damaged.size(), page.width, page.rows);
        ASSERT_TRUE(theirs.clean) << "trial " << trial;
        ASSERT_EQ(ours, theirs.rows) << "trial " << trial;
    }
    // Both outcomes occur: the comparison above is not vacuous.
    EXPECT_GT(taken, 0u);
    EXPECT_GT(refused, 0u);
}

}  // namespace
