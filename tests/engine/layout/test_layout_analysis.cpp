// The layout analysis end to end on small drawn images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixtures.h"
#include "layout/layout_analysis.h"
#include "layout_records.h"

namespace {

// A canvas of text rows to draw on: '#' ink, '.' background.
struct Canvas {
    // Each string is one image row, indexed as rows[y][x]; nothing below checks bounds, so every
    // drawing must stay inside the canvas.
    std::vector<std::string> rows;

    Canvas(int32_t width, int32_t height) : rows(height, std::string(width, '.')) {}

    // Half-open on both axes: right and bottom are excluded. Fill(20, 15, 100, 65, '#') paints
    // columns 20-99 and rows 15-64.
    void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, char c) {
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = left; x < right; ++x) rows[y][x] = c;
    }

    // A letter-like ring: w x h with strokes two pixels thick.
    void Letter(int32_t left, int32_t top, int32_t w, int32_t h, char c) {
        // Fills the whole w x h rectangle with c, then clears the inside with the opposite
        // character, leaving a ring two pixels thick. For 7 x 11 the inside is columns
        // left+2..left+4 and rows top+2..top+8.
        Fill(left, top, left + w, top + h, c);
        // Because the inside takes the opposite character, a '.' letter on a '#' background also
        // becomes a ring, which the inverted banner relies on.
        Fill(left + 2, top + 2, left + w - 2, top + h - 2, c == '#' ? '.' : '#');
    }

    // Lines of words of letters starting at (left, top); returns the bounding box
    // of the letters as {left, top, right, bottom} with bottom inclusive.
    LayoutZone Paragraph(int32_t left, int32_t top, int32_t lineCount, char c) {
        constexpr int32_t kLetterW = 7, kLetterH = 11, kLetterGap = 3, kWordGap = 6;
        constexpr int32_t kLinePitch = 18;
        const int32_t wordLengths[] = {4, 2, 5, 3, 4};
        // Left and top start at kEmptyLeft, right and bottom at kEmptyRight; with lineCount 0 the
        // box is returned as it was set here.
        LayoutZone box{kEmptyLeft, kEmptyLeft, kEmptyRight, kEmptyRight, 0, nullptr, 0};
        for (int32_t line = 0; line < lineCount; ++line) {
            int32_t x = left;
            // Letters are 11 rows high on a pitch of 18, which leaves 7 blank rows between lines.
            // Paragraph(12, 10, 2, ...) draws rows 10-20 and 28-38.
            int32_t y = top + line * kLinePitch;
            for (int32_t word : wordLengths) {
                for (int32_t i = 0; i < word; ++i) {
                    Letter(x, y, kLetterW, kLetterH, c);
                    if (x < box.left) box.left = x;
                    if (y < box.top) box.top = y;
                    if (x + kLetterW > box.right) box.right = x + kLetterW;
                    // Bottom is inclusive (y + 10), while right is exclusive like Fill. The 18
                    // letters of a line end at left + 189, e.g. right 201 for left 12.
                    if (y + kLetterH - 1 > box.bottom) box.bottom = y + kLetterH - 1;
                    x += kLetterW + kLetterGap;
                }
                x += kWordGap - kLetterGap;
            }
        }
        return box;
    }
};

// An image as the inverted-zone detection hands it over: drawn as a dark
// banner (ink) with light letters, then its polarity flag switched so that
// the letters are the ink.
BitImage InvertedBanner(const Canvas& canvas) {
    // Drawn with polarity 1, then the flag is switched to 0, so the same bits are read with the
    // letters as ink.
    BitImage image = DrawImage(canvas.rows, 1);
    image.polarity = 0;
    return image;
}

// Owns the zones of one analysis.
struct Analysis {
    // Stays -1 only if AnalyseLayout is never reached; zones start empty so that the destructor
    // always has a valid list.
    int32_t status = -1;
    LayoutZoneList zones{0, nullptr};

    Analysis(const BitImage& image, const ZoneRecordList* prior = nullptr) {
        status = AnalyseLayout(&image, prior, 0, &zones);
    }
    // The zones are released here, so a test must not release analysis.zones itself; the image is
    // not owned and each test destroys it.
    ~Analysis() { ReleaseLayoutZones(&zones); }
};

