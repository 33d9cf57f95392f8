// components.cpp - run tables and 8-connected components.
//
// An image is read once, row by row, through the row coder into a run
// table (the ink runs of every row). The runs are then labelled into
// 8-connected components with a union-find over run labels, and each
// component is described by its box and, on request, by per-row and
// per-column profiles and pixel counts. Everything after the row coding
// works on runs; only the per-column updates touch each ink pixel once.
//
//   ExtractComponents   run table, labels, component boxes, profiles, counts
//   AddRowArrays        row profiles and counts of chosen components, afterwards
//   CollectRowRuns      the ink runs of every row of an image
//   ReleaseRunTable, ReleaseComponents
//   ExtractionInkMode   the ink mode of the latest extraction

#include "components.h"

#include <algorithm>
#include <cassert>

#include "alloc.h"
#include "bitimage.h"
#include "union_find.h"

namespace {

// Entries a coded line needs beyond the line length: position 0 and the
// four closing sentinels.
constexpr int64_t kCodedLineExtra = 5;

// A coded count at or below this holds no ink run.
constexpr int32_t kCodedEmptyCount = 5;

// Ink mode of the latest extraction. Process-wide because the extraction's
// row coding shares it with its scratch line; the engine's lock serialises
// every extraction.
int32_t gExtractionInkMode = 0;

// The run table of an image: rows coded into the scratch line `scratch`
// (grown once to the row length), each row's runs in an array of its own.
//   rows, width, stride, firstRow  the image
//   inkMode                        ink mode of the row coding
//   rowCount, table                [out] rows entries; released and empty on failure
//   total                          [out] number of runs
// Returns 0; 1 out of memory.
int32_t CollectRuns(int32_t rows, int32_t width, int32_t stride, const uint8_t* firstRow,
                    int32_t inkMode, ScratchId scratch, int32_t* rowCount, RunRow** table,
                    int32_t* total) {
    *rowCount = 0;
    *table = nullptr;
    *total = 0;
    RunRow* runRows = EngineAllocArray<RunRow>(rows);
    if (runRows == nullptr) return kNoMemory;
    *rowCount = rows;
    *table = runRows;
    int32_t* line = ScratchInts(scratch, static_cast<int64_t>(width) + kCodedLineExtra);
    if (line == nullptr) {
        ReleaseRunTable(rowCount, table);
        return kNoMemory;
    }
    int32_t runs = 0;
    const uint8_t* row = firstRow;
    for (int32_t y = 0; y < rows; ++y, row += stride) {
        int32_t count = CodeRow(row, width, inkMode, line);
        if (count <= kCodedEmptyCount) continue;
        int32_t n = (count - 4) / 2;
        Run* items = EngineAllocArray<Run>(n);
        if (items == nullptr) {
            ReleaseRunTable(rowCount, table);
            return kNoMemory;
        }
        const int32_t* t = line + 1;
        for (int32_t m = 0; m < n; ++m, t += 2) {
            items[m].start = t[0];
            items[m].end = t[1];
        }
        runRows[y].count = n;
        runRows[y].runs = items;
        runs += n;
    }
    *total = runs;
    return kOk;
}

// Labels the runs of info's image into 8-connected components.
//   info           the image (rows, width, stride, firstRow)
//   rowCount, table [out] the run table; each run's component is its final label
//   parents        [out] label table: entry l holds the component number of label l
//   count          [out] number of components
// Returns 0; 1 out of memory; 2 no renumbering array; 4 no ink run. On a
// non-zero status the caller releases whatever was handed out.
int32_t LabelRuns(const ScanInfo* info, int32_t inkMode, int32_t* rowCount, RunRow** table,
                  int32_t** parents, int32_t* count) {
    *parents = nullptr;
    *count = 0;
    int32_t total = 0;
    int32_t status = CollectRuns(info->rows, info->width, info->stride, info->firstRow, inkMode,
                                 kScratchExtraction, rowCount, table, &total);
    if (status != kOk) return status;
    if (total == 0) {
        ReleaseRunTable(rowCount, table);
        return kNothingToDo;
    }
    int32_t* labels = EngineAllocArray<int32_t>(static_cast<int64_t>(total) + 1);
    if (labels == nullptr) return kNoMemory;
    *parents = labels;

    RunRow* runRows = *table;
    int32_t next = 1;
    const Run* above = nullptr;
    int32_t aboveCount = 0;
    for (int32_t y = 0; y < info->rows; ++y) {
        Run* runs = runRows[y].runs;
        int32_t n = runRows[y].count;
        int32_t p = 0;  // first run above that the next run of this row may touch
        for (int32_t k = 0; k < n; ++k) {
            Run& c = runs[k];
            // The scan below walks both rows left to right once: it needs the
            // runs of a row in order, none empty and none touching the next.
            assert(c.start < c.end && c.end <= info->width);
            assert(k == 0 || runs[k - 1].end < c.start);
            int32_t i = p;
            while (i < aboveCount && above[i].end < c.start) ++i;
            if (i == aboveCount || above[i].start > c.end) {
                // Touches nothing above; the runs that follow start further right.
                p = i;
                c.component = next;
                labels[next] = next;
                ++next;
                continue;
            }
            // c touches above[i .. q-1]. Join their trees under the smallest
            // root: re-pointing roots (not the runs' own labels) keeps every
            // tree whole even when a label was re-pointed earlier in this row.
            int32_t q = i;
            int32_t g = FindRootHalving(labels, above[i].component);
            for (++q; q < aboveCount && above[q].start <= c.end; ++q) {
                int32_t root = FindRootHalving(labels, above[q].component);
                if (root < g) g = root;
            }
            for (int32_t j = i; j < q; ++j) {
                int32_t root = FindRootHalving(labels, above[j].component);
                assert(g <= root);  // links only ever point to smaller labels
                labels[root] = g;
            }
            c.component = g;
            p = q - 1;
        }
        for (int32_t k = 0; k < n; ++k)
            runs[k].component = FindRootHalving(labels, runs[k].component);
        above = runs;
        aboveCount = n;
    }

    // Every link points to a smaller label, so in increasing order the
    // parent of l already holds its root.
    for (int32_t l = 1; l < next; ++l) {
        assert(labels[l] <= l && labels[labels[l]] == labels[labels[labels[l]]]);
        labels[l] = labels[labels[l]];
    }

    int32_t* numbers = EngineAllocArray<int32_t>(static_cast<int64_t>(next) + 1);
    if (numbers == nullptr) return kRejected;
    FillInts(numbers, -1, next + 1);
    int32_t components = 0;
    for (int32_t l = 1; l < next; ++l) {
        int32_t root = labels[l];
        if (numbers[root] < 0) numbers[root] = components++;
        labels[l] = numbers[root];
    }
    EngineFree(numbers);
    *count = components;
    return kOk;
}

// Allocates count components and sets their boxes from the runs; every run's
// component becomes its component number.
//   parents  label table holding component numbers
//   set      [out] count components; left empty on failure
// Returns 0; 1 out of memory; 3 when count is 0.
int32_t BuildComponents(int32_t rowCount, RunRow* table, const int32_t* parents, int32_t count,
                        ComponentSet* set) {
    if (count == 0) return kMissingArgument;
    Component* items = EngineAllocArray<Component>(count);
    if (items == nullptr) return kNoMemory;
    for (int32_t i = 0; i < count; ++i) {
        Component& k = items[i];
        k.left = kEmptyLeft;
        k.top = kEmptyLeft;
        k.right = kEmptyRight;
        k.bottom = kEmptyRight;
        k.memberIndex = -1;
        k.clusterIndex = -1;
    }
    for (int32_t y = 0; y < rowCount; ++y) {
        Run* runs = table[y].runs;
        for (int32_t m = 0; m < table[y].count; ++m) {
            Run& r = runs[m];
            r.component = parents[r.component];
            assert(r.component >= 0 && r.component < count);
            Component& k = items[r.component];
            // Unconditional stores: a run rarely widens its box, and the
            // branches would be mispredicted whenever it does.
            k.left = std::min(k.left, r.start);
            k.right = std::max(k.right, r.end);
            k.top = std::min(k.top, y);
            k.bottom = std::max(k.bottom, y);
        }
    }
    set->count = count;
    set->items = items;
    return kOk;
}

// Allocates the per-row and per-column arrays of every component that were
// asked for, all of one component in one block: rowLeft, rowRight (profiles),
// rowCount (counts), columnTop, columnBottom (profiles), columnCount (counts),
// in that order, so that the first of them owns the block (see
// ReleaseComponents). One block instead of up to six keeps the allocator out
// of the way on pages of many small components. Start values: rowLeft and
// columnTop 2147483647, the others 0.
// Returns 0; 1 out of memory (the set is then released and empty).
int32_t AllocateArrays(ComponentSet* set, bool profiles, bool counts) {
    const int64_t perRow = (profiles ? 2 : 0) + (counts ? 1 : 0);
    for (int32_t i = 0; i < set->count; ++i) {
        Component& k = set->items[i];
        const int64_t height = k.bottom - k.top + 1;
        const int64_t width = k.right - k.left;
        int32_t* block = EngineAllocArray<int32_t>(perRow * (height + width));
        if (block == nullptr) {
            ReleaseComponents(set);
            return kNoMemory;
        }
        int32_t* at = block;
        auto take = [&at](int64_t n) {
            int32_t* array = at;
            at += n;
            return array;
        };
        if (profiles) {
            k.rowLeft = take(height);
            k.rowRight = take(height);
        }
        if (counts) k.rowCount = take(height);
        if (profiles) {
            k.columnTop = take(width);
            k.columnBottom = take(width);
        }
        if (counts) k.columnCount = take(width);
        if (profiles) {
            FillInts(k.rowLeft, kEmptyLeft, static_cast<int32_t>(height));
            FillInts(k.columnTop, kEmptyLeft, static_cast<int32_t>(width));
        }
    }
    return kOk;
}

// One pass over the runs that fills what was allocated: the profiles (row
// extremes; columnBottom ends with the last row as rows come in increasing
// order, columnTop keeps the first) and the pixel counts of every row and
// column. Each ink pixel is touched once, whichever of the two is asked.
template <bool kProfiles, bool kCounts>
void FillComponents(int32_t rowCount, const RunRow* table, ComponentSet* set) {
    Component* items = set->items;
    for (int32_t y = 0; y < rowCount; ++y) {
        const Run* runs = table[y].runs;
        const int32_t n = table[y].count;
        for (int32_t m = 0; m < n; ++m) {
            const Run& r = runs[m];
            Component& k = items[r.component];
            const int32_t row = y - k.top;
            const int32_t from = r.start - k.left;
            const int32_t span = r.end - r.start;
            if constexpr (kProfiles) {
                if (r.start < k.rowLeft[row]) k.rowLeft[row] = r.start;
                if (r.end > k.rowRight[row]) k.rowRight[row] = r.end;
            }
            if constexpr (kCounts) k.rowCount[row] += span;
            int32_t* __restrict top = kProfiles ? k.columnTop + from : nullptr;
            int32_t* __restrict bottom = kProfiles ? k.columnBottom + from : nullptr;
            int32_t* __restrict count = kCounts ? k.columnCount + from : nullptr;
            for (int32_t x = 0; x < span; ++x) {
                if constexpr (kProfiles) {
                    bottom[x] = y;
                    if (y < top[x]) top[x] = y;
                }
                if constexpr (kCounts) ++count[x];
            }
        }
    }
}

}  // namespace

