// Bilevel image records and bit-row primitives.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bitimage.h"
#include "engine_fixtures.h"

// FillSpan(row, stride, x0, x1, y, value, 0) sets pixels [x0, x1) of row y, most significant bit
// first. 3..5 is bits 3 and 4 of byte 0, giving 0x18. 3..21 takes the low five bits of byte 0, all
// of byte 1 and the top five bits of byte 2.
TEST(FillSpan, MasksAtBothEnds) {
    struct Case {
        int32_t x0, x1;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {3, 5, {0x18, 0x00, 0x00}}, {3, 21, {0x1F, 0xFF, 0xF8}}, {5, 5, {0x00, 0x00, 0x00}},
        {6, 2, {0x00, 0x00, 0x00}}, {0, 24, {0xFF, 0xFF, 0xFF}}, {8, 16, {0x00, 0xFF, 0x00}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> row(3, 0);
        // Stride 0 with row 0 addresses the vector itself; the empty span 5..5 and the reversed
        // span 6..2 must leave every byte as it was.
        FillSpan(row.data(), 0, c.x0, c.x1, 0, 1, 0);
        EXPECT_EQ(row, c.expected) << c.x0 << ".." << c.x1;
        // Clearing the same span in a row of 0xFF must give the complement of the pattern that was
        // set.
        std::vector<uint8_t> cleared(3, 0xFF);
        FillSpan(cleared.data(), 0, c.x0, c.x1, 0, 0, 0);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(cleared[i], static_cast<uint8_t>(~c.expected[i]));
    }
}

TEST(CodeRow, DocumentedLines) {
    // A coded row is a leading 0, every position where ink and background change, then the width
    // four times. The returned count covers all of them.
    std::vector<int32_t> out(40);
    uint8_t allInk[2] = {0xFF, 0xFF};
    // Ink mode 0 takes 1 bits as ink, so 13 ink pixels change only at 0; the three padding bits of
    // byte 1 are not read.
    EXPECT_EQ(CodeRow(allInk, 13, 0, out.data()), 6);
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 6),
              (std::vector<int32_t>{0, 0, 13, 13, 13, 13}));
    // Ink mode 255 takes 0 bits as ink, so the row has no change, and only the 0 and the four
    // closing widths remain.
    EXPECT_EQ(CodeRow(allInk, 13, 255, out.data()), 5);
    uint8_t last[2] = {0x00, 0x08};  // pixel 12 of 13
    EXPECT_EQ(CodeRow(last, 13, 0, out.data()), 6);
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 6),
              (std::vector<int32_t>{0, 12, 13, 13, 13, 13}));
}

TEST(BitImage, CreateFillsByPolarityAndCropKeepsOrientation) {
    // 3 rows, 10 wide, stride -4. The negative stride marks the image bottom-up. The buffer holds
    // 3 × 4 = 12 bytes, and the first row is the last one in memory, 8 bytes in.
    BitImage image{};
    ASSERT_EQ(CreateBitImage(3, 10, -4, 1, &image), 0);
    EXPECT_EQ(image.bottomUp, 1);
    EXPECT_EQ(image.byteCount, 12);
    EXPECT_EQ(image.firstRow, image.buffer + 8);
    // Polarity 1 fills every byte with 1 bits.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(image.buffer[i], 0xFF);
    DestroyBitImage(&image);
    ASSERT_EQ(CreateBitImage(3, 10, 4, 2, &image), 0);
    // Polarity 2 fills with 0 bits instead.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(image.buffer[i], 0x00);
    DestroyBitImage(&image);

    BitImage page = DrawImage({"..........", "...##.....", "....#####."}, 1, true);
    BitImage crop{};
    // Pixels 3 to 8 of rows 1 and 2. The copy keeps the page's bottom-up order, hence the negative
    // stride.
    ASSERT_EQ(CropBitImage(&page, &crop, 3, 1, 6, 2), 0);
    EXPECT_LT(crop.stride, 0);
    EXPECT_EQ(ImageText(crop), (std::vector<std::string>{"##....", ".#####"}));
    DestroyBitImage(&crop);
    DestroyBitImage(&page);
}

