// Dark-band candidates: band finding over profiles, bands of one component,
// box darkness, and the finder over whole pages.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "alloc.h"
#include "bitimage.h"
#include "components.h"
#include "dark_candidates.h"
#include "engine_fixtures.h"

namespace {

constexpr int32_t kLevel = 501;

std::vector<std::pair<int32_t, int32_t>> Bands(const std::vector<int32_t>& values,
                                               int32_t minLength = 10) {
    std::vector<int32_t> out(2 * values.size() + 2);
    int32_t n = static_cast<int32_t>(values.size());
    int32_t count = FindBands(values.data(), n, kLevel, minLength, out.data());
    std::vector<std::pair<int32_t, int32_t>> bands;
    for (int32_t i = 0; i < count; ++i) bands.emplace_back(out[2 * i], out[2 * i + 1]);
    return bands;
}

std::vector<int32_t> Concat(std::initializer_list<std::vector<int32_t>> parts) {
    std::vector<int32_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<int32_t> Repeat(int32_t value, int32_t count) {
    return std::vector<int32_t>(static_cast<size_t>(count), value);
}

// A component described by its row profile only: extent [left, right) and
// ink pixel count per row, starting at row `top`.
struct ProfileComponent {
    std::vector<int32_t> rowLeft, rowRight, rowCount;
    Component component{};

    ProfileComponent(int32_t top, const std::vector<int32_t>& left,
                     const std::vector<int32_t>& right, const std::vector<int32_t>& count)
        : rowLeft(left), rowRight(right), rowCount(count) {
        component.top = top;
        component.bottom = top + static_cast<int32_t>(left.size()) - 1;
        component.left = kEmptyLeft;
        component.right = 0;
        for (size_t r = 0; r < left.size(); ++r) {
            component.left = std::min(component.left, left[r]);
            component.right = std::max(component.right, right[r]);
        }
        component.rowLeft = rowLeft.data();
        component.rowRight = rowRight.data();
        component.rowCount = rowCount.data();
    }
};

// A uniform block: n rows, extent [left, left + width), `ink` pixels per row.
ProfileComponent Uniform(int32_t top, int32_t n, int32_t left, int32_t width, int32_t ink) {
    return ProfileComponent(top, Repeat(left, n), Repeat(left + width, n), Repeat(ink, n));
}

struct BandBox {
    int32_t left, right, top, bottom;
    bool operator==(const BandBox&) const = default;
};

std::vector<BandBox> BandBoxes(const Component& component, int32_t minRowWidth = 80) {
    DarkCandidateList list{};
    EXPECT_EQ(BandCandidates(&component, &list, minRowWidth, kLevel), 0);
    std::vector<BandBox> boxes;
    for (int32_t i = 0; i < list.count; ++i) {
        const DarkCandidate& c = list.items[i];
        EXPECT_EQ(c.darkness, 0);
        boxes.push_back({c.left, c.right, c.top, c.bottom});
    }
    ReleaseDarkCandidates(&list);
    return boxes;
}

std::ostream& operator<<(std::ostream& out, const BandBox& b) {
    return out << "[" << b.left << "," << b.right << ")x[" << b.top << "," << b.bottom << ")";
}

// A page of `rows` x `width`, all background, with ink rectangles painted in.
struct Rect {
    int32_t left, top, right, bottom;  // right and bottom exclusive
};
BitImage Page(int32_t width, int32_t rows, const std::vector<Rect>& rects, int32_t polarity = 1) {
    BitImage page{};
    EXPECT_EQ(CreateBitImage(rows, width, WordStride(width), polarity, &page), 0);
    for (const Rect& r : rects)
        for (int32_t y = r.top; y < r.bottom; ++y)
            FillSpan(page.firstRow, page.stride, r.left, r.right, y, polarity == 0 ? 1 : 0, 0);
    return page;
}

std::vector<DarkCandidate> Candidates(const BitImage& page, int32_t minWidth = 80,
                                      int32_t* status = nullptr) {
    DarkCandidateList list{};
    int32_t result = FindDarkCandidates(&page, minWidth, &list);
    if (status != nullptr) *status = result;
    std::vector<DarkCandidate> out(list.items, list.items + list.count);
    ReleaseDarkCandidates(&list);
    return out;
}

}  // namespace

TEST(FindBands, StretchesWithinTheLevel) {
    struct Case {
        const char* name;
        std::vector<int32_t> values;
        std::vector<std::pair<int32_t, int32_t>> expected;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"one value", {900}, {}},
        {"13 rows, ends smoothed away", Concat({{0}, Repeat(500, 11), {0}}), {{1, 12}}},
        {"12 rows: one row short", Concat({{0}, Repeat(500, 10), {0}}), {}},
        {"running to the end without a break", Concat({{0}, Repeat(700, 12)}), {{1, 12}}},
        // The break at row 16 ends the first band; the search resumes two rows
        // later, so rows 16 and 17 start nothing.
        {"break, then resume two rows on",
         Concat({{0}, Repeat(1000, 15), Repeat(400, 15), {0}}),
         {{1, 16}, {18, 31}}},
        {"ratio 501 per mille holds",
         Concat({{0}, Repeat(1000, 6), Repeat(501, 8), {0}}),
         {{1, 15}}},
        {"ratio 500 per mille breaks", Concat({{0}, Repeat(1000, 6), Repeat(500, 8), {0}}), {}},
        // The slowly sinking profile breaks once the lowest falls under half
        // of the highest seen, not of the neighbour.
        {"drift is measured against the extremes",
         {0, 1000, 950, 900, 850, 800, 750, 700, 650, 600, 550, 510, 499, 499, 0},
         {{1, 12}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Bands(c.values), c.expected) << c.name;
}

TEST(BandCandidates, RowCountRule) {
    // 12 rows never give a band; 13 uniform rows give rows 1 to 11.
    EXPECT_TRUE(BandBoxes(Uniform(40, 12, 10, 200, 200).component).empty());
    EXPECT_EQ(BandBoxes(Uniform(40, 13, 10, 200, 200).component),
              (std::vector<BandBox>{{10, 210, 41, 52}}));
}

TEST(BandCandidates, FirstAndLastRowsLostToSmoothing) {
    EXPECT_EQ(BandBoxes(Uniform(7, 50, 3, 300, 300).component),
              (std::vector<BandBox>{{3, 303, 8, 56}}));
}

TEST(BandCandidates, RowExtentMustExceedTheMinimumWidth) {
    EXPECT_TRUE(BandBoxes(Uniform(0, 30, 0, 80, 80).component).empty());
    EXPECT_EQ(BandBoxes(Uniform(0, 30, 0, 81, 81).component).size(), 1u);
    // The parameter moves the rule.
    EXPECT_TRUE(BandBoxes(Uniform(0, 30, 0, 120, 120).component, 120).empty());
    EXPECT_EQ(BandBoxes(Uniform(0, 30, 0, 121, 121).component, 120).size(), 1u);
}

TEST(BandCandidates, RowFillMustExceed334PerMille) {
    EXPECT_TRUE(BandBoxes(Uniform(0, 30, 0, 1000, 334).component).empty());
    EXPECT_EQ(BandBoxes(Uniform(0, 30, 0, 1000, 335).component).size(), 1u);
}

TEST(BandCandidates, TwoSlabsOnANarrowStem) {
    // Rows 0-19 and 30-49 are 200 wide; the stem between them is 50 wide.
    std::vector<int32_t> left, right, count;
    for (int32_t r = 0; r < 50; ++r) {
        bool stem = r >= 20 && r < 30;
        left.push_back(stem ? 100 : r < 20 ? 10 + r : 0);
        right.push_back(stem ? 150 : 200);
        count.push_back(right.back() - left.back());
    }
    ProfileComponent slabs(100, left, right, count);
    // Upper band rows 1-19 (smallest left 11 on row 1), lower band rows 31-48.
    EXPECT_EQ(BandBoxes(slabs.component),
              (std::vector<BandBox>{{11, 200, 101, 120}, {0, 200, 131, 149}}));
}

TEST(BandCandidates, OutOfMemoryLeavesTheListEmpty) {
    ProfileComponent block = Uniform(0, 30, 0, 200, 200);
    SweepAllocationFailures(
        [&] {
            DarkCandidateList list{};
            int32_t status = BandCandidates(&block.component, &list, 80, kLevel);
            if (status != 0) {
                EXPECT_EQ(list.count, 0);
                EXPECT_EQ(list.items, nullptr);
            } else {
                EXPECT_EQ(list.count, 1);
            }
            ReleaseDarkCandidates(&list);
            return status;
        },
        [](int32_t status, int64_t failedAt) { EXPECT_EQ(status, failedAt ? 1 : 0); });
}

TEST(BoxDarkness, WidensToWholeBytesAndTakesOneMoreRow) {
    // Ink in columns 10-109 of rows 3-15; the box [10, 110) x rows 4-15
    // (bottom 15 included) widens to columns 8-111: 12 rows of 104 pixels.
    BitImage page = Page(200, 20, {{10, 3, 110, 16}});
    DarkCandidate c{10, 110, 4, 15, 0};
    EXPECT_EQ(BoxDarkness(&page, &c), 0);
    EXPECT_EQ(c.darkness, 12 * 100 * 1000 / (12 * 104));
    DestroyBitImage(&page);
}

TEST(BoxDarkness, ReadsTheStoredBitsPastTheWidth) {
    // Width 100: the last byte of the widened box holds columns 96-103, of
    // which 100-103 lie past the width. They count as they are stored.
    BitImage page = Page(100, 10, {{0, 0, 100, 10}});
    DarkCandidate c{0, 100, 0, 9, 0};
    BoxDarkness(&page, &c);
    EXPECT_EQ(c.darkness, 100 * 1000 / 104);  // padding bits stored as background
    for (int32_t y = 0; y < page.rows; ++y) RowOf(&page, y)[12] = 0x00;  // ... now as ink
    BoxDarkness(&page, &c);
    EXPECT_EQ(c.darkness, 1000);
    DestroyBitImage(&page);
}

TEST(BoxDarkness, LargeBoxesDoNotOverflow) {
    // 2048 x 1100 of ink: 2.25 million ink pixels, beyond 2^31 / 1000.
    BitImage page = Page(2048, 1100, {{0, 0, 2048, 1100}});
    DarkCandidate c{0, 2048, 0, 1099, 0};
    BoxDarkness(&page, &c);
    EXPECT_EQ(c.darkness, 1000);
    DestroyBitImage(&page);
}

TEST(FindDarkCandidates, OneDarkRectangle) {
    BitImage page = Page(200, 20, {{10, 3, 110, 16}});
    std::vector<DarkCandidate> found = Candidates(page);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].left, 10);
    EXPECT_EQ(found[0].right, 110);
    EXPECT_EQ(found[0].top, 4);
    EXPECT_EQ(found[0].bottom, 15);
    EXPECT_EQ(found[0].darkness, 12 * 100 * 1000 / (12 * 104));
    DestroyBitImage(&page);
}

