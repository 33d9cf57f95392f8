// Eligibility, right neighbours and chains of components; the row overlap measure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cluster_fixtures.h"
#include "engine_fixtures.h"
#include "layout/clustering.h"

namespace {

// Output of LinkNeighbours, released on destruction.
struct Linked {
    ComponentLinkList links{};
    int32_t* chainNumbers = nullptr;
    int32_t chainCount = 0;
    int32_t status = -1;

    Linked(TextPage& page, int32_t minSize = 5) {
        status = LinkNeighbours(page.Components(), page.Info()->runRowCount, page.Info()->runRows,
                                minSize, &links, &chainNumbers, &chainCount);
    }
    ~Linked() {
        ReleaseComponentLinks(&links);
        EngineFree(chainNumbers);
    }
    // The neighbour chosen for the link of component c.
    int32_t NeighbourOf(int32_t c) const {
        for (int32_t i = 0; i < links.count; ++i)
            if (links.items[i].component == c) return links.items[i].neighbour;
        return -2;
    }
    std::vector<int32_t> Chains() const {
        return std::vector<int32_t>(chainNumbers, chainNumbers + links.count);
    }
};

}  // namespace

TEST(IntervalOverlapPermille, PerMilleOfTheLongerTruncated) {
    struct Case {
        int32_t a0, a1, b0, b1, expected;
    };
    const Case cases[] = {
        {0, 9, 10, 19, 0},                             // disjoint
        {0, 9, 9, 19, 90},                             // one shared row of eleven
        {0, 9, 0, 9, 1000},                            // identical
        {5, 5, 5, 5, 1000},                            // single rows
        {0, 999, 0, 550, 551},                         // the neighbour bound: not above it
        {0, 999, 0, 551, 552}, {0, 999, 0, 649, 650},  // the cluster bound: not above it
        {0, 999, 0, 650, 651}, {0, 19, 7, 19, 650},    // 13 of 20
        {0, 42, 15, 42, 651},                          // 28 of 43 = 651.16
        {0, 28, 0, 15, 551},                           // 16 of 29 = 551.7
        {3, 8, 0, 100, 59},                            // inside a longer interval: 6 of 101
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IntervalOverlapPermille(c.a0, c.a1, c.b0, c.b1), c.expected)
            << c.a0 << ' ' << c.a1 << ' ' << c.b0 << ' ' << c.b1;
        EXPECT_EQ(IntervalOverlapPermille(c.b0, c.b1, c.a0, c.a1), c.expected);
    }
}

TEST(LinkNeighbours, EligibleWhenWidthOrHeightExceedsTheBound) {
    // Boxes 5x5, 6x1, 1x6, 5x1, 6x6 (width x height), far apart.
    TextPage page(PaintRects(
        8, 60, {{0, 5, 0, 4}, {10, 16, 0, 0}, {20, 21, 0, 5}, {30, 35, 0, 0}, {40, 46, 0, 5}}));
    ASSERT_EQ(page.Count(), 5);
    Linked linked(page);
    ASSERT_EQ(linked.status, kOk);
    ASSERT_EQ(linked.links.count, 3);
    const int32_t expected[] = {1, 2, 4};
    // The 1x6 box is followed by the 6x6 box on its lower five rows.
    const int32_t targets[] = {0, 2, 2};
    for (int32_t i = 0; i < 3; ++i) {
        const ComponentLink& link = linked.links.items[i];
        EXPECT_EQ(link.component, expected[i]);
        EXPECT_EQ(link.rows, page.At(expected[i]).bottom - page.At(expected[i]).top + 1);
        EXPECT_EQ(link.target, targets[i]);
    }
    // A larger bound makes the 6x1 and 1x6 boxes specks.
    Linked strict(page, 6);
    EXPECT_EQ(strict.status, kNothingToDo);
    Linked looser(page, 4);
    EXPECT_EQ(looser.links.count, 5);
}

TEST(LinkNeighbours, NothingEligibleGivesStatusFourAndEmptyOutputs) {
    TextPage page(PaintRects(8, 20, {{0, 5, 0, 4}, {10, 11, 2, 2}}));
    Linked linked(page);
    EXPECT_EQ(linked.status, kNothingToDo);
    EXPECT_EQ(linked.links.count, 0);
    EXPECT_EQ(linked.links.items, nullptr);
    EXPECT_EQ(linked.chainNumbers, nullptr);
    EXPECT_EQ(linked.chainCount, 0);
}

