// Tests of clean mode: the kept candidate scan, the post-pass rules on drawn
// fixtures, whole runs against exact mode, and the real pages of the corpus.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "clean_fixtures.h"
#include "clean_mode.h"
#include "components.h"
#include "dark_candidates.h"
#include "detection.h"
#include "engine_fixtures.h"

namespace {

// Owns a page and releases it.
struct Page {
    BitImage image;
    explicit Page(BitImage drawn) : image(drawn) {}
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    ~Page() { DestroyBitImage(&image); }
    BitImage* operator->() { return &image; }
    BitImage* get() { return &image; }
};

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
        for (int32_t x = x0; x < x1; ++x)
            PaintBox(&copy, x, y, x + 1, y + 1, !IsInk(page, x, y));
    return copy;
}

// Widest stretch of ink in a row between columns x0 and x1.
[[maybe_unused]] int32_t LongestInk(const BitImage& page, int32_t y, int32_t x0, int32_t x1) {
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
        result.status = CleanBlock(page, &scan, k, result.a, result.b, &result.verdict,
                                   &result.x0, &result.x1);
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
             PaintBox(&page, 20, 10, 600, 40, true);
             DrawBanner(&page, 30, 100, 650, 170, "HEADER TEXT", 30, 20);
             return page;
         }},
        {"two slabs on a stem",
         [] {
             BitImage page = BlankPage(400, 200);
             PaintBox(&page, 10, 10, 300, 60, true);
             PaintBox(&page, 100, 60, 150, 90, true);
             PaintBox(&page, 10, 90, 300, 150, true);
             return page;
         }},
        {"text only",
         [] {
             BitImage page = BlankPage(400, 100);
             DrawText(&page, 10, 10, "NO DARK BAND", 20, true);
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
    DrawBanner(page.get(), 30, 50, 650, 120, "HEADER TEXT", 30, 20);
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
    DrawBanner(page.get(), 40, 20, 460, 84, "BANNER TEXT", 28, 24);
    BitImage expected = InvertedCopy(page.image, 40, 20, 460, 84);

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
    EXPECT_EQ(ImageText(page.image), ImageText(expected));
    DestroyBitImage(&expected);
}

TEST(CleanBlock, LeavesLettersThatTouchTheBannersSideOutOfIt) {
    Page page(BlankPage(700, 100));
    DrawBanner(page.get(), 40, 20, 460, 84, "BANNER TEXT", 28, 24);
    // Black letters of the page's text run into the banner's right side.
    DrawText(page.get(), 460, 40, "HEH", 22, true);
    PaintBox(page.get(), 455, 45, 465, 50, true);  // joins the first letter to the banner
    BitImage expected = InvertedCopy(page.image, 40, 20, 460, 84);

    BlockResult result = CleanCandidate(page.get(), 0);
    EXPECT_EQ(result.verdict, kCleanCorrected);
    EXPECT_EQ(result.x0, 40);
    EXPECT_EQ(result.x1, 460);
    EXPECT_EQ(Compare(page.image, expected).changed, 0);
    DestroyBitImage(&expected);
}

TEST(CleanBlock, LeavesDarkMassesThatAreNotBannersUnchanged) {
    struct Case {
        const char* name;
        void (*draw)(BitImage*);
        int32_t verdict;
    };
    const Case cases[] = {
        // Bold letters joined into one mass: no solid padding row above or below.
        {"bold black headline",
         [](BitImage* page) {
             int32_t x = 20;
             for (int i = 0; i < 6; ++i) x = DrawText(page, x, 20, "H", 42, true, 6) - 10;
             PaintBox(page, 20, 38, x, 44, true);
         },
         kCleanNoFrame},
        // The scanner's black background above a tilted page: the page's white
        // corner opens to the outside, and no row near the bottom is solid.
        {"black margin along a tilted page",
         [](BitImage* page) {
             PaintBox(page, 0, 0, 600, 12, true);
             PaintBox(page, 0, 12, 30, 200, true);
             PaintBox(page, 570, 12, 600, 200, true);
             for (int32_t y = 12; y < 60; ++y) PaintBox(page, 30 + (y - 12) * 12, y, 570, y + 1, true);
             DrawText(page, 100, 80, "PAGE TEXT", 20, true);
         },
         kCleanNoFrame},
        // A framed halftone: solid frame, but the light inside is fine dots.
        {"framed halftone",
         [](BitImage* page) {
             PaintBox(page, 20, 20, 520, 120, true);
             for (int32_t y = 28; y < 112; y += 5)
                 for (int32_t x = 28 + (y / 5 % 2) * 2; x < 512; x += 5)
                     PaintBox(page, x, y, x + 2, y + 2, false);
         },
         kCleanTexture},
        // A solid bar: nothing white inside.
        {"solid bar",
         [](BitImage* page) { PaintBox(page, 20, 20, 520, 60, true); },
         kCleanTexture},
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
        EXPECT_EQ(Compare(page.image, before).changed, 0);
        DestroyBitImage(&before);
    }
}

TEST(CleanBlock, ReleasesEverythingWhenMemoryRunsOut) {
    Page page(BlankPage(500, 100));
    DrawBanner(page.get(), 40, 20, 460, 84, "BANNER TEXT", 28, 24);
    CandidateScan scan{};
    ASSERT_EQ(FindDarkCandidatesKept(page.get(), 80, &scan), kOk);
    BitImage before{};
    CloneBitImage(page.get(), &before);
    SweepAllocationFailures(
        [&] {
            int32_t verdict = -1, x0 = 0, x1 = 0;
            int32_t status = CleanBlock(page.get(), &scan, scan.componentOf[0], 0, 64, &verdict,
                                        &x0, &x1);
            if (status == kNoMemory) {
                EXPECT_EQ(Compare(page.image, before).changed, 0);
            }
            return status;
        },
        [](int32_t status, int64_t failedAt) {
            EXPECT_EQ(status, failedAt == 0 ? kOk : kNoMemory);
        });
    ReleaseCandidateScan(&scan);
    DestroyBitImage(&before);
}

}  // namespace
