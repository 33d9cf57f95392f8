// member_splitting.cpp - cutting one cluster into members.
//
//   SplitClusterMembers  orders a cluster's components and cuts them into members
//   SortByLeftEdge       the in-place sort of link indices by left edge
//   SubdividePiece       second cut of one first-cut piece (internal)
//   TypicalGap           the typical gap of a piece, from a gap histogram
//
// The components of a cluster are ordered left to right and cut twice: first
// at gaps wide against the spacing of the whole cluster, then each piece at
// gaps wide against the piece's own typical gap. A cluster whose components
// all lie far apart compared with their height gets no members.
//
// Working arrays live in the process-wide scratch lines (alloc.h); they grow
// to the largest cluster met and are reused, so this module is not re-entrant.

#include "clustering.h"

#include "../alloc.h"
#include "../layout_records.h"

namespace {

// A cluster is scattered when its smallest gap exceeds this many times its
// largest height - 1.
constexpr double kScatterFactor = 12.5;
// First cut: the spacing threshold is the mean small gap times this, plus 0.5.
constexpr double kSpacingFactor = 2.15;
constexpr double kSpacingOffset = 0.5;
// First cut: a gap must be at least this fraction of the narrower neighbour + 1.
constexpr double kMinGapToWidth = 0.3;
// Second cut: gaps smaller than this are never cut.
constexpr int32_t kMinPieceCutGap = 2;
// Bins of the gap histogram (gap values 1 .. kHistogramBins - 1 are counted).
constexpr int32_t kHistogramBins = 8192;

// The sorted components of a cluster and their widths, heights and gaps.
struct SortedCluster {
    const int32_t* linkIndices;  // sorted link indices
    int32_t n;
    const ComponentSet* components;
    const ComponentLinkList* links;

    const Component& At(int32_t k) const {
        return components->items[links->items[linkIndices[k]].component];
    }
    int32_t Width(int32_t k) const { return At(k).right - At(k).left; }
    int32_t Height(int32_t k) const { return At(k).bottom - At(k).top; }
    // Gap between positions k and k + 1, 0 when they touch or overlap.
    int32_t Gap(int32_t k) const {
        int32_t gap = At(k + 1).left - At(k).right;
        return gap < 0 ? 0 : gap;
    }
};

int32_t KeyOf(int32_t link, const ComponentSet* components, const ComponentLinkList* links) {
    return components->items[links->items[link].component].left;
}

// Exchange passes over a[lo .. hi]: neighbouring pairs swapped when the right
// key is smaller, each pass one position shorter, until a pass swaps nothing.
void ExchangeSort(int32_t* a, int32_t lo, int32_t hi, const ComponentSet* components,
                  const ComponentLinkList* links) {
    for (int32_t length = hi - lo; length > 0; --length) {
        bool swapped = false;
        for (int32_t t = 0; t < length; ++t) {
            int32_t left = a[lo + t];
            int32_t right = a[lo + t + 1];
            if (KeyOf(right, components, links) < KeyOf(left, components, links)) {
                a[lo + t] = right;
                a[lo + t + 1] = left;
                swapped = true;
            }
        }
        if (!swapped) break;
    }
}

// Typical gap with a histogram of at least kHistogramBins entries.
int32_t TypicalGapWith(const int32_t* gaps, int32_t count, int32_t* histogram) {
    int32_t largest = 0;
    for (int32_t t = 0; t < count; ++t)
        if (gaps[t] > largest) largest = gaps[t];
    if (largest < 2) largest = 2;
    int32_t size = largest >= kHistogramBins - 1 ? kHistogramBins : largest + 1;

    for (int32_t i = 0; i < size; ++i) histogram[i] = 0;
    for (int32_t t = 0; t < count; ++t)
        if (gaps[t] > 0 && gaps[t] < size) ++histogram[gaps[t]];

    int32_t peak = 0;
    for (int32_t i = 0; i < size; ++i)
        if (histogram[i] > peak) peak = histogram[i];
    int32_t lo = 0;
    while (histogram[lo] != peak) ++lo;
    int32_t hi = size - 1;
    while (histogram[hi] != peak) --hi;
    if (lo == 1 && hi == 1) return 2;

    int64_t weighted = 0;
    int64_t total = 0;
    for (int32_t i = lo; i <= hi; ++i) {
        weighted += static_cast<int64_t>(i) * histogram[i];
        total += histogram[i];
    }
    if (total == 0) total = 1;
    double mean = static_cast<double>(weighted) / static_cast<double>(total);
    return static_cast<int32_t>(mean + 0.5);
}

// Second cut of the piece at sorted positions p .. p+m-1: relabels them with
// fresh labels from nextLabel on, cutting where the gap reaches the piece's
// typical gap (or the two widths together) and is at least 2.
//   labels     [out] entries p .. p+m-1
//   gaps, widths, newLabels, histogram  scratch of at least m (8192 for histogram)
// Returns the next free label.
int32_t SubdividePiece(const SortedCluster& cluster, int32_t p, int32_t m, int32_t nextLabel,
                       int32_t* labels, int32_t* gaps, int32_t* widths, int32_t* newLabels,
                       int32_t* histogram) {
    if (m == 1) {
        labels[p] = nextLabel;
        return nextLabel + 1;
    }
    // The piece's gaps, the one after its last position set to 0. In the
    // cluster's last piece no gap follows its last position, so the gap
    // between its last two positions is the one set to 0.
    int32_t taken = 0;
    for (int32_t k = p; k < p + m; ++k)
        if (k != cluster.n - 1) gaps[taken++] = cluster.Gap(k);
    gaps[taken - 1] = 0;
    for (int32_t t = 0; t < m; ++t) widths[t] = cluster.Width(p + t);

    int32_t typical = TypicalGapWith(gaps, m - 1, histogram);
    newLabels[0] = nextLabel;
    for (int32_t t = 0; t < m - 1; ++t) {
        int32_t widthSum = widths[t] + widths[t + 1];
        int32_t bound = typical < widthSum ? typical : widthSum;
        bool cut = gaps[t] >= bound && gaps[t] >= kMinPieceCutGap;
        newLabels[t + 1] = cut ? newLabels[t] + 1 : newLabels[t];
    }
    for (int32_t t = 0; t < m; ++t) labels[p + t] = newLabels[t];
    return newLabels[m - 1] + 1;
}

}  // namespace

