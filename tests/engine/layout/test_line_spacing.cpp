// Line spacing ratio and dominant ink-run length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixtures.h"
#include "layout/layout_stages.h"
#include "layout_fixtures.h"

namespace {

// Measures the list and returns the line spacing, starting from `previous`.
double Measured(std::vector<LayoutBox> boxes, double previous) {
    SetLineSpacing(previous);
    LayoutBoxList lines = ListOf(boxes);
    EXPECT_EQ(MeasureLineSpacing(&lines), 0);
    return LineSpacing();
}

int32_t InkRun(const std::vector<std::string>& rows, const LayoutBox& box, int32_t polarity) {
    BitImage image = DrawImage(rows, polarity);
    int32_t width = -1;
    EXPECT_EQ(InkRunWidth(box, &image, &width), 0);
    DestroyBitImage(&image);
    return width;
}

}  // namespace

TEST(MeasureLineSpacing, TwoStackedLines) {
    // Upper line: (30 - 19) / 20 = 0.55; lower: (49 - 0) / 20 = 2.45; mean
    // 1.5, so only 0.55 is selected.
    EXPECT_EQ(Measured({Box(0, 100, 0, 19), Box(10, 90, 30, 49)}, 7.0), 11.0 / 20.0);
    EXPECT_EQ(Measured({Box(10, 90, 30, 49), Box(0, 100, 0, 19)}, 7.0), 11.0 / 20.0);
}

TEST(MeasureLineSpacing, LeftUnchangedWithoutRecordsSharingColumns) {
    EXPECT_EQ(Measured({}, 3.25), 3.25);
    EXPECT_EQ(Measured({Box(0, 100, 0, 19)}, 3.25), 3.25);
    EXPECT_EQ(Measured({Box(0, 100, 0, 19), Box(101, 200, 30, 49)}, 3.25), 3.25);
    // Touching columns (left equal to the other's right) count as shared.
    EXPECT_EQ(Measured({Box(0, 100, 0, 19), Box(100, 200, 30, 49)}, 3.25), 11.0 / 20.0);
}

TEST(MeasureLineSpacing, RatioZeroIsNeverSelected) {
    // A: bottom row 19 is B's top row, ratio 0. B: 22 / 20 = 1.1. C: 60 / 20
    // = 3. Mean 1.37: only 1.1 is selected (with 0 the result would be 0).
    EXPECT_EQ(Measured({Box(0, 100, 0, 19), Box(0, 100, 19, 38), Box(0, 100, 60, 79)}, 7.0),
              22.0 / 20.0);
    // Ratios 0 and 49 / 20: the mean 1.225 selects nothing above 0; the
    // ratio becomes RobustRatio of no values, 0.
    EXPECT_EQ(Measured({Box(0, 100, 0, 19), Box(0, 100, 19, 38)}, 7.0), 0.0);
}

TEST(MeasureLineSpacing, RecordsEqualInTopAndLeftKeepListOrder) {
    // X (rows 0-9) and Y (rows 0-19) share top and left; Z lies below.
    // Ratios X 0.9, Y 0.95, Z 2.95: 0.9 and 0.95 are selected and tie in
    // RobustRatio, so the one measured first is r.
    LayoutBox x = Box(0, 100, 0, 9);
    LayoutBox y = Box(0, 100, 0, 19);
    LayoutBox z = Box(0, 100, 40, 59);
    EXPECT_NEAR(Measured({z, x, y}, 7.0), 0.9125, 1e-12);
    EXPECT_NEAR(Measured({z, y, x}, 7.0), 0.9375, 1e-12);
}

TEST(MeasureLineSpacing, OutOfMemoryKeepsTheRatio) {
    int failures = SweepAllocationFailures(
        [] {
            SetLineSpacing(4.5);
            std::vector<LayoutBox> boxes = {Box(0, 100, 0, 19), Box(0, 100, 30, 49)};
            LayoutBoxList lines = ListOf(boxes);
            int32_t status = MeasureLineSpacing(&lines);
            EXPECT_EQ(LineSpacing(), status == 0 ? 11.0 / 20.0 : 4.5);
            return status;
        },
        [](int32_t status, int64_t failedAt) { EXPECT_EQ(status, failedAt == 0 ? 0 : 1); });
    EXPECT_GT(failures, 0);
}

