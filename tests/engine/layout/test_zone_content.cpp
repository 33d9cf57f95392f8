// Zone-content features and the kind decided from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine_fixtures.h"
#include "layout/zone_content.h"

namespace {

// Features from a slow per-pixel walk: every run found by looking at pixels one
// by one, sums taken in the same order as the engine (lines in order, runs and
// pixels left to right).
ZoneContentFeatures ReferenceFeatures(const BitImage& image) {
    // Builds every row and every column as a list of runs, then sums them in two passes per
    // direction, because the spread and distance sums need the means from the first pass. Widths
    // and heights are used as divisors.
    const int32_t W = image.width;
    const int32_t R = image.rows;
    struct LineRun {
        bool ink;
        int64_t start, length;
    };
    // Splits one line into alternating runs. The loop goes one step past the end, where next is
    // forced to differ, so the last run is always flushed. The length check skips the empty run
    // that a line opening with ink would otherwise start: "##..#" gives ink [0,2), background
    // [2,4), ink [4,5).
    auto runsOf = [](const std::vector<bool>& line) {
        std::vector<LineRun> runs;
        bool colour = false;  // before position 0: background
        int64_t start = 0;
        for (size_t i = 0; i <= line.size(); ++i) {
            bool next = i < line.size() ? line[i] : !colour;
            if (i == line.size() || next != colour) {
                if (static_cast<int64_t>(i) > start)
                    runs.push_back({colour, start, int64_t(i) - start});
                colour = next;
                start = static_cast<int64_t>(i);
            }
        }
        return runs;
    };
    std::vector<std::vector<LineRun>> rowRuns, columnRuns;
    for (int32_t y = 0; y < R; ++y) {
        std::vector<bool> line;
        for (int32_t x = 0; x < W; ++x) line.push_back(IsInk(image, x, y));
        rowRuns.push_back(runsOf(line));
    }
    for (int32_t x = 0; x < W; ++x) {
        std::vector<bool> line;
        for (int32_t y = 0; y < R; ++y) line.push_back(IsInk(image, x, y));
        columnRuns.push_back(runsOf(line));
    }

    // Ink runs, ink pixels, background runs and background pixels all start at 1, so a blank zone
    // divides by 1 rather than 0. rTotal counts only the real runs, and xSum adds the x of every
    // ink pixel for the centroid.
    int64_t rInkRuns = 1, rInkPixels = 1, rBgRuns = 1, rBgPixels = 1, rTotal = 0, xSum = 0;
    for (const auto& runs : rowRuns) {
        rTotal += static_cast<int64_t>(runs.size());
        for (const LineRun& run : runs) {
            if (run.ink) {
                ++rInkRuns;
                rInkPixels += run.length;
                for (int64_t x = run.start; x < run.start + run.length; ++x) xSum += x;
            } else {
                ++rBgRuns;
                rBgPixels += run.length;
            }
        }
    }
    // Both means include the starting 1s. In the hand-worked zone, row ink pixels 1+3 over runs
    // 1+2 give 4/3, and cx is (0+1+3)/(1+3) = 1: the extra pixel adds to the count but not to
    // xSum.
    double rMeanInk = double(rInkPixels) / double(rInkRuns);
    double cx = double(xSum) / double(rInkPixels);
    // The second pass covers only real ink runs: the squared deviation of each run length from the
    // mean, and the distance of each of its pixels from cx.
    double rSquares = 0, distances = 0;
    for (const auto& runs : rowRuns)
        for (const LineRun& run : runs)
            if (run.ink) {
                double d = double(run.length) - rMeanInk;
                rSquares += d * d;
                for (int64_t x = run.start; x < run.start + run.length; ++x)
                    distances += std::fabs(double(x) - cx);
            }

    // Columns need no background counters. Their ink counters start at 1, as for rows.
    int64_t cInkRuns = 1, cInkPixels = 1, cTotal = 0;
    for (const auto& runs : columnRuns) {
        cTotal += static_cast<int64_t>(runs.size());
        for (const LineRun& run : runs)
            if (run.ink) {
                ++cInkRuns;
                cInkPixels += run.length;
            }
    }
    double cMeanInk = double(cInkPixels) / double(cInkRuns);
    // The mean number of runs per column counts both kinds of run and has no starting value. With
    // 2, 2, 1 and 2 runs it is 1.75, and the deviations sum to 0.25+0.25+0.75+0.25 = 1.5.
    double cMeanRuns = double(cTotal) / double(W);
    double cSquares = 0, variation = 0;
    for (const auto& runs : columnRuns) {
        for (const LineRun& run : runs)
            if (run.ink) {
                double d = double(run.length) - cMeanInk;
                cSquares += d * d;
            }
        variation += std::fabs(double(runs.size()) - cMeanRuns);
    }

    // Run lengths are scaled by the length of the line they lie along, rows by W and columns by R.
    // Densities are scaled by both sides. Each spread is the root of the summed squares divided by
    // the ink run count, starting run included.
    ZoneContentFeatures f{};
    f.rowInkRun = rMeanInk / W;
    f.rowGapRun = (double(rBgPixels) / double(rBgRuns)) / W;
    f.columnInkRun = cMeanInk / R;
    f.rowInkRunSpread = std::sqrt(rSquares) / double(rInkRuns);
    f.columnInkRunSpread = std::sqrt(cSquares) / double(cInkRuns);
    f.inkSpreadX = distances / double(rInkPixels);
    f.aspect = double(R) / double(W);
    // Both pixel counts include their starting 1, so a blank 120 by 130 zone gives 1 / (15600 +
    // 2).
    f.inkShare = double(rInkPixels) / (double(rInkPixels) + double(rBgPixels));
    f.rowRunDensity = (double(rTotal) / R) / W;
    f.columnRunDensity = (double(cTotal) / W) / R;
    f.columnRunVariation = variation / R;
    f.height = R;
    f.width = W;
    return f;
}

// Every field compared bit for bit.
void ExpectSameFeatures(const ZoneContentFeatures& a, const ZoneContentFeatures& b,
                        const std::string& where) {
    // Reads the features as 13 doubles laid out one after another from rowInkRun to width, in
    // declaration order, and the index in a failure message counts in that order. Exact equality
    // is expected because the reference sums in the engine's order.
    const double* x = &a.rowInkRun;
    const double* y = &b.rowInkRun;
    for (int i = 0; i < 13; ++i) EXPECT_EQ(x[i], y[i]) << where << " field " << i;
}

// A non-zero status fails the test but still returns the zero-initialised features, so the caller
// carries on.
ZoneContentFeatures Analyse(const BitImage& image) {
    ZoneContentFeatures f{};
    EXPECT_EQ(AnalyseZoneContent(&image, &f), 0);
    return f;
}

// An image of the given size, every pixel background or every pixel ink.
BitImage UniformImage(int32_t width, int32_t rows, bool ink, int32_t polarity = 1) {
    // Bits are set to 1 only when the wanted pixel is a 1 bit, which is ink under polarity 0 and
    // background under any other polarity. Ink with polarity 1, for example, gives setBits = (true
    // == false), so the buffer is kept as created.
    BitImage image{};
    EXPECT_EQ(CreateBitImage(rows, width, WordStride(width), 0, &image), 0);
    image.polarity = polarity;
    bool setBits = ink == (polarity == 0);
    if (setBits) std::memset(image.buffer, 0xFF, static_cast<size_t>(image.byteCount));
    return image;
}

// Features of a neutral text-like zone that no rule claims.
ZoneContentFeatures NeutralFeatures() {
    // The neutral case expects kind 6 for these values unchanged. Each threshold case starts here
    // and changes only what its rule reads.
    ZoneContentFeatures f{};
    f.rowInkRun = 0.05;
    f.rowGapRun = 0.1;
    f.columnInkRun = 0.05;
    f.rowInkRunSpread = 1;
    f.columnInkRunSpread = 1;
    f.inkSpreadX = 10;
    f.aspect = 1;
    f.inkShare = 0.2;
    f.rowRunDensity = 0.1;
    f.columnRunDensity = 0.1;
    f.columnRunVariation = 10;
    f.height = 100;
    f.width = 100;
    return f;
}

// The neighbouring doubles of a threshold.
double above(double v) {
    // Stepping toward a huge value gives the adjacent representable double. A case just over or
    // just under a threshold therefore tells a strict comparison from an inclusive one.
    return std::nextafter(v, 1e300);
}
double below(double v) {
    return std::nextafter(v, -1e300);
}

}  // namespace

