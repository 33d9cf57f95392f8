// Inverted-zone detection: row extents, margin filling, ink share, the
// write-back, and the driver on drawn pages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alloc.h"
#include "bitimage.h"
#include "detection.h"
#include "drawing.h"
#include "engine_fixtures.h"

namespace {

using drawing::BlankPage;
using drawing::DrawBanner;
using drawing::DrawBody;
using drawing::Paint;

// Copies all byteCount bytes of the buffer, padding included, so an equality check catches a
// change to any stored byte and not only to visible pixels.
std::vector<uint8_t> Bytes(const BitImage& image) {
    return std::vector<uint8_t>(image.buffer, image.buffer + image.byteCount);
}

// The page as the driver should leave it: in each row of every zone, the
// pixels from the row's first to its last ink pixel within the zone's
// columns exchanged, everything else as it was.
BitImage ExpectedCorrection(const BitImage& page, const ZoneRecordList& zones) {
    // Works on a clone, so the page passed in keeps its pixels; zones are applied in list order,
    // and each one reads the result of the ones before it.
    BitImage expected{};
    CloneBitImage(&page, &expected);
    for (int32_t z = 0; z < zones.count; ++z) {
        const ZoneRecord& zone = zones.items[z];
        for (int32_t y = zone.top; y < zone.bottom; ++y) {
            // -1 marks a row with no ink between the zone's left and right columns; the second
            // loop's condition then fails at once and the row is left alone.
            int32_t first = -1, last = -1;
            // Columns run from left up to but not including right, in the same way rows run from
            // top up to but not including bottom.
            for (int32_t x = zone.left; x < zone.right; ++x)
                if (IsInk(expected, x, y)) {
                    if (first < 0) first = x;
                    last = x;
                }
            // Every pixel from first to last inclusive is flipped, light ones inside the stretch
            // too: for the row ..#.##.. across the whole width, first is 2, last is 5 and the row
            // becomes ...#.....
            for (int32_t x = first; first >= 0 && x <= last; ++x)
                Paint(&expected, x, y, x + 1, y + 1, !IsInk(expected, x, y));
        }
    }
    return expected;
}

// Holds a driver run's status and a copy of its records; status stays -1 if the run never sets it,
// a value none of these tests accepts.
struct Detection {
    int32_t status = -1;
    std::vector<ZoneRecord> zones;
};

Detection Detect(BitImage* page) {
    ZoneRecordList list{};
    Detection result;
    // Every detection in this file passes the same two arguments, 80 and 120, to the driver.
    result.status = DetectInvertedZones(page, &list, 80, 120);
    // The records are copied out before ReleaseZoneRecords so the vector stays valid after the
    // list is freed; an empty list copies nothing.
    result.zones.assign(list.items, list.items + list.count);
    ReleaseZoneRecords(&list);
    return result;
}

// A page with body text and one banner of light letters on a dark band.
BitImage BannerPage(int32_t bannerHeight, int32_t bannerWidth = 1000,
                    const std::string& text = "RESTORE VANTIK") {
    BitImage page = BlankPage(1200, 400);
    // Body text above and below the band, at rows 20 and 330, gives the page ordinary
    // dark-on-light ink that must stay as drawn.
    DrawBody(&page, 60, 20, 2, 30, 3, "VANTIK SORTS TEXT");
    // The band spans columns 100 to 100 + bannerWidth and rows 120 to 120 + bannerHeight; the last
    // argument is (bannerHeight - 35) / 2, which is 27 for a 90-row band and 34 for a 104-row one.
    DrawBanner(&page, 100, 120, 100 + bannerWidth, 120 + bannerHeight, text, 5,
               (bannerHeight - 35) / 2);
    DrawBody(&page, 60, 330, 2, 30, 3, "ONE KIN  OR ANOT ER");
    return page;
}

}  // namespace

// The second array holds one past the last ink column: ..#.##.. gives 2 and 6, #......# gives 0
// and 8, and an empty row gives first 8, the width, and last 0.
TEST(FirstLastInk, ExtentOfEveryRow) {
    BitImage image = DrawImage({"..#.##..", "........", "#......#", "...#...."});
    int32_t* first = nullptr;
    int32_t* last = nullptr;
    // Both arrays are allocated by the call, one entry per row, and belong to the caller, who
    // frees them with EngineFree.
    ASSERT_EQ(FirstLastInk(&image, &first, &last), 0);
    EXPECT_EQ(std::vector<int32_t>(first, first + 4), (std::vector<int32_t>{2, 8, 0, 3}));
    EXPECT_EQ(std::vector<int32_t>(last, last + 4), (std::vector<int32_t>{6, 0, 8, 4}));
    EngineFree(first);
    EngineFree(last);
    DestroyBitImage(&image);
}

