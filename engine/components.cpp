// components.cpp - run tables and 8-connected components.
//
// An image is read row by row, 64 pixels at a time, into a run table (the
// ink runs of every row, all in one block). The runs are then labelled into
// 8-connected components with a union-find over run labels, and each
// component is described by its box and, on request, by per-row and
// per-column profiles and pixel counts. Everything after the run finding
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

// Ink mode of the latest extraction, process-wide; the engine's lock
// serialises every extraction.
int32_t gExtractionInkMode = 0;

// A run that lies right of every column: it follows the last run of every
// row that has runs (not counted in the row's count), and stands for the runs
// of a row without any, so that the labelling's scans of the row above stop
// at it instead of testing the count at every step.
constexpr Run kPastTheRow{INT32_MAX, INT32_MAX, 0, 0};

// The run table of an image, in one block: the rows' RunRow records, then
// every run, row after row, each row's followed by kPastTheRow. A first pass
// counts the runs (one population count per 64 pixels), so the block is
// allocated once at its final size and the second pass writes each run where
// it stays.
//   rows, width, stride, firstRow  the image
//   inkMode                        ink mode of the rows
//   rowCount, table                [out] rows entries; released and empty on failure
//   total                          [out] number of runs
// Returns 0; 1 out of memory.
int32_t CollectRuns(int32_t rows, int32_t width, int32_t stride, const uint8_t* firstRow,
                    int32_t inkMode, int32_t* rowCount, RunRow** table, int32_t* total) {
    *rowCount = 0;
    *table = nullptr;
    *total = 0;
    int64_t runs = 0;
    const uint8_t* row = firstRow;
    for (int32_t y = 0; y < rows; ++y, row += stride) runs += CountRowRuns(row, width, inkMode);
    const int64_t bytes = static_cast<int64_t>(rows) * static_cast<int64_t>(sizeof(RunRow)) +
                          (runs + rows) * static_cast<int64_t>(sizeof(Run));
    static_assert(sizeof(RunRow) % alignof(Run) == 0, "the runs follow the rows aligned");
    if (rows < 0 || runs > INT32_MAX) return kNoMemory;
    // Every field of the block is written below: no zero filling.
    auto* block = EngineAllocArrayUninitialized<uint8_t>(bytes);
    if (block == nullptr) return kNoMemory;
    auto* runRows = reinterpret_cast<RunRow*>(block);
    Run* cursor = reinterpret_cast<Run*>(block + static_cast<int64_t>(rows) * sizeof(RunRow));
    row = firstRow;
    for (int32_t y = 0; y < rows; ++y, row += stride) {
        const int32_t n = FindRowRuns(row, width, inkMode, cursor);
        runRows[y].count = n;
        runRows[y].runs = n > 0 ? cursor : nullptr;
        if (n == 0) continue;
        cursor[n] = kPastTheRow;
        cursor += n + 1;
    }
    *rowCount = rows;
    *table = runRows;
    *total = static_cast<int32_t>(runs);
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
                                 rowCount, table, &total);
    if (status != kOk) return status;
    if (total == 0) {
        ReleaseRunTable(rowCount, table);
        return kNothingToDo;
    }
    // Every entry is written before it is read: a label's entry when the
    // label is given out.
    int32_t* labels = EngineAllocArrayUninitialized<int32_t>(static_cast<int64_t>(total) + 1);
    if (labels == nullptr) return kNoMemory;
    *parents = labels;

    RunRow* runRows = *table;
    int32_t next = 1;
    const Run* above = &kPastTheRow;
    for (int32_t y = 0; y < info->rows; ++y) {
        Run* runs = runRows[y].runs;
        const int32_t n = runRows[y].count;
        // The runs of both rows end with kPastTheRow, which no scan passes:
        // its end is never left of a run and its start never touches one.
        const Run* a = above;  // first run above that the next run of this row may touch
        for (int32_t k = 0; k < n; ++k) {
            Run& c = runs[k];
            // The scan walks both rows left to right once: it needs the runs
            // of a row in order, none empty and none touching the next.
            assert(c.start < c.end && c.end <= info->width);
            assert(k == 0 || runs[k - 1].end < c.start);
            while (a->end < c.start) ++a;
            if (a->start > c.end) {
                // Touches nothing above; the runs that follow start further right.
                c.component = next;
                labels[next] = next;
                ++next;
                continue;
            }
            // c touches a[0 .. q-1]: their groups are joined one by one, the
            // larger root under the smaller, so that every link points to a
            // smaller label and the root of a group stays its smallest label.
            int32_t g = FindRootHalving(labels, a->component);
            const Run* q = a + 1;
            for (; q->start <= c.end; ++q) {
                const int32_t root = FindRootHalving(labels, q->component);
                if (root < g) {
                    labels[g] = root;
                    g = root;
                } else if (root > g) {
                    labels[root] = g;
                }
            }
            c.component = g;
            a = q - 1;  // the last one touched may reach the next run too
        }
        // A run keeps the label it was given; the finds of the next row
        // halve the paths from it, and the renumbering below reads every
        // label's root.
        above = n > 0 ? runs : &kPastTheRow;
    }

    // Every link points to a smaller label, so in increasing order the
    // parent of l already holds its root.
    for (int32_t l = 1; l < next; ++l) {
        assert(labels[l] <= l && labels[labels[l]] == labels[labels[labels[l]]]);
        labels[l] = labels[labels[l]];
    }

    int32_t* numbers = EngineAllocArrayUninitialized<int32_t>(static_cast<int64_t>(next) + 1);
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
    // Components are numbered in the order of their first runs, so a run
    // whose number is the next one not yet seen starts its component: the
    // record is written whole there, and its top never changes again. Rows
    // come in increasing order, so every later run's row is the bottom.
    Component* items = EngineAllocArrayUninitialized<Component>(count);
    if (items == nullptr) return kNoMemory;
    int32_t seen = 0;
    for (int32_t y = 0; y < rowCount; ++y) {
        Run* runs = table[y].runs;
        const int32_t n = table[y].count;
        for (int32_t m = 0; m < n; ++m) {
            Run& r = runs[m];
            const int32_t c = parents[r.component];
            r.component = c;
            assert(c >= 0 && c <= seen && c < count);
            Component& k = items[c];
            if (c == seen) {
                k = Component{r.start, r.end,   y,       y,       -1,      -1,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
                ++seen;
                continue;
            }
            // Unconditional stores: a run rarely widens its box, and the
            // branches would be mispredicted whenever it does.
            k.left = std::min(k.left, r.start);
            k.right = std::max(k.right, r.end);
            k.bottom = y;
        }
    }
    assert(seen == count);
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
    bool inOrder = true;  // the chosen components' tops never decrease
    int32_t lastTop = 0;
    for (int32_t i = 0; i < components->count; ++i) {
        if (wanted[i] == 0) continue;
        Component& k = items[i];
        if (k.top < lastTop) inOrder = false;
        lastTop = k.top;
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
    auto visitRows = [&](int32_t from, int32_t to) {
        if (from < 0) from = 0;
        if (to > rowCount - 1) to = rowCount - 1;
        for (int32_t y = from; y <= to; ++y) {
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
    };
    // Only the rows a chosen component spans are read, each once and in
    // order: components are numbered by their first run, so their tops come
    // in order and the spans merge as they come. Numbers out of that order
    // make every row read.
    if (!inOrder) {
        visitRows(0, rowCount - 1);
        return kOk;
    }
    int32_t from = 0;
    int32_t to = -1;
    for (int32_t i = 0; i < components->count; ++i) {
        if (wanted[i] == 0) continue;
        const Component& k = items[i];
        if (k.top > to + 1) {
            visitRows(from, to);
            from = k.top;
            to = k.bottom;
        } else if (k.bottom > to) {
            to = k.bottom;
        }
    }
    visitRows(from, to);
    return kOk;
}

int32_t CollectRowRuns(const ScanInfo* source, int32_t* rowCount, RunRow** table, int32_t* total) {
    if (source == nullptr || rowCount == nullptr || table == nullptr) return kMissingArgument;
    int32_t runs = 0;
    int32_t status = CollectRuns(source->rows, source->width, source->stride, source->firstRow,
                                 InkModeOf(source->polarity), rowCount, table, &runs);
    if (total != nullptr) *total = runs;
    return status;
}

int32_t CollectRowRuns(const BitImage* source, int32_t* rowCount, RunRow** table, int32_t* total) {
    if (source == nullptr || rowCount == nullptr || table == nullptr) return kMissingArgument;
    int32_t runs = 0;
    int32_t status = CollectRuns(source->rows, source->width, source->stride, source->firstRow,
                                 InkModeOf(source->polarity), rowCount, table, &runs);
    if (total != nullptr) *total = runs;
    return status;
}

void ReleaseRunTable(int32_t* rowCount, RunRow** table) {
    if (rowCount == nullptr || table == nullptr) return;
    // The rows and their runs are one block (CollectRuns).
    EngineFree(*table);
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
