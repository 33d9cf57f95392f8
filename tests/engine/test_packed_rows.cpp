// The plain-buffer entry point Vantik_RunPacked: what it refuses, how it
// reads and writes the caller's rows (stride, ink, bits past width), the
// boxes it hands back, what the context holds afterwards, and its failure
// paths when memory runs out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "alloc.h"
#include "bitimage.h"
#include "drawing.h"
#include "engine_fixtures.h"
#include "vantik.h"

namespace {

using drawing::BlankPage;
using drawing::DrawBanner;
using drawing::DrawBody;
using drawing::FromBlock;
using drawing::MakeDib;
using drawing::ToBlock;

// A page with one banner of light letters on a dark band between body text;
// width 1203 so that the last byte of each row is partly past the width.
BitImage BannerPage() {
    // With width 1203 each row needs 151 bytes, and the last of them holds 3 pixel bits and 5 bits
    // past the width.
    BitImage page = BlankPage(1203, 300);
    DrawBody(&page, 60, 20, 1, 30, 3, "VANTIK SORTS TEXT");
    DrawBanner(&page, 100, 100, 1100, 190, "RESTORE VANTIK", 5, 27);
    DrawBody(&page, 60, 230, 1, 30, 3, "ONE KIN  OR ANOT ER");
    return page;
}

// The bottom-up DIB of a page (top row stored last), as the command makes it.
std::vector<uint8_t> BottomUpDib(const BitImage& page) {
    // The pixel rows of the block start at byte 48, the same offset the reference output is read
    // at in the test below.
    std::vector<uint8_t> dib = MakeDib(page);
    size_t stride = static_cast<size_t>(page.stride);
    for (int32_t y = 0; y < page.rows; ++y)
        std::memcpy(&dib[48 + stride * static_cast<size_t>(page.rows - 1 - y)], RowOf(&page, y),
                    stride);
    return dib;
}

// The page's rows, top row first, stride bytes apart, bytes past the pixels
// and bits past the width set to `fill`; complement stores ink as 1 bits.
std::vector<uint8_t> Packed(const BitImage& page, int32_t stride, uint8_t fill, bool complement) {
    // Every byte starts as fill; the loop below sets or clears only the bits of real pixels, so
    // padding bytes and bits past the width keep fill.
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * static_cast<size_t>(page.rows), fill);
    for (int32_t y = 0; y < page.rows; ++y) {
        uint8_t* row = &rows[static_cast<size_t>(y) * static_cast<size_t>(stride)];
        for (int32_t x = 0; x < page.width; ++x) {
            bool ink = ((RowOf(&page, y)[x / 8] >> (7 - x % 8)) & 1) == 0;  // polarity 1
            bool bit = complement ? ink : !ink;
            uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
            // For x = 1202 the byte is 150 and the mask 0x80 >> 2 = 0x20; only that bit is
            // changed.
            row[x / 8] = static_cast<uint8_t>(bit ? row[x / 8] | mask : row[x / 8] & ~mask);
        }
    }
    return rows;
}

struct DibRun {
    // Stays -1 when the run never sets it.
    int32_t status = -1;
    std::vector<uint8_t> output;
    std::vector<int32_t> zones;  // as kept
};

DibRun RunDib(const std::vector<uint8_t>& dib, int32_t mode) {
    DibRun result;
    EngineContext* context = Vantik_Init();
    HGLOBAL block = ToBlock(dib);
    result.status =
        mode == VANTIK_MODE_CLEAN ? Vantik_RunClean(context, block) : Vantik_Run(context, block);
    HGLOBAL output = Vantik_GetIZoneImage(context);
    if (output != nullptr) {
        result.output = FromBlock(output);
        Vantik_DestroyIZoneImage(output);
    }
    // Called first with no array to learn the count, then again to fill four ints per zone.
    int32_t count = Vantik_GetZones(context, nullptr, 0);
    result.zones.resize(static_cast<size_t>(count) * 4);
    Vantik_GetZones(context, result.zones.data(), count);
    Vantik_Done(context);
    // The input block is freed only after the context is done with it.
    GlobalFree(block);
    return result;
}

}  // namespace

