// neighbour_chains.cpp - right-hand neighbours of components and the chains
// they form.
//
//   ReleaseComponentLinks    releases a link list
//   LinkNeighbours           eligible components, their right neighbours, chains
//   ChooseRightNeighbour     the nearest following component on a shared band
//   IntervalOverlapPermille  row overlap of two closed intervals, per mille
//
// A component is linked to at most one neighbour: the component whose run
// follows its rightmost run on one of its rows, shares most of its rows and
// lies nearest to its right. Components joined along these links form chains.

#include "clustering.h"

#include <cassert>

#include "../alloc.h"
#include "../bitimage.h"
#include "../layout_records.h"
#include "../union_find.h"

namespace {

// A neighbour must share more than this many per mille of the longer row extent.
constexpr int32_t kMinNeighbourOverlapPermille = 551;

// No neighbour chosen yet: every real gap is smaller.
constexpr int32_t kNoGap = 2147483647;

// True when the component is wide or tall enough to be clustered.
bool IsEligible(const Component& component, int32_t minSize) {
    int32_t width = component.right - component.left;
    int32_t height = component.bottom - component.top + 1;
    return width > minSize || height > minSize;
}

}  // namespace

void ReleaseComponentLinks(ComponentLinkList* links) {
    if (links == nullptr) return;
    for (int32_t i = 0; i < links->count; ++i) EngineFree(links->items[i].rightNeighbours);
    EngineFree(links->items);
    links->items = nullptr;
    links->count = 0;
}

int32_t IntervalOverlapPermille(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
    if (a1 < b0 || b1 < a0) return 0;
    int32_t overlap = (a1 < b1 ? a1 : b1) - (a0 > b0 ? a0 : b0) + 1;
    int32_t lengthA = a1 - a0 + 1;
    int32_t lengthB = b1 - b0 + 1;
    int32_t longer = lengthA > lengthB ? lengthA : lengthB;
    return static_cast<int32_t>(static_cast<double>(overlap) * 1000.0 /
                                static_cast<double>(longer));
}

int32_t ChooseRightNeighbour(const ComponentSet* components, const int32_t* eligibilityMap,
                             ComponentLinkList* links, int32_t link) {
    ComponentLink& item = links->items[link];
    const Component& self = components->items[item.component];
    int32_t best = kNoGap;
    int32_t choice = -1;
    for (int32_t k = 0; k < item.rows - 1; ++k) {
        int32_t candidate = item.rightNeighbours[k];
        if (candidate < 0 || candidate == item.component) continue;
        // Each candidate is weighed once, on the first row it appears.
        for (int32_t later = k + 1; later < item.rows; ++later)
            if (item.rightNeighbours[later] == candidate) item.rightNeighbours[later] = -1;
        const Component& other = components->items[candidate];
        if (IntervalOverlapPermille(self.top, self.bottom, other.top, other.bottom) >
            kMinNeighbourOverlapPermille) {
            int32_t gap = other.left - self.right;
            if (gap < 0) gap = 0;
            if (gap < best) {
                best = gap;
                choice = candidate;
            }
        }
    }
    item.neighbour = choice;
    item.target = choice >= 0 ? eligibilityMap[choice] : link;
    return item.target;
}

int32_t LinkNeighbours(const ComponentSet* components, int32_t runRowCount, const RunRow* runRows,
                       int32_t minSize, ComponentLinkList* links, int32_t** chainNumbers,
                       int32_t* chainCount) {
    links->count = 0;
    links->items = nullptr;
    *chainNumbers = nullptr;
    *chainCount = 0;

    int32_t status = kOk;
    int32_t* eligibilityMap = nullptr;
    int32_t* parent = nullptr;
    int32_t linkCount = 0;
    int32_t groups = 0;

    // Eligibility and one link per eligible component.
    for (int32_t c = 0; c < components->count; ++c)
        if (IsEligible(components->items[c], minSize)) ++linkCount;
    if (linkCount == 0) return kNothingToDo;

    eligibilityMap = EngineAllocArray<int32_t>(components->count);
    links->items = EngineAllocArray<ComponentLink>(linkCount);
    if (eligibilityMap == nullptr || links->items == nullptr) {
        status = kNoMemory;
        goto cleanup;
    }
    links->count = linkCount;
    {
        int32_t next = 0;
        for (int32_t c = 0; c < components->count; ++c) {
            const Component& component = components->items[c];
            if (!IsEligible(component, minSize)) {
                eligibilityMap[c] = -1;
                continue;
            }
            ComponentLink& link = links->items[next];
            link.rows = component.bottom - component.top + 1;
            link.component = c;
            link.neighbour = -1;
            link.target = next;
            link.rightNeighbours = EngineAllocArray<int32_t>(link.rows);
            if (link.rightNeighbours == nullptr) {
                status = kNoMemory;
                goto cleanup;
            }
            FillInts(link.rightNeighbours, -1, link.rows);
            eligibilityMap[c] = next;
            ++next;
        }
    }

    // What follows each eligible component's rightmost run on every row.
    for (int32_t r = 0; r < runRowCount; ++r) {
        const RunRow& row = runRows[r];
        for (int32_t j = 0; j < row.count; ++j) {
            int32_t c = row.runs[j].component;
            int32_t own = eligibilityMap[c];
            if (own < 0) continue;
            int32_t next = -1;
            if (j + 1 < row.count && eligibilityMap[row.runs[j + 1].component] >= 0)
                next = row.runs[j + 1].component;
            links->items[own].rightNeighbours[r - components->items[c].top] = next;
        }
    }

    for (int32_t i = 0; i < linkCount; ++i)
        ChooseRightNeighbour(components, eligibilityMap, links, i);

    // Chains: each link joins the tree of its target.
    parent = EngineAllocArray<int32_t>(linkCount);
    if (parent == nullptr) {
        status = kNoMemory;
        goto cleanup;
    }
    MakeSingletons(parent, linkCount);
    for (int32_t i = 0; i < linkCount; ++i) {
        assert(links->items[i].target >= 0 && links->items[i].target < linkCount);
        parent[i] = FindRoot(parent, links->items[i].target);
    }
    groups = RenumberGroups(parent, linkCount);
    if (groups < 0) {
        status = kNoMemory;
        goto cleanup;
    }
    *chainNumbers = parent;
    *chainCount = groups;
    parent = nullptr;

cleanup:
    EngineFree(eligibilityMap);
    EngineFree(parent);
    if (status != kOk) ReleaseComponentLinks(links);
    return status;
}