namespace {

// Row coding pixel by pixel: ink where the bit equals the ink value that the
// lowest bit of inkMode selects; only the width's pixels are read.
std::vector<int32_t> NaiveCodeRow(const std::vector<uint8_t>& row, int32_t width, int32_t inkMode) {
    // Only the lowest bit of the ink mode counts: 1 and 255 make 0 bits ink, while 0 and 254 make
    // 1 bits ink.
    int inkBit = (inkMode & 1) ? 0 : 1;
    std::vector<int32_t> line = {0};
    // Starting as background means a row that opens with ink records a change at 0, giving 0, 0 at
    // the front.
    bool previous = false;
    for (int32_t x = 0; x < width; ++x) {
        bool ink = ((row[x / 8] >> (7 - x % 8)) & 1) == inkBit;
        if (ink != previous) line.push_back(x);
        previous = ink;
    }
    // Four closing copies of the width, as CodeRow writes them.
    for (int i = 0; i < 4; ++i) line.push_back(width);
    return line;
}

// A row of width pixels in exactly (width + 7) / 8 bytes: runs of random
// lengths (short or long), padding bits random.
std::vector<uint8_t> RandomRow(std::mt19937& random, int32_t width) {
    std::vector<uint8_t> row((width + 7) / 8);
    // Each row picks its own longest run from 1 to 80. Some rows therefore have runs shorter than
    // a byte, and others have runs spanning several words.
    int32_t longest = 1 + static_cast<int32_t>(random() % 80);
    int bit = static_cast<int>(random() & 1);
    for (int32_t x = 0; x < static_cast<int32_t>(row.size()) * 8;) {
        int32_t length = 1 + static_cast<int32_t>(random() % longest);
        for (; length > 0 && x < static_cast<int32_t>(row.size()) * 8; --length, ++x)
            if (bit) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        bit ^= 1;
    }
    // Half the rows get random padding. Width 13 leaves 13 % 8 = 5 pixels in the last byte, so the
    // mask (1 << 3) - 1 covers pixels 13 to 15.
    if (width % 8 != 0 && (random() & 1))
        row.back() ^= static_cast<uint8_t>(random() & ((1u << (8 - width % 8)) - 1));
    return row;
}

}  // namespace

TEST(CodeRow, MatchesPixelByPixelCoding) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        std::vector<int32_t> widths;
        // Every width from 1 to 70, then eight more widths from 71 up to 3070.
        for (int32_t w = 1; w <= 70; ++w) widths.push_back(w);
        for (int i = 0; i < 8; ++i) widths.push_back(71 + static_cast<int32_t>(random() % 3000));
        for (int32_t width : widths) {
            std::vector<uint8_t> row = RandomRow(random, width);
            for (int32_t inkMode : {0, 1, 254, 255}) {
                std::vector<int32_t> expected = NaiveCodeRow(row, width, inkMode);
                // A row changes at most once per pixel, so 1 + width + 4 entries always suffice.
                // The -7 fill shows any entry that was not written.
                std::vector<int32_t> out(width + 5, -7);
                int32_t count = CodeRow(row.data(), width, inkMode, out.data());
                out.resize(count);
                ASSERT_EQ(out, expected)
                    << "seed " << seed << " width " << width << " ink mode " << inkMode;
            }
        }
    }
}

TEST(CodeRow, WholeRowsOfOneKind) {
    // All ink, all background and the last pixel alone, for both ink values;
    // the padding bits hold the opposite value.
    for (int32_t width : {1, 8, 13, 64, 65, 127, 128, 200}) {
        for (int32_t inkMode : {0, 255}) {
            // Ink mode 0 makes 1 bits ink and 255 makes 0 bits ink, so this byte value is all ink
            // in either mode.
            uint8_t ink = inkMode ? 0x00 : 0xFF;
            std::vector<uint8_t> row((width + 7) / 8, ink);
            if (width % 8) row.back() ^= static_cast<uint8_t>((1u << (8 - width % 8)) - 1);
            std::vector<int32_t> out(width + 5);
            ASSERT_EQ(CodeRow(row.data(), width, inkMode, out.data()), 6);
            EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 6),
                      (std::vector<int32_t>{0, 0, width, width, width, width}));
            // Complementing turns the row to all background, with the padding now ink.
            for (uint8_t& b : row) b = static_cast<uint8_t>(~b);
            ASSERT_EQ(CodeRow(row.data(), width, inkMode, out.data()), 5);
            EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 5),
                      (std::vector<int32_t>{0, width, width, width, width}));
            int32_t x = width - 1;
            // Flipping the last pixel makes it the only ink, a single change at width - 1.
            row[x / 8] ^= static_cast<uint8_t>(0x80 >> (x % 8));
            ASSERT_EQ(CodeRow(row.data(), width, inkMode, out.data()), 6);
            EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 6),
                      (std::vector<int32_t>{0, width - 1, width, width, width, width}));
        }
    }
}

