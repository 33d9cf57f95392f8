// zone_content.cpp - measures and classifies the content of a zone bitmap.
//
//   AnalyseZoneContent   run statistics of the rows and columns of a bitmap
//   ClassifyZoneContent  text-like (6) or other (5) from those statistics
//
// Every row and every column is split into maximal runs of one colour. The
// statistics are plain double sums taken in a fixed order (rows top to bottom,
// columns left to right, runs and pixels left to right), so that values lying
// next to a classification threshold decide the same way every time.

#include "layout/zone_content.h"

#include <bit>
#include <cmath>

#include "alloc.h"
#include "bitimage.h"

namespace {

// Counts of the runs of one colour and their pixels. Both start at 1, which
// keeps every quotient defined for lines without runs of that colour.
struct RunTally {
    int64_t runCount = 1;
    int64_t pixelCount = 1;

    double MeanRun() const {
        return static_cast<double>(pixelCount) / static_cast<double>(runCount);
    }
};

// Column c of a 64-column slice is bit 63 - c of its words.
inline uint64_t ColumnBit(int32_t c) {
    return uint64_t{1} << (63 - c);
}

}  // namespace

// The rows are read run by run straight from their bytes, twice. The columns
// are read 64 at a time, row by row: a slice's vertical ink runs are noted in
// the process-wide scratch (a slot of (rows + 1) / 2 lengths per column, the
// most a column can hold), then summed column by column, top to bottom; their
// whole-number tallies come from the rows. The results are those of coding
// every line on its own, and the only memory used is the scratch. Not
// re-entrant.
int32_t AnalyseZoneContent(const BitImage* image, ZoneContentFeatures* features) {
    const int32_t width = image->width;
    const int32_t rows = image->rows;
    const int32_t inkMode = InkModeOf(image->polarity);
    const int32_t slot = rows > 1 ? (rows + 1) / 2 : 1;
    int32_t* lengths = ScratchInts(kScratchZoneContent, 64 * static_cast<int64_t>(slot));
    if (lengths == nullptr) return kNoMemory;

    // Row pass 1: tallies, the exact sum of the ink columns, the run total.
    // A row of m ink runs has m + 1 stretches between and around them; those
    // of no pixel are no runs, except that a row without ink counts as one run.
    RunTally rowInk;
    RunTally rowBackground;
    int64_t inkColumnSum = 0;
    int64_t rowRunTotal = 0;
    for (int32_t y = 0; y < rows; ++y) {
        int32_t inkRuns = 0;
        int32_t backgroundRuns = 0;
        int32_t before = 0;  // end of the last ink run
        ForEachRowRun(RowOf(image, y), width, inkMode, [&](int32_t start, int32_t end) {
            ++inkRuns;
            rowInk.pixelCount += end - start;
            if (start > before) {
                ++backgroundRuns;
                rowBackground.pixelCount += start - before;
            }
            const int64_t s = start;
            const int64_t e = end;
            inkColumnSum += (s + e - 1) * (e - s) / 2;
            before = end;
        });
        if (width > before) {
            ++backgroundRuns;
            rowBackground.pixelCount += width - before;
        }
        rowInk.runCount += inkRuns;
        rowBackground.runCount += backgroundRuns;
        rowRunTotal += inkRuns == 0 ? 1 : inkRuns + backgroundRuns;
    }
    const double rowMeanInk = rowInk.MeanRun();
    const double inkPixels = static_cast<double>(rowInk.pixelCount);
    const double cx = static_cast<double>(inkColumnSum) / inkPixels;

    // Row pass 2: squared deviations of the ink runs, distances of the ink
    // pixels from their mean column, each sum in its own order: runs and
    // pixels left to right, rows top to bottom.
    double rowSquares = 0.0;
    double distanceSum = 0.0;
    for (int32_t y = 0; y < rows; ++y) {
        ForEachRowRun(RowOf(image, y), width, inkMode, [&](int32_t start, int32_t end) {
            const double deviation = static_cast<double>(end - start) - rowMeanInk;
            rowSquares += deviation * deviation;
            for (int32_t x = start; x < end; ++x)
                distanceSum += std::fabs(static_cast<double>(x) - cx);
        });
    }

    // Column pass 1: tallies and the run total, whole numbers counted row by
    // row (the order of the columns does not matter to them).
    const ColumnRunCounts columnRuns = CountColumnRuns(image);
    const RunTally columnInk{1 + columnRuns.inkRuns, 1 + columnRuns.inkPixels};
    const int64_t columnRunTotal = columnRuns.inkRuns + columnRuns.backgroundRuns;
    const double columnMeanInk = columnInk.MeanRun();
    const double meanColumnRuns = static_cast<double>(columnRunTotal) / static_cast<double>(width);

    // Column pass 2: squared deviations of the ink runs and the spread of the
    // run counts about their mean, columns left to right. A column of m ink
    // runs has 2 m + 1 runs of both colours, less one for ink in its first
    // row and one for ink in its last; a column without ink has one.
    double columnSquares = 0.0;
    double columnVariation = 0.0;
    const uint64_t mask = (inkMode & 1) ? ~uint64_t{0} : 0;
    const int32_t slices = static_cast<int32_t>((static_cast<int64_t>(width) + 63) / 64);
    for (int32_t i = 0; i < slices; ++i) {
        int32_t startRow[64];
        int32_t found[64] = {};
        uint64_t above = 0;
        uint64_t top = 0;
        for (int32_t y = 0; y < rows; ++y) {
            const uint64_t ink = bitrow::InkWord(RowOf(image, y), i, width, mask);
            if (y == 0) top = ink;
            for (uint64_t starts = ink & ~above; starts != 0;) {
                const int32_t c = std::countl_zero(starts);
                startRow[c] = y;
                starts &= ~ColumnBit(c);
            }
            for (uint64_t ends = above & ~ink; ends != 0;) {
                const int32_t c = std::countl_zero(ends);
                lengths[static_cast<int64_t>(c) * slot + found[c]++] = y - startRow[c];
                ends &= ~ColumnBit(c);
            }
            above = ink;
        }
        for (uint64_t ends = above; ends != 0;) {
            const int32_t c = std::countl_zero(ends);
            lengths[static_cast<int64_t>(c) * slot + found[c]++] = rows - startRow[c];
            ends &= ~ColumnBit(c);
        }
        const int32_t columns = width - 64 * i < 64 ? width - 64 * i : 64;
        for (int32_t c = 0; c < columns; ++c) {
            const int32_t* length = lengths + static_cast<int64_t>(c) * slot;
            for (int32_t j = 0; j < found[c]; ++j) {
                const double deviation = static_cast<double>(length[j]) - columnMeanInk;
                columnSquares += deviation * deviation;
            }
            const int32_t m = found[c];
            const int32_t runs = m == 0 ? 1
                                        : 2 * m + 1 - ((top & ColumnBit(c)) != 0 ? 1 : 0) -
                                              ((above & ColumnBit(c)) != 0 ? 1 : 0);
            columnVariation += std::fabs(static_cast<double>(runs) - meanColumnRuns);
        }
    }

    const double w = static_cast<double>(width);
    const double r = static_cast<double>(rows);
    features->rowInkRun = rowMeanInk / w;
    features->rowGapRun = rowBackground.MeanRun() / w;
    features->columnInkRun = columnMeanInk / r;
    features->rowInkRunSpread = std::sqrt(rowSquares) / static_cast<double>(rowInk.runCount);
    features->columnInkRunSpread =
        std::sqrt(columnSquares) / static_cast<double>(columnInk.runCount);
    features->inkSpreadX = distanceSum / inkPixels;
    features->aspect = r / w;
    features->inkShare =
        inkPixels / static_cast<double>(rowInk.pixelCount + rowBackground.pixelCount);
    features->rowRunDensity = static_cast<double>(rowRunTotal) / r / w;
    features->columnRunDensity = static_cast<double>(columnRunTotal) / w / r;
    features->columnRunVariation = columnVariation / r;
    features->height = r;
    features->width = w;
    return kOk;
}