// Serves as a failure message and, in the allocation sweep, as a string compared to prove that two
// runs gave identical zones.
std::string Describe(const LayoutZoneList& zones) {
    std::string text;
    for (int32_t i = 0; i < zones.count; ++i) {
        const LayoutZone& z = zones.items[i];
        text += "{" + std::to_string(z.left) + "," + std::to_string(z.top) + "," +
                std::to_string(z.right) + "," + std::to_string(z.bottom) + " kind " +
                std::to_string(z.kind) + "} ";
    }
    return text;
}

// Containment with equal edges allowed, so a zone exactly on the box counts.
bool Covers(const LayoutZone& zone, const LayoutZone& box) {
    return zone.left <= box.left && zone.top <= box.top && zone.right >= box.right &&
           zone.bottom >= box.bottom;
}

// These tests expect kind 6 for text and kind 5 for other content. Every zone must be at least one
// column wide and at least one row high with inclusive bottoms, and must carry no attachments.
void ExpectWellFormed(const LayoutZoneList& zones) {
    for (int32_t i = 0; i < zones.count; ++i) {
        const LayoutZone& z = zones.items[i];
        EXPECT_TRUE(z.kind == 5 || z.kind == 6) << i;
        EXPECT_EQ(z.attachedCount, 0);
        EXPECT_EQ(z.attachedItems, nullptr);
        EXPECT_LE(z.top, z.bottom);
        EXPECT_LT(z.left, z.right);
    }
}

}  // namespace

// The letter box is left 12, top 10, right 201, bottom 10 + 36 + 10 = 56; the single text zone
// must match it exactly.
TEST(AnalyseLayout, InvertedParagraphIsOneTextZone) {
    Canvas canvas(220, 70);
    canvas.Fill(0, 0, 220, 70, '#');
    LayoutZone text = canvas.Paragraph(12, 10, 3, '.');
    BitImage image = InvertedBanner(canvas);
    Analysis analysis(image);
    EXPECT_EQ(analysis.status, 0);
    ExpectWellFormed(analysis.zones);
    ASSERT_EQ(analysis.zones.count, 1) << Describe(analysis.zones);
    const LayoutZone& zone = analysis.zones.items[0];
    EXPECT_EQ(zone.kind, 6);
    EXPECT_EQ(zone.left, text.left);
    EXPECT_EQ(zone.top, text.top);
    EXPECT_EQ(zone.right, text.right);
    EXPECT_EQ(zone.bottom, text.bottom);
    DestroyBitImage(&image);
}

TEST(AnalyseLayout, SolidRectangleIsOtherContent) {
    Canvas canvas(120, 80);
    canvas.Fill(20, 15, 100, 65, '#');
    BitImage image = DrawImage(canvas.rows);
    Analysis analysis(image);
    EXPECT_EQ(analysis.status, 0);
    ExpectWellFormed(analysis.zones);
    ASSERT_EQ(analysis.zones.count, 1) << Describe(analysis.zones);
    EXPECT_EQ(analysis.zones.items[0].kind, 5);
    // Right 100 and bottom 64 follow from Fill: right is exclusive and zone bottoms are inclusive.
    EXPECT_TRUE(Covers(analysis.zones.items[0], {20, 15, 100, 64, 0, nullptr, 0}))
        << Describe(analysis.zones);
    DestroyBitImage(&image);
}