// The word-wise row readers against the pixel-by-pixel coded line: the same
// runs, their number, the ink extent and the ink count, on random rows whose
// runs cross word boundaries or fill whole words, rows wholly of one kind,
// and widths on both sides of every multiple of 64.
TEST(FindRowRuns, AgreeWithPixelByPixelCoding) {
    struct Row {
        std::vector<uint8_t> bytes;
        int32_t width;
    };
    std::vector<Row> rows;
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        std::mt19937 random(seed);
        for (int32_t w = 1; w <= 200; ++w) rows.push_back({RandomRow(random, w), w});
        for (int i = 0; i < 8; ++i) {
            int32_t w = 201 + static_cast<int32_t>(random() % 3000);
            rows.push_back({RandomRow(random, w), w});
        }
    }
    for (int32_t w : {1, 7, 63, 64, 65, 128, 191, 200}) {
        rows.push_back({std::vector<uint8_t>((w + 7) / 8, 0xFF), w});
        rows.push_back({std::vector<uint8_t>((w + 7) / 8, 0x00), w});
    }
    for (const Row& row : rows) {
        for (int32_t inkMode : {0, 255}) {
            std::vector<int32_t> line = NaiveCodeRow(row.bytes, row.width, inkMode);
            // Change positions alternate between ink starting and ink ending, and an odd count
            // leaves the last run open to the width. Changes 3, 5 and 9 in a row of 12 give runs
            // [3,5) and [9,12).
            const size_t changes = line.size() - 5;  // without position 0 and the four closings
            std::vector<::Run> expected;
            for (size_t i = 1; i <= changes; i += 2)
                expected.push_back({line[i], i + 1 <= changes ? line[i + 1] : row.width, 0, 0});
            int32_t ink = 0;
            for (const ::Run& run : expected) ink += run.end - run.start;

            // One slot more than expected, filled with -7, shows any write past the last run.
            std::vector<::Run> runs(expected.size() + 1, ::Run{-7, -7, -7, -7});
            const int32_t n = FindRowRuns(row.bytes.data(), row.width, inkMode, runs.data());
            SCOPED_TRACE("width " + std::to_string(row.width) + " ink mode " +
                         std::to_string(inkMode));
            ASSERT_EQ(n, static_cast<int32_t>(expected.size()));
            EXPECT_EQ(runs[n].start, -7);  // nothing written past the runs
            for (int32_t i = 0; i < n; ++i) {
                EXPECT_EQ(runs[i].start, expected[i].start) << "run " << i;
                EXPECT_EQ(runs[i].end, expected[i].end) << "run " << i;
                EXPECT_EQ(runs[i].spare, 0);
                EXPECT_EQ(runs[i].component, 0);
            }
            EXPECT_EQ(CountRowRuns(row.bytes.data(), row.width, inkMode), n);
            // One row with stride 0 stands for a whole image, so the image count must equal the
            // row count.
            EXPECT_EQ(CountImageRuns(row.bytes.data(), 1, 0, row.width, inkMode), n);
            std::vector<::Run> visited;
            ForEachRowRun(row.bytes.data(), row.width, inkMode, [&](int32_t start, int32_t end) {
                visited.push_back({start, end, 0, 0});
            });
            ASSERT_EQ(visited.size(), expected.size());
            for (size_t i = 0; i < visited.size(); ++i) {
                EXPECT_EQ(visited[i].start, expected[i].start) << "visited run " << i;
                EXPECT_EQ(visited[i].end, expected[i].end) << "visited run " << i;
            }
            int32_t first = -1, end = -1;
            RowInkExtent(row.bytes.data(), row.width, inkMode, &first, &end);
            // A row without ink reports first as the width and end as 0.
            EXPECT_EQ(first, n > 0 ? expected.front().start : row.width);
            EXPECT_EQ(end, n > 0 ? expected.back().end : 0);
            EXPECT_EQ(RowInkCount(row.bytes.data(), row.width, inkMode), ink);
            EXPECT_EQ(CountImageInk(row.bytes.data(), 1, 0, row.width, inkMode), ink);
        }
    }
}