void SortByLeftEdge(int32_t* indices, int32_t n, const ComponentSet* components,
                    const ComponentLinkList* links) {
    constexpr int32_t kExchangeBelow = 8;  // ranges with hi - lo below this
    // The smaller side is always continued and the larger pushed, so the stack
    // holds at most log2(n) + 1 ranges.
    constexpr int32_t kStackDepth = 64;
    int32_t stackLo[kStackDepth];
    int32_t stackHi[kStackDepth];
    int32_t depth = 0;
    int32_t* a = indices;

    stackLo[depth] = 0;
    stackHi[depth] = n - 1;
    ++depth;
    while (depth > 0) {
        --depth;
        int32_t lo = stackLo[depth];
        int32_t hi = stackHi[depth];
        for (;;) {
            if (hi - lo < kExchangeBelow) {
                ExchangeSort(a, lo, hi, components, links);
                break;
            }
            int32_t mid = lo + (hi - lo) / 2;
            int32_t pivot = a[mid];
            a[mid] = a[lo];
            a[lo] = pivot;
            int32_t pivotKey = KeyOf(pivot, components, links);

            int32_t i = lo + 1;
            int32_t j = hi;
            for (;;) {
                while (i < j && KeyOf(a[i], components, links) < pivotKey) ++i;
                if (i > j) break;
                while (j >= i && KeyOf(a[j], components, links) > pivotKey) --j;
                if (i >= j) break;
                int32_t swap = a[i];
                a[i] = a[j];
                a[j] = swap;
                ++i;
                --j;
            }
            a[lo] = a[j];
            a[j] = pivot;

            if (j - lo <= hi - j) {
                if (j + 1 < hi) {
                    stackLo[depth] = j + 1;
                    stackHi[depth] = hi;
                    ++depth;
                }
                hi = j - 1;
            } else {
                if (j - 1 > lo) {
                    stackLo[depth] = lo;
                    stackHi[depth] = j - 1;
                    ++depth;
                }
                lo = j + 1;
            }
        }
    }
}

int32_t TypicalGap(const int32_t* gaps, int32_t count) {
    int32_t* histogram = ScratchInts(kScratchMemberHistogram, kHistogramBins);
    if (histogram == nullptr) return -1;
    return TypicalGapWith(gaps, count, histogram);
}

