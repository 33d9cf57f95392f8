// The library's exports: DIB conversion both ways, palettes and polarity,
// row order, result blocks, zone records, and the checks on what the caller
// hands in.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "alloc.h"
#include "bitimage.h"
#include "detection.h"
#include "drawing.h"
#include "engine_fixtures.h"
#include "interface.h"
#include "vantik.h"

namespace {

using drawing::BlankPage;
using drawing::DrawBanner;
using drawing::DrawBody;
using drawing::MakeDib;

using drawing::FromBlock;
using drawing::ToBlock;

// Reads a four-byte header field through memcpy, which avoids an unaligned access; the byte order
// is the host's.
int32_t Int32At(const std::vector<uint8_t>& bytes, size_t at) {
    int32_t value;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}

void SetInt32(std::vector<uint8_t>* bytes, size_t at, int32_t value) {
    std::memcpy(&(*bytes)[at], &value, 4);
}

// Runs the engine on a DIB; returns the status and, on success, the result block's bytes.
struct RunResult {
    // status stays -1 and output stays empty when no result block came back.
    int32_t status = -1;
    std::vector<uint8_t> output;
    std::vector<int32_t> zones;  // four values per record
};

RunResult RunOnce(const std::vector<uint8_t>& dib) {
    RunResult result;
    // Each call uses a fresh context, so calls share no engine state; the two-thread test runs it
    // from both threads at once.
    EngineContext* context = Vantik_Init();
    HGLOBAL block = ToBlock(dib);
    result.status = Vantik_Run(context, block);
    // The result block is copied and destroyed at once, and its destroy must return null.
    HGLOBAL output = Vantik_GetIZoneImage(context);
    if (output != nullptr) {
        result.output = FromBlock(output);
        EXPECT_EQ(Vantik_DestroyIZoneImage(output), nullptr);
    }
    // A null buffer with room 0 only counts the records; the next call then copies all of them,
    // four ints each.
    int32_t count = Vantik_GetZones(context, nullptr, 0);
    result.zones.resize(static_cast<size_t>(count) * 4);
    Vantik_GetZones(context, result.zones.data(), count);
    Vantik_Done(context);
    GlobalFree(block);
    return result;
}

// A page of body text only, with padding bits set to a pattern of its own.
BitImage TextPage() {
    BitImage page = BlankPage(203, 90);  // stride 28: 21 bits of padding per row
    DrawBody(&page, 10, 10, 2, 35, 3, "VANTIK SOR");
    for (int32_t y = 0; y < page.rows; ++y) {
        uint8_t* row = RowOf(&page, y);
        // Byte 25 holds pixels 200 to 202 in its top three bits, which the 0xE0 mask keeps; its
        // low five bits and bytes 26 and 27 are padding, filled with values that differ from row
        // to row.
        row[25] = static_cast<uint8_t>((row[25] & 0xE0) | (y & 0x1F));
        row[26] = static_cast<uint8_t>(0x5A ^ y);
        row[27] = static_cast<uint8_t>(0xC3 + y);
    }
    return page;
}

// A page with one wide banner of light letters on a dark band.
BitImage BannerPage() {
    // 1200 pixels take 150 bytes, padded to a 152-byte stride, so 300 rows make 45,600 bytes after
    // the 48 bytes of header and palette.
    BitImage page = BlankPage(1200, 300);
    DrawBody(&page, 60, 20, 1, 30, 3, "VANTIK SORTS TEXT");
    DrawBanner(&page, 100, 100, 1100, 190, "RESTORE VANTIK", 5, 27);
    DrawBody(&page, 60, 230, 1, 30, 3, "ONE KIN  OR ANOT ER");
    return page;
}

std::vector<uint8_t> Pixels(const std::vector<uint8_t>& dib) {
    // Skips the 40-byte header and the two 4-byte palette entries.
    return std::vector<uint8_t>(dib.begin() + 48, dib.end());
}

}  // namespace