TEST(CodeColumn, MatchesPixelByPixelCoding) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 random(seed);
        int32_t rows = 1 + static_cast<int32_t>(random() % 70);
        int32_t width = 1 + static_cast<int32_t>(random() % 40);
        // The stride sign alternates with the seed, so both orientations are tested. OR-ing two
        // random values leaves about three bits in four set.
        int32_t stride = WordStride(width) * ((seed & 1) ? -1 : 1);
        BitImage image{};
        ASSERT_EQ(CreateBitImage(rows, width, stride, 0, &image), 0);
        for (int32_t i = 0; i < image.byteCount; ++i)
            image.buffer[i] = static_cast<uint8_t>(random() | random());  // mostly 1 bits
        for (int32_t column = 0; column < width; ++column) {
            for (int32_t inkFlag : {0, 1, 254, 255}) {
                // Unlike CodeRow, any non-zero flag makes 0 bits ink. So 254 means 0 bits here,
                // while for CodeRow it means 1 bits.
                int32_t inkBit = inkFlag != 0 ? 0 : 1;
                std::vector<int32_t> expected = {0};
                bool previous = false;
                for (int32_t y = 0; y < rows; ++y) {
                    // RowOf gives row y's bytes in either orientation.
                    bool ink = ((RowOf(&image, y)[column / 8] >> (7 - column % 8)) & 1) == inkBit;
                    if (ink != previous) expected.push_back(y);
                    previous = ink;
                }
                for (int i = 0; i < 4; ++i) expected.push_back(rows);
                // A column of rows pixels codes to at most rows + 5 entries, and the -7 fill shows
                // unwritten ones.
                std::vector<int32_t> out(rows + 5, -7);
                int32_t count =
                    CodeColumn(image.firstRow, out.data(), image.stride, rows, column, inkFlag);
                out.resize(count);
                ASSERT_EQ(out, expected)
                    << "seed " << seed << " column " << column << " ink flag " << inkFlag;
            }
        }
        DestroyBitImage(&image);
    }
}

// The row-by-row column counts against every column read on its own: random
// bytes (padding bits included), both polarities, both orientations, widths
// around a word, and images of one row or all of one kind.
TEST(CountColumnRuns, SumsOfTheColumnsOwnRuns) {
    for (uint32_t seed = 1; seed <= 80; ++seed) {
        std::mt19937 random(seed);
        // Every tenth seed gives a single row, where each column is exactly one run.
        const int32_t rows = seed % 10 == 0 ? 1 : 1 + static_cast<int32_t>(random() % 60);
        const int32_t width = 1 + static_cast<int32_t>(random() % 150);
        const int32_t stride = WordStride(width) * ((seed & 1) ? -1 : 1);
        const int32_t polarity = (seed & 2) ? 1 : 0;
        BitImage image{};
        ASSERT_EQ(CreateBitImage(rows, width, stride, polarity, &image), 0);
        const int kind = static_cast<int>(seed % 7);  // 0: all 0 bits, 1: all 1 bits
        for (int32_t i = 0; i < image.byteCount; ++i)
            image.buffer[i] = kind == 0   ? 0x00
                              : kind == 1 ? 0xFF
                              : kind == 2 ? static_cast<uint8_t>(random() | random())
                                          : static_cast<uint8_t>(random());
        ColumnRunCounts expected{0, 0, 0};
        // Polarity 1 makes 0 bits ink and polarity 0 makes 1 bits ink.
        const int32_t inkBit = polarity != 0 ? 0 : 1;
        for (int32_t x = 0; x < width; ++x) {
            int previous = -1;  // above the first row: neither
            for (int32_t y = 0; y < rows; ++y) {
                const int ink = ((RowOf(&image, y)[x / 8] >> (7 - x % 8)) & 1) == inkBit ? 1 : 0;
                // Each change, and the first pixel of every column, opens a run of the new kind: a
                // column reading 1, 1, 0 counts one ink run and one background run.
                if (ink != previous) ++(ink ? expected.inkRuns : expected.backgroundRuns);
                expected.inkPixels += ink;
                previous = ink;
            }
        }
        const ColumnRunCounts counts = CountColumnRuns(&image);
        EXPECT_EQ(counts.inkRuns, expected.inkRuns) << "seed " << seed;
        EXPECT_EQ(counts.backgroundRuns, expected.backgroundRuns) << "seed " << seed;
        EXPECT_EQ(counts.inkPixels, expected.inkPixels) << "seed " << seed;
        DestroyBitImage(&image);
    }
}