TEST(AnalyseLayout, TallMemberZoneStandsFirst) {
    Canvas canvas(260, 330);
    LayoutZone text = canvas.Paragraph(40, 10, 3, '#');
    canvas.Fill(10, 5, 22, 320, '#');  // 315 rows: size class 2
    BitImage image = DrawImage(canvas.rows);
    Analysis analysis(image);
    EXPECT_EQ(analysis.status, 0);
    ExpectWellFormed(analysis.zones);
    ASSERT_GE(analysis.zones.count, 2) << Describe(analysis.zones);
    const LayoutZone& tall = analysis.zones.items[0];
    EXPECT_EQ(tall.kind, 5);
    EXPECT_EQ(tall.left, 10);
    EXPECT_EQ(tall.right, 22);
    EXPECT_EQ(tall.top, 5);
    // Fill ends before row 320, so the inclusive bottom is 319.
    EXPECT_EQ(tall.bottom, 319);
    bool textFound = false;
    // Index 0 is the bar, so the paragraph's text zone is searched for from index 1.
    for (int32_t i = 1; i < analysis.zones.count; ++i)
        if (analysis.zones.items[i].kind == 6 && Covers(analysis.zones.items[i], text))
            textFound = true;
    EXPECT_TRUE(textFound) << Describe(analysis.zones);
    DestroyBitImage(&image);
}

// The specks are 4 x 5 blocks on an 8-pixel pitch, 6 per row over 5 rows. Like the blank page they
// give status 0 with a null item list.
TEST(AnalyseLayout, NothingToClusterIsAnEmptyResult) {
    Canvas blank(50, 40);
    Canvas specks(50, 40);
    for (int32_t y = 2; y < 36; y += 8)
        for (int32_t x = 2; x < 46; x += 8) specks.Fill(x, y, x + 4, y + 5, '#');
    for (const Canvas* canvas : {&blank, &specks}) {
        BitImage image = DrawImage(canvas->rows);
        Analysis analysis(image);
        EXPECT_EQ(analysis.status, 0);
        EXPECT_EQ(analysis.zones.count, 0);
        EXPECT_EQ(analysis.zones.items, nullptr);
        DestroyBitImage(&image);
    }
}

TEST(AnalyseLayout, MirroredPriorZoneKeepsStackedLinesApart) {
    // Two lines, rows 10-20 and 28-38. A prior zone over the rows between them,
    // given in mirrored rows, keeps them in separate zones; the same entry
    // with an attachment is ignored.
    Canvas canvas(240, 50);
    canvas.Paragraph(12, 10, 2, '#');
    BitImage image = DrawImage(canvas.rows);
    // Mirrored rows need the image height; row r is given as rows - 1 - r.
    const int32_t rows = image.rows;
    ZoneRecord separator{};
    separator.left = 0;
    separator.right = 240;
    // Rows 21-27 lie between the two lines. Mirrored on a 50-row image they give top 28 and bottom
    // 22, so in this record top exceeds bottom.
    separator.top = rows - 1 - 21;
    separator.bottom = rows - 1 - 27;
    ZoneRecordList prior{1, &separator};

    // Without the prior zone, the two lines fall into one zone.
    Analysis together(image);
    ASSERT_EQ(together.status, 0);
    EXPECT_EQ(together.zones.count, 1) << Describe(together.zones);

    Analysis apart(image, &prior);
    ASSERT_EQ(apart.status, 0);
    EXPECT_EQ(apart.zones.count, 2) << Describe(apart.zones);

    // The working copy of the prior zones cannot be made: an empty result.
    SetAllocationFailure(1);
    Analysis noCopy(image, &prior);
    // Reset before the checks so that the later analyses and the destructors allocate normally.
    SetAllocationFailure(0);
    EXPECT_EQ(noCopy.status, 0);
    EXPECT_EQ(noCopy.zones.count, 0);

    // The same entry with a nonzero attachment must act as if there were no prior zone.
    separator.attachment = 1;
    Analysis ignored(image, &prior);
    ASSERT_EQ(ignored.status, 0);
    EXPECT_EQ(ignored.zones.count, 1) << Describe(ignored.zones);
    DestroyBitImage(&image);
}