// Each row's pixels before its first and after its last ink pixel become ink, so ..#.#.. turns
// into ###.### and an empty row turns wholly to ink; the expected text is the same for both
// polarities.
TEST(CleanRowMargins, PaintsOutsideTheInkInBothPolarities) {
    for (int32_t polarity : {0, 1}) {
        BitImage image = DrawImage({"..#.#..", ".......", "#.....#", "...#..."}, polarity);
        ASSERT_EQ(CleanRowMargins(&image), 0);
        EXPECT_EQ(ImageText(image),
                  (std::vector<std::string>{"###.###", "#######", "#.....#", "#######"}))
            << "polarity " << polarity;
        DestroyBitImage(&image);
    }
}

TEST(CleanRowMargins, OutOfMemoryLeavesTheImageUnchanged) {
    BitImage image = DrawImage({"..#.#..", ".......", "#.....#"});
    std::vector<uint8_t> before = Bytes(image);
    // The check runs after each attempt of the sweep; an attempt with failedAt 0 is skipped, and
    // any other must return 1 and leave every byte as in the snapshot.
    SweepAllocationFailures([&] { return CleanRowMargins(&image); },
                            [&](int32_t status, int64_t failedAt) {
                                if (failedAt == 0) return;
                                EXPECT_EQ(status, 1);
                                EXPECT_EQ(Bytes(image), before);
                            });
    DestroyBitImage(&image);
}

TEST(InkPermille, SharesOfInk) {
    struct Case {
        std::vector<std::string> rows;
        int32_t expected;
    };
    // Ink times 1000 over all pixels, truncated: one ink pixel among 14 gives 71.4, kept as 71; a
    // blank row gives 0 and a full row 1000.
    const Case cases[] = {
        {{"........"}, 0},
        {{"########"}, 1000},
        {{"###.....", "........", "........"}, 125},  // 3000 / 24, truncated
        {{"#......", "......."}, 71},
    };
    for (const Case& c : cases) {
        BitImage image = DrawImage(c.rows);
        int32_t permille = -1;
        EXPECT_EQ(InkPermille(&image, &permille), 0);
        // The first row is printed to tell the cases apart when one fails.
        EXPECT_EQ(permille, c.expected) << c.rows[0];
        DestroyBitImage(&image);
    }
}

TEST(InkPermille, LargeRegionsDoNotOverflow) {
    // 2000 x 1100 of ink: 2.2 million ink pixels, beyond 2^31 / 1000.
    BitImage image{};
    // 1100 rows of 2000 columns, matching the 2000 x 1100 area that Paint covers next, with the
    // stride from WordStride(2000).
    ASSERT_EQ(CreateBitImage(1100, 2000, WordStride(2000), 0, &image), 0);
    Paint(&image, 0, 0, 2000, 1100, true);
    int32_t permille = 0;
    EXPECT_EQ(InkPermille(&image, &permille), 0);
    // Full ink: 2,200,000 * 1000 is 2.2 billion, past the 32-bit limit of about 2.147 billion, yet
    // the share must come out as exactly 1000.
    EXPECT_EQ(permille, 1000);
    // Clearing columns 0 to 999 leaves 1,100,000 of 2,200,000 pixels as ink, which must give 500.
    Paint(&image, 0, 0, 1000, 1100, false);
    EXPECT_EQ(InkPermille(&image, &permille), 0);
    EXPECT_EQ(permille, 500);
    DestroyBitImage(&image);
}