TEST(AnalyseZoneContent, SmallZoneWorkedByHand) {
    // Row 0 holds ink [0,2), background [2,3) and ink [3,4); row 1 is one background run of 4.
    // Columns 0, 1 and 3 each hold one ink run of length 1, and column 2 holds none.
    BitImage image = DrawImage({"##.#", "...."});
    ZoneContentFeatures f = Analyse(image);
    EXPECT_DOUBLE_EQ(f.rowInkRun, (4.0 / 3.0) / 4.0);  // pixels 1+3, runs 1+2
    EXPECT_DOUBLE_EQ(f.rowGapRun, 2.0 / 4.0);          // pixels 1+5, runs 1+2
    EXPECT_DOUBLE_EQ(f.columnInkRun, 1.0 / 2.0);       // pixels 1+3, runs 1+3
    // Row ink lengths 2 and 1 deviate from 4/3 by 2/3 and 1/3, giving squares 4/9 + 1/9; the root
    // is divided by the 3 counted runs.
    EXPECT_DOUBLE_EQ(f.rowInkRunSpread, std::sqrt(5.0 / 9.0) / 3.0);
    // Each column ink run has length 1, equal to the mean (1+3)/(1+3), and the squared sum leaves
    // out the starting values.
    EXPECT_DOUBLE_EQ(f.columnInkRunSpread, 0.0);
    EXPECT_DOUBLE_EQ(f.inkSpreadX, 3.0 / 4.0);  // cx = (0+1+3)/4 = 1
    EXPECT_DOUBLE_EQ(f.aspect, 0.5);
    // 1+3 ink pixels over those plus the 1+5 background pixels.
    EXPECT_DOUBLE_EQ(f.inkShare, 4.0 / 10.0);
    EXPECT_DOUBLE_EQ(f.rowRunDensity, 4.0 / 2.0 / 4.0);     // 3 + 1 runs
    EXPECT_DOUBLE_EQ(f.columnRunDensity, 7.0 / 4.0 / 2.0);  // 2 + 2 + 1 + 2 runs
    EXPECT_DOUBLE_EQ(f.columnRunVariation, 1.5 / 2.0);      // about the mean 1.75
    // Height and width are held as doubles like the other features.
    EXPECT_EQ(f.height, 2.0);
    EXPECT_EQ(f.width, 4.0);
    DestroyBitImage(&image);
}