TEST(RobustRatio, TightestValueAveragedWithItsRange) {
    struct Case {
        std::vector<double> values;
        double expected;
    };
    const Case cases[] = {
        {{}, 0.0},
        {{0.55}, 0.55},
        {{2.0, 2.0}, 2.0},              // every spread 0: the first value
        {{1.0, 10.0}, 1.0},             // no neighbours: spreads 0, first value; 10 > 4.75
        {{1.0, 1.2, 1.1, 20.0}, 1.1},   // 1.1 is tightest; 20 left out of the average
        {{0.1, 1.0}, 0.05},             // tie picks 0.1; nothing in [0.15, 0.475]
        {{1.0, 3.0, 3.0, 3.2}, 2.775},  // r = 3.0 (first of the tightest), a = 2.55
    };
    for (const Case& c : cases)
        EXPECT_NEAR(RobustRatio(c.values.data(), static_cast<int32_t>(c.values.size())), c.expected,
                    1e-12);
}

TEST(InkRunWidth, DominantRunLength) {
    const std::vector<std::string> rows = {
        "..###....###....###.....",
        "..#######...............",
    };
    for (int32_t polarity : {0, 1}) EXPECT_EQ(InkRun(rows, Box(2, 24, 0, 1), polarity), 3);
}

TEST(InkRunWidth, CountsColumnsFromTheByteOfTheLeftEdge) {
    // Columns 0-4 lie left of the box but in the byte that holds column 5:
    // their runs of 3 win over the runs of 2 inside the box.
    const std::vector<std::string> rows = {
        "###.....##......",
        "###.............",
        "###........##...",
        "................",
    };
    EXPECT_EQ(InkRun(rows, Box(5, 16, 0, 3), 1), 3);
    EXPECT_EQ(InkRun(rows, Box(8, 16, 0, 3), 1), 2);
}

TEST(InkRunWidth, RunsOpenAtTheRightEdgeEndThere) {
    const std::vector<std::string> rows = {
        "........########",
        "........########",
        ".##.............",
    };
    struct Case {
        int32_t right;
        int32_t expected;
    };
    const Case cases[] = {{12, 4}, {13, 5}, {16, 8}};
    for (int32_t polarity : {0, 1})
        for (const Case& c : cases)
            EXPECT_EQ(InkRun(rows, Box(0, c.right, 0, 2), polarity), c.expected) << c.right;
}

TEST(InkRunWidth, NarrowOrFullBoxesGiveZero) {
    // Fewer than 4 columns: window 0. A run as long as the coded width falls
    // in the last bin, which the peak search does not consider.
    EXPECT_EQ(InkRun({"##......", "##......"}, Box(0, 3, 0, 1), 1), 0);
    EXPECT_EQ(InkRun({"########", "########"}, Box(0, 8, 0, 1), 1), 0);
    EXPECT_EQ(InkRun({"........", "........"}, Box(0, 8, 0, 1), 1), 0);
}

TEST(InkRunWidth, OutOfMemoryWritesNoWidth) {
    BitImage image = DrawImage({"..###....###....", "..###..........."});
    int failures = SweepAllocationFailures(
        [&image] {
            ReleaseAllScratch();
            int32_t width = -7;
            int32_t status = InkRunWidth(Box(0, 16, 0, 1), &image, &width);
            EXPECT_EQ(width, status == 0 ? 3 : -7);
            return status;
        },
        [](int32_t status, int64_t failedAt) { EXPECT_EQ(status, failedAt == 0 ? 0 : 1); });
    EXPECT_GT(failures, 0);
    DestroyBitImage(&image);
}