TEST(VantikRunPacked, RefusesMissingArgumentsAndImpossiblePages) {
    // The 0x5A bytes act as a canary: no refused call may change them.
    std::vector<uint8_t> rows(64, 0x5A);
    const std::vector<uint8_t> original = rows;
    int32_t boxes[8];
    EngineContext* context = Vantik_Init();
    struct Case {
        const char* what;
        EngineContext* context;
        uint8_t* rows;
        int32_t width, height, stride, ink, mode;
        int32_t* boxes;
        int32_t maxBoxes;
        bool withCount;
        int32_t status;
    };
    // Status 3 marks a missing pointer, status 2 a width, height, stride, ink, mode or maxBoxes
    // that cannot be used; width 17 needs 3 bytes per row, so stride 2 is one short. In the last
    // two cases INT32_MAX pixels make 268435456-byte four-byte rows, 8 of them 2^31 bytes, and
    // 262144 pixels make 32768-byte rows, 65536 of them again 2^31.
    const Case cases[] = {
        {"no context", nullptr, rows.data(), 16, 4, 2, 0, 0, boxes, 2, true, 3},
        {"no rows", context, nullptr, 16, 4, 2, 0, 0, boxes, 2, true, 3},
        {"no count", context, rows.data(), 16, 4, 2, 0, 0, boxes, 2, false, 3},
        {"no boxes for two", context, rows.data(), 16, 4, 2, 0, 0, nullptr, 2, true, 3},
        {"width 0", context, rows.data(), 0, 4, 2, 0, 0, boxes, 2, true, 2},
        {"negative width", context, rows.data(), -16, 4, 2, 0, 0, boxes, 2, true, 2},
        {"height 0", context, rows.data(), 16, 0, 2, 0, 0, boxes, 2, true, 2},
        {"negative height", context, rows.data(), 16, -4, 2, 0, 0, boxes, 2, true, 2},
        {"stride one short", context, rows.data(), 17, 4, 2, 0, 0, boxes, 2, true, 2},
        {"negative stride", context, rows.data(), 16, 4, -2, 0, 0, boxes, 2, true, 2},
        {"ink 2", context, rows.data(), 16, 4, 2, 2, 0, boxes, 2, true, 2},
        {"ink -1", context, rows.data(), 16, 4, 2, -1, 0, boxes, 2, true, 2},
        {"mode 2", context, rows.data(), 16, 4, 2, 0, 2, boxes, 2, true, 2},
        {"negative maxBoxes", context, rows.data(), 16, 4, 2, 0, 0, boxes, -1, true, 2},
        // The engine's four-byte rows would pass 2^31 bytes in all.
        {"rows too large", context, rows.data(), INT32_MAX, 8, INT32_MAX, 0, 0, boxes, 2, true, 2},
        {"page too large", context, rows.data(), 262144, 65536, 32768, 0, 0, boxes, 2, true, 2},
    };
    for (const Case& c : cases) {
        // Starts at 99 so each case shows the call writing 0 even when it refuses.
        int32_t count = 99;
        EXPECT_EQ(Vantik_RunPacked(c.context, c.rows, c.width, c.height, c.stride, c.ink, c.mode,
                                   c.boxes, c.maxBoxes, c.withCount ? &count : nullptr),
                  c.status)
            << c.what;
        if (c.withCount) {
            EXPECT_EQ(count, 0) << c.what;
        }
        EXPECT_EQ(rows, original) << c.what;
    }
    // No boxes asked for: a null array is fine.
    int32_t count = 99;
    // With maxBoxes 0 the null boxes array is accepted, and this 16 by 4 page of 0x5A bytes yields
    // no zone.
    EXPECT_EQ(Vantik_RunPacked(context, rows.data(), 16, 4, 2, VANTIK_INK_ONE, VANTIK_MODE_EXACT,
                               nullptr, 0, &count),
              0);
    EXPECT_EQ(count, 0);
    Vantik_Done(context);
}