TEST(AnalyseZoneContent, RowBeginningWithInkHasNoEmptyBackgroundRun) {
    // Runs: ink [0,2), background [2,4), ink [4,5): three runs, one of them background.
    BitImage image = DrawImage({"##..#"});
    ZoneContentFeatures f = Analyse(image);
    // Background pixels 1+2 over runs 1+1, starting values included, scaled by the width 5.
    EXPECT_DOUBLE_EQ(f.rowGapRun, (3.0 / 2.0) / 5.0);
    // 3 runs in 1 row, divided by the width 5.
    EXPECT_DOUBLE_EQ(f.rowRunDensity, 3.0 / 5.0);
    DestroyBitImage(&image);
}

// 300 random zones up to 70 by 70, covering every ink density from 0 to 100 percent, all three
// polarity kinds and both orientations. Each is compared bit for bit with the per-pixel reference.
TEST(AnalyseZoneContent, MatchesPerPixelReferenceOnRandomBitmaps) {
    std::mt19937 random(20240611);
    for (int trial = 0; trial < 300; ++trial) {
        int32_t width = 1 + static_cast<int32_t>(random() % 70);
        int32_t rows = 1 + static_cast<int32_t>(random() % 70);
        int32_t polarity = static_cast<int32_t>(random() % 3);  // 0, 1, or 2 (non-zero, not 1)
        bool bottomUp = random() % 2 == 0;
        int density = static_cast<int>(random() % 101);
        std::vector<std::string> text(rows, std::string(width, '.'));
        for (auto& row : text)
            for (char& c : row)
                if (static_cast<int>(random() % 100) < density) c = '#';
        BitImage image = DrawImage(text, polarity, bottomUp);
        // Padding bits past the width must not count: set them to ink.
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = width; x < (width + 7) / 8 * 8; ++x)
                FillSpan(image.firstRow, image.stride, x, x + 1, y, polarity == 0 ? 1 : 0, 0);
        std::string where = "trial " + std::to_string(trial) + " " + std::to_string(width) + "x" +
                            std::to_string(rows) + " polarity " + std::to_string(polarity);
        ExpectSameFeatures(Analyse(image), ReferenceFeatures(image), where);
        DestroyBitImage(&image);
    }
}

