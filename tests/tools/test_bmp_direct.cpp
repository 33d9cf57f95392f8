// One-bit BMP files as the command takes them: the direct path, rebuilt
// layouts, refusals, and the output file around the engine's DIB.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bmp_fixtures.h"
#include "drawing.h"

using bmpfix::DirectPage;
using bmpfix::Get32;
using bmpfix::Put32;
using bmpfix::ReadDirect;
using drawing::StandardBmp;

namespace {

BitImage SmallPage() {
    BitImage page = drawing::BlankPage(37, 11);  // stride 8: 27 padding bits per row
    drawing::DrawText(&page, 1, 2, "VA", 1, true);
    // Byte 7 covers bits 56 to 63 of each row, all past column 36, so it is pure padding. Filling
    // it with 0x11 * y (0x00 on row 0 up to 0xAA on row 10) makes the byte-for-byte comparisons
    // below show that padding passes through as stored.
    for (int32_t y = 0; y < page.rows; ++y) RowOf(&page, y)[7] = static_cast<uint8_t>(0x11 * y);
    return page;
}

// A BMP of the same page laid out another way: header of headerBytes, a
// colour table of `entries` entries, `gap` spare bytes before the pixels.
std::vector<uint8_t> OtherLayout(const std::vector<uint8_t>& standard, uint32_t headerBytes,
                                 uint32_t entries, uint32_t gap) {
    // The 14-byte file header is reused as it is; its size and pixel-offset fields are rewritten
    // at the end, once the new layout is known.
    std::vector<uint8_t> file(standard.begin(), standard.begin() + 14);
    // Bytes 14 to 53 are the standard 40-byte info header. Resizing it to headerBytes zero-fills
    // the extra fields of a 108- or 124-byte header.
    std::vector<uint8_t> header(standard.begin() + 14, standard.begin() + 54);
    header.resize(headerBytes, 0);
    // Offset 0 of the info header is its own size and offset 32 its colour count, so the reader
    // sees the new header size and the listed number of entries.
    Put32(&header, 0, static_cast<int32_t>(headerBytes));
    Put32(&header, 32, static_cast<int32_t>(entries));
    file.insert(file.end(), header.begin(), header.end());
    // A count of 0 still stores two entries, the number a 1-bit table holds. Entries past the
    // first two are filled with 0x42, so a reader that used them would not match the standard DIB.
    uint32_t stored = entries == 0 ? 2 : entries;
    for (uint32_t e = 0; e < stored; ++e) {
        for (int i = 0; i < 4; ++i) file.push_back(e < 2 ? standard[54 + 4 * e + i] : 0x42);
    }
    file.insert(file.end(), gap, 0xEE);
    // File offset 10 is the pixel offset, set to the bytes written so far. For a 124-byte header
    // with two entries and no gap that is 14 + 124 + 8 = 146.
    Put32(&file, 10, static_cast<int32_t>(file.size()));
    // The standard file's pixels start at 62: 14 file bytes, 40 header bytes and 8 colour-table
    // bytes.
    file.insert(file.end(), standard.begin() + 62, standard.end());
    // File offset 2 is the total size, so it is set only after the pixels are appended.
    Put32(&file, 2, static_cast<int32_t>(file.size()));
    return file;
}

}  // namespace

TEST(DirectRead, StandardLayoutGoesToTheEngineAsItIs) {
    BitImage page = SmallPage();
    std::vector<uint8_t> file = StandardBmp(page, false, 3780);
    file.push_back(0x99);  // trailing bytes beyond the rows are not part of the DIB
    DirectPage parsed = ReadDirect(file);
    ASSERT_EQ(parsed.reason, "");
    // The DIB handed on is the file minus its 14-byte header and the one trailing byte: info
    // header, colour table and rows exactly as stored.
    EXPECT_EQ(parsed.dib, std::vector<uint8_t>(file.begin() + 14, file.end() - 1));
    EXPECT_EQ(parsed.width, 37);
    EXPECT_EQ(parsed.height, 11);
    EXPECT_FALSE(parsed.topDown);
    EXPECT_EQ(parsed.record.xPelsPerMeter, 3780);
    DestroyBitImage(&page);
}