TEST(WriteBackInverted, ExchangesBetweenFirstAndLastInkOnlyFromACopyOrInPlace) {
    for (int32_t polarity : {0, 1}) {
        // A 12 x 5 picture; the ink at column 1 of row 1 lies left of the region and must keep its
        // ink.
        BitImage page = DrawImage(
            {"............", ".#.#####.#..", "...##..##...", "............", "..#.......#."},
            polarity);
        // The region is columns 2-10 of rows 1-4.
        BitImage untouched{};
        // CropBitImage takes the left column 2 first and the top row 1 second, then a width of 9
        // and a height of 4.
        ASSERT_EQ(CropBitImage(&page, &untouched, 2, 1, 9, 4), 0);
        // Row 1's region holds ink from column 3 to 9, so columns 3 to 9 are flipped and
        // .#.#####.#.. becomes .#......#...; row 3 has no ink and stays blank.
        const std::vector<std::string> expected{"............", ".#......#...", ".....##.....",
                                                "............", "...#######.."};
        // The same pixels from the crop's row extents, turned in the page itself.
        BitImage inPlace{};
        // The clone is taken before WriteBackInverted changes page, so both routes start from the
        // same pixels.
        ASSERT_EQ(CloneBitImage(&page, &inPlace), 0);
        int32_t* first = nullptr;
        int32_t* end = nullptr;
        ASSERT_EQ(FirstLastInk(&untouched, &first, &end), 0);
        std::vector<int32_t> extents;
        for (int32_t r = 0; r < untouched.rows; ++r)
            extents.insert(extents.end(), {first[r], end[r]});
        // Here the offsets come top row first, then left column, the reverse of CropBitImage's
        // order; both routes must produce the same text.
        InvertRowExtents(&inPlace, 1, 2, untouched.rows, extents.data());
        EXPECT_EQ(ImageText(inPlace), expected) << "polarity " << polarity;

        // The same offsets put the crop's flipped stretches back at row 1, column 2 of the page
        // itself.
        ASSERT_EQ(WriteBackInverted(&untouched, &page, 1, 2), 0);
        EXPECT_EQ(ImageText(page), expected) << "polarity " << polarity;
        EngineFree(first);
        EngineFree(end);
        DestroyBitImage(&inPlace);
        DestroyBitImage(&untouched);
        DestroyBitImage(&page);
    }
}

TEST(DetectInvertedZones, PageWithoutDarkRegionsIsUnchanged) {
    BitImage page = BlankPage(600, 200);
    DrawBody(&page, 20, 20, 4, 40, 3, "VANTIK SORTS TEXT");
    std::vector<uint8_t> before = Bytes(page);
    // Body text alone: status 0, no records, and not one byte changed.
    Detection found = Detect(&page);
    EXPECT_EQ(found.status, 0);
    EXPECT_TRUE(found.zones.empty());
    EXPECT_EQ(Bytes(page), before);
    DestroyBitImage(&page);
}

TEST(DetectInvertedZones, SolidBarIsRejectedAndStaysBlack) {
    BitImage page = BlankPage(800, 120);
    // A bar of 700 x 50 pixels with no light pixels inside is not reported and keeps its ink.
    Paint(&page, 50, 30, 750, 80, true);
    std::vector<uint8_t> before = Bytes(page);
    Detection found = Detect(&page);
    EXPECT_EQ(found.status, 0);
    EXPECT_TRUE(found.zones.empty());
    EXPECT_EQ(Bytes(page), before);
    DestroyBitImage(&page);
}

TEST(DetectInvertedZones, BannerTallerThanAQuarterOfItsWidthIsUnchanged) {
    // 400 wide, 104 rows of dark band: the band's rows * 1000 / width is above 250.
    BitImage page = BannerPage(104, 400, "VANTIK");
    std::vector<uint8_t> before = Bytes(page);
    Detection found = Detect(&page);
    EXPECT_EQ(found.status, 0);
    EXPECT_TRUE(found.zones.empty());
    EXPECT_EQ(Bytes(page), before);
    DestroyBitImage(&page);
}