// One zone of 9001-pixel rows and one of 9001-pixel columns, so both the row pass and the column
// pass meet very long lines.
TEST(AnalyseZoneContent, LinesLongerThanTheUsualScratch) {
    std::mt19937 random(7);
    const struct { int32_t width, rows; } sizes[] = {{9001, 3}, {3, 9001}};
    for (const auto& size : sizes) {
        std::vector<std::string> text(size.rows, std::string(size.width, '.'));
        for (auto& row : text)
            for (char& c : row)
                if (random() % 3 == 0) c = '#';
        BitImage image = DrawImage(text);
        ExpectSameFeatures(Analyse(image), ReferenceFeatures(image),
                           std::to_string(size.width) + "x" + std::to_string(size.rows));
        DestroyBitImage(&image);
    }
}

TEST(AnalyseZoneContent, OutOfMemoryLeavesFeaturesUntouched) {
    BitImage image = DrawImage({"#.#.", ".##."});
    // Cached scratch is dropped first, so the analysis must allocate it inside the sweep, where
    // each allocation can be made to fail.
    ReleaseAllScratch();
    int failures = SweepAllocationFailures(
        [&] {
            ZoneContentFeatures f;
            // The 0xAB fill makes any write to the output show in the byte comparison, padding
            // bytes included.
            std::memset(&f, 0xAB, sizeof(f));
            ZoneContentFeatures untouched = f;
            int32_t status = AnalyseZoneContent(&image, &f);
            if (status != 0) {
                EXPECT_EQ(std::memcmp(&f, &untouched, sizeof(f)), 0);
            }
            return status;
        },
        [](int32_t status, int64_t failedAt) { EXPECT_EQ(status, failedAt > 0 ? 1 : 0); });
    // At least one failure point shows that the analysis allocates at all.
    EXPECT_GE(failures, 1);
    DestroyBitImage(&image);
}

TEST(ZoneKind, UniformZones) {
    // One case per uniform zone: its size, whether every pixel is ink, the polarity, the kind
    // ClassifyZoneContent must return, and a note printed on failure.
    const struct {
        int32_t width, rows;
        bool ink;
        int32_t polarity;
        int32_t kind;
        const char* why;
    } cases[] = {
        {19, 19, true, 1, 6, "smaller than 20 both ways: rule 1 whatever it holds"},
        {19, 19, false, 0, 6, "blank and small"},
        {20, 19, true, 1, 5, "20 wide: all ink by rule 5"},
        {19, 20, true, 0, 5, "20 high: all ink by rule 5"},
        {1, 25, true, 1, 6, "all ink but aspect 25 escapes rule 5"},
        {101, 101, false, 1, 5, "blank, both above 100: rule 3"},
        {101, 101, false, 0, 5, "blank in the other polarity"},
        {100, 200, false, 1, 6, "blank, 100 wide: row ink run 1/100 not below 0.01"},
    };
    // A blank 101 by 101 zone has row ink run 1/101, which is under 0.01. At 100 wide it is
    // exactly 0.01, and the kind stays 6.
    for (const auto& c : cases) {
        BitImage image = UniformImage(c.width, c.rows, c.ink, c.polarity);
        EXPECT_EQ(ClassifyZoneContent(Analyse(image)), c.kind) << c.why;
        DestroyBitImage(&image);
    }
}