TEST(DirectRead, TopDownKeepsItsNegativeHeight) {
    BitImage page = SmallPage();
    std::vector<uint8_t> file = StandardBmp(page, true);
    DirectPage parsed = ReadDirect(file);
    ASSERT_EQ(parsed.reason, "");
    EXPECT_TRUE(parsed.topDown);
    EXPECT_EQ(parsed.height, 11);
    // The DIB keeps the stored -11 at offset 8, while the height is reported as 11 and the row
    // order goes in topDown.
    EXPECT_EQ(Get32(parsed.dib, 8), -11);
    DestroyBitImage(&page);
}

TEST(DirectRead, OtherLayoutsAreRebuiltAsTheStandardDib) {
    BitImage page = SmallPage();
    for (bool topDown : {false, true}) {
        std::vector<uint8_t> standard = StandardBmp(page, topDown);
        // Reading the standard file first gives the DIB that every rebuilt layout should match.
        DirectPage expected = ReadDirect(standard);
        ASSERT_EQ(expected.reason, "");
        struct Case {
            const char* name;
            uint32_t headerBytes, entries, gap;
        };
        const Case cases[] = {
            {"larger header", 124, 2, 0},
            {"four colours listed", 40, 4, 0},
            {"colour count 0 means two", 40, 0, 0},
            {"pixels further on", 40, 2, 10},
            {"all of it", 108, 3, 6},
        };
        for (const Case& c : cases) {
            std::vector<uint8_t> file = OtherLayout(standard, c.headerBytes, c.entries, c.gap);
            DirectPage parsed = ReadDirect(file);
            ASSERT_EQ(parsed.reason, "") << c.name;
            // A 40-byte header with two or zero entries and no gap is already standard and goes as
            // it is; a larger header, extra entries or a gap is rebuilt. For example, "all of it"
            // (108, 3, 6) drops the 0x42 entry and the six 0xEE bytes.
            bool rebuilt = c.headerBytes != 40 || c.entries == 4 || c.gap != 0;
            std::vector<uint8_t> dib = parsed.dib;
            std::vector<uint8_t> want = expected.dib;
            // The file's own colour count goes as it is; a rebuilt header
            // says two colours, none of them important.
            Put32(&dib, 32, 2);
            if (rebuilt) Put32(&want, 36, 0);
            EXPECT_EQ(dib, want) << c.name;
            EXPECT_EQ(parsed.topDown, topDown);
        }
    }
    DestroyBitImage(&page);
}

TEST(DirectRead, CoreHeaderIsRebuilt) {
    BitImage page = SmallPage();
    std::vector<uint8_t> standard = StandardBmp(page);
    std::vector<uint8_t> file(14, 0);
    file[0] = 'B';
    file[1] = 'M';
    // A 12-byte core header: size 12, then 16-bit width 37 and height 11, one plane and one bit
    // per pixel. It is followed by two 3-byte colour entries, 18 bytes in all.
    std::vector<uint8_t> core = {12, 0, 0, 0, 37, 0, 11, 0, 1, 0, 1, 0, 0, 0, 0, 255, 255, 255};
    file.insert(file.end(), core.begin(), core.end());
    // Pixels therefore start at 14 + 18 = 32. Bytes 2 to 9 stay zero, so the file-size field is 0
    // and the read still succeeds.
    Put32(&file, 10, static_cast<int32_t>(file.size()));
    file.insert(file.end(), standard.begin() + 62, standard.end());
    DirectPage parsed = ReadDirect(file);
    ASSERT_EQ(parsed.reason, "");
    // A core header carries no resolution, so the record reports 0.
    EXPECT_EQ(parsed.record.xPelsPerMeter, 0);
    // After its 40-byte header the rebuilt DIB must match the standard one from the colour table
    // on, so the 3-byte entries come out as the standard 4-byte table.
    EXPECT_EQ(std::vector<uint8_t>(parsed.dib.begin() + 40, parsed.dib.end()),
              std::vector<uint8_t>(standard.begin() + 54, standard.end()));
    DestroyBitImage(&page);
}