TEST(DetectInvertedZones, WideBannerOfTextIsInvertedBetweenFirstAndLastInk) {
    BitImage page = BannerPage(90);
    // Stray light pixels at the band's ragged left edge: every third row of
    // the band starts 3 pixels later. They lie outside the row's dark stretch
    // and must stay light.
    for (int32_t y = 121; y < 209; y += 3) Paint(&page, 100, y, 103, y + 1, false);
    // The clearing above covers columns 100 to 102 of rows 121, 124 and so on up to 208; the copy
    // taken after it is the base the expected page is built from.
    BitImage original{};
    CloneBitImage(&page, &original);

    ZoneRecordList zones{};
    ASSERT_EQ(DetectInvertedZones(&page, &zones, 80, 120), 0);
    ASSERT_EQ(zones.count, 1);
    const ZoneRecord& zone = zones.items[0];
    // Left and right equal the band's columns 100 and 1100 despite the cleared pixels.
    EXPECT_EQ(zone.left, 100);
    EXPECT_EQ(zone.right, 1100);
    // Top must lie after row 120 and bottom before 210, the band's first row and one past its
    // last, without being fixed to exact values.
    EXPECT_GT(zone.top, 120);
    EXPECT_LT(zone.bottom, 210);
    // The reserved fields, attachment and spare must all come back zero.
    for (int32_t field : zone.reserved) EXPECT_EQ(field, 0);
    EXPECT_EQ(zone.attachment, 0);
    EXPECT_EQ(zone.spare, 0);

    BitImage expected = ExpectedCorrection(original, zones);
    // Whole-page byte comparison: only the stretches inside the reported zones may differ from the
    // original.
    EXPECT_EQ(Bytes(page), Bytes(expected));
    // The cleared pixels lie before their row's first ink, so they must still be light.
    for (int32_t y = 121; y < 209; y += 3)
        for (int32_t x = 100; x < 103; ++x) EXPECT_FALSE(IsInk(page, x, y)) << x << "," << y;
    // Inside the band the letters are now dark on light.
    EXPECT_FALSE(IsInk(page, 500, zone.top + 2));
    ReleaseZoneRecords(&zones);
    DestroyBitImage(&expected);
    DestroyBitImage(&original);
    DestroyBitImage(&page);
}

TEST(DetectInvertedZones, SeveralRegionsGiveOneRecordEachInCandidateOrder) {
    BitImage page = BlankPage(1400, 500);
    // Bands are drawn at rows 40, 300 and 160, in that order, with left edges 300, 50 and 100.
    DrawBanner(&page, 300, 40, 1300, 130, "RESTORE VANTIK", 5, 28);  // first run at row 40
    DrawBanner(&page, 50, 300, 1050, 390, "SORT AN  STORE", 5, 28);
    DrawBanner(&page, 100, 160, 1300, 250, "VANTIK RESTORES TEXT", 5, 28);
    BitImage original{};
    CloneBitImage(&page, &original);
    ZoneRecordList zones{};
    ASSERT_EQ(DetectInvertedZones(&page, &zones, 80, 120), 0);
    ASSERT_EQ(zones.count, 3);
    // Records come out as left 300, 100 and 50, matching the bands' top rows 40, 160 and 300
    // rather than the drawing order or the left edges.
    EXPECT_EQ(zones.items[0].left, 300);
    EXPECT_EQ(zones.items[1].left, 100);
    EXPECT_EQ(zones.items[2].left, 50);
    BitImage expected = ExpectedCorrection(original, zones);
    EXPECT_EQ(Bytes(page), Bytes(expected));
    ReleaseZoneRecords(&zones);
    DestroyBitImage(&expected);
    DestroyBitImage(&original);
    DestroyBitImage(&page);
}

TEST(DetectInvertedZones, OutOfMemoryKeepsTheListEmptyAndReleasesEverything) {
    // Each attempt first copies the pristine pixels back, because an earlier attempt that
    // succeeded has inverted the banner.
    BitImage pristine = BannerPage(90);
    BitImage page{};
    CloneBitImage(&pristine, &page);
    SweepAllocationFailures(
        [&] {
            std::memcpy(page.buffer, pristine.buffer, static_cast<size_t>(page.byteCount));
            ZoneRecordList zones{};
            int32_t status = DetectInvertedZones(&page, &zones, 80, 120);
            // A failed run must leave the list as it was given: count 0 and items null.
            if (status != 0) {
                EXPECT_EQ(zones.count, 0);
                EXPECT_EQ(zones.items, nullptr);
            }
            // Release is called whatever the status, so it must accept the empty list too.
            ReleaseZoneRecords(&zones);
            return status;
        },
        [](int32_t status, int64_t failedAt) {
            // Status 1 is allowed only when failedAt is nonzero; an attempt may still succeed at
            // any point of the sweep.
            EXPECT_TRUE(status == 0 || (failedAt != 0 && status == 1)) << failedAt;
        });
    DestroyBitImage(&page);
    DestroyBitImage(&pristine);
}