int32_t SplitClusterMembers(ComponentGroup* cluster, int32_t clusterNumber,
                            ComponentSet* components, const ComponentLinkList* links) {
    int32_t n = cluster->linkCount;
    if (n <= 0 || cluster->links == nullptr) return kNoLinks;

    SortByLeftEdge(cluster->links, n, components, links);
    SortedCluster sorted{cluster->links, n, components, links};

    // Scatter test: every gap far wider than the tallest component.
    int32_t maxHeight = 0;
    for (int32_t k = 0; k < n; ++k)
        if (sorted.Height(k) > maxHeight) maxHeight = sorted.Height(k);
    int32_t minGap = 0;
    for (int32_t k = 0; k + 1 < n; ++k)
        if (k == 0 || sorted.Gap(k) < minGap) minGap = sorted.Gap(k);
    if (kScatterFactor * maxHeight < minGap) {
        cluster->memberBoxes = nullptr;
        cluster->memberCount = 0;
        return kOk;
    }

    int32_t* labels = ScratchInts(kScratchMemberLabels, n);
    int32_t* gaps = ScratchInts(kScratchMemberGaps, n);
    int32_t* widths = ScratchInts(kScratchMemberWidths, n);
    int32_t* newLabels = ScratchInts(kScratchMemberNewLabels, n);
    int32_t* histogram = ScratchInts(kScratchMemberHistogram, kHistogramBins);
    if (labels == nullptr || gaps == nullptr || widths == nullptr || newLabels == nullptr ||
        histogram == nullptr) {
        EngineFree(cluster->links);
        EngineFree(cluster->memberBoxes);
        *cluster = ComponentGroup{};
        return kNoMemory;
    }

    // Mean of the positive gaps, rounded up.
    int64_t positiveSum = 0;
    int64_t positiveCount = 0;
    for (int32_t k = 0; k + 1 < n; ++k) {
        if (sorted.Gap(k) > 0) {
            positiveSum += sorted.Gap(k);
            ++positiveCount;
        }
    }
    int64_t meanGap = positiveCount > 0 ? (positiveSum + positiveCount - 1) / positiveCount : 0;

    // Spacing threshold from the gaps no wider than the mean.
    int64_t smallSum = 0;
    int64_t smallCount = 0;
    for (int32_t k = 0; k + 1 < n; ++k) {
        int32_t gap = sorted.Gap(k);
        if (gap > 0 && gap <= meanGap) {
            smallSum += gap;
            ++smallCount;
        }
    }
    double spacing =
        smallCount >= 2 ? static_cast<double>(smallSum) / static_cast<double>(smallCount) : 0.0;
    double threshold = spacing * kSpacingFactor + kSpacingOffset;

    // First cut.
    labels[0] = 0;
    for (int32_t k = 0; k + 1 < n; ++k) {
        int32_t gap = sorted.Gap(k);
        int32_t widthHere = sorted.Width(k);
        int32_t widthNext = sorted.Width(k + 1);
        int32_t narrower = widthHere < widthNext ? widthHere : widthNext;
        bool wide = gap > threshold || gap > widthHere + widthNext;
        bool cut =
            wide && static_cast<double>(gap) / static_cast<double>(narrower + 1) >= kMinGapToWidth;
        labels[k + 1] = cut ? labels[k] + 1 : labels[k];
    }
    int32_t pieces = labels[n - 1] + 1;

    // Second cut of every piece, then members numbered from 0.
    int32_t nextLabel = pieces;
    for (int32_t p = 0; p < n;) {
        int32_t m = 1;
        while (p + m < n && labels[p + m] == labels[p]) ++m;
        nextLabel =
            SubdividePiece(sorted, p, m, nextLabel, labels, gaps, widths, newLabels, histogram);
        p += m;
    }
    for (int32_t k = 0; k < n; ++k) labels[k] -= pieces;
    int32_t memberCount = labels[n - 1] + 1;

    MemberBox* boxes = EngineAllocArray<MemberBox>(memberCount);
    if (boxes == nullptr) {
        EngineFree(cluster->links);
        EngineFree(cluster->memberBoxes);
        *cluster = ComponentGroup{};
        return kNoMemory;
    }
    for (int32_t u = 0; u < memberCount; ++u) MakeEmptyBox(&boxes[u]);
    for (int32_t k = 0; k < n; ++k) {
        Component& component = components->items[links->items[cluster->links[k]].component];
        MemberBox& box = boxes[labels[k]];
        ++box.componentCount;
        AbsorbBox(&box, component);
        component.memberIndex = labels[k];
        component.clusterIndex = clusterNumber;
    }
    cluster->memberBoxes = boxes;
    cluster->memberCount = memberCount;
    return kOk;
}