TEST(DirectRead, OtherFilesGoToTheKitAndBadOnesSayWhy) {
    BitImage page = SmallPage();
    std::vector<uint8_t> good = StandardBmp(page);
    // Copies the good file with one 32-bit field replaced. Offsets count from the file start: 14
    // is the header size, 18 the width, 22 the height and 30 the compression.
    auto with = [&](size_t at, int32_t value) {
        std::vector<uint8_t> file = good;
        Put32(&file, at, value);
        return file;
    };
    std::vector<uint8_t> eightBit = good;
    // Offset 28 is the bits-per-pixel field.
    eightBit[28] = 8;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        bool taken;          // a 1-bit BMP: the direct path answers
        std::string reason;  // its reason when taken
    };
    // Files that are not taken go to the other reader, and their reason is not checked here.
    // "Header cut" stops at 30 bytes, inside the info header.
    const Case cases[] = {
        {"empty", {}, false, ""},
        {"another format", {'G', 'I', 'F', '8', '9', 'a'}, false, ""},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 30), false, ""},
        {"eight bits", eightBit, false, ""},
        {"compressed", with(30, 1), false, ""},
        {"odd header size", with(14, 20), false, ""},
        {"pixels cut", std::vector<uint8_t>(good.begin(), good.end() - 1), true,
         "BMP: truncated pixel data"},
        {"zero width", with(18, 0), true, "BMP: image has zero or negative width"},
        {"zero height", with(22, 0), true, "BMP: image has zero or negative width"},
        {"huge", with(18, 2000000000), true,
         "BMP: image is 2000000000 x 11 pixels, above the limit"},
    };
    for (const Case& c : cases) {
        DirectPage parsed = ReadDirect(c.file);
        EXPECT_EQ(parsed.taken, c.taken) << c.name;
        if (c.taken) {
            // Only the start of the reason is compared, so a message may go on past the part given
            // here.
            EXPECT_EQ(parsed.reason.substr(0, c.reason.size()), c.reason)
                << c.name << ": " << parsed.reason;
        }
    }
    DestroyBitImage(&page);
}

TEST(DirectWrite, EngineDibWithTheInputsResolutionAndOrientation) {
    BitImage page = SmallPage();
    std::vector<uint8_t> engineDib = drawing::MakeDib(page);  // resolution 0, positive height
    // The engine's DIB is put in a movable global block, the form KitWriteBmp1Direct reads it
    // from.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, engineDib.size());
    std::memcpy(GlobalLock(block), engineDib.data(), engineDib.size());
    GlobalUnlock(block);
    for (bool topDown : {false, true}) {
        DirectPage input = ReadDirect(StandardBmp(page, topDown, 5905));
        ASSERT_EQ(input.reason, "");
        std::vector<uint8_t> file;
        std::string error;
        // The record from reading the input gives the resolution and row order to write back.
        ASSERT_TRUE(KitWriteBmp1Direct(block, input.record, &file, &error)) << error;
        ASSERT_EQ(file.size(), 14 + engineDib.size());
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(Get32(file, 2), static_cast<int32_t>(file.size()));
        EXPECT_EQ(Get32(file, 6), 0);
        // Pixels start at 62: 14 file bytes, the 40-byte header and two 4-byte colour entries.
        EXPECT_EQ(Get32(file, 10), 62);
        // Only the height sign and the two resolution fields at 24 and 28 may differ from the
        // engine's bytes; the rows are copied unchanged for either order.
        std::vector<uint8_t> expected = engineDib;
        Put32(&expected, 24, 5905);
        Put32(&expected, 28, 5905);
        if (topDown) Put32(&expected, 8, -11);
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 14, file.end()), expected);
    }
    GlobalFree(block);
    DestroyBitImage(&page);
}
