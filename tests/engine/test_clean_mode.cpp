// Tests of clean mode: the kept candidate scan, the post-pass rules on drawn
// fixtures, whole runs against exact mode, and the real pages of the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "clean_mode.h"
#include "components.h"
#include "dark_candidates.h"
#include "detection.h"
#include "drawing.h"
#include "engine_fixtures.h"
#include "interface.h"
#include "vantik.h"

namespace {

using namespace drawing;

// Number of pixels that differ between two images of the same size, and how
// many of them lie outside the box [x0, x1) x [y0, y1).
struct Difference {
    int64_t changed = 0;
    int64_t outside = 0;
};

Difference Compare(const BitImage& a, const BitImage& b, int32_t x0 = 0, int32_t y0 = 0,
                   int32_t x1 = 0, int32_t y1 = 0) {
    Difference d;
    for (int32_t y = 0; y < a.rows; ++y)
        for (int32_t x = 0; x < a.width; ++x)
            if (IsInk(a, x, y) != IsInk(b, x, y)) {
                ++d.changed;
                if (x < x0 || x >= x1 || y < y0 || y >= y1) ++d.outside;
            }
    return d;
}

// The copy of a page with the box [x0, x1) x [y0, y1) inverted: what a
// cleanly corrected banner looks like.
BitImage InvertedCopy(const BitImage& page, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    BitImage copy{};
    CloneBitImage(&page, &copy);
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) Paint(&copy, x, y, x + 1, y + 1, !IsInk(page, x, y));
    return copy;
}

// Widest stretch of ink in a row between columns x0 and x1.
int32_t LongestInk(const BitImage& page, int32_t y, int32_t x0, int32_t x1) {
    int32_t best = 0;
    int32_t run = 0;
    for (int32_t x = x0; x < x1; ++x) {
        run = IsInk(page, x, y) ? run + 1 : 0;
        if (run > best) best = run;
    }
    return best;
}

// Runs the post-pass on the scan's candidate c as if the tests had accepted it.
struct BlockResult {
    int32_t status;
    int32_t verdict;
    int32_t a, b, x0, x1;  // block rows relative to the component's top, kept columns
};

BlockResult CleanCandidate(BitImage* page, int32_t c) {
    CandidateScan scan{};
    FindDarkCandidatesKept(page, 80, &scan);
    BlockResult result{-1, -1, 0, 0, 0, 0};
    if (c < scan.candidates.count) {
        const DarkCandidate& candidate = scan.candidates.items[c];
        int32_t k = scan.componentOf[c];
        const Component& component = scan.components.items[k];
        GrowBlock(&component, candidate.top - component.top, candidate.bottom - component.top, 80,
                  &result.a, &result.b);
        result.status = CleanBlock(page, &scan, k, result.a, result.b, &result.verdict, &result.x0,
                                   &result.x1, nullptr, nullptr);
    }
    ReleaseCandidateScan(&scan);
    return result;
}

// ---------------------------------------------------------------------------
// The kept scan gives exactly the finder's candidates.