TEST(FindDarkCandidates, PolarityZeroPage) {
    BitImage page = Page(200, 20, {{10, 3, 110, 16}}, 0);
    std::vector<DarkCandidate> found = Candidates(page);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].darkness, 12 * 100 * 1000 / (12 * 104));
    DestroyBitImage(&page);
}

TEST(FindDarkCandidates, NarrowAndShortBlocksGiveNothing) {
    BitImage page = Page(300, 60, {{0, 0, 80, 60}, {100, 0, 300, 12}, {100, 20, 300, 24}});
    EXPECT_TRUE(Candidates(page).empty());
    // With a lower minimum width the narrow block counts.
    EXPECT_EQ(Candidates(page, 70).size(), 1u);
    DestroyBitImage(&page);
}

TEST(FindDarkCandidates, SlabsOnAStemAndComponentOrder) {
    // Component 0 (first run at row 2): two slabs joined by a 40-wide stem.
    // Component 1 (first run at row 5), to the right: one band.
    BitImage page =
        Page(400, 60, {{0, 2, 150, 22}, {50, 22, 90, 32}, {0, 32, 150, 52}, {200, 5, 390, 25}});
    std::vector<DarkCandidate> found = Candidates(page);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].top, 3);
    EXPECT_EQ(found[0].bottom, 22);
    EXPECT_EQ(found[1].top, 33);
    EXPECT_EQ(found[1].bottom, 51);
    EXPECT_EQ(found[2].left, 200);
    EXPECT_EQ(found[2].top, 6);
    EXPECT_EQ(found[2].bottom, 24);
    DestroyBitImage(&page);
}