TEST(AnalyseLayout, OutOfMemoryAnywhereLeavesNoZones) {
    Canvas canvas(260, 330);
    canvas.Paragraph(40, 10, 3, '#');
    canvas.Fill(10, 5, 22, 320, '#');
    // A 140 x 60 block added to the paragraph and the bar gives at least three zones, so that the
    // sweep passes through many allocations.
    canvas.Fill(60, 200, 200, 260, '#');
    BitImage image = DrawImage(canvas.rows);
    LayoutZoneList expected{0, nullptr};
    // A reference run without injected failures; its text is what the run without a failure must
    // reproduce.
    ASSERT_EQ(AnalyseLayout(&image, nullptr, 0, &expected), 0);
    ASSERT_GE(expected.count, 3);
    // Failing allocations end the analysis with status 1, except the
    // extraction's relabelling array, whose absence is an empty result.
    const std::string expectedText = Describe(expected);
    std::string text;
    bool empty = false;
    int emptyResults = 0;
    int failures = SweepAllocationFailures(
        [&] {
            LayoutZoneList zones{0, nullptr};
            int32_t status = AnalyseLayout(&image, nullptr, 0, &zones);
            text = Describe(zones);
            // An empty result needs both a zero count and a null item list.
            empty = zones.count == 0 && zones.items == nullptr;
            ReleaseLayoutZones(&zones);
            return status;
        },
        [&](int32_t status, int64_t failedAt) {
            // failedAt 0 is the run in which no allocation was made to fail.
            if (failedAt == 0) {
                EXPECT_EQ(status, 0);
                EXPECT_EQ(text, expectedText);
                return;
            }
            EXPECT_TRUE(empty) << failedAt;
            // A status of 0 despite a failed allocation is the empty result the comment above
            // allows, so it may occur at most once.
            if (status == 0)
                ++emptyResults;
            else
                EXPECT_EQ(status, 1) << failedAt;
        });
    EXPECT_GT(failures, 10);
    EXPECT_LE(emptyResults, 1);
    // expected was filled directly rather than through Analysis, so it is released by hand.
    ReleaseLayoutZones(&expected);
    DestroyBitImage(&image);
}

TEST(ExtractAndCluster, MissingArgumentsWriteNothing) {
    BitImage image = DrawImage({"##", "##"});
    // The counts 7 and 9 and info.rows 5 are marker values: after the calls with a null argument
    // they must be unchanged, proving that nothing was written.
    ClusterList clusters{7, nullptr};
    ComponentSet components{9, nullptr};
    ScanInfo info{};
    info.rows = 5;
    EXPECT_EQ(ExtractAndCluster(nullptr, &clusters, 5, &components, &info), 3);
    EXPECT_EQ(ExtractAndCluster(&image, nullptr, 5, &components, &info), 3);
    EXPECT_EQ(clusters.count, 7);
    EXPECT_EQ(components.count, 9);
    EXPECT_EQ(info.rows, 5);
    DestroyBitImage(&image);
}

TEST(CollectTallMembers, OnlySizeClassTwoInClusterAndMemberOrder) {
    // The sixth value is the size class: the first member (class 2) is collected and its neighbour
    // (class 1) is not.
    ClusterMember first[] = {{1, 0, 5, 0, 400, 2, -1}, {1, 6, 9, 0, 10, 1, -1}};
    ClusterMember second[] = {{2, 20, 30, 3, 700, 2, -1}};
    Cluster items[] = {
        {0, 9, 0, 400, 2, first}, {0, 0, 0, 0, 0, nullptr}, {20, 30, 3, 700, 1, second}};
    ClusterList clusters{3, items};
    // Starting with count 5 shows that the call overwrites the list rather than appending to it.
    LayoutZoneList zones{5, nullptr};
    ASSERT_EQ(CollectTallMembers(&clusters, &zones), 0);
    EXPECT_EQ(Describe(zones), "{0,0,5,400 kind 5} {20,3,30,700 kind 5} ");
    ReleaseLayoutZones(&zones);

    // A list holding only the empty cluster gives count 0 with a null item list.
    ClusterList none{1, &items[1]};
    ASSERT_EQ(CollectTallMembers(&none, &zones), 0);
    EXPECT_EQ(zones.count, 0);
    EXPECT_EQ(zones.items, nullptr);

    SetAllocationFailure(1);
    // Failing the allocation gives status 1 and still leaves the list empty.
    EXPECT_EQ(CollectTallMembers(&clusters, &zones), 1);
    SetAllocationFailure(0);
    EXPECT_EQ(zones.count, 0);
    EXPECT_EQ(zones.items, nullptr);
}