TEST(CopyBits, ShiftsWholeBytesAndReadsZeroPastTheRow) {
    std::mt19937 random(3);
    for (int trial = 0; trial < 1000; ++trial) {
        // Short rows, and rows long enough to be copied eight bytes at a time.
        int32_t sourceBytes = 1 + static_cast<int32_t>(random() % (trial < 500 ? 12 : 48));
        std::vector<uint8_t> source(sourceBytes);
        for (uint8_t& b : source) b = static_cast<uint8_t>(random());
        int32_t sourceBit = static_cast<int32_t>(random() % (sourceBytes * 8));
        // sourceBit + n never passes sourceBytes × 8, and n may be 0.
        int32_t n = static_cast<int32_t>(random() % (sourceBytes * 8 - sourceBit + 1));
        std::vector<uint8_t> target(sourceBytes + 2, 0xA5);
        CopyBits(source.data(), sourceBytes, target.data(), n, sourceBit);
        // Whole bytes are written. For n = 10, two target bytes are filled, and the last six bits
        // of the second come from past the n bits, reading as zero once they pass the source.
        int32_t written = (n + 7) / 8;
        for (int32_t j = 0; j < static_cast<int32_t>(target.size()); ++j) {
            // Bytes past the written ones keep the 0xA5 they started with.
            uint8_t expected = 0xA5;
            if (j < written) {
                expected = 0;
                for (int32_t b = 0; b < 8; ++b) {
                    int32_t from = sourceBit + 8 * j + b;
                    bool bit = from < sourceBytes * 8 && ((source[from / 8] >> (7 - from % 8)) & 1);
                    if (bit) expected |= static_cast<uint8_t>(0x80 >> b);
                }
            }
            ASSERT_EQ(target[j], expected)
                << "trial " << trial << " byte " << j << " n " << n << " from bit " << sourceBit;
        }
    }
}