TEST(FindDarkCandidates, BlankPageGivesTheExtractionStatus) {
    BitImage page = Page(64, 16, {});
    int32_t status = -1;
    EXPECT_TRUE(Candidates(page, 80, &status).empty());
    EXPECT_EQ(status, 4);
    DestroyBitImage(&page);
}

TEST(FindDarkCandidates, OutOfMemoryReleasesEverything) {
    // A component whose working arrays fail drops out and the others stay;
    // the status is that of the last component's bands (0 or 1), or the
    // extraction's (1, or 2 when its renumbering array fails).
    BitImage page =
        Page(400, 60, {{0, 2, 150, 22}, {50, 22, 90, 32}, {0, 32, 150, 52}, {200, 5, 390, 25}});
    SweepAllocationFailures(
        [&] {
            DarkCandidateList list{};
            int32_t status = FindDarkCandidates(&page, 80, &list);
            EXPECT_LE(list.count, 3);
            ReleaseDarkCandidates(&list);
            return status;
        },
        [](int32_t status, int64_t failedAt) {
            if (failedAt == 0)
                EXPECT_EQ(status, 0);
            else
                EXPECT_TRUE(status >= 0 && status <= 2) << "failed at " << failedAt;
        });
    DestroyBitImage(&page);
}

TEST(FindDarkCandidates, SameAsBandsOfEveryProfiledComponent) {
    // The finder profiles only the components that can hold a band. On pages
    // with blocks just either side of the narrowest and shortest such box,
    // among specks and stems, it must give what every component of a full
    // extraction gives, darkness included.
    const std::vector<Rect> blocks = {
        {0, 0, 80, 40},      {100, 0, 181, 12},   {200, 0, 281, 13},  {300, 0, 421, 14},
        {0, 50, 81, 63},     {100, 50, 220, 90},  {140, 90, 150, 95}, {100, 95, 220, 120},
        {240, 50, 360, 110}, {380, 50, 400, 110}, {0, 70, 30, 73},    {300, 112, 421, 124},
    };
    std::mt19937 random(3);
    for (int32_t polarity : {0, 1}) {
        BitImage page = Page(440, 130, blocks, polarity);
        for (int32_t y = 0; y < page.rows; ++y)  // holes and specks
            for (int32_t x = 0; x < page.width; ++x)
                if (random() % 40 == 0)
                    FillSpan(page.firstRow, page.stride, x, x + 1, y,
                             static_cast<int32_t>(random() % 2), 0);
        for (int32_t minWidth : {-1, 0, 79, 80, 120}) {
            SCOPED_TRACE(std::to_string(polarity) + " " + std::to_string(minWidth));
            ScanInfo info{page.rows,     page.width,    page.stride, 0x101110,
                          page.polarity, page.firstRow, 0,           nullptr};
            ComponentSet set{};
            ASSERT_EQ(ExtractComponents(&info, &set), 0);
            std::vector<std::vector<int32_t>> expected;
            for (int32_t k = 0; k < set.count; ++k) {
                DarkCandidateList list{};
                ASSERT_EQ(BandCandidates(&set.items[k], &list, minWidth, kLevel), 0);
                for (int32_t i = 0; i < list.count; ++i) {
                    DarkCandidate c = list.items[i];
                    ASSERT_EQ(BoxDarkness(&page, &c), 0);
                    expected.push_back({c.left, c.right, c.top, c.bottom, c.darkness});
                }
                ReleaseDarkCandidates(&list);
            }
            ReleaseComponents(&set);
            ReleaseRunTable(&info.runRowCount, &info.runRows);
            std::vector<std::vector<int32_t>> found;
            for (const DarkCandidate& c : Candidates(page, minWidth))
                found.push_back({c.left, c.right, c.top, c.bottom, c.darkness});
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(found, expected);
        }
        DestroyBitImage(&page);
    }
}