TEST(ZoneKind, BlankZoneRestsOnStartingValues) {
    BitImage image = UniformImage(120, 130, false);
    ZoneContentFeatures f = Analyse(image);
    // One starting pixel over one starting run, scaled by the width 120; columns are scaled by the
    // height 130.
    EXPECT_DOUBLE_EQ(f.rowInkRun, 1.0 / 120);
    EXPECT_DOUBLE_EQ(f.columnInkRun, 1.0 / 130);
    // The squared sums take only real runs, and a blank zone has none.
    EXPECT_EQ(f.rowInkRunSpread, 0.0);
    EXPECT_EQ(f.columnInkRunSpread, 0.0);
    // The one starting ink pixel, over itself plus the 15600 background pixels and the
    // background's starting pixel.
    EXPECT_DOUBLE_EQ(f.inkShare, 1.0 / (120.0 * 130.0 + 2.0));
    DestroyBitImage(&image);
}

TEST(ZoneKind, RulesAtTheirThresholds) {
    using F = ZoneContentFeatures;
    // Starting points: each satisfies one rule (or, for none, no rule at all).
    void (*none)(F&) = [](F&) {};
    void (*small)(F&) = [](F& f) {
        // 19 by 19 with ink share 0.9 would meet rule 5 on its own. The cases check that rule 1
        // still gives 6 and that a width of 20 lets rule 5 give 5.
        f.height = f.width = 19;
        f.inkShare = 0.9;
    };
    // By the cases, rule 2 needs column run variation above 60, column run density below 0.11, row
    // ink run below 0.0038 and row gap run below 0.0042. Each boundary value gives 6.
    void (*rule2)(F&) = [](F& f) {
        f.columnRunDensity = 0.1;
        f.columnRunVariation = 61;
        f.rowInkRun = 0.003;
        f.rowGapRun = 0.004;
    };
    // By the cases, rule 3 rejects a column ink run spread of exactly 0.01 but accepts a row ink
    // run just under 0.01.
    void (*rule3)(F&) = [](F& f) {
        f.rowInkRun = f.columnInkRun = f.rowInkRunSpread = f.columnInkRunSpread = 0.005;
        f.rowGapRun = 0.5;
    };
    // Rule 4 fails at height 20, ink share 0.25 or row run density 0.3, so the start sits just
    // past each: 21, 0.3 and 0.31.
    void (*rule4)(F&) = [](F& f) {
        f.rowRunDensity = f.columnRunDensity = 0.31;
        f.inkShare = 0.3;
        f.height = 21;
    };
    // Rule 5 takes an ink share strictly above 0.8 and an aspect strictly below 20; the neutral
    // aspect of 1 qualifies.
    void (*rule5)(F&) = [](F& f) { f.inkShare = 0.9; };
    // Rule 6 holds for row ink run below 0.00116216 and row gap run below 0.02602; equality fails
    // in both.
    void (*rule6)(F&) = [](F& f) {
        f.rowInkRun = 0.001;
        f.rowGapRun = 0.02;
    };
    // Rule 7's column ink run bound is inclusive, since 0.03062 still gives 5. A gap run of
    // 0.835009 or an ink spread of 29.2913 fails at equality.
    void (*rule7)(F&) = [](F& f) {
        f.rowGapRun = 0.9;
        f.columnInkRun = 0.03;
        f.inkSpreadX = 30;
    };
    // Rule 8 accepts a row run density equal to 0.332671, but not a column run density of
    // 0.330273, a row ink run of 0.0014565 or a gap run of 0.002913.
    void (*rule8)(F&) = [](F& f) {
        f.columnRunDensity = 0.34;
        f.rowRunDensity = 0.34;
        f.rowInkRun = 0.0014;
        f.rowGapRun = 0.0029;
    };
    const struct {
        const char* what;
        void (*start)(F&);
        // A pointer to a double member, so height and width are set the same way as every other
        // feature.
        double F::*field;  // then set to value
        double value;
        int32_t kind;
    } cases[] = {
        {"neutral", none, &F::aspect, 1, 6},
        {"rule 1 overrides rule 5", small, &F::aspect, 1, 6},
        {"rule 1 needs both below 20", small, &F::width, 20, 5},
        {"rule 2", rule2, &F::aspect, 1, 5},
        {"rule 2: variation exactly 60", rule2, &F::columnRunVariation, 60, 6},
        {"rule 2: density exactly 0.11", rule2, &F::columnRunDensity, 0.11, 6},
        {"rule 2: row ink run exactly 0.0038", rule2, &F::rowInkRun, 0.0038, 6},
        {"rule 2: gap run exactly 0.0042", rule2, &F::rowGapRun, 0.0042, 6},
        {"rule 3", rule3, &F::aspect, 1, 5},
        {"rule 3: column spread exactly 0.01", rule3, &F::columnInkRunSpread, 0.01, 6},
        {"rule 3: row ink run just under 0.01", rule3, &F::rowInkRun, below(0.01), 5},
        {"rule 4", rule4, &F::aspect, 1, 5},
        {"rule 4: height exactly 20", rule4, &F::height, 20, 6},
        {"rule 4: ink share exactly 0.25", rule4, &F::inkShare, 0.25, 6},
        {"rule 4: row density exactly 0.3", rule4, &F::rowRunDensity, 0.3, 6},
        {"rule 5: ink share just over 0.8", rule5, &F::inkShare, above(0.8), 5},
        {"rule 5: ink share exactly 0.8", rule5, &F::inkShare, 0.8, 6},
        {"rule 5: aspect just under 20", rule5, &F::aspect, below(20), 5},
        {"rule 5: aspect exactly 20", rule5, &F::aspect, 20, 6},
        {"rule 6", rule6, &F::aspect, 1, 5},
        {"rule 6: ink run exactly 0.00116216", rule6, &F::rowInkRun, 0.00116216, 6},
        {"rule 6: ink run just under", rule6, &F::rowInkRun, below(0.00116216), 5},
        {"rule 6: gap run exactly 0.02602", rule6, &F::rowGapRun, 0.02602, 6},
        {"rule 6: gap run just under", rule6, &F::rowGapRun, below(0.02602), 5},
        {"rule 7", rule7, &F::aspect, 1, 5},
        {"rule 7: column ink run exactly 0.03062", rule7, &F::columnInkRun, 0.03062, 5},
        {"rule 7: column ink run just over", rule7, &F::columnInkRun, above(0.03062), 6},
        {"rule 7: gap run exactly 0.835009", rule7, &F::rowGapRun, 0.835009, 6},
        {"rule 7: spread exactly 29.2913", rule7, &F::inkSpreadX, 29.2913, 6},
        {"rule 8", rule8, &F::aspect, 1, 5},
        {"rule 8: row density exactly 0.332671", rule8, &F::rowRunDensity, 0.332671, 5},
        {"rule 8: row density just under", rule8, &F::rowRunDensity, below(0.332671), 6},
        {"rule 8: column density exactly 0.330273", rule8, &F::columnRunDensity, 0.330273, 6},
        {"rule 8: ink run exactly 0.0014565", rule8, &F::rowInkRun, 0.0014565, 6},
        {"rule 8: gap run exactly 0.002913", rule8, &F::rowGapRun, 0.002913, 6},
    };
    for (const auto& c : cases) {
        F f = NeutralFeatures();
        c.start(f);
        // The start is applied first and then the one field is overwritten. Cases that set aspect
        // to 1 leave the start point as it was, since the neutral aspect is already 1.
        f.*c.field = c.value;
        EXPECT_EQ(ClassifyZoneContent(f), c.kind) << c.what;
    }
}