TEST(DibToBitImage, RejectsEveryBitCountButOne) {
    BitImage page = TextPage();
    std::vector<uint8_t> dib = MakeDib(page);
    // Only bit count 1 is accepted; 0, 4, 8, 24 and 32, written at byte 14, must each return 2.
    for (uint16_t bits : {0, 4, 8, 24, 32}) {
        std::memcpy(&dib[14], &bits, 2);
        EXPECT_EQ(RunOnce(dib).status, 2) << bits;
    }
    DestroyBitImage(&page);
}

TEST(VantikRun, PaletteDecidesPolarityAndTheExportedPalette) {
    BitImage page = TextPage();
    struct Case {
        uint8_t entry0[3];
        uint8_t expected0[4];
        uint8_t expected1[4];
    };
    // Only a first entry of exactly 0,0,0 counts as black first; even 1,0,0 or 0,0,200 is taken as
    // white first, and in every case the output palette is pure black and white with a zero fourth
    // byte.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 0}},        // black first: polarity 1
        {{255, 255, 255}, {255, 255, 255, 0}, {0, 0, 0, 0}},  // white first: polarity 0
        {{0, 0, 200}, {255, 255, 255, 0}, {0, 0, 0, 0}},      // any other colour: polarity 0
        {{1, 0, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> dib = MakeDib(page);
        std::memcpy(&dib[40], c.entry0, 3);
        RunResult result = RunOnce(dib);
        ASSERT_EQ(result.status, 0);
        EXPECT_EQ(std::vector<uint8_t>(result.output.begin() + 40, result.output.begin() + 44),
                  std::vector<uint8_t>(c.expected0, c.expected0 + 4));
        EXPECT_EQ(std::vector<uint8_t>(result.output.begin() + 44, result.output.begin() + 48),
                  std::vector<uint8_t>(c.expected1, c.expected1 + 4));
        // In every case the stored bits come back unchanged; only the exported palette differs.
        EXPECT_EQ(Pixels(result.output), Pixels(dib));
    }
    DestroyBitImage(&page);
}

TEST(VantikRun, PageWithoutDarkRegionsComesBackEqualPaddingIncluded) {
    BitImage page = TextPage();
    std::vector<uint8_t> dib = MakeDib(page);
    RunResult result = RunOnce(dib);
    ASSERT_EQ(result.status, 0);
    EXPECT_TRUE(result.zones.empty());
    ASSERT_EQ(result.output.size(), dib.size());
    // The pixels are equal including the per-row padding TextPage wrote.
    EXPECT_EQ(Pixels(result.output), Pixels(dib));
    // The header as written by the engine.
    EXPECT_EQ(Int32At(result.output, 0), 40);
    EXPECT_EQ(Int32At(result.output, 4), 203);
    EXPECT_EQ(Int32At(result.output, 8), 90);
    // Planes and bit count are 1, compression 0, image size 90 rows of 28 bytes, 2520, both
    // resolutions 0, and both colour counts 2.
    EXPECT_EQ(result.output[12], 1);
    EXPECT_EQ(result.output[13], 0);
    EXPECT_EQ(result.output[14], 1);
    EXPECT_EQ(result.output[15], 0);
    EXPECT_EQ(Int32At(result.output, 16), 0);
    EXPECT_EQ(Int32At(result.output, 20), 90 * 28);
    EXPECT_EQ(Int32At(result.output, 24), 0);
    EXPECT_EQ(Int32At(result.output, 28), 0);
    EXPECT_EQ(Int32At(result.output, 32), 2);
    EXPECT_EQ(Int32At(result.output, 36), 2);
    DestroyBitImage(&page);
}

TEST(VantikRun, InputHeaderFieldsOtherThanSizeAndBitCountAreIgnored) {
    BitImage page = TextPage();
    std::vector<uint8_t> dib = MakeDib(page);
    RunResult plain = RunOnce(dib);
    // Even biSize is overwritten here, and still the result block is byte-equal to the plain
    // run's, header included.
    SetInt32(&dib, 0, 12345);  // biSize
    dib[12] = 7;               // biPlanes
    SetInt32(&dib, 16, 3);     // biCompression
    SetInt32(&dib, 20, 1);     // biSizeImage
    SetInt32(&dib, 24, 11811);
    SetInt32(&dib, 32, 77);
    // Byte 47 is entry 1's fourth byte.
    dib[47] = 99;  // palette entry 1 is not read
    RunResult odd = RunOnce(dib);
    ASSERT_EQ(odd.status, 0);
    EXPECT_EQ(odd.output, plain.output);
    DestroyBitImage(&page);
}

TEST(VantikRun, TopDownInputComesBackBottomUpWithTheSameRowSequence) {
    BitImage page = TextPage();
    // The third argument writes the rows top-down, as the loop over topDown in the banner test
    // shows.
    std::vector<uint8_t> dib = MakeDib(page, true, true);
    SetInt32(&dib, 4, -203);  // a negative width counts by its size as well
    RunResult result = RunOnce(dib);
    ASSERT_EQ(result.status, 0);
    // Width and height come back positive, and the stored row bytes keep the input's order.
    EXPECT_EQ(Int32At(result.output, 4), 203);
    EXPECT_EQ(Int32At(result.output, 8), 90);
    EXPECT_EQ(Pixels(result.output), Pixels(dib));
    DestroyBitImage(&page);
}

TEST(VantikGetIZoneImage, EachCallGivesANewEqualBlock) {
    BitImage page = BannerPage();
    HGLOBAL input = ToBlock(MakeDib(page));
    EngineContext* context = Vantik_Init();
    ASSERT_EQ(Vantik_Run(context, input), 0);
    // Each call makes a new block with equal contents.
    HGLOBAL first = Vantik_GetIZoneImage(context);
    HGLOBAL second = Vantik_GetIZoneImage(context);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(FromBlock(first), FromBlock(second));
    // Blocks outlive the context.
    Vantik_Done(context);
    // 48 + 300 * 152 = 45,648 bytes, still readable after the context is gone.
    EXPECT_EQ(FromBlock(first).size(), 48u + 300u * 152u);
    EXPECT_EQ(Vantik_DestroyIZoneImage(first), nullptr);
    EXPECT_EQ(Vantik_DestroyIZoneImage(second), nullptr);
    // Destroying a block again is refused like any handle that is not a block.
    EXPECT_EQ(Vantik_DestroyIZoneImage(first), first);
    GlobalFree(input);
    DestroyBitImage(&page);
}

TEST(VantikRun, BannerIsCorrectedAndItsZoneKeptWithMirroredRows) {
    BitImage page = BannerPage();
    // What the detection does to the same page directly.
    BitImage expected{};
    // A direct detection on a clone gives the reference pixels and the reference zone.
    CloneBitImage(&page, &expected);
    ZoneRecordList zones{};
    ASSERT_EQ(DetectInvertedZones(&expected, &zones, 80, 120), 0);
    ASSERT_EQ(zones.count, 1);

    for (bool topDown : {false, true}) {
        RunResult result = RunOnce(MakeDib(page, true, topDown));
        ASSERT_EQ(result.status, 0);
        // Both inputs are compared with MakeDib's default layout of the reference page.
        EXPECT_EQ(Pixels(result.output), Pixels(MakeDib(expected)));
        ASSERT_EQ(result.zones.size(), 4u);
        EXPECT_EQ(result.zones[0], zones.items[0].left);
        // Rows are reported counted from the bottom of the 300-row page, y becoming 299 - y, so a
        // top of 101 would be reported as 198.
        EXPECT_EQ(result.zones[1], 300 - 1 - zones.items[0].top);
        EXPECT_EQ(result.zones[2], zones.items[0].right);
        EXPECT_EQ(result.zones[3], 300 - 1 - zones.items[0].bottom);
        // Mirroring swaps the order, so the reported top exceeds the reported bottom, which stays
        // one row below the zone's lowest stored row.
        EXPECT_GT(result.zones[1], result.zones[3]);
    }
    ReleaseZoneRecords(&zones);
    DestroyBitImage(&expected);
    DestroyBitImage(&page);
}

TEST(VantikGetZones, CopiesAtMostWhatIsAskedAndAlwaysCounts) {
    BitImage page = BlankPage(1200, 420);
    DrawBanner(&page, 100, 20, 1100, 110, "RESTORE VANTIK", 5, 27);
    DrawBanner(&page, 100, 300, 1100, 390, "SORT AN  STORE", 5, 27);
    HGLOBAL input = ToBlock(MakeDib(page));
    EngineContext* context = Vantik_Init();
    // Before any run the count is 0.
    EXPECT_EQ(Vantik_GetZones(context, nullptr, 0), 0);  // no run yet
    ASSERT_EQ(Vantik_Run(context, input), 0);
    ASSERT_EQ(Vantik_GetZones(context, nullptr, 5), 2);
    std::vector<int32_t> out(12, -7);
    // A room of 0 or a negative room copies nothing, yet still returns the count of 2.
    EXPECT_EQ(Vantik_GetZones(context, out.data(), 0), 2);
    EXPECT_EQ(out[0], -7);
    EXPECT_EQ(Vantik_GetZones(context, out.data(), -1), 2);
    EXPECT_EQ(out[0], -7);
    EXPECT_EQ(Vantik_GetZones(context, out.data(), 1), 2);
    EXPECT_EQ(out[0], 100);
    // A room of 1 copies only the first record's four ints, so out[4] keeps its -7.
    EXPECT_EQ(out[4], -7);  // only one record copied
    EXPECT_EQ(Vantik_GetZones(context, out.data(), 3), 2);
    // Mirrored in 420 rows, a top near row 20 becomes a value near 399, and one near row 300
    // becomes a value near 119.
    EXPECT_GT(out[1], out[5]);  // the first banner lies at the lower stored rows
    // A room of 3 is more than the 2 records, so the ninth int stays -7.
    EXPECT_EQ(out[8], -7);
    // A null context counts 0.
    EXPECT_EQ(Vantik_GetZones(nullptr, out.data(), 3), 0);
    Vantik_Done(context);
    GlobalFree(input);
    DestroyBitImage(&page);
}

TEST(VantikRun, NullContextOrBlockIsAMissingArgument) {
    BitImage page = TextPage();
    HGLOBAL input = ToBlock(MakeDib(page));
    // Both a null context and a null block return 3, and neither leaves an image.
    EXPECT_EQ(Vantik_Run(nullptr, input), 3);
    EXPECT_EQ(Vantik_GetIZoneImage(nullptr), nullptr);
    Vantik_Done(nullptr);
    EngineContext* context = Vantik_Init();
    EXPECT_EQ(Vantik_GetIZoneImage(context), nullptr);  // no image yet
    EXPECT_EQ(Vantik_Run(context, nullptr), 3);
    EXPECT_EQ(Vantik_GetIZoneImage(context), nullptr);
    Vantik_Done(context);
    GlobalFree(input);
    DestroyBitImage(&page);
}

TEST(VantikRun, RejectsBlocksTooShortOrOfImpossibleSize) {
    BitImage page = TextPage();
    const std::vector<uint8_t> good = MakeDib(page);
    struct Case {
        const char* name;
        size_t keep;            // bytes of the block (0: all)
        int32_t width, height;  // 0: as drawn
    };
    // A width or height of -1 stands for writing 0, since 0 means keeping the drawn value.
    const Case cases[] = {
        {"one byte short of the rows", good.size() - 1, 0, 0},
        {"header and palette only", 48, 0, 0},
        {"shorter than the palette", 44, 0, 0},
        {"shorter than the header", 16, 0, 0},
        {"zero width", 0, 0, -1},
        {"zero height", 0, -1, 0},
        {"most negative width", 0, INT32_MIN, 0},
        {"most negative height", 0, 0, INT32_MIN},
        {"largest width and height", 0, INT32_MAX, INT32_MAX},
        {"rows beyond 32 bits", 0, 1 << 20, 1 << 16},
        {"more rows than the block holds", 0, 203, 91},
        {"wider than the block holds", 0, 300, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> dib(good.begin(), good.begin() + (c.keep ? c.keep : good.size()));
        // Blocks shorter than 12 bytes get no width or height written; the truncated cases keep
        // the drawn size anyway.
        if (dib.size() >= 12) {
            if (c.width != 0) SetInt32(&dib, 4, c.width == -1 ? 0 : c.width);
            if (c.height != 0) SetInt32(&dib, 8, c.height == -1 ? 0 : c.height);
        }
        // Rows beyond 32 bits: 2^20 pixels are 2^17 bytes a row, times 2^16 rows gives 2^33 bytes;
        // 91 rows need 2548 bytes where the block has 2520, and width 300 needs a 40-byte stride.
        EXPECT_EQ(RunOnce(dib).status, 2) << c.name;
    }
    // Exactly long enough is enough, and extra bytes at the end do no harm.
    EXPECT_EQ(RunOnce(good).status, 0);
    std::vector<uint8_t> longer = good;
    longer.resize(good.size() + 100, 0xAB);
    RunResult result = RunOnce(longer);
    EXPECT_EQ(result.status, 0);
    // The result takes the size the header implies; the 100 extra bytes are not carried over.
    EXPECT_EQ(result.output.size(), good.size());
    DestroyBitImage(&page);
}

TEST(VantikRun, SecondRunReplacesTheFirstAndARejectedOneLeavesNoImage) {
    BitImage banner = BannerPage();
    BitImage text = TextPage();
    HGLOBAL bannerBlock = ToBlock(MakeDib(banner));
    HGLOBAL textBlock = ToBlock(MakeDib(text));
    std::vector<uint8_t> bad = MakeDib(text);
    // Bit count 8 makes this block one the run refuses.
    bad[14] = 8;
    HGLOBAL badBlock = ToBlock(bad);

    EngineContext* context = Vantik_Init();
    ASSERT_EQ(Vantik_Run(context, bannerBlock), 0);
    // One zone after the banner and none after the text page: a run replaces the counts instead of
    // adding to them.
    EXPECT_EQ(Vantik_GetZones(context, nullptr, 0), 1);
    ASSERT_EQ(Vantik_Run(context, textBlock), 0);
    EXPECT_EQ(Vantik_GetZones(context, nullptr, 0), 0);
    HGLOBAL output = Vantik_GetIZoneImage(context);
    // The result is the text page's own DIB byte for byte, with nothing left from the banner run.
    EXPECT_EQ(FromBlock(output), MakeDib(text));
    Vantik_DestroyIZoneImage(output);

    ASSERT_EQ(Vantik_Run(context, bannerBlock), 0);
    // A refused run after a good one clears both the image and the zones.
    EXPECT_EQ(Vantik_Run(context, badBlock), 2);
    EXPECT_EQ(Vantik_GetIZoneImage(context), nullptr);
    EXPECT_EQ(Vantik_GetZones(context, nullptr, 0), 0);
    ASSERT_EQ(Vantik_Run(context, textBlock), 0);
    output = Vantik_GetIZoneImage(context);
    EXPECT_EQ(FromBlock(output), MakeDib(text));
    Vantik_DestroyIZoneImage(output);
    Vantik_Done(context);  // the sanitizer build checks nothing of the runs leaks

    GlobalFree(bannerBlock);
    GlobalFree(textBlock);
    GlobalFree(badBlock);
    DestroyBitImage(&banner);
    DestroyBitImage(&text);
}

TEST(VantikRun, OutOfMemoryReleasesEverythingAndKeepsTheInputAsResult) {
    BitImage page = BlankPage(640, 120);
    DrawBanner(&page, 20, 20, 620, 100, "RESTORE IT", 5, 22);
    std::vector<uint8_t> dib = MakeDib(page);
    HGLOBAL input = ToBlock(dib);
    SweepAllocationFailures(
        [&] {
            EngineContext* context = Vantik_Init();
            // If Init itself fails, the attempt counts as status 1.
            if (context == nullptr) return 1;
            int32_t status = Vantik_Run(context, input);
            HGLOBAL output = Vantik_GetIZoneImage(context);
            // Status 1 must still offer a result block equal to the input; status 2 must offer
            // none.
            if (status == 1) {
                // The working copy failed: the result is the unchanged input.
                EXPECT_NE(output, nullptr);
                if (output != nullptr) {
                    EXPECT_EQ(FromBlock(output), dib);
                }
            }
            if (status == 2) {
                EXPECT_EQ(output, nullptr);
            }
            if (output != nullptr) Vantik_DestroyIZoneImage(output);
            Vantik_Done(context);
            return status;
        },
        [&](int32_t status, int64_t failedAt) {
            // With no failure the run must succeed; otherwise 0, 1 and 2 are all accepted.
            if (failedAt == 0)
                EXPECT_EQ(status, 0);
            else
                EXPECT_TRUE(status == 0 || status == 1 || status == 2) << failedAt;
        });
    GlobalFree(input);
    DestroyBitImage(&page);
}

TEST(VantikRun, RunsOnTwoThreadsGiveTheSequentialResults) {
    BitImage banner = BannerPage();
    BitImage text = TextPage();
    std::vector<uint8_t> bannerDib = MakeDib(banner);
    std::vector<uint8_t> textDib = MakeDib(text);
    RunResult bannerAlone = RunOnce(bannerDib);
    RunResult textAlone = RunOnce(textDib);
    std::vector<RunResult> bannerRuns(4), textRuns(4);
    // Each thread runs its page four times with its own contexts, and every result must equal the
    // run done alone first.
    std::thread first([&] {
        for (RunResult& r : bannerRuns) r = RunOnce(bannerDib);
    });
    std::thread second([&] {
        for (RunResult& r : textRuns) r = RunOnce(textDib);
    });
    first.join();
    second.join();
    for (const RunResult& r : bannerRuns) {
        EXPECT_EQ(r.output, bannerAlone.output);
        EXPECT_EQ(r.zones, bannerAlone.zones);
    }
    // Text runs have no zones, so only the output is compared.
    for (const RunResult& r : textRuns) EXPECT_EQ(r.output, textAlone.output);
    DestroyBitImage(&banner);
    DestroyBitImage(&text);
}

TEST(SetParameter, StoresTheTwoParametersAndRefusesANullContext) {
    // A null context returns 11; parameters 300, 301 and 302 are each accepted with 0.
    EXPECT_EQ(SetParameter(nullptr, 300, 80), 11);
    EngineContext* context = Vantik_Init();
    EXPECT_EQ(SetParameter(context, 300, 50), 0);
    EXPECT_EQ(SetParameter(context, 301, 7), 0);
    EXPECT_EQ(SetParameter(context, 302, 7), 0);
    Vantik_Done(context);
}

TEST(BitImageToDib, PaletteFollowsPolarityAndRowsAreCopied) {
    // Polarity 0 gives white first; 1 and 2 alike give black first.
    for (int32_t polarity : {0, 1, 2}) {
        BitImage image = DrawImage({"#..#", ".##."}, polarity);
        HGLOBAL block = BitImageToDib(&image);
        std::vector<uint8_t> dib = FromBlock(block);
        // Four pixels pad to a 4-byte row, so two rows add 8 bytes to the 48.
        ASSERT_EQ(dib.size(), 48u + 8u);
        uint8_t black[4] = {0, 0, 0, 0};
        uint8_t white[4] = {255, 255, 255, 0};
        const uint8_t* entry0 = polarity != 0 ? black : white;
        const uint8_t* entry1 = polarity != 0 ? white : black;
        EXPECT_EQ(std::memcmp(&dib[40], entry0, 4), 0) << polarity;
        EXPECT_EQ(std::memcmp(&dib[44], entry1, 4), 0) << polarity;
        // The 8 row bytes are copied from firstRow in memory order.
        EXPECT_EQ(std::memcmp(&dib[48], image.firstRow, 8), 0);
        GlobalFree(block);
        DestroyBitImage(&image);
    }
}
