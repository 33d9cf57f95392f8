// segments.cpp - cuts each cluster into segments at gaps clearly wider than
// its letter spacing and character height account for.
//
//   BuildSegmentGroups    one segment list per cluster with an ordinary member
//   SplitClusterSegments  the segments of one cluster
//   HistogramPeak         peak of a histogram smoothed by a triangle
//
// Only ordinary members (size class 1) take part; taller members become zones
// of their own later and keep a null owner here.

#include <cstdint>

#include "../alloc.h"
#include "../layout_records.h"
#include "layout_stages.h"

namespace {

constexpr int32_t kOrdinaryMember = 1;       // size class that takes part in segmentation
constexpr int32_t kMinGap = 2;               // gaps of 1 or less (touching members) count as 2
constexpr int32_t kGapWindowDivisor = 8;     // gap window = (maxGap + 1) / 8
constexpr int32_t kHeightWindowDivisor = 2;  // height window = (maxH + 1) / 2 + 1
constexpr double kNarrowGapFactor = 1.5;     // gp * 1.5 < hp: spacing far below height
constexpr double kHeightReduction = 0.6896551724137931;  // hp / 1.45
constexpr double kGapThresholdFactor = 1.1;              // T1 = gp * 1.1
constexpr double kHeightThresholdFactor = 1.27;          // T2 = hp * 1.27
constexpr double kThresholdMargin = 1.1;                 // T1 wins only if T2 * 1.1 > T1

bool IsOrdinary(const ClusterMember& member) {
    return member.sizeClass == kOrdinaryMember;
}

// Gap between an ordinary member and the next one, raised to kMinGap.
int32_t MemberGap(const ClusterMember& before, const ClusterMember& after) {
    int64_t gap = static_cast<int64_t>(after.left) - before.right;
    return gap <= 1 ? kMinGap : static_cast<int32_t>(gap);
}

}  // namespace

int32_t HistogramPeak(const int32_t* bins, int32_t count, int32_t window) {
    double best = 0.0;
    int32_t result = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (bins[i] == 0) continue;
        int64_t from = static_cast<int64_t>(i) - window;
        if (from < 0) from = 0;
        int64_t to = static_cast<int64_t>(i) + window;
        if (to > count) to = count;
        int64_t sum = 0;
        for (int64_t j = from; j < to; ++j) {
            int64_t distance = j < i ? i - j : j - i;
            sum += (window - distance) * static_cast<int64_t>(bins[j]);
        }
        double s = static_cast<double>(sum);
        if (s > best) {
            best = s;
            result = i;
        }
    }
    return result;
}

int32_t SplitClusterSegments(Cluster* cluster, int32_t firstSegmentIndex, LayoutBoxList* segments) {
    segments->count = 0;
    segments->items = nullptr;

    // Widest gap and tallest member over the ordinary members.
    int32_t k = 0;
    int32_t maxGap = 0;
    int32_t maxH = 0;
    const ClusterMember* previous = nullptr;
    for (int32_t m = 0; m < cluster->memberCount; ++m) {
        const ClusterMember& member = cluster->members[m];
        if (!IsOrdinary(member)) continue;
        ++k;
        int32_t height = member.bottom - member.top + 1;
        if (height > maxH) maxH = height;
        if (previous != nullptr) {
            int32_t gap = MemberGap(*previous, member);
            if (gap > maxGap) maxGap = gap;
        }
        previous = &member;
    }
    if (k == 0) return kOk;

    int32_t status = kNoMemory;
    int32_t* gapBins = EngineAllocArray<int32_t>(static_cast<int64_t>(maxGap) + 1);
    int32_t* heightBins = EngineAllocArray<int32_t>(static_cast<int64_t>(maxH) + 1);
    LayoutBox* boxes = nullptr;
    if (gapBins == nullptr || heightBins == nullptr) goto cleanup;

    {
        previous = nullptr;
        for (int32_t m = 0; m < cluster->memberCount; ++m) {
            const ClusterMember& member = cluster->members[m];
            if (!IsOrdinary(member)) continue;
            ++heightBins[member.bottom - member.top + 1];
            if (previous != nullptr) ++gapBins[MemberGap(*previous, member)];
            previous = &member;
        }

        int32_t gp = HistogramPeak(gapBins, maxGap + 1, (maxGap + 1) / kGapWindowDivisor);
        int32_t hp = HistogramPeak(heightBins, maxH + 1, (maxH + 1) / kHeightWindowDivisor + 1);
        if (gp * kNarrowGapFactor < hp) hp = static_cast<int32_t>(hp * kHeightReduction);
        int32_t t1 = static_cast<int32_t>(gp * kGapThresholdFactor);
        int32_t t2 = static_cast<int32_t>(hp * kHeightThresholdFactor);
        int32_t threshold = (t1 > t2 && t2 * kThresholdMargin > t1) ? t1 : t2;

        // One segment, plus one for every gap above the threshold.
        int32_t count = 1;
        previous = nullptr;
        for (int32_t m = 0; m < cluster->memberCount; ++m) {
            const ClusterMember& member = cluster->members[m];
            if (!IsOrdinary(member)) continue;
            if (previous != nullptr && MemberGap(*previous, member) > threshold) ++count;
            previous = &member;
        }

        boxes = EngineAllocArray<LayoutBox>(count);
        if (boxes == nullptr) goto cleanup;
        for (int32_t s = 0; s < count; ++s) MakeEmptyBox(&boxes[s]);

        int32_t segment = 0;
        previous = nullptr;
        for (int32_t m = 0; m < cluster->memberCount; ++m) {
            ClusterMember& member = cluster->members[m];
            if (!IsOrdinary(member)) continue;
            if (previous != nullptr && MemberGap(*previous, member) > threshold) ++segment;
            AbsorbBox(&boxes[segment], member);
            member.owner = firstSegmentIndex + segment;
            previous = &member;
        }

        segments->count = count;
        segments->items = boxes;
        boxes = nullptr;
        status = kOk;
    }

cleanup:
    EngineFree(gapBins);
    EngineFree(heightBins);
    EngineFree(boxes);
    return status;
}

int32_t BuildSegmentGroups(ClusterList* clusters, SegmentGroupList* groups) {
    groups->count = 0;
    groups->items = nullptr;
    if (clusters == nullptr || clusters->count == 0) return kOk;

    int32_t marked = 0;
    for (int32_t c = 0; c < clusters->count; ++c) {
        const Cluster& cluster = clusters->items[c];
        for (int32_t m = 0; m < cluster.memberCount; ++m) {
            if (IsOrdinary(cluster.members[m])) {
                ++marked;
                break;
            }
        }
    }
    if (marked == 0) return kOk;

    groups->items = EngineAllocArray<LayoutBoxList>(marked);
    if (groups->items == nullptr) return kNoMemory;
    groups->count = marked;

    int32_t entry = 0;
    int32_t firstSegment = 0;
    for (int32_t c = 0; c < clusters->count && entry < marked; ++c) {
        Cluster* cluster = &clusters->items[c];
        bool ordinary = false;
        for (int32_t m = 0; m < cluster->memberCount && !ordinary; ++m)
            ordinary = IsOrdinary(cluster->members[m]);
        if (!ordinary) continue;
        if (SplitClusterSegments(cluster, firstSegment, &groups->items[entry]) != kOk) {
            ReleaseSegmentGroups(groups);
            return kNoMemory;
        }
        firstSegment += groups->items[entry].count;
        ++entry;
    }
    return kOk;
}