int32_t ExtractComponents(ScanInfo* info, ComponentSet* components) {
    if (info == nullptr || components == nullptr) return kMissingArgument;
    components->count = 0;
    components->items = nullptr;
    gExtractionInkMode = InkModeOf(info->polarity);

    int32_t rowCount = 0;
    RunRow* table = nullptr;
    int32_t* parents = nullptr;
    int32_t count = 0;
    int32_t status = LabelRuns(info, gExtractionInkMode, &rowCount, &table, &parents, &count);
    if (status == kOk) status = BuildComponents(rowCount, table, parents, count, components);
    const bool profiles = (info->flags & kScanProfiles) != 0;
    const bool counts = (info->flags & kScanCounts) != 0;
    if (status == kOk && (profiles || counts))
        status = AllocateArrays(components, profiles, counts);
    if (status == kOk) {
        if (profiles && counts)
            FillComponents<true, true>(rowCount, table, components);
        else if (profiles)
            FillComponents<true, false>(rowCount, table, components);
        else if (counts)
            FillComponents<false, true>(rowCount, table, components);
    }

    EngineFree(parents);
    if (status != kOk) {
        ReleaseRunTable(&rowCount, &table);
        ReleaseComponents(components);
        return status;
    }
    if ((info->flags & kScanKeepRuns) != 0) {
        info->runRowCount = rowCount;
        info->runRows = table;
    } else {
        ReleaseRunTable(&rowCount, &table);
    }
    return kOk;
}