TEST(LinkNeighbours, NeighbourMustShareMoreThan551PerMilleOfTheRows) {
    // c is 1000 rows tall; b follows it on its first 551 or 552 rows.
    for (int32_t shared : {551, 552}) {
        TextPage page(PaintRects(1000, 20, {{0, 10, 0, 999}, {12, 20, 0, shared - 1}}));
        Linked linked(page);
        ASSERT_EQ(linked.status, kOk);
        EXPECT_EQ(linked.NeighbourOf(0), shared == 552 ? 1 : -1) << shared;
        EXPECT_EQ(linked.chainCount, shared == 552 ? 1 : 2);
    }
}

TEST(LinkNeighbours, OverlappingCandidateCountsAsGapZero) {
    // c (0) is a C shape; b (2) sits in its mouth, left of c's right edge;
    // d (1) follows c at gap 2 and is met on an upper row first.
    TextPage page({
        "############..######",
        "##............######",
        "##..###.......######",
        "##..###.......######",
        "##..###.......######",
        "##..###.......######",
        "##..###.......######",
        "##..###.......######",
        "##............######",
        "############..######",
    });
    ASSERT_EQ(page.Count(), 3);
    Linked linked(page);
    ASSERT_EQ(linked.status, kOk);
    EXPECT_EQ(linked.NeighbourOf(0), 2);
    EXPECT_EQ(linked.NeighbourOf(1), -1);
    EXPECT_EQ(linked.NeighbourOf(2), 1);  // b is followed by d on its rows
    // Link 0 is joined to b's link, b's to d's.
    EXPECT_EQ(linked.links.items[0].target, 2);
    EXPECT_EQ(linked.links.items[2].target, 1);
    EXPECT_EQ(linked.chainCount, 1);
}

TEST(LinkNeighbours, EqualGapsGoToTheCandidateOfTheUpperRow) {
    // c (0): a left bar and a top bar reaching over both candidates, so both
    // have gap 0. b1 (1) first follows c on row 2, b2 (2) only from row 8 on,
    // though b2 lies further left.
    std::vector<std::string> text =
        PaintRects(20, 30, {{0, 2, 0, 19}, {0, 30, 0, 0}, {10, 14, 2, 13}, {4, 8, 8, 19}});
    TextPage page(text);
    ASSERT_EQ(page.Count(), 3);
    ASSERT_EQ(page.At(1).left, 10);
    ASSERT_EQ(page.At(2).left, 4);
    Linked linked(page);
    ASSERT_EQ(linked.status, kOk);
    EXPECT_EQ(linked.NeighbourOf(0), 1);
    // b2 is followed by b1, but they share only 500 per mille of their rows.
    EXPECT_EQ(linked.NeighbourOf(2), -1);
    EXPECT_EQ(linked.Chains(), (std::vector<int32_t>{0, 0, 1}));
}

TEST(LinkNeighbours, EachRowRecordsWhatFollowsTheRightmostRun) {
    // c (0) is a U whose right arm is followed by d (1); b (2) inside the U
    // follows c's left arm and would be nearer (gap 0), but the right arm's
    // entry overwrites the left arm's on every row.
    TextPage page({
        "##................##....######",
        "##....#######.....##....######",
        "##....#######.....##....######",
        "##....#######.....##....######",
        "##....#######.....##....######",
        "##....#######.....##....######",
        "##....#######.....##....######",
        "##....#######.....##....######",
        "##................##....######",
        "####################....######",
    });
    ASSERT_EQ(page.Count(), 3);
    Linked linked(page);
    ASSERT_EQ(linked.status, kOk);
    EXPECT_EQ(linked.NeighbourOf(0), 1);
    EXPECT_EQ(linked.NeighbourOf(2), 0);  // b is followed by c's right arm
    const ComponentLink& c = linked.links.items[0];
    ASSERT_EQ(c.rows, 10);
    // Entry 0 names d; the later entries naming d were cleared once weighed.
    EXPECT_EQ(c.rightNeighbours[0], 1);
    for (int32_t k = 1; k < c.rows; ++k) EXPECT_EQ(c.rightNeighbours[k], -1) << k;
}

