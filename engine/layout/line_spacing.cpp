// line_spacing.cpp - the two measures taken before line records are stacked
// into blocks: the typical line spacing relative to line height, and the
// dominant horizontal ink-run length (close to the stroke width) of a box.
//
//   LineSpacing, SetLineSpacing  the process-wide line-spacing ratio
//   MeasureLineSpacing           replaces it from a list of line records
//   RobustRatio                  a typical value of a list, robust to outliers
//   InkRunWidth                  dominant ink-run length inside a box

#include <cmath>
#include <cstdint>

#include "../alloc.h"
#include "../bitimage.h"
#include "layout_stages.h"

namespace {

// The line-spacing ratio. Process-wide because it outlives one analysis: it
// is only replaced when a list holds two records sharing columns, and only
// such records consult it, so a value left from an earlier analysis is never
// used for two different records. The engine's lock serialises every user.
double gLineSpacing = 0.0;

constexpr double kNeighbourRange = 6.0;     // values closer than this count as neighbours
constexpr double kMinAveragedRatio = 0.15;  // smaller ratios are left out of the average
constexpr double kAverageSpan = 9.5;        // average values up to r * 9.5 * 0.5
constexpr double kHalf = 0.5;
constexpr int32_t kInkRunWindowDivisor = 4;  // histogram window = len / 4

// Working order of MeasureLineSpacing: ascending top, then ascending left.
bool ComesBefore(const LayoutBox& a, const LayoutBox& b) {
    if (a.top != b.top) return a.top < b.top;
    return a.left < b.left;
}

}  // namespace

double LineSpacing() {
    return gLineSpacing;
}

void SetLineSpacing(double value) {
    gLineSpacing = value;
}

double RobustRatio(const double* values, int32_t count) {
    if (count <= 0) return 0.0;
    int32_t chosen = 0;
    bool haveChoice = false;
    double chosenSpread = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        double acc = 0.0;
        int64_t neighbours = 0;
        for (int32_t j = 0; j < count; ++j) {
            double difference = values[i] - values[j];
            if (std::fabs(difference) < kNeighbourRange) {
                acc += difference * difference;
                ++neighbours;
            }
        }
        double spread = acc / static_cast<double>(neighbours * neighbours + 1);
        if (spread != 0.0 && (!haveChoice || spread < chosenSpread)) {
            chosen = i;
            chosenSpread = spread;
            haveChoice = true;
        }
    }
    double r = values[chosen];
    double upper = r * kAverageSpan * kHalf;
    double sum = 0.0;
    int32_t summed = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (values[i] >= kMinAveragedRatio && values[i] <= upper) {
            sum += values[i];
            ++summed;
        }
    }
    double a = summed == 0 ? 0.0 : sum / static_cast<double>(summed);
    return (a + r) * kHalf;
}

int32_t MeasureLineSpacing(const LayoutBoxList* lines) {
    if (lines == nullptr || lines->count == 0) return kOk;
    int32_t n = lines->count;

    int32_t status = kNoMemory;
    LayoutBox* order = EngineAllocArray<LayoutBox>(n);
    double* ratios = EngineAllocArray<double>(n);
    if (order == nullptr || ratios == nullptr) goto cleanup;

    {
        // Stable insertion sort: records equal in top and left keep list order.
        for (int32_t i = 0; i < n; ++i) {
            LayoutBox box = lines->items[i];
            int32_t at = i;
            while (at > 0 && ComesBefore(box, order[at - 1])) {
                order[at] = order[at - 1];
                --at;
            }
            order[at] = box;
        }

        int32_t ratioCount = 0;
        for (int32_t k = 0; k < n; ++k) {
            const LayoutBox& line = order[k];
            bool found = false;
            int64_t nearest = 0;
            for (int32_t j = 0; j < n; ++j) {
                if (j == k) continue;
                const LayoutBox& other = order[j];
                if (!(other.left <= line.right && line.left <= other.right)) continue;
                int64_t distance = static_cast<int64_t>(other.top) - line.bottom;
                if (distance < 0) distance = -distance;
                if (!found || distance < nearest) nearest = distance;
                found = true;
            }
            if (!found) continue;
            int64_t height = static_cast<int64_t>(line.bottom) - line.top + 1;
            ratios[ratioCount++] = static_cast<double>(nearest) / static_cast<double>(height);
        }
        if (ratioCount > 0) {
            double sum = 0.0;
            for (int32_t i = 0; i < ratioCount; ++i) sum += ratios[i];
            double mean = sum / static_cast<double>(ratioCount);
            // Keep the selected ratios in place, in order.
            int32_t selected = 0;
            for (int32_t i = 0; i < ratioCount; ++i)
                if (ratios[i] > 0.0 && ratios[i] <= mean) ratios[selected++] = ratios[i];
            gLineSpacing = RobustRatio(ratios, selected);
        }
        status = kOk;
    }

cleanup:
    EngineFree(order);
    EngineFree(ratios);
    return status;
}

int32_t InkRunWidth(const LayoutBox& box, const BitImage* image, int32_t* width) {
    int32_t start = box.left & ~7;
    int32_t len = box.right - start;

    int32_t* bins = EngineAllocArray<int32_t>(static_cast<int64_t>(len) + 1);
    if (bins == nullptr) return kNoMemory;

    for (int32_t y = box.top; y <= box.bottom; ++y)
        ForEachRowRun(RowOf(image, y) + start / 8, len, image->polarity,
                      [&](int32_t s, int32_t e) { ++bins[e - s]; });
    *width = HistogramPeak(bins, len, len / kInkRunWindowDivisor);
    EngineFree(bins);
    return kOk;
}