int32_t AddRowArrays(ComponentSet* components, int32_t rowCount, const RunRow* table,
                     const uint8_t* wanted) {
    if (components == nullptr || wanted == nullptr || (table == nullptr && rowCount > 0))
        return kMissingArgument;
    Component* items = components->items;
    for (int32_t i = 0; i < components->count; ++i) {
        if (wanted[i] == 0) continue;
        Component& k = items[i];
        const int32_t height = k.bottom - k.top + 1;
        // One block, owned by rowLeft (see ReleaseComponents).
        int32_t* block = EngineAllocArray<int32_t>(3 * static_cast<int64_t>(height));
        if (block == nullptr) {
            ReleaseComponents(components);
            return kNoMemory;
        }
        k.rowLeft = block;
        k.rowRight = block + height;
        k.rowCount = block + 2 * static_cast<int64_t>(height);
        FillInts(k.rowLeft, kEmptyLeft, height);
    }
    // Runs of a row come left to right: the first run of a component on a
    // row holds its smallest start, the last its largest end.
    for (int32_t y = 0; y < rowCount; ++y) {
        const Run* runs = table[y].runs;
        const int32_t n = table[y].count;
        for (int32_t m = 0; m < n; ++m) {
            const Run& r = runs[m];
            if (wanted[r.component] == 0) continue;
            Component& k = items[r.component];
            const int32_t row = y - k.top;
            if (k.rowLeft[row] == kEmptyLeft) k.rowLeft[row] = r.start;
            k.rowRight[row] = r.end;
            k.rowCount[row] += r.end - r.start;
        }
    }
    return kOk;
}