TEST(FindDarkCandidatesKept, SameCandidatesAsTheFinderWithTheirComponents) {
    struct Case {
        const char* name;
        BitImage (*draw)();
    };
    const Case cases[] = {
        {"banner and bar",
         [] {
             BitImage page = BlankPage(700, 300);
             Paint(&page, 20, 10, 600, 40, true);
             DrawLetterBanner(&page, 30, 100, 650, 170, "HEADER TEXT", 30, 20);
             return page;
         }},
        {"two slabs on a stem",
         [] {
             BitImage page = BlankPage(400, 200);
             Paint(&page, 10, 10, 300, 60, true);
             Paint(&page, 100, 60, 150, 90, true);
             Paint(&page, 10, 90, 300, 150, true);
             return page;
         }},
        {"text only",
         [] {
             BitImage page = BlankPage(400, 100);
             DrawLetters(&page, 10, 10, "NO DARK BAND", 20, true);
             return page;
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Page page(test.draw());
        DarkCandidateList expected{};
        int32_t expectedStatus = FindDarkCandidates(page.get(), 80, &expected);
        CandidateScan scan{};
        EXPECT_EQ(FindDarkCandidatesKept(page.get(), 80, &scan), expectedStatus);
        ASSERT_EQ(scan.candidates.count, expected.count);
        for (int32_t i = 0; i < expected.count; ++i) {
            const DarkCandidate& a = scan.candidates.items[i];
            const DarkCandidate& b = expected.items[i];
            EXPECT_EQ(std::vector<int32_t>({a.left, a.right, a.top, a.bottom, a.darkness}),
                      std::vector<int32_t>({b.left, b.right, b.top, b.bottom, b.darkness}));
            // The band's rows and columns lie in its component.
            const Component& k = scan.components.items[scan.componentOf[i]];
            EXPECT_LE(k.top, a.top);
            EXPECT_LE(a.bottom, k.bottom);
            EXPECT_LE(k.left, a.left);
            EXPECT_LE(a.right, k.right);
            EXPECT_NE(k.rowCount, nullptr);
        }
        EXPECT_EQ(scan.runRowCount, page->rows);
        ReleaseDarkCandidates(&expected);
        ReleaseCandidateScan(&scan);
        EXPECT_EQ(scan.runRows, nullptr);
        EXPECT_EQ(scan.components.count, 0);
    }
}

TEST(FindDarkCandidatesKept, ReleasesEverythingWhenMemoryRunsOut) {
    Page page(BlankPage(700, 200));
    DrawLetterBanner(page.get(), 30, 50, 650, 120, "HEADER TEXT", 30, 20);
    SweepAllocationFailures(
        [&] {
            CandidateScan scan{};
            int32_t status = FindDarkCandidatesKept(page.get(), 80, &scan);
            ReleaseCandidateScan(&scan);
            EXPECT_EQ(scan.runRows, nullptr);
            EXPECT_EQ(scan.components.items, nullptr);
            return status;
        },
        [](int32_t status, int64_t failedAt) {
            // The extraction reports a missing relabelling array as 2.
            if (failedAt == 0) {
                EXPECT_EQ(status, kOk);
            } else {
                EXPECT_TRUE(status == kNoMemory || status == kRejected) << status;
            }
        });
}

// ---------------------------------------------------------------------------
// Post-pass rules, each on the fault it prevents. The candidate is handed to
// the post-pass directly, as if the detection's tests had accepted it.

TEST(CleanBlock, GrowsThroughTheEdgeRowsTheBandLostAndInvertsTheWholeBanner) {
    Page page(BlankPage(500, 100));
    DrawLetterBanner(page.get(), 40, 20, 460, 84, "BANNER TEXT", 28, 24);
    BitImage expected = InvertedCopy(page.image(), 40, 20, 460, 84);

    CandidateScan scan{};
    FindDarkCandidatesKept(page.get(), 80, &scan);
    ASSERT_EQ(scan.candidates.count, 1);
    // The band itself misses the banner's first and last rows.
    EXPECT_GT(scan.candidates.items[0].top, 20);
    EXPECT_LE(scan.candidates.items[0].bottom, 83);
    ReleaseCandidateScan(&scan);

    BlockResult result = CleanCandidate(page.get(), 0);
    EXPECT_EQ(result.status, kOk);
    EXPECT_EQ(result.verdict, kCleanCorrected);
    EXPECT_EQ(result.a, 0);
    EXPECT_EQ(result.b, 64);
    EXPECT_EQ(result.x0, 40);
    EXPECT_EQ(result.x1, 460);
    EXPECT_EQ(ImageText(page.image()), ImageText(expected));
    DestroyBitImage(&expected);
}

TEST(CleanBlock, LeavesLettersThatTouchTheBannersSideOutOfIt) {
    Page page(BlankPage(700, 100));
    DrawLetterBanner(page.get(), 40, 20, 460, 84, "BANNER TEXT", 28, 24);
    // Black letters of the page's text run into the banner's right side.
    DrawLetters(page.get(), 460, 40, "HEH", 22, true);
    Paint(page.get(), 455, 45, 465, 50, true);  // joins the first letter to the banner
    BitImage expected = InvertedCopy(page.image(), 40, 20, 460, 84);

    BlockResult result = CleanCandidate(page.get(), 0);
    EXPECT_EQ(result.verdict, kCleanCorrected);
    EXPECT_EQ(result.x0, 40);
    EXPECT_EQ(result.x1, 460);
    EXPECT_EQ(Compare(page.image(), expected).changed, 0);
    DestroyBitImage(&expected);
}

TEST(CleanBlock, LeavesDarkMassesThatAreNotBannersUnchanged) {
    struct Case {
        const char* name;
        void (*draw)(BitImage*);
        int32_t verdict;
    };
    const Case cases[] = {
        // Bold letters joined into one mass: the letters' rows above and below
        // the joining stroke are dropped as marks touching it, and what is
        // left has no hole.
        {"bold black headline",
         [](BitImage* page) {
             int32_t x = 20;
             for (int i = 0; i < 6; ++i) x = DrawLetters(page, x, 20, "H", 42, true, 6) - 10;
             Paint(page, 20, 38, x, 44, true);
         },
         kCleanTexture},
        // The scanner's black background above a tilted page: the page's white
        // corner opens to the outside, and no row near the bottom is solid.
        {"black margin along a tilted page",
         [](BitImage* page) {
             Paint(page, 0, 0, 600, 12, true);
             Paint(page, 0, 12, 30, 200, true);
             Paint(page, 570, 12, 600, 200, true);
             for (int32_t y = 12; y < 60; ++y) Paint(page, 30 + (y - 12) * 12, y, 570, y + 1, true);
             DrawLetters(page, 100, 80, "PAGE TEXT", 20, true);
         },
         kCleanNoFrame},
        // A framed halftone: solid frame, but the light inside is fine dots.
        {"framed halftone",
         [](BitImage* page) {
             Paint(page, 20, 20, 520, 120, true);
             for (int32_t y = 28; y < 112; y += 5)
                 for (int32_t x = 28 + (y / 5 % 2) * 2; x < 512; x += 5)
                     Paint(page, x, y, x + 2, y + 2, false);
         },
         kCleanTexture},
        // A solid bar: nothing white inside.
        {"solid bar", [](BitImage* page) { Paint(page, 20, 20, 520, 60, true); }, kCleanTexture},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Page page(BlankPage(600, 200));
        test.draw(page.get());
        BitImage before{};
        CloneBitImage(page.get(), &before);
        BlockResult result = CleanCandidate(page.get(), 0);
        EXPECT_EQ(result.status, kOk);
        EXPECT_EQ(result.verdict, test.verdict);
        EXPECT_EQ(Compare(page.image(), before).changed, 0);
        DestroyBitImage(&before);
    }
}

TEST(CleanBlock, ReleasesEverythingWhenMemoryRunsOut) {
    Page page(BlankPage(500, 100));
    DrawLetterBanner(page.get(), 40, 20, 460, 84, "BANNER TEXT", 28, 24);
    CandidateScan scan{};
    ASSERT_EQ(FindDarkCandidatesKept(page.get(), 80, &scan), kOk);
    BitImage before{};
    CloneBitImage(page.get(), &before);
    SweepAllocationFailures(
        [&] {
            int32_t verdict = -1, x0 = 0, x1 = 0;
            int32_t status = CleanBlock(page.get(), &scan, scan.componentOf[0], 0, 64, &verdict,
                                        &x0, &x1, nullptr, nullptr);
            if (status == kNoMemory) {
                EXPECT_EQ(Compare(page.image(), before).changed, 0);
            }
            return status;
        },
        [](int32_t status, int64_t failedAt) {
            EXPECT_EQ(status, failedAt == 0 ? kOk : kNoMemory);
        });
    ReleaseCandidateScan(&scan);
    DestroyBitImage(&before);
}

// ---------------------------------------------------------------------------
// Whole runs: clean mode against exact mode on the faults it was made for.

// Runs exact mode on a copy of page and clean mode on page itself.
struct BothModes {
    ZoneRecordList exactZones{};
    ZoneRecordList cleanZones{};
    BitImage exact{};
    int32_t cleanStatus = -1;
    explicit BothModes(BitImage* page) {
        CloneBitImage(page, &exact);
        DetectInvertedZones(&exact, &exactZones, 80, 120);
        cleanStatus = DetectCleanZones(page, &cleanZones, 80, 120);
    }
    BothModes(const BothModes&) = delete;
    BothModes& operator=(const BothModes&) = delete;
    ~BothModes() {
        ReleaseZoneRecords(&exactZones);
        ReleaseZoneRecords(&cleanZones);
        DestroyBitImage(&exact);
    }
};

// The longest ink run of any row of the box, as a share of its width (per mille).
int32_t DarkestStrip(const BitImage& page, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int32_t best = 0;
    for (int32_t y = y0; y < y1; ++y) best = std::max(best, LongestInk(page, y, x0, x1));
    return best * 1000 / (x1 - x0);
}

TEST(DetectCleanZones, BannerWhoseTextBreaksTheBandComesOutWithoutBlackStrips) {
    // Bold white text makes the text rows far lighter than the padding rows,
    // so the band breaks: exact mode leaves the banner black, or black strips
    // across it; clean mode merges the pieces, grows them and inverts it all.
    for (int32_t bold : {10, 12}) {
        SCOPED_TRACE(bold);
        Page page(BlankPage(800, 200));
        DrawLetterBanner(page.get(), 40, 40, 760, 110, "HEADLINE NEWS", 36, 10, bold);
        BitImage expected = InvertedCopy(page.image(), 40, 40, 760, 110);
        BothModes run(page.get());
        EXPECT_GE(DarkestStrip(run.exact, 40, 40, 760, 110), 1000);
        EXPECT_EQ(run.cleanStatus, kOk);
        EXPECT_EQ(Compare(page.image(), expected).changed, 0);
        EXPECT_LT(DarkestStrip(page.image(), 40, 40, 760, 110), 500);
        ASSERT_EQ(run.cleanZones.count, 1);
        const ZoneRecord& zone = run.cleanZones.items[0];
        EXPECT_EQ(std::vector<int32_t>({zone.left, zone.top, zone.right, zone.bottom}),
                  std::vector<int32_t>({40, 40, 760, 110}));
        DestroyBitImage(&expected);
    }
}

TEST(DetectCleanZones, SecondChanceCorrectsWhatExactModeMisses) {
    struct Case {
        const char* name;
        void (*draw)(BitImage*);
        std::array<int32_t, 4> box;  // the banner's box: x0, y0, x1, y1
        bool exactlyInverted;        // the box comes out as the exact inverse
    };
    const Case cases[] = {
        // Text 19 rows tall: its text zone spans 18 rows.
        {"19-row white-on-black header",
         [](BitImage* page) { DrawLetterBanner(page, 40, 40, 660, 80, "HEADER TEXT", 19, 24); },
         {40, 40, 660, 80},
         true},
        // A dense bar with small text: ink from 961 to 990 per mille.
        {"dense bar with small text",
         [](BitImage* page) {
             Paint(page, 40, 40, 860, 90, true);
             DrawLetters(page, 400, 55, "ABC", 20, false);
         },
         {40, 40, 860, 90},
         true},
        // A banner turned by 3 degrees: its box has white corners.
        {"skewed banner",
         [](BitImage* page) {
             DrawTurnedBanner(page, 450, 100, 800, 60, "TURNED BANNER", 28, 3.0);
         },
         {49, 53, 851, 148},
         false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Page page(BlankPage(900, 200));
        test.draw(page.get());
        const auto [x0, y0, x1, y1] = test.box;
        BitImage expected = InvertedCopy(page.image(), x0, y0, x1, y1);
        BitImage before{};
        CloneBitImage(page.get(), &before);
        BothModes run(page.get());
        EXPECT_EQ(run.exactZones.count, 0);
        EXPECT_EQ(Compare(run.exact, before).changed, 0);
        EXPECT_EQ(run.cleanStatus, kOk);
        EXPECT_EQ(run.cleanZones.count, 1);
        Difference change = Compare(page.image(), before, x0, y0, x1, y1);
        EXPECT_EQ(change.outside, 0);
        EXPECT_LT(DarkestStrip(page.image(), x0, y0, x1, y1), 500);
        if (test.exactlyInverted) {
            EXPECT_EQ(Compare(page.image(), expected).changed, 0);
        }
        DestroyBitImage(&before);
        DestroyBitImage(&expected);
    }
}

// An ordered dither of a shade in rings, as a halftoned photograph: its dark
// rings are bands lighter than the darkness limit whose components are dark
// enough for a second chance, and speckled with holes one row tall.
TEST(DetectCleanZones, SecondChanceTurnsSpeckleAwayBeforeTheLayoutAnalysis) {
    static const int32_t kBayer[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Page page(BlankPage(1400, 1000));
    for (int32_t y = 50; y < 950; ++y)
        for (int32_t x = 50; x < 1350; ++x) {
            const int64_t dx = x - 700, dy = y - 500;
            if ((dx * dx + dy * dy) / 3000 % 17 > kBayer[y & 3][x & 3])
                Paint(page.get(), x, y, x + 1, y + 1, true);
        }
    BitImage before{};
    CloneBitImage(page.get(), &before);
    CleanReport report{};
    ZoneRecordList zones{};
    EXPECT_EQ(DetectCleanZonesReport(page.get(), &zones, 80, &report), kOk);
    EXPECT_EQ(zones.count, 0);
    EXPECT_EQ(Compare(page.image(), before).changed, 0);
    int32_t speckled = 0;
    for (int32_t i = 0; i < report.count; ++i) {
        const CleanEntry& entry = report.items[i];
        if (entry.tiled != 0) continue;
        EXPECT_NE(entry.verdict, kCleanNoText) << "candidate " << i;
        if (entry.verdict == kCleanTexture && entry.darkness < 700 && entry.blockRight == 0)
            ++speckled;
    }
    EXPECT_GT(speckled, 0);
    ReleaseCleanReport(&report);
    ReleaseZoneRecords(&zones);
    DestroyBitImage(&before);
}

TEST(DetectCleanZones, CorrectsEveryWhiteOnBlackBlockWhateverItsShape) {
    // Each page: what is drawn, and the boxes that must come out exactly
    // inverted; every other pixel must stay as it was.
    struct Case {
        const char* name;
        void (*draw)(BitImage*);
        std::vector<std::array<int32_t, 4>> boxes;
    };
    const Case cases[] = {
        {"three-line reversed box",
         [](BitImage* page) {
             DrawReversedBox(page, 100, 100, 460, 260, {"THREE LINES", "OF WHITE", "TEXT"}, 28, 24);
         },
         {{100, 100, 460, 260}}},
        {"dark slide",
         [](BitImage* page) {
             DrawReversedBox(page, 100, 100, 660, 400,
                             {"SLIDE TITLE", "", "FIRST POINT", "SECOND POINT"}, 28, 40);
         },
         {{100, 100, 660, 400}}},
        {"page number in a box",
         [](BitImage* page) {
             DrawReversedBox(page, 200, 200, 274, 254, {"28"}, 30, 12);
             DrawLetters(page, 300, 210, "PAGE", 30, true);
         },
         {{200, 200, 274, 254}}},
        {"page number in a tight box (padding under a fifth of the text's height)",
         [](BitImage* page) {
             DrawReversedBox(page, 200, 200, 262, 242, {"11"}, 30, 6);
             DrawLetters(page, 300, 206, "PAGE", 30, true);
         },
         {{200, 200, 262, 242}}},
        {"label strip of heavy letters 36 rows tall in 44 (4 rows of padding above and below)",
         [](BitImage* page) {
             // Too dark for a banner; a tight box whose median hole is 818 per
             // mille of its rows.
             Paint(page, 100, 100, 700, 144, true);
             DrawLetters(page, 107, 104, "WHICH SALES", 36, false, 9);
         },
         {{100, 100, 700, 144}}},
        {"label strip whose heaviest letters break its tiles at a column of letters",
         [](BitImage* page) {
             // The tiles give two blocks, each cut out of the strip (W), with
             // no step to cut at: the strip is decided across its width.
             Paint(page, 100, 100, 700, 144, true);
             int32_t x = DrawLetters(page, 107, 104, "WHICH", 36, false, 5);
             x = DrawLetters(page, x, 104, "MW", 36, false, 12);
             DrawLetters(page, x, 104, "SALES", 36, false, 5);
         },
         {{100, 100, 700, 144}}},
        {"label strip of letters 16 rows tall in 26 (5 rows of padding above and below)",
         [](BitImage* page) {
             // A median hole of 16 rows, 615 per mille of the rows: a tight
             // box by its many letters of one height.
             Paint(page, 100, 100, 700, 126, true);
             DrawLetters(page, 107, 105, "HAS RETURN GROWTH", 16, false, 1);
         },
         {{100, 100, 700, 126}}},
        {"black band with a row of square windows 16 rows tall in 26",
         [](BitImage* page) {
             // As many holes of one height as a line of letters, but each
             // fills its box: no strokes.
             Paint(page, 100, 100, 700, 126, true);
             for (int32_t i = 0; i < 9; ++i)
                 Paint(page, 110 + 64 * i, 105, 140 + 64 * i, 121, false);
         },
         {}},
        {"heavy black letter whose counter fills most of its height",
         [](BitImage* page) {
             // A square counter 40 rows tall in a letter 56 rows tall: a filled
             // blob, not a stroke.
             Paint(page, 100, 100, 160, 156, true);
             Paint(page, 112, 108, 148, 148, false);
             DrawLetters(page, 180, 110, "BOLD", 40, true, 8);
         },
         {}},
        {"numbered squares of a list",
         [](BitImage* page) {
             // A digit 16 rows tall in a square of 24: a mark of the list.
             for (int32_t y : {100, 160, 220}) {
                 DrawReversedBox(page, 100, y, 124, y + 24, {"1"}, 16, 4);
                 DrawLetters(page, 140, y + 4, "ITEM TEXT", 16, true);
             }
         },
         {}},
        {"small boxes of text 10 rows tall",
         [](BitImage* page) {
             DrawReversedBox(page, 100, 100, 260, 134, {"SMALL TEXT"}, 10, 12);
             DrawReversedBox(page, 100, 200, 330, 259, {"A LABEL OF", "TWO LINES"}, 10, 12);
         },
         {{100, 100, 260, 134}, {100, 200, 330, 259}}},
        {"table with a white-on-black header row",
         [](BitImage* page) { DrawTable(page, 100, 100, 4, 4, 150, 44, 3); },
         {{100, 100, 703, 147}}},
        {"reversed box joined to a table's header row by rules",
         [](BitImage* page) {
             DrawReversedBox(page, 100, 20, 460, 180, {"THREE LINES", "OF WHITE", "TEXT"}, 28, 24);
             Paint(page, 120, 180, 123, 200, true);
             Paint(page, 440, 180, 443, 200, true);
             DrawTable(page, 100, 200, 4, 4, 150, 44, 3);
         },
         {{100, 20, 460, 180}, {100, 200, 703, 247}}},
        {"header cell on a table's top rule that touches its foot along part of its width",
         [](BitImage* page) {
             // The cells and the rule step down 2 rows a cell, as on a turned
             // page; a gap of 1 row under each cell, closed under part of the
             // middle one: the rule joins that cell's component, and is
             // dark on the rows of the gap under it.
             const char* words[] = {"NORTH", "SOUTH", "EAST"};
             for (int32_t c = 0; c < 3; ++c) {
                 const int32_t x0 = 60 + 310 * c;
                 const int32_t y1 = 146 + 2 * c;
                 DrawReversedBox(page, x0, y1 - 46, x0 + 300, y1, {words[c]}, 28, 9);
                 Paint(page, x0 - 5, y1 + 1, x0 + 305, y1 + 5, true);
             }
             Paint(page, 500, 148, 540, 149, true);
         },
         {{60, 100, 360, 146}, {370, 102, 670, 148}, {680, 104, 980, 150}}},
        {"boxes touching each other, stacked, of different widths",
         [](BitImage* page) {
             // A heading tab on a wider box on a box set in: one dark mass.
             DrawReversedBox(page, 100, 40, 400, 110, {"HEADING"}, 28, 20);
             DrawReversedBox(page, 100, 110, 760, 260, {"THREE LINES", "OF WHITE", "TEXT"}, 28, 24);
             DrawReversedBox(page, 160, 260, 900, 340, {"ANOTHER BOX"}, 28, 24);
         },
         {{100, 40, 400, 110}, {100, 110, 760, 260}, {160, 260, 900, 340}}},
        {"wide box on a narrower one, joined by short rules across a thin gap",
         [](BitImage* page) {
             // The band's left end is the foot of the box under it: the two are
             // decided as one mass and both corrected, not the band's right end alone.
             DrawReversedBox(page, 100, 100, 760, 164, {"WIDE BOX ON TOP"}, 28, 18);
             Paint(page, 120, 164, 123, 167, true);
             Paint(page, 370, 164, 373, 167, true);
             DrawReversedBox(page, 100, 167, 400, 323, {"A BOX", "OF THREE", "LINES"}, 28, 22);
         },
         {{100, 100, 760, 164}, {100, 167, 400, 323}}},
        {"wide box on a narrower one, joined by short rules across a gap of 4 rows",
         [](BitImage* page) {
             // The gap's rows are steady but not solid: the cut lies between
             // the upper box's last row and the lower box's first.
             DrawReversedBox(page, 100, 100, 760, 164, {"WIDE BOX ON TOP"}, 28, 18);
             Paint(page, 120, 164, 123, 168, true);
             Paint(page, 370, 164, 373, 168, true);
             DrawReversedBox(page, 100, 168, 400, 324, {"A BOX", "OF THREE", "LINES"}, 28, 22);
         },
         {{100, 100, 760, 164}, {100, 168, 400, 324}}},
        {"banner on a stack of boxes, each joined to the next by short rules across a thin gap",
         [](BitImage* page) {
             // The banner is inverted first; the boxes under it are still decided.
             DrawReversedBox(page, 100, 40, 760, 130, {"A BANNER ON TOP"}, 28, 30);
             Paint(page, 130, 130, 133, 133, true);
             Paint(page, 700, 130, 703, 133, true);
             DrawReversedBox(page, 120, 133, 680, 293, {"THREE LINES", "OF WHITE", "TEXT"}, 28, 24);
             Paint(page, 150, 293, 153, 295, true);
             Paint(page, 650, 293, 653, 295, true);
             DrawReversedBox(page, 40, 295, 800, 495, {"A WIDER BOX", "OF TWO LINES"}, 28, 50);
         },
         {{100, 40, 760, 130}, {120, 133, 680, 293}, {40, 295, 800, 495}}},
        {"box on a narrower one, joined by rules across a gap of 10 rows",
         [](BitImage* page) {
             // The tiles' window spans the gap: one mass, no rectangle, and
             // no step both of whose sides are solid within reach of it.
             DrawReversedBox(page, 100, 100, 500, 250, {"THREE LINES", "OF WHITE", "TEXT"}, 28, 24);
             Paint(page, 130, 250, 134, 260, true);
             Paint(page, 380, 250, 384, 260, true);
             DrawReversedBox(page, 100, 260, 420, 400, {"A BOX OF", "TWO LINES"}, 28, 24);
         },
         {{100, 100, 500, 250}, {100, 260, 420, 400}}},
        {"boxes of one width, joined by rules across a gap of 10 rows",
         [](BitImage* page) {
             DrawReversedBox(page, 100, 100, 500, 250, {"THREE LINES", "OF WHITE", "TEXT"}, 28, 24);
             Paint(page, 130, 250, 134, 260, true);
             Paint(page, 466, 250, 470, 260, true);
             DrawReversedBox(page, 100, 260, 500, 400, {"A BOX OF", "TWO LINES"}, 28, 24);
         },
         {{100, 100, 500, 250}, {100, 260, 500, 400}}},
        {"boxes of one width, joined by rules across a gap of 2 rows",
         [](BitImage* page) {
             // One mass that passes every check whole: each box is corrected
             // on its own, the gap and the rules in it stay as they are.
             DrawReversedBox(page, 100, 100, 500, 250, {"THREE LINES", "OF WHITE", "TEXT"}, 28, 24);
             Paint(page, 130, 250, 134, 252, true);
             Paint(page, 466, 250, 470, 252, true);
             DrawReversedBox(page, 100, 252, 500, 392, {"A BOX OF", "TWO LINES"}, 28, 24);
         },
         {{100, 100, 500, 250}, {100, 252, 500, 392}}},
        {"three boxes of one width, joined by rules across gaps of 3 and 4 rows",
         [](BitImage* page) {
             DrawReversedBox(page, 100, 60, 560, 200, {"A BOX OF", "TWO LINES"}, 28, 24);
             Paint(page, 140, 200, 143, 203, true);
             Paint(page, 500, 200, 503, 203, true);
             DrawReversedBox(page, 100, 203, 560, 363, {"THREE LINES", "OF WHITE", "TEXT"}, 28, 24);
             Paint(page, 300, 363, 303, 367, true);
             DrawReversedBox(page, 100, 367, 560, 507, {"ANOTHER BOX", "OF TWO"}, 28, 24);
         },
         {{100, 60, 560, 200}, {100, 203, 560, 363}, {100, 367, 560, 507}}},
        {"banner between two boxes, each joined to it by short rules across a thin gap",
         [](BitImage* page) {
             // The banner is inverted first; the boxes above and below it are
             // each decided on their own.
             DrawReversedBox(page, 120, 40, 520, 200, {"THREE LINES", "OF WHITE", "TEXT"}, 28, 24);
             Paint(page, 150, 200, 153, 203, true);
             Paint(page, 480, 200, 483, 203, true);
             DrawReversedBox(page, 100, 203, 760, 293, {"A BANNER BETWEEN"}, 28, 30);
             Paint(page, 170, 293, 173, 296, true);
             Paint(page, 650, 293, 653, 296, true);
             DrawReversedBox(page, 140, 296, 700, 456, {"ANOTHER BOX", "OF THREE", "LINES"}, 28,
                             24);
         },
         {{120, 40, 520, 200}, {100, 203, 760, 293}, {140, 296, 700, 456}}},
        {"box under a wider banner from the same left edge, joined by rules across 4 rows",
         [](BitImage* page) {
             // Above the box, past the gap, the banner still reads as a dark
             // mass as wide as the box: it was inverted, the box is no foot.
             DrawReversedBox(page, 100, 40, 760, 130, {"A BANNER ON TOP"}, 28, 30);
             Paint(page, 120, 130, 124, 134, true);
             Paint(page, 600, 130, 604, 134, true);
             DrawReversedBox(page, 100, 134, 660, 178, {"A SHORT BOX UNDER IT"}, 24, 10);
         },
         {{100, 40, 760, 130}, {100, 134, 660, 178}}},
        {"boxes touching each other side by side, of different heights",
         [](BitImage* page) {
             DrawReversedBox(page, 100, 100, 420, 400, {"SIDEBAR", "WITH", "SEVERAL", "LINES"}, 28,
                             30);
             DrawReversedBox(page, 420, 100, 900, 190, {"A SHORT BOX"}, 28, 30);
             DrawReversedBox(page, 420, 230, 900, 320, {"NEXT TO IT"}, 28, 30);
             Paint(page, 420, 190, 900, 230, true);  // and a bar joining them
         },
         {{100, 100, 420, 400}, {420, 100, 900, 320}}},
        {"short box beside a taller one, its text starting 6 columns past their shared side",
         [](BitImage* page) {
             // The taller box's runs go on only 6 columns past its side on
             // the short box's lines of text: it is still cut out of a mass.
             DrawReversedBox(page, 100, 100, 420, 400, {"SIDEBAR", "WITH", "SEVERAL", "LINES"}, 28,
                             30);
             Paint(page, 420, 130, 900, 176, true);
             DrawLetters(page, 426, 139, "A SHORT BOX", 28, false);
         },
         {{100, 100, 420, 400}, {420, 130, 900, 176}}},
        {"reversed box next to a photograph with a sign in it",
         [](BitImage* page) {
             DrawPhoto(page, 60, 100, 400, 440);
             DrawReversedBox(page, 160, 200, 330, 260, {"SIGN"}, 28, 16);
             DrawReversedBox(page, 430, 100, 790, 260, {"THREE LINES", "OF WHITE", "TEXT"}, 28, 24);
         },
         {{430, 100, 790, 260}}},
        {"sign at the top edge of a dithered photograph",
         [](BitImage* page) {
             // Dense dither (sparse light specks) in the photograph's top rows
             // round the sign, a lighter dither below, both its full width: the
             // sign is part of the photograph, nothing of it is inverted.
             for (int32_t y = 100; y < 400; ++y)
                 for (int32_t x = 100; x < 700; ++x) {
                     const bool dark = y < 210 ? (x * 7 + y * 13) % 127 != 0 : (x + y) % 2 == 0;
                     if (dark) Paint(page, x, y, x + 1, y + 1, true);
                 }
             DrawReversedBox(page, 116, 130, 600, 210, {"USED CARS"}, 30, 25);
         },
         {}},
        {"sign with a dark dither against its side",
         [](BitImage* page) {
             // A photograph dithered in diagonal lines, half dark in the 12
             // columns left of the sign: at most the sign's own box is inverted.
             for (int32_t y = 100; y < 400; ++y)
                 for (int32_t x = 100; x < 800; ++x) {
                     const bool dark = x >= 238 && x < 250 ? (x + y) % 2 == 0 : (x + y) % 4 == 0;
                     if (dark) Paint(page, x, y, x + 1, y + 1, true);
                 }
             DrawReversedBox(page, 250, 220, 680, 280, {"OPEN DAILY"}, 30, 15);
         },
         {{250, 220, 680, 280}}},
        {"sign in a framed photograph, a white gap and a light dither between",
         [](BitImage* page) {
             // The frame's sides run past the sign's rows, a white gap on its
             // left, diagonal lines a dot every 6 rows on its right: at most
             // the sign's own box is inverted, the frame stays black.
             for (int32_t y = 100; y < 400; ++y)
                 for (int32_t x = 100; x < 700; ++x)
                     if ((x + y) % 6 == 0) Paint(page, x, y, x + 1, y + 1, true);
             Paint(page, 100, 100, 700, 104, true);
             Paint(page, 100, 396, 700, 400, true);
             Paint(page, 100, 100, 104, 400, true);
             Paint(page, 696, 100, 700, 400, true);
             Paint(page, 104, 200, 112, 300, false);
             DrawReversedBox(page, 112, 220, 688, 280, {"OPEN DAILY"}, 30, 15);
         },
         {{112, 220, 688, 280}}},
        {"bold black headline",
         [](BitImage* page) { DrawLetters(page, 60, 100, "BOLD HEADLINE", 60, true, 8); },
         {}},
        {"black border and a bar",
         [](BitImage* page) {
             Paint(page, 0, 0, 1000, 30, true);
             Paint(page, 0, 670, 1000, 700, true);
             Paint(page, 0, 0, 30, 700, true);
             Paint(page, 970, 0, 1000, 700, true);
             Paint(page, 100, 300, 700, 340, true);
             DrawLetters(page, 100, 400, "PAGE TEXT", 24, true);
         },
         {}},
        {"running head touching a banner from above",
         [](BitImage* page) {
             DrawLetterBanner(page, 100, 100, 900, 164, "BANNER TEXT", 28, 24);
             DrawLetters(page, 120, 82, "ANNUAL REPORT", 18, true, 2);
         },
         {{100, 100, 900, 164}}},
        {"banner under a rule whose letters reach its top and bottom edges",
         [](BitImage* page) {
             Paint(page, 100, 80, 900, 88, true);  // the rule, a gap, the band
             Paint(page, 100, 96, 900, 160, true);
             DrawLetters(page, 130, 96, "TIP", 40, false);  // open to the gap above
             DrawLetters(page, 300, 108, "OF THE NEWS", 34, false);
             DrawLetters(page, 760, 130, "LIE", 30, false);  // open to the page below
         },
         {{100, 96, 900, 160}}},
        {"band at the foot of a partly dithered panel",
         [](BitImage* page) {
             // A panel of white text, dithered at its top, standing on a band of
             // labels that also carries a chart's frame: the band alone is corrected.
             Paint(page, 100, 100, 300, 400, true);
             for (int32_t y = 100; y < 220; ++y)
                 for (int32_t x = 100 + y % 2; x < 300; x += 2)
                     Paint(page, x, y, x + 1, y + 1, false);
             DrawLetters(page, 120, 130, "IBM", 30, false, 4);
             DrawLetters(page, 120, 260, "DATA", 28, false);
             Paint(page, 320, 150, 880, 153, true);
             Paint(page, 320, 150, 323, 330, true);
             Paint(page, 877, 150, 880, 330, true);
             Paint(page, 300, 330, 900, 400, true);
             DrawLetters(page, 340, 350, "EARNINGS", 28, false);
             DrawLetters(page, 620, 350, "REVENUE", 28, false);
         },
         {{300, 330, 900, 400}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Page page(BlankPage(1000, 700));
        test.draw(page.get());
        BitImage expected{};
        CloneBitImage(page.get(), &expected);
        for (const auto& [x0, y0, x1, y1] : test.boxes) {
            BitImage next = InvertedCopy(expected, x0, y0, x1, y1);
            DestroyBitImage(&expected);
            expected = next;
        }
        ZoneRecordList zones{};
        EXPECT_EQ(DetectCleanZones(page.get(), &zones, 80, 120), kOk);
        EXPECT_EQ(zones.count, static_cast<int32_t>(test.boxes.size()));
        EXPECT_EQ(Compare(page.image(), expected).changed, 0);
        ReleaseZoneRecords(&zones);
        DestroyBitImage(&expected);
    }
}

TEST(DetectCleanZones, CutsBoxesSideBySideAlongAnEdgeTheScanRoughened) {
    // The taller box's last column, below the shorter box, lost a pixel in
    // every 12 rows (its outer edge, open to the page): the cut between the
    // boxes is found one column further in, and both are corrected.
    Page page(BlankPage(1000, 500));
    DrawReversedBox(page.get(), 100, 100, 420, 400, {"SIDEBAR", "WITH", "SEVERAL", "LINES"}, 28,
                    30);
    DrawReversedBox(page.get(), 420, 100, 900, 190, {"A SHORT BOX"}, 28, 30);
    std::vector<int32_t> notches;
    for (int32_t y = 196; y < 400; y += 12) {
        Paint(page.get(), 419, y, 420, y + 1, false);
        notches.push_back(y);
    }
    BitImage expected = InvertedCopy(page.image(), 100, 100, 420, 400);
    BitImage both = InvertedCopy(expected, 420, 100, 900, 190);
    DestroyBitImage(&expected);
    for (int32_t y : notches) Paint(&both, 419, y, 420, y + 1, false);  // light, open: stays
    ZoneRecordList zones{};
    EXPECT_EQ(DetectCleanZones(page.get(), &zones, 80, 120), kOk);
    EXPECT_EQ(zones.count, 2);
    EXPECT_EQ(Compare(page.image(), both).changed, 0);
    ReleaseZoneRecords(&zones);
    DestroyBitImage(&both);
}

TEST(DetectCleanZones, CutsAStackWhereTheGapOrTheEdgeAfterItIsNotSolid) {
    // A box on a wider one, whose line past the step is no solid row: each
    // box's text must come out inverted, two zones, nothing changed outside
    // the boxes. Edge pixels of the gap may stay.
    struct Case {
        const char* name;
        void (*draw)(BitImage*);
        std::array<std::array<int32_t, 4>, 2> boxes;
    };
    const Case cases[] = {
        {"short rules across a gap of 1 row, the wider box's first row roughened",
         [](BitImage* page) {
             // The wider box's first row lost a pixel in 3: the line where its
             // span settles is solid one row further in.
             DrawReversedBox(page, 100, 100, 500, 256, {"A BOX", "OF THREE", "LINES"}, 28, 22);
             Paint(page, 120, 256, 123, 257, true);
             Paint(page, 470, 256, 473, 257, true);
             DrawReversedBox(page, 180, 257, 900, 340, {"WIDER BOX UNDER IT"}, 28, 24);
             for (int32_t x = 181; x < 900; x += 3) Paint(page, x, 257, x + 1, 258, false);
         },
         {{{100, 100, 500, 256}, {180, 257, 900, 340}}}},
        {"a gap slanting down 6 rows across the boxes, as on a turned page",
         [](BitImage* page) {
             // Each row near the gap holds the end of one box and the start of
             // the other: no row there is solid, and their spans are the
             // union of both boxes'.
             DrawReversedBox(page, 180, 256, 900, 340, {"WIDER BOX UNDER IT"}, 28, 24);
             DrawReversedBox(page, 100, 100, 500, 263, {"A BOX", "OF THREE", "LINES"}, 28, 22);
             for (int32_t x = 100; x < 900; ++x) {
                 const int32_t g = 256 + (x - 100) * 6 / 800;
                 Paint(page, x, g, x + 1, g + 1, false);
                 if (x < 180) Paint(page, x, g + 1, x + 1, 263, false);
                 if (x >= 500) Paint(page, x, 256, x + 1, g, false);
             }
         },
         {{{100, 100, 500, 256}, {180, 257, 900, 340}}}},
        {"boxes joined by rules across a gap of 2 rows slanting up 8 rows, the wider box under",
         [](BitImage* page) {
             // As on a turned page: the wider box's far end starts first,
             // and the rows between the narrower box's last solid row and the
             // wider box's first span both boxes' extent, steady, not solid,
             // each holding a long light stretch of the gap.
             DrawReversedBox(page, 100, 100, 500, 264, {"A BOX", "OF THREE", "LINES"}, 28, 26);
             DrawReversedBox(page, 100, 258, 900, 400, {"WIDER BOX", "UNDER IT"}, 28, 26);
             for (int32_t x = 100; x < 900; ++x) {
                 const int32_t g = 264 - (x - 100) * 8 / 800;
                 if (x >= 500) Paint(page, x, 258, x + 1, g, false);
                 if (x != 150 && x != 151 && x != 450 && x != 451)  // two rules cross the gap
                     Paint(page, x, g, x + 1, g + 2, false);
             }
         },
         {{{100, 100, 500, 264}, {100, 258, 900, 400}}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Page page(BlankPage(1000, 500));
        test.draw(page.get());
        BitImage before{};
        CloneBitImage(page.get(), &before);
        ZoneRecordList zones{};
        EXPECT_EQ(DetectCleanZones(page.get(), &zones, 80, 120), kOk);
        EXPECT_EQ(zones.count, 2);
        int64_t outside = 0;
        int64_t textNotInverted = 0;
        for (int32_t y = 0; y < page.image().rows; ++y)
            for (int32_t x = 0; x < page.image().width; ++x) {
                const bool changed = IsInk(page.image(), x, y) != IsInk(before, x, y);
                bool inBox = false;
                bool inText = false;
                for (const auto& [x0, y0, x1, y1] : test.boxes) {
                    inBox = inBox || (x >= x0 && x < x1 && y >= y0 - 1 && y < y1 + 1);
                    inText = inText || (x >= x0 + 8 && x < x1 - 8 && y >= y0 + 8 && y < y1 - 8);
                }
                if (changed && !inBox) ++outside;
                if (!changed && inText) ++textNotInverted;
            }
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(textNotInverted, 0);
        ReleaseZoneRecords(&zones);
        DestroyBitImage(&before);
    }
}

TEST(DetectCleanZones, CorrectsALabelStripOnATurnedPage) {
    // A strip of letters too short to pass as a banner's text, on a page
    // turned by up to half a degree: its top and bottom edges slant across
    // several rows, and its side columns miss the rows the other corners
    // reach. Every pixel of the strip 3 or more pixels inside its outline
    // comes out inverted, nothing beyond it changes.
    struct Case {
        const char* name;
        int32_t width, height, textHeight;
        double angle;
    };
    const Case cases[] = {
        {"letters of 16 rows in 36, turned 0.45 degrees", 800, 36, 16, 0.45},
        {"letters of 16 rows in 30, turned -0.3 degrees", 900, 30, 16, -0.3},
        {"a short strip turned half a degree", 500, 32, 16, 0.5},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const int32_t cx = 500;
        const int32_t cy = 150;
        Page page(BlankPage(1000, 300));
        DrawTurnedBanner(page.get(), cx, cy, test.width, test.height, "LABEL STRIP TEXT",
                         test.textHeight, test.angle);
        BitImage before{};
        CloneBitImage(page.get(), &before);
        ZoneRecordList zones{};
        EXPECT_EQ(DetectCleanZones(page.get(), &zones, 80, 120), kOk);
        EXPECT_EQ(zones.count, 1);
        const double radians = test.angle * 3.14159265358979323846 / 180.0;
        int64_t outside = 0;
        int64_t inside = 0;
        int64_t notInverted = 0;
        for (int32_t y = 0; y < page.image().rows; ++y)
            for (int32_t x = 0; x < page.image().width; ++x) {
                // Where the pixel lies in the strip's own rows and columns.
                const double bx =
                    std::cos(radians) * (x - cx) + std::sin(radians) * (y - cy) + test.width / 2.0;
                const double by = -std::sin(radians) * (x - cx) + std::cos(radians) * (y - cy) +
                                  test.height / 2.0;
                const bool changed = IsInk(page.image(), x, y) != IsInk(before, x, y);
                if (changed && (bx < -1 || by < -1 || bx > test.width + 1 || by > test.height + 1))
                    ++outside;
                if (bx >= 3 && by >= 3 && bx <= test.width - 3 && by <= test.height - 3) {
                    ++inside;
                    if (!changed) ++notInverted;
                }
            }
        EXPECT_GT(inside, 0);
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(notInverted, 0);
        ReleaseZoneRecords(&zones);
        DestroyBitImage(&before);
    }
}

TEST(DetectCleanZones, LeavesPagesWithoutBannersUnchanged) {
    struct Case {
        const char* name;
        void (*draw)(BitImage*);
    };
    const Case cases[] = {
        {"blank page", [](BitImage*) {}},
        {"text only", [](BitImage* page) { DrawLetters(page, 10, 10, "NO DARK BAND", 20, true); }},
        {"solid bar", [](BitImage* page) { Paint(page, 20, 20, 520, 60, true); }},
        {"framed halftone",
         [](BitImage* page) {
             Paint(page, 20, 20, 520, 120, true);
             for (int32_t y = 28; y < 112; y += 5)
                 for (int32_t x = 28 + (y / 5 % 2) * 2; x < 512; x += 5)
                     Paint(page, x, y, x + 2, y + 2, false);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Page page(BlankPage(600, 200));
        test.draw(page.get());
        BitImage before{};
        CloneBitImage(page.get(), &before);
        ZoneRecordList zones{};
        EXPECT_EQ(DetectCleanZones(page.get(), &zones, 80, 120), kOk);
        EXPECT_EQ(zones.count, 0);
        EXPECT_EQ(Compare(page.image(), before).changed, 0);
        DestroyBitImage(&before);
    }
}

TEST(DetectCleanZones, ReportsEveryCandidateWithItsVerdict) {
    Page page(BlankPage(800, 300));
    DrawLetterBanner(page.get(), 40, 40, 760, 110, "HEADLINE NEWS", 36, 10, 12);
    Paint(page.get(), 40, 200, 760, 240, true);  // a solid bar
    CleanReport report{};
    ZoneRecordList zones{};
    EXPECT_EQ(DetectCleanZonesReport(page.get(), &zones, 80, &report), kOk);
    // Three bands of the split banner, the bar, the merged banner, then the
    // dark blocks of the banner (already inverted) and of the bar.
    ASSERT_EQ(report.count, 7);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(report.items[i].verdict, kCleanInMerged);
    EXPECT_EQ(report.items[3].verdict, kCleanInk);
    EXPECT_EQ(report.items[4].merged, 3);
    EXPECT_EQ(report.items[4].verdict, kCleanCorrected);
    EXPECT_EQ(report.items[5].tiled, 1);
    EXPECT_EQ(report.items[5].verdict, kCleanOverlaps);
    EXPECT_EQ(report.items[6].tiled, 1);
    EXPECT_EQ(report.items[6].verdict, kCleanTexture);
    EXPECT_EQ(zones.count, 1);
    ReleaseCleanReport(&report);
    ReleaseZoneRecords(&zones);
}

TEST(DetectCleanZones, OutOfMemoryStopsWithStatusOneAndReleasesEverything) {
    Page original(BlankPage(800, 300));
    DrawLetterBanner(original.get(), 40, 40, 760, 110, "HEADLINE NEWS", 36, 10, 12);
    DrawLetterBanner(original.get(), 40, 150, 660, 190, "HEADER TEXT", 19, 24);
    SweepAllocationFailures(
        [&] {
            BitImage page{};
            if (CloneBitImage(original.get(), &page) != kOk) return int32_t{kNoMemory};
            ZoneRecordList zones{};
            CleanReport report{};
            int32_t status = DetectCleanZonesReport(&page, &zones, 80, &report);
            // Like the detection, clean mode takes a failed band search, margin
            // filling or ink count as no candidate or no ink, and goes on.
            EXPECT_TRUE(status == kOk || status == kNoMemory) << status;
            if (status != kOk) {
                EXPECT_EQ(zones.count, 0);
                EXPECT_EQ(report.count, 0);
            } else {
                EXPECT_LE(zones.count, 2);
            }
            ReleaseZoneRecords(&zones);
            ReleaseCleanReport(&report);
            DestroyBitImage(&page);
            return status;
        },
        [](int32_t status, int64_t failedAt) {
            if (failedAt == 0) {
                EXPECT_EQ(status, kOk);
            }
        });
}

// ---------------------------------------------------------------------------
// The real pages of the shared corpus.

// A page read from a one-bit BMP file (rows in stored order).
struct BmpPage {
    BitImage image{};
    bool bottomUp = true;
    bool Load(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
        if (bytes.size() < 62) return false;
        auto read = [&](size_t at) {
            uint32_t v = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                         static_cast<uint32_t>(bytes[at + 3]) << 24;
            return static_cast<int32_t>(v);
        };
        int32_t offset = read(10);
        int32_t width = read(18);
        int32_t height = read(22);
        bottomUp = height > 0;
        int32_t rows = height < 0 ? -height : height;
        int32_t stride = WordStride(width);
        int32_t polarity = bytes[54] == 0 && bytes[55] == 0 && bytes[56] == 0 ? 1 : 0;
        if (bytes.size() < static_cast<size_t>(offset) + static_cast<size_t>(rows) * stride)
            return false;
        if (CreateBitImage(rows, width, stride, polarity, &image) != kOk) return false;
        std::memcpy(image.firstRow, bytes.data() + offset, static_cast<size_t>(rows) * stride);
        return true;
    }
    ~BmpPage() { DestroyBitImage(&image); }
    // Row of the picture counted from its top.
    int32_t TopRow(int32_t storedRow) const {
        return bottomUp ? image.rows - 1 - storedRow : storedRow;
    }
};

const char* VerdictName(int32_t verdict) {
    switch (verdict) {
        case kCleanCorrected:
            return "corrected";
        case kCleanAccepted:
            return "accepted";
        case kCleanDark:
            return "darkness";
        case kCleanInk:
            return "ink";
        case kCleanShape:
            return "shape";
        case kCleanNoText:
            return "no text zone";
        case kCleanInMerged:
            return "in merged";
        case kCleanSameBlock:
            return "same block";
        case kCleanSharesRows:
            return "shares rows";
        case kCleanNoColumns:
            return "T no columns";
        case kCleanBlockShape:
            return "V1 shape";
        case kCleanNoFrame:
            return "V2 frame";
        case kCleanNotEnclosed:
            return "V3 enclosure";
        case kCleanTexture:
            return "V4 texture";
        case kCleanNotSquare:
            return "R not square";
        case kCleanNoSides:
            return "V7 no sides";
        case kCleanNoLetters:
            return "V5 no letters";
        case kCleanOverlaps:
            return "overlaps";
        case kCleanCutOut:
            return "W cut out";
        default:
            return "?";
    }
}

TEST(DetectCleanZones, RealPagesChangeNothingOutsideTheirInvertedText) {
    const std::filesystem::path corpus = std::filesystem::path(VANTIK_SHARED_DIR) / "corpus/real";
    if (!std::filesystem::exists(corpus / "manifest.json")) GTEST_SKIP() << "no shared corpus";
    nlohmann::json manifest = nlohmann::json::parse(std::ifstream(corpus / "manifest.json"));
    constexpr int32_t kTolerance = 2;  // pixels a change may lie beyond a region's box
    std::cout << "page | mode | regions corrected | pixels changed outside inverted text\n";
    for (const auto& entry : manifest["pages"]) {
        std::string file = std::filesystem::path(entry["bmp"].get<std::string>()).filename();
        SCOPED_TRACE(file);
        BmpPage page;
        ASSERT_TRUE(page.Load((corpus / "bmp" / file).string()));
        std::vector<std::array<int32_t, 4>> regions;
        for (const auto& region : entry["regions"])
            if (region["kind"] == "inverted_text")
                regions.push_back(
                    {region["box"][0], region["box"][1], region["box"][2], region["box"][3]});
        auto outside = [&](const BitImage& before, const BitImage& after) {
            int64_t count = 0;
            for (int32_t y = 0; y < before.rows; ++y) {
                const uint8_t* a = RowOf(&before, y);
                const uint8_t* b = RowOf(&after, y);
                int32_t top = page.TopRow(y);
                for (int32_t x = 0; x < before.width; ++x) {
                    if ((((a[x / 8] ^ b[x / 8]) >> (7 - x % 8)) & 1) == 0) continue;
                    bool inside = false;
                    for (const auto& r : regions)
                        inside = inside || (x >= r[0] - kTolerance && x < r[2] + kTolerance &&
                                            top >= r[1] - kTolerance && top < r[3] + kTolerance);
                    if (!inside) ++count;
                }
            }
            return count;
        };

        BitImage exact{};
        CloneBitImage(&page.image, &exact);
        ZoneRecordList exactZones{};
        DetectInvertedZones(&exact, &exactZones, 80, 120);
        std::cout << file << " | exact | " << exactZones.count << " | "
                  << outside(page.image, exact) << "\n";

        BitImage clean{};
        CloneBitImage(&page.image, &clean);
        ZoneRecordList cleanZones{};
        CleanReport report{};
        EXPECT_EQ(DetectCleanZonesReport(&clean, &cleanZones, 80, &report), kOk);
        int64_t harmed = outside(page.image, clean);
        std::cout << file << " | clean | " << cleanZones.count << " | " << harmed << "\n";
        for (int32_t i = 0; i < report.count; ++i) {
            const CleanEntry& c = report.items[i];
            if (c.verdict == kCleanDark) continue;
            std::cout << "    [" << c.left << ", " << page.TopRow(c.bottom - 1) << ", " << c.right
                      << ", " << page.TopRow(c.top) + 1 << ")" << (c.merged ? " merged" : "")
                      << ": " << VerdictName(c.verdict) << "\n";
        }
        EXPECT_EQ(harmed, 0);
        // Every white-on-black text region on a solid background with text of
        // 15 rows or more comes out corrected: most of its pixels changed. No
        // region is left half done: either under 5 % or at least half changed.
        for (const auto& region : entry["regions"]) {
            if (region["kind"] != "inverted_text") continue;
            const int32_t x0 = region["box"][0], y0 = region["box"][1];
            const int32_t x1 = region["box"][2], y1 = region["box"][3];
            const int64_t area = static_cast<int64_t>(x1 - x0) * (y1 - y0);
            int64_t changed = 0;
            for (int32_t top = y0; top < y1; ++top)
                for (int32_t x = x0; x < x1; ++x)
                    if (IsInk(page.image, x, page.TopRow(top)) != IsInk(clean, x, page.TopRow(top)))
                        ++changed;
            const std::string note = region["note"].get<std::string>();
            EXPECT_TRUE(changed * 20 < area || changed * 2 >= area) << "half done: " << note;
            if (region["solid_black_background"] == true &&
                region["text_px"].get<int32_t>() >= 15) {
                EXPECT_GE(changed * 2, area) << note;
            }
        }
        ReleaseCleanReport(&report);
        ReleaseZoneRecords(&cleanZones);
        ReleaseZoneRecords(&exactZones);
        DestroyBitImage(&clean);
        DestroyBitImage(&exact);
    }
}

// ---------------------------------------------------------------------------
// The export: Vantik_RunClean keeps Vantik_Run's contract.

using drawing::FromBlock;
using drawing::ToBlock;

using RunFunction = int32_t (*)(EngineContext*, HGLOBAL);
struct RunExport {
    const char* name;
    RunFunction run;
};
const RunExport kRunExports[] = {{"Vantik_Run", Vantik_Run}, {"Vantik_RunClean", Vantik_RunClean}};

// Status, result DIB (empty when none) and zone values of one run.
struct ExportRun {
    int32_t status = -1;
    std::vector<uint8_t> output;
    std::vector<int32_t> zones;
};

ExportRun RunThrough(EngineContext* context, RunFunction run, const std::vector<uint8_t>& dib) {
    ExportRun result;
    HGLOBAL block = ToBlock(dib);
    result.status = run(context, block);
    GlobalFree(block);
    HGLOBAL output = Vantik_GetIZoneImage(context);
    if (output != nullptr) {
        result.output = FromBlock(output);
        EXPECT_EQ(Vantik_DestroyIZoneImage(output), nullptr);
    }
    int32_t count = Vantik_GetZones(context, nullptr, 0);
    result.zones.resize(static_cast<size_t>(count) * 4);
    if (count > 0) Vantik_GetZones(context, result.zones.data(), count);
    return result;
}

TEST(VantikRunClean, KeepsVantikRunsStatusesAndWhatTheContextHolds) {
    Page text(BlankPage(300, 80));
    DrawLetters(text.get(), 10, 10, "PLAIN TEXT", 20, true);
    Page banner(BlankPage(700, 120));
    DrawLetterBanner(banner.get(), 40, 40, 660, 104, "BANNER TEXT", 28, 24);
    std::vector<uint8_t> textDib = drawing::MakeDib(text.image());
    std::vector<uint8_t> bannerDib = drawing::MakeDib(banner.image());
    std::vector<uint8_t> colourDib = textDib;
    colourDib[14] = 24;

    for (const RunExport& entry : kRunExports) {
        SCOPED_TRACE(entry.name);
        HGLOBAL block = ToBlock(textDib);
        EXPECT_EQ(entry.run(nullptr, block), kMissingArgument);
        EngineContext* context = Vantik_Init();
        EXPECT_EQ(entry.run(context, nullptr), kMissingArgument);
        GlobalFree(block);

        // A page without dark regions comes back as it went in.
        ExportRun plain = RunThrough(context, entry.run, textDib);
        EXPECT_EQ(plain.status, kOk);
        EXPECT_EQ(plain.output, textDib);
        EXPECT_TRUE(plain.zones.empty());

        // A second run replaces the first; a rejected one leaves no image or zones.
        ExportRun corrected = RunThrough(context, entry.run, bannerDib);
        EXPECT_EQ(corrected.status, kOk);
        EXPECT_EQ(corrected.zones.size(), 4u);
        EXPECT_NE(corrected.output, bannerDib);
        ExportRun rejected = RunThrough(context, entry.run, colourDib);
        EXPECT_EQ(rejected.status, kRejected);
        EXPECT_TRUE(rejected.output.empty());
        EXPECT_TRUE(rejected.zones.empty());
        Vantik_Done(context);
    }
}

TEST(VantikRunClean, ReturnsTheCleanPageAndOneTrimmedZonePerBlockRowsMirrored) {
    // A 19-row header that exact mode leaves, and a banner both modes correct.
    Page page(BlankPage(700, 200));
    DrawLetterBanner(page.get(), 40, 20, 660, 84, "BANNER TEXT", 28, 24);
    DrawLetterBanner(page.get(), 40, 130, 660, 170, "HEADER TEXT", 19, 24);
    BitImage expected{};
    CloneBitImage(page.get(), &expected);
    ZoneRecordList zones{};
    ASSERT_EQ(DetectCleanZones(&expected, &zones, 80, 120), kOk);
    ASSERT_EQ(zones.count, 2);

    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown);
        EngineContext* context = Vantik_Init();
        ExportRun result =
            RunThrough(context, Vantik_RunClean, drawing::MakeDib(page.image(), true, topDown));
        Vantik_Done(context);
        ASSERT_EQ(result.status, kOk);
        std::vector<uint8_t> want = drawing::MakeDib(expected);
        EXPECT_TRUE(std::equal(result.output.begin() + 48, result.output.end(), want.begin() + 48,
                               want.end()));
        ASSERT_EQ(result.zones.size(), 8u);
        for (int32_t i = 0; i < 2; ++i) {
            const ZoneRecord& zone = zones.items[i];
            EXPECT_EQ(std::vector<int32_t>(result.zones.begin() + 4 * i,
                                           result.zones.begin() + 4 * i + 4),
                      std::vector<int32_t>(
                          {zone.left, 200 - 1 - zone.top, zone.right, 200 - 1 - zone.bottom}));
        }
    }
    EXPECT_EQ(std::vector<int32_t>({zones.items[1].left, zones.items[1].top, zones.items[1].right,
                                    zones.items[1].bottom}),
              std::vector<int32_t>({40, 130, 660, 170}));

    // Exact mode leaves the header black.
    EngineContext* context = Vantik_Init();
    ExportRun exact = RunThrough(context, Vantik_Run, drawing::MakeDib(page.image()));
    Vantik_Done(context);
    EXPECT_EQ(exact.zones.size(), 4u);
    ReleaseZoneRecords(&zones);
    DestroyBitImage(&expected);
}

TEST(VantikRunClean, OutOfMemoryReleasesEverythingAndKeepsTheInputAsResult) {
    Page page(BlankPage(700, 120));
    DrawLetterBanner(page.get(), 40, 40, 660, 104, "BANNER TEXT", 28, 24);
    std::vector<uint8_t> dib = drawing::MakeDib(page.image());
    HGLOBAL input = ToBlock(dib);
    SweepAllocationFailures(
        [&] {
            EngineContext* context = Vantik_Init();
            if (context == nullptr) return int32_t{kNoMemory};
            int32_t status = Vantik_RunClean(context, input);
            HGLOBAL output = Vantik_GetIZoneImage(context);
            if (status == kNoMemory) {
                // The working copy failed: the result is the unchanged input.
                EXPECT_NE(output, nullptr);
                if (output != nullptr) {
                    EXPECT_EQ(FromBlock(output), dib);
                }
            }
            if (status == kRejected) {
                EXPECT_EQ(output, nullptr);
            }
            if (output != nullptr) Vantik_DestroyIZoneImage(output);
            Vantik_Done(context);
            return status;
        },
        [&](int32_t status, int64_t failedAt) {
            if (failedAt == 0) {
                EXPECT_EQ(status, kOk);
            } else {
                EXPECT_TRUE(status == kOk || status == kNoMemory || status == kRejected)
                    << failedAt;
            }
        });
    GlobalFree(input);
}

}  // namespace