TEST(VantikRunPacked, SameResultAsTheBottomUpDibForEveryStrideInkAndMode) {
    BitImage page = BannerPage();
    // 151 bytes for the 1203-pixel width, the smallest stride the call accepts.
    const int32_t pixelBytes = (page.width + 7) / 8;
    for (int32_t mode : {VANTIK_MODE_EXACT, VANTIK_MODE_CLEAN}) {
        // The DIB run is the reference that every packed variant below must match.
        DibRun reference = RunDib(BottomUpDib(page), mode);
        ASSERT_EQ(reference.status, 0);
        ASSERT_EQ(reference.zones.size(), 4u) << "the banner is one zone";
        // The reference's picture, top row first.
        BitImage corrected = BlankPage(page.width, page.rows);
        // Turns the reference's bottom-up rows back to top-first, so Packed can rebuild the
        // expected rows from them.
        for (int32_t y = 0; y < page.rows; ++y)
            std::memcpy(RowOf(&corrected, y),
                        &reference.output[48 + static_cast<size_t>(page.stride) *
                                                   static_cast<size_t>(page.rows - 1 - y)],
                        static_cast<size_t>(page.stride));
        // Strides tried: the minimum, one spare byte, and five bytes past the page's own stride.
        for (int32_t stride : {pixelBytes, pixelBytes + 1, page.stride + 5}) {
            for (bool inkOne : {false, true}) {
                // 0x00 and 0xFF test uniform padding; 0x96 mixes set and clear bits, so a rewrite
                // of any padding bit shows.
                for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x96}}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "mode " << mode << " stride " << stride << " ink one " << inkOne
                                 << " fill " << int{fill});
                    std::vector<uint8_t> rows = Packed(page, stride, fill, inkOne);
                    // Preset to -1 so that any write past the one zone shows up in boxes[4].
                    int32_t boxes[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
                    int32_t count = -1;
                    EngineContext* context = Vantik_Init();
                    ASSERT_EQ(Vantik_RunPacked(context, rows.data(), page.width, page.rows, stride,
                                               inkOne ? VANTIK_INK_ONE : VANTIK_INK_ZERO, mode,
                                               boxes, 2, &count),
                              0);
                    ASSERT_EQ(count, 1);
                    // Kept rows of a bottom-up page: y0 = bottom + 1, y1 = top + 1.
                    EXPECT_EQ(boxes[0], reference.zones[0]);
                    EXPECT_EQ(boxes[1], reference.zones[3] + 1);
                    EXPECT_EQ(boxes[2], reference.zones[2]);
                    EXPECT_EQ(boxes[3], reference.zones[1] + 1);
                    EXPECT_EQ(boxes[4], -1);
                    // The banner was drawn from x 100 to 1100 and y 100 to 190; the box must cover
                    // it within these margins.
                    EXPECT_TRUE(boxes[0] <= 100 && boxes[2] >= 1100 - 8 && boxes[1] >= 95 &&
                                boxes[3] <= 195)
                        << boxes[0] << "," << boxes[1] << "," << boxes[2] << "," << boxes[3];
                    // Pixels as the reference's, everything past the width as handed in.
                    EXPECT_TRUE(rows == Packed(corrected, stride, fill, inkOne));
                    // The context holds the run as Vantik_Run leaves it.
                    std::vector<int32_t> kept(4);
                    // The context keeps the zone in the very form Vantik_Run leaves it.
                    EXPECT_EQ(Vantik_GetZones(context, kept.data(), 1), 1);
                    EXPECT_EQ(kept, reference.zones);
                    HGLOBAL output = Vantik_GetIZoneImage(context);
                    ASSERT_NE(output, nullptr);
                    // The image block is compared with the reference only for ink-zero runs.
                    if (!inkOne) {
                        EXPECT_TRUE(FromBlock(output) == reference.output);
                    }
                    Vantik_DestroyIZoneImage(output);
                    Vantik_Done(context);
                }
            }
        }
        DestroyBitImage(&corrected);
    }
    DestroyBitImage(&page);
}