TEST(LinkNeighbours, IneligibleFollowerHidesEveryComponentBeyondIt) {
    struct Case {
        bool speck;
        int32_t neighbourOfC;
        int32_t chains;
    };
    for (const Case& test : {Case{true, -1, 2}, Case{false, 1, 1}}) {
        std::vector<Rect> rects = {{0, 10, 0, 4}, {16, 26, 0, 4}};
        if (test.speck) rects.push_back({12, 14, 0, 4});  // 2 x 5: a speck
        TextPage page(PaintRects(5, 26, rects));
        Linked linked(page);
        ASSERT_EQ(linked.status, kOk);
        ASSERT_EQ(linked.links.count, 2);
        const ComponentLink& c = linked.links.items[0];
        EXPECT_EQ(c.neighbour, test.neighbourOfC == -1 ? -1 : linked.links.items[1].component);
        EXPECT_EQ(linked.chainCount, test.chains);
        if (test.speck) {
            for (int32_t k = 0; k < c.rows; ++k) EXPECT_EQ(c.rightNeighbours[k], -1) << k;
        }
    }
}

TEST(LinkNeighbours, OneRowComponentChoosesNoNeighbour) {
    TextPage page(PaintRects(1, 30, {{0, 10, 0, 0}, {12, 20, 0, 0}}));
    Linked linked(page);
    ASSERT_EQ(linked.status, kOk);
    EXPECT_EQ(linked.NeighbourOf(0), -1);
    EXPECT_EQ(linked.NeighbourOf(1), -1);
    EXPECT_EQ(linked.Chains(), (std::vector<int32_t>{0, 1}));
}

TEST(LinkNeighbours, ChainsNumberedByFirstLinkAlongNeighbourLinks) {
    // Line one: B (0) starts two rows above A (1) and C (2); A -> B -> C.
    // Line two: G (3) -> H (4). A tall bar J (5) follows H but shares only
    // half of its rows.
    TextPage page(PaintRects(40, 80,
                             {{8, 14, 0, 9},
                              {0, 6, 2, 9},
                              {16, 22, 2, 9},
                              {0, 6, 20, 29},
                              {8, 14, 20, 29},
                              {40, 46, 20, 39}}));
    ASSERT_EQ(page.Count(), 6);
    ASSERT_EQ(page.At(0).left, 8);
    ASSERT_EQ(page.At(5).left, 40);
    Linked linked(page);
    ASSERT_EQ(linked.status, kOk);
    EXPECT_EQ(linked.NeighbourOf(0), 2);
    EXPECT_EQ(linked.NeighbourOf(1), 0);
    EXPECT_EQ(linked.NeighbourOf(2), -1);
    EXPECT_EQ(linked.NeighbourOf(3), 4);
    EXPECT_EQ(linked.NeighbourOf(4), -1);
    EXPECT_EQ(linked.Chains(), (std::vector<int32_t>{0, 0, 0, 1, 1, 2}));
    EXPECT_EQ(linked.chainCount, 3);
}

TEST(LinkNeighbours, OutOfMemoryReleasesEverything) {
    TextPage page(PaintRects(40, 80,
                             {{8, 14, 0, 9},
                              {0, 6, 2, 9},
                              {16, 22, 2, 9},
                              {0, 6, 20, 29},
                              {8, 14, 20, 29},
                              {40, 46, 20, 39}}));
    ComponentLinkList links{};
    int32_t* chainNumbers = nullptr;
    int32_t chainCount = 0;
    int failures = SweepAllocationFailures(
        [&] {
            return LinkNeighbours(page.Components(), page.Info()->runRowCount, page.Info()->runRows,
                                  5, &links, &chainNumbers, &chainCount);
        },
        [&](int32_t status, int64_t failedAt) {
            if (failedAt > 0) {
                EXPECT_EQ(status, kNoMemory) << failedAt;
                EXPECT_EQ(links.count, 0);
                EXPECT_EQ(links.items, nullptr);
                EXPECT_EQ(chainNumbers, nullptr);
                EXPECT_EQ(chainCount, 0);
            } else {
                EXPECT_EQ(status, kOk);
                EXPECT_EQ(chainCount, 3);
            }
            ReleaseComponentLinks(&links);
            EngineFree(chainNumbers);
            chainNumbers = nullptr;
        });
    EXPECT_GT(failures, 0);
}