int32_t CollectRowRuns(const ScanInfo* source, int32_t* rowCount, RunRow** table, int32_t* total) {
    if (source == nullptr || rowCount == nullptr || table == nullptr) return kMissingArgument;
    int32_t runs = 0;
    int32_t status =
        CollectRuns(source->rows, source->width, source->stride, source->firstRow,
                    InkModeOf(source->polarity), kScratchExtraction, rowCount, table, &runs);
    if (total != nullptr) *total = runs;
    return status;
}

int32_t CollectRowRuns(const BitImage* source, int32_t* rowCount, RunRow** table, int32_t* total) {
    if (source == nullptr || rowCount == nullptr || table == nullptr) return kMissingArgument;
    int32_t runs = 0;
    int32_t status =
        CollectRuns(source->rows, source->width, source->stride, source->firstRow,
                    InkModeOf(source->polarity), kScratchRowRuns, rowCount, table, &runs);
    if (total != nullptr) *total = runs;
    return status;
}

void ReleaseRunTable(int32_t* rowCount, RunRow** table) {
    if (rowCount == nullptr || table == nullptr) return;
    if (*table != nullptr) {
        for (int32_t y = 0; y < *rowCount; ++y) EngineFree((*table)[y].runs);
        EngineFree(*table);
    }
    *table = nullptr;
    *rowCount = 0;
}

void ReleaseComponents(ComponentSet* components) {
    if (components == nullptr) return;
    for (int32_t i = 0; i < components->count; ++i) {
        // One block holds a component's arrays; the first one owns it.
        Component& k = components->items[i];
        EngineFree(k.rowLeft != nullptr ? k.rowLeft : k.rowCount);
    }
    EngineFree(components->items);
    components->items = nullptr;
    components->count = 0;
}

int32_t ExtractionInkMode() {
    return gExtractionInkMode;
}