TEST(VantikRunPacked, WritesAtMostMaxBoxesAndARejectedRunEmptiesTheContext) {
    // Two banners, one near the top of the page and one near the bottom, give two zones.
    BitImage page = BlankPage(1200, 420);
    DrawBanner(&page, 100, 20, 1100, 110, "RESTORE VANTIK", 5, 27);
    DrawBanner(&page, 100, 300, 1100, 390, "SORT AN  STORE", 5, 27);
    EngineContext* context = Vantik_Init();
    // Packed with complement false stores ink as 0 bits, matching VANTIK_INK_ZERO, with 0xFF in
    // the padding.
    std::vector<uint8_t> rows = Packed(page, page.stride, 0xFF, false);
    int32_t boxes[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t count = -1;
    ASSERT_EQ(Vantik_RunPacked(context, rows.data(), page.width, page.rows, page.stride,
                               VANTIK_INK_ZERO, VANTIK_MODE_EXACT, boxes, 1, &count),
              0);
    // count reports every zone found, here 2, although only one box was written.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(boxes[0], 100);
    EXPECT_EQ(boxes[4], -1) << "only one box asked for";
    // The engine's order: the zone lowest on the page comes first.
    ASSERT_EQ(Vantik_RunPacked(context, rows.data(), page.width, page.rows, page.stride,
                               VANTIK_INK_ZERO, VANTIK_MODE_EXACT, boxes, 2, &count),
              0);
    // The first box's top (boxes[1]) is lower on the page, so it is larger than the second box's
    // (boxes[5]).
    EXPECT_GT(boxes[1], boxes[5]);

    // Stride 1 is far below the 150 bytes a 1200-pixel row needs, so the call refuses with 2 and
    // empties what the earlier run left in the context.
    ASSERT_EQ(Vantik_RunPacked(context, rows.data(), page.width, page.rows, 1, VANTIK_INK_ZERO,
                               VANTIK_MODE_EXACT, boxes, 2, &count),
              2);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Vantik_GetIZoneImage(context), nullptr);
    EXPECT_EQ(Vantik_GetZones(context, nullptr, 0), 0);
    Vantik_Done(context);
    DestroyBitImage(&page);
}

TEST(VantikRunPacked, OutOfMemoryLeavesTheRowsAndReleasesEverything) {
    BitImage page = BlankPage(640, 120);
    DrawBanner(&page, 20, 20, 620, 100, "RESTORE IT", 5, 22);
    // 640 pixels need 80 bytes, so stride 81 leaves one padding byte per row; complement true
    // stores ink as 1 bits, matching VANTIK_INK_ONE.
    const std::vector<uint8_t> original = Packed(page, 81, 0x3C, true);
    for (int32_t mode : {VANTIK_MODE_EXACT, VANTIK_MODE_CLEAN}) {
        int32_t lastCount = -1;
        bool lastChanged = false;
        // Each sweep run gets a fresh context and a fresh copy of the rows; the callback then
        // receives that run's status and failedAt.
        int failures = SweepAllocationFailures(
            [&] {
                EngineContext* context = Vantik_Init();
                // Init itself may fail to allocate; returning 1 counts that run as out of memory.
                if (context == nullptr) return 1;
                std::vector<uint8_t> rows = original;
                int32_t boxes[4];
                int32_t count = -1;
                int32_t status = Vantik_RunPacked(context, rows.data(), page.width, page.rows, 81,
                                                  VANTIK_INK_ONE, mode, boxes, 1, &count);
                if (status != 0) {
                    // A failed run must report out of memory (1), count no zones and leave the
                    // rows untouched.
                    EXPECT_EQ(status, 1);
                    EXPECT_EQ(count, 0);
                    EXPECT_TRUE(rows == original) << "rows changed by a failed run";
                }
                // Recorded for the callback, which sees only the status and failedAt.
                lastCount = count;
                lastChanged = rows != original;
                Vantik_Done(context);
                return status;
            },
            [&](int32_t status, int64_t failedAt) {
                // A failure inside the detection is not reported (as for
                // Vantik_Run): such a run may succeed with fewer zones.
                if (failedAt == 0) {
                    // The run with failedAt 0 must succeed with one zone and rewritten rows.
                    EXPECT_EQ(status, 0);
                    EXPECT_EQ(lastCount, 1);
                    EXPECT_TRUE(lastChanged);
                }
            });
        EXPECT_GT(failures, 2) << "mode " << mode;
    }
    DestroyBitImage(&page);
}