// Every stretch of a few random rows, written at every bit offset of a byte
// and a word into a target full of a marker pattern: the stretch's pixels
// arrive (inverted or not) and every other target pixel keeps its value. The
// source holds only the bytes up to the stretch's last pixel, so a read past
// it shows under the address sanitizer.
TEST(InvertBitsInto, WritesOnlyTheStretchAtAnyOffset) {
    std::mt19937 random(11);
    auto bit = [](const std::vector<uint8_t>& row, int64_t x) {
        return (row[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
    };
    for (int32_t width : {5, 64, 200, 700}) {
        const std::vector<uint8_t> full = RandomRow(random, width);
        for (int32_t trial = 0; trial < 12; ++trial) {
            // x0 lies inside the row and x1 after it, up to the width. The first trial takes the
            // whole row.
            int32_t x0 = static_cast<int32_t>(random() % static_cast<uint32_t>(width));
            int32_t x1 =
                x0 + 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(width - x0));
            if (trial == 0) x0 = 0, x1 = width;
            // Keeps only the bytes up to the one holding pixel x1 - 1: a stretch ending at 9 keeps
            // bytes 0 and 1.
            const std::vector<uint8_t> source(full.begin(), full.begin() + (x1 - 1) / 8 + 1);
            // Offsets 0 to 71 put the stretch at every bit position of a byte and of a 64-bit
            // word, and one byte further.
            for (int32_t offset = 0; offset < 72; ++offset) {
                for (bool invert : {true, false}) {
                    // Enough bytes for the largest offset plus the whole row, and 3 more that must
                    // stay untouched.
                    const size_t bytes = static_cast<size_t>((offset + width + 7) / 8 + 3);
                    std::vector<uint8_t> target(bytes);
                    // XOR with the index gives each byte a different marker, so bits landing in
                    // the wrong byte show.
                    for (size_t i = 0; i < bytes; ++i) target[i] = static_cast<uint8_t>(0x5A ^ i);
                    const std::vector<uint8_t> before = target;
                    InvertBitsInto(source.data(), x0, x1, target.data(), offset, invert);
                    for (int64_t t = 0; t < static_cast<int64_t>(bytes) * 8; ++t) {
                        // Source pixel x lands on target bit x + offset.
                        const int64_t x = t - offset;
                        const int expected =
                            x >= x0 && x < x1 ? bit(full, x) ^ (invert ? 1 : 0) : bit(before, t);
                        ASSERT_EQ(bit(target, t), expected)
                            << "width " << width << " stretch " << x0 << ".." << x1 << " offset "
                            << offset << " pixel " << t;
                    }
                }
            }
        }
    }
    uint8_t untouched[2] = {0x12, 0x34};
    // An empty stretch writes nothing, even with the source as its own target.
    InvertBitsInto(untouched, 5, 5, untouched, 0, true);
    EXPECT_EQ(untouched[0], 0x12);
    EXPECT_EQ(untouched[1], 0x34);
}

// Rows stepped through in either direction and padding bits past the width
// (set here) never counted: the sum of RowInkCount over the rows.
TEST(CountImageInk, SumsEveryRowInBothDirections) {
    std::mt19937 random(17);
    for (int32_t width : {1, 63, 64, 65, 300}) {
        // Three spare bytes per row beyond the pixels, random like the padding, must not be
        // counted.
        const int32_t stride = (width + 7) / 8 + 3;
        const int32_t rows = 9;
        std::vector<uint8_t> bytes(static_cast<size_t>(stride * rows));
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        for (int32_t inkMode : {0, 255}) {
            int64_t expected = 0;
            for (int32_t y = 0; y < rows; ++y)
                expected += RowInkCount(bytes.data() + y * stride, width, inkMode);
            EXPECT_EQ(CountImageInk(bytes.data(), rows, stride, width, inkMode), expected);
            // Starting at the last row with a negative stride visits the same rows in reverse.
            EXPECT_EQ(
                CountImageInk(bytes.data() + (rows - 1) * stride, rows, -stride, width, inkMode),
                expected);
            EXPECT_EQ(CountImageInk(bytes.data(), 0, stride, width, inkMode), 0);
        }
    }
}

// Every stretch of a row crossing byte and word boundaries, against a pixel
// by pixel inversion; nothing outside the stretch changes.
TEST(InvertSpan, InvertsExactlyTheStretch) {
    std::mt19937 random(23);
    auto bit = [](const std::vector<uint8_t>& row, int32_t x) {
        return (row[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
    };
    const int32_t width = 150;
    const std::vector<uint8_t> before = RandomRow(random, width);
    for (int32_t x0 = 0; x0 <= width; ++x0) {
        // x1 starts one below x0, so empty and reversed stretches are tried, and they must change
        // nothing.
        for (int32_t x1 = x0 - 1; x1 <= width; ++x1) {
            std::vector<uint8_t> row = before;
            InvertSpan(row.data(), x0, x1);
            // The check runs to the row's last byte, so the two padding bits past pixel 150 must
            // keep their values too.
            for (int32_t x = 0; x < static_cast<int32_t>(row.size()) * 8; ++x) {
                const int expected = bit(before, x) ^ (x >= x0 && x < x1 ? 1 : 0);
                ASSERT_EQ(bit(row, x), expected) << x0 << ".." << x1 << " pixel " << x;
            }
        }
    }
}

TEST(CountSetBits, CountsEveryBitOfEveryWord) {
    std::mt19937_64 random(5);
    for (int32_t n : {0, 1, 3, 17}) {
        // One word more than is counted, holding random bits that must be left out.
        std::vector<uint64_t> a(static_cast<size_t>(n) + 1), b(static_cast<size_t>(n) + 1);
        for (size_t w = 0; w < a.size(); ++w) a[w] = random(), b[w] = random();
        // An all-ones word against an all-zero word adds 64 to both counts.
        if (n > 0) a[0] = ~uint64_t{0}, b[0] = 0;
        int64_t all = 0, andNot = 0;
        for (int32_t w = 0; w < n; ++w)
            for (int bit = 0; bit < 64; ++bit) {
                all += (a[w] >> bit) & 1;
                andNot += ((a[w] & ~b[w]) >> bit) & 1;
            }
        EXPECT_EQ(CountSetBits(a.data(), n), all) << n;
        EXPECT_EQ(CountSetBitsAndNot(a.data(), b.data(), n), andNot) << n;
    }
}

TEST(CropBitImage, CopiesThePieceInBothOrientations) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 60; ++trial) {
        int32_t rows = 1 + static_cast<int32_t>(random() % 20);
        int32_t width = 1 + static_cast<int32_t>(random() % 90);
        int32_t polarity = static_cast<int32_t>(random() % 3);
        bool bottomUp = random() & 1;
        std::vector<std::string> text(rows, std::string(width, '.'));
        for (auto& row : text)
            for (char& c : row) c = (random() & 1) ? '#' : '.';
        BitImage page = DrawImage(text, polarity, bottomUp);
        int32_t x0 = static_cast<int32_t>(random() % width);
        int32_t y0 = static_cast<int32_t>(random() % rows);
        int32_t w = 1 + static_cast<int32_t>(random() % (width - x0));
        int32_t h = 1 + static_cast<int32_t>(random() % (rows - y0));
        BitImage crop{};
        ASSERT_EQ(CropBitImage(&page, &crop, x0, y0, w, h), 0);
        EXPECT_EQ(crop.rows, h);
        EXPECT_EQ(crop.width, w);
        EXPECT_EQ(crop.polarity, polarity);
        EXPECT_EQ(crop.bottomUp, bottomUp ? 1 : 0);
        // The stride is the width in bytes rounded up to a multiple of four, negative when
        // bottom-up: w = 1 gives 4, w = 32 gives 4 and w = 33 gives 8.
        EXPECT_EQ(crop.stride, (bottomUp ? -1 : 1) * (((w + 31) / 8) & ~3));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(IsInk(crop, x, y), IsInk(page, x0 + x, y0 + y))
                    << "trial " << trial << " at " << x << "," << y;
        DestroyBitImage(&crop);
        DestroyBitImage(&page);
    }
}

TEST(BitImage, CloneCopiesEveryByteIntoItsOwnBuffer) {
    BitImage page = DrawImage({"#..#....#.#", ".##....##..", "#.........#"}, 1, true);
    page.buffer[page.byteCount - 1] = 0x3C;  // padding bytes are copied too
    BitImage copy{};
    copy.buffer = reinterpret_cast<uint8_t*>(&page);  // stale value, cleared first
    ASSERT_EQ(CloneBitImage(&page, &copy), 0);
    EXPECT_NE(copy.buffer, page.buffer);
    EXPECT_EQ(copy.size, 36);
    EXPECT_EQ(copy.rows, page.rows);
    EXPECT_EQ(copy.width, page.width);
    EXPECT_EQ(copy.stride, page.stride);
    EXPECT_EQ(copy.polarity, page.polarity);
    EXPECT_EQ(copy.bottomUp, 1);
    EXPECT_EQ(copy.byteCount, page.byteCount);
    // Bottom-up, the first row is the last in memory, rows - 1 stride lengths past the buffer
    // start.
    EXPECT_EQ(copy.firstRow, copy.buffer + (copy.rows - 1) * -copy.stride);
    EXPECT_EQ(std::vector<uint8_t>(copy.buffer, copy.buffer + copy.byteCount),
              std::vector<uint8_t>(page.buffer, page.buffer + page.byteCount));
    EXPECT_EQ(ImageText(copy), ImageText(page));
    DestroyBitImage(&copy);
    DestroyBitImage(&page);
}

TEST(BitImage, FailedCreationLeavesNoBuffer) {
    BitImage image{};
    // The first allocation fails, so creation reports 1 and leaves the buffer null.
    SetAllocationFailure(1);
    EXPECT_EQ(CreateBitImage(4, 20, 4, 1, &image), 1);
    SetAllocationFailure(0);
    EXPECT_EQ(image.buffer, nullptr);

    BitImage page = DrawImage({"#.#", ".#."});
    BitImage copy{};
    SetAllocationFailure(1);
    // Cloning fails on its first allocation.
    EXPECT_EQ(CloneBitImage(&page, &copy), 1);
    EXPECT_EQ(CropBitImage(&page, &copy, 1, 0, 2, 2), 0);  // the failure was used up
    SetAllocationFailure(0);
    DestroyBitImage(&copy);
    SetAllocationFailure(1);
    // Armed again, the crop's own allocation fails, and the copy, destroyed just before, is left
    // with no buffer.
    EXPECT_EQ(CropBitImage(&page, &copy, 1, 0, 2, 2), 1);
    SetAllocationFailure(0);
    EXPECT_EQ(copy.buffer, nullptr);
    DestroyBitImage(&page);
    // Destroying with a null image is accepted.
    DestroyBitImage(nullptr);
}