// The first rule that applies wins.
int32_t ClassifyZoneContent(const ZoneContentFeatures& f) {
    // Rule 1: too small in both directions to judge; kept as text.
    constexpr double kSmallSide = 20;
    if (f.height < kSmallSide && f.width < kSmallSide) return kKindText;

    // Rule 2: few runs per column but very uneven, with very short runs.
    constexpr double kSparseColumnDensity = 0.11;
    constexpr double kUnevenColumnVariation = 60;
    constexpr double kThinRowInkRun = 0.0038;
    constexpr double kThinRowGapRun = 0.0042;
    if (f.columnRunDensity < kSparseColumnDensity &&
        f.columnRunVariation > kUnevenColumnVariation && f.rowInkRun < kThinRowInkRun &&
        f.rowGapRun < kThinRowGapRun)
        return kKindOther;

    // Rule 3: hardly any ink in either direction (blank or speckled).
    constexpr double kFaintInkRun = 0.01;
    if (f.rowInkRun < kFaintInkRun && f.columnInkRun < kFaintInkRun &&
        f.rowInkRunSpread < kFaintInkRun && f.columnInkRunSpread < kFaintInkRun)
        return kKindOther;

    // Rule 4: busy in both directions with plenty of ink (halftone, texture).
    constexpr double kBusyDensity = 0.3;
    constexpr double kBusyInkShare = 0.25;
    constexpr double kBusyMinHeight = 20;
    if (f.rowRunDensity > kBusyDensity && f.columnRunDensity > kBusyDensity &&
        f.inkShare > kBusyInkShare && f.height > kBusyMinHeight)
        return kKindOther;

    // Rule 5: mostly ink and not a tall sliver.
    constexpr double kSolidInkShare = 0.8;
    constexpr double kSolidMaxAspect = 20;
    if (f.inkShare > kSolidInkShare && f.aspect < kSolidMaxAspect) return kKindOther;

    // Rule 6: extremely short ink and gap runs across the rows.
    constexpr double kDottedRowInkRun = 0.00116216;
    constexpr double kDottedRowGapRun = 0.02602;
    if (f.rowInkRun < kDottedRowInkRun && f.rowGapRun < kDottedRowGapRun) return kKindOther;

    // Rule 7: long gaps, short column ink runs, ink spread far across.
    constexpr double kWideGapRun = 0.835009;
    constexpr double kShortColumnInkRun = 0.03062;
    constexpr double kWideInkSpread = 29.2913;
    if (f.rowGapRun > kWideGapRun && f.columnInkRun <= kShortColumnInkRun &&
        f.inkSpreadX > kWideInkSpread)
        return kKindOther;

    // Rule 8: dense fine structure in both directions.
    constexpr double kFineColumnDensity = 0.330273;
    constexpr double kFineRowDensity = 0.332671;
    constexpr double kFineRowInkRun = 0.0014565;
    constexpr double kFineRowGapRun = 0.002913;
    if (f.columnRunDensity > kFineColumnDensity && f.rowRunDensity >= kFineRowDensity &&
        f.rowInkRun < kFineRowInkRun && f.rowGapRun < kFineRowGapRun)
        return kKindOther;

    return kKindText;
}
