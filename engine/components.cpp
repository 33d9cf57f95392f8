// components.cpp - run tables and 8-connected components.
//
// An image is read row by row, 64 pixels at a time, into a run table (the
// ink runs of every row, all in one block). Each run is labelled as it is
// found, against the runs of the row above, with a union-find over run
// labels whose roots carry their groups' boxes; the roots, numbered, are the
// components. On request each component is then described by per-row and
// per-column profiles and pixel counts. Everything after the run finding
// works on runs; only the per-column updates touch each ink pixel once.
//
//   ExtractComponents   run table, labels, component boxes, profiles, counts
//   ExtractComponentsChoosing  the same, chosen components with row arrays
//   AddRowArrays        row profiles and counts of chosen components, afterwards
//   CollectRowRuns      the ink runs of every row of an image
//   ReleaseRunTable, ReleaseComponents, ReleaseComponentTiles
//   ExtractionInkMode   the ink mode of the latest extraction

#include "components.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "alloc.h"
#include "bitimage.h"
#include "union_find.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// Asks the system to back the whole 2 MB pages within a large block with
// huge pages, where it can: a halftone page's run table is some 13 MB and
// its labels some 4 MB, each written from start to end, and taking them 4 KB
// at a time costs a one-page process thousands of page faults. Only a hint:
// the contents are the same, and nothing changes where the system has no
// such pages (or no such hint).
void AdviseLargeBlock(void* block, int64_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    if (bytes < 2 * static_cast<int64_t>(kHuge)) return;
    const auto start = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const auto end =
        (reinterpret_cast<uintptr_t>(block) + static_cast<uintptr_t>(bytes)) & ~(kHuge - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

// Ink mode of the latest extraction, process-wide; the engine's lock
// serialises every extraction.
int32_t gExtractionInkMode = 0;

// A run that lies right of every column: it follows the last run of every
// row that has runs (not counted in the row's count), and stands for the runs
// of a row without any, so that the labelling's scans of the row above stop
// at it instead of testing the count at every step.
constexpr Run kPastTheRow{INT32_MAX, INT32_MAX, 0, 0};

// The size in bytes of a run table of rows rows and runs runs (see
// CollectRuns), or -1 when it cannot be addressed.
int64_t RunTableBytes(int32_t rows, int64_t runs) {
    static_assert(sizeof(RunRow) % alignof(Run) == 0, "the runs follow the rows aligned");
    if (rows < 0 || runs > INT32_MAX) return -1;
    return static_cast<int64_t>(rows) * static_cast<int64_t>(sizeof(RunRow)) +
           (runs + rows) * static_cast<int64_t>(sizeof(Run));
}

// The first run of a run table's block (after its rows' records).
inline Run* FirstRunOf(uint8_t* block, int32_t rows) {
    return reinterpret_cast<Run*>(block + static_cast<int64_t>(rows) * sizeof(RunRow));
}

// Writes the runs of one row from cursor on, each with the component
// label(start, end) gives it, then kPastTheRow when there is any, and sets
// the row's record. Returns the cursor past what was written.
template <typename Label>
[[gnu::always_inline]] inline Run* WriteRowRuns(const uint8_t* row, int32_t width, int32_t inkMode,
                                                Run* cursor, RunRow* record, Label label) {
    Run* first = cursor;
    ForEachRowRun(row, width, inkMode, [&](int32_t start, int32_t end) VANTIK_INLINE_LAMBDA {
        *cursor++ = Run{start, end, 0, label(start, end)};
    });
    const auto n = static_cast<int32_t>(cursor - first);
    record->count = n;
    record->runs = n > 0 ? first : nullptr;
    if (n > 0) *cursor++ = kPastTheRow;
    return cursor;
}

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
    const int64_t runs = CountImageRuns(firstRow, rows, stride, width, inkMode);
    const int64_t bytes = RunTableBytes(rows, runs);
    if (bytes < 0) return kNoMemory;
    // Every field of the block is written below: no zero filling.
    auto* block = EngineAllocArrayUninitialized<uint8_t>(bytes);
    if (block == nullptr) return kNoMemory;
    auto* runRows = reinterpret_cast<RunRow*>(block);
    Run* cursor = FirstRunOf(block, rows);
    const uint8_t* row = firstRow;
    for (int32_t y = 0; y < rows; ++y, row += stride)
        cursor = WriteRowRuns(row, width, inkMode, cursor, &runRows[y],
                              [](int32_t, int32_t) VANTIK_INLINE_LAMBDA { return 0; });
    *rowCount = rows;
    *table = runRows;
    *total = static_cast<int32_t>(runs);
    return kOk;
}

// Gives component k its row arrays (rowLeft, rowRight, rowCount) in one
// block owned by rowLeft (see ReleaseComponents): every left kEmptyLeft,
// every right and count 0. Returns false, k untouched, when the block
// cannot be had.
bool GiveRowArrays(Component* k) {
    const int32_t height = k->bottom - k->top + 1;
    int32_t* block = EngineAllocArray<int32_t>(3 * static_cast<int64_t>(height));
    if (block == nullptr) return false;
    k->rowLeft = block;
    k->rowRight = block + height;
    k->rowCount = block + 2 * static_cast<int64_t>(height);
    FillInts(k->rowLeft, kEmptyLeft, height);
    return true;
}

// What the labelling keeps of a provisional label: its link in the forest
// (a label's parent is never larger than the label, so a root is its
// group's smallest label) and, while it is a root, its group's box so far:
// smallest start, largest end, last row. A label's top, the row it was given
// out on, is kept apart: it is read once, for the roots.
struct LabelRecord {
    int32_t parent;
    int32_t left;
    int32_t right;
    int32_t bottom;
};

// Puts root `from` under the smaller root `into`, whose box takes in from's.
inline void LinkRoot(LabelRecord* labels, int32_t from, int32_t into) {
    LabelRecord& a = labels[into];
    LabelRecord& b = labels[from];
    b.parent = into;
    a.left = std::min(a.left, b.left);
    a.right = std::max(a.right, b.right);
    a.bottom = std::max(a.bottom, b.bottom);
}

// The labels' records and tops, in one block that grows as labels are given
// out: a page gives out far fewer labels than it has runs.
class LabelTable {
  public:
    LabelTable() = default;
    LabelTable(const LabelTable&) = delete;
    LabelTable& operator=(const LabelTable&) = delete;
    ~LabelTable() { EngineFree(records_); }

    LabelRecord* records() const { return records_; }
    int32_t* tops() const { return tops_; }
    int64_t capacity() const { return capacity_; }

    // Room for `wanted` labels, the first `used` kept. Returns false when the
    // block cannot be had (the old one then stays).
    bool Reserve(int64_t wanted, int32_t used) {
        const int64_t bytes = wanted * static_cast<int64_t>(sizeof(LabelRecord) + sizeof(int32_t));
        auto* block = EngineAllocArrayUninitialized<uint8_t>(bytes);
        if (block == nullptr) return false;
        AdviseLargeBlock(block, bytes);
        auto* records = reinterpret_cast<LabelRecord*>(block);
        auto* tops = reinterpret_cast<int32_t*>(block + wanted * sizeof(LabelRecord));
        if (used > 0) {
            std::memcpy(records, records_, static_cast<size_t>(used) * sizeof(LabelRecord));
            std::memcpy(tops, tops_, static_cast<size_t>(used) * sizeof(int32_t));
        }
        EngineFree(records_);
        records_ = records;
        tops_ = tops;
        capacity_ = wanted;
        return true;
    }

  private:
    LabelRecord* records_ = nullptr;
    int32_t* tops_ = nullptr;
    int64_t capacity_ = 0;
};

// Marks a label of a chosen component: the rest of its entry is the index of
// the component's ChosenRows instead of its number.
constexpr int32_t kChosenBit = INT32_MIN;

// A chosen component's number, top and row arrays.
struct ChosenRows {
    int32_t number;
    int32_t top;
    int32_t* left;
    int32_t* right;
    int32_t* count;
};

// A chosen component's ChosenRows and where its pixels per tile are counted:
// one record for the walk with tiles (ChosenRows stay 32 bytes for the walk
// without).
struct ChosenTiles {
    ChosenRows rows;
    int32_t* tiles;     // its grid of tiles
    int32_t boxLeft;    // its box's first column
    int32_t tilesWide;  // ceil(width / kInkTile)
};

// Gives every chosen component its grid of tiles in one zeroed block (and
// its entry of *grids, chosenCount entries), when the grids hold at most
// maxTiles tiles together; else none is counted and *grids stays null.
// Returns false when a block cannot be had (tiles empty, *grids null).
bool GiveTiles(const ComponentSet* set, const ChosenRows* chosen, int32_t chosenCount,
               int64_t maxTiles, ComponentTiles* tiles, ChosenTiles** grids) {
    auto gridTiles = [](const Component& k) {
        return static_cast<int64_t>((k.right - k.left + kInkTile - 1) / kInkTile) *
               ((k.bottom - k.top + 1 + kInkTile - 1) / kInkTile);
    };
    int64_t total = 0;
    for (int32_t j = 0; j < chosenCount; ++j) total += gridTiles(set->items[chosen[j].number]);
    if (chosenCount == 0 || total > maxTiles) return true;
    // The offsets, then the numbers.
    auto* block = EngineAllocArrayUninitialized<int64_t>(
        chosenCount + (static_cast<int64_t>(chosenCount) + 1) / 2);
    int32_t* ink = EngineAllocArray<int32_t>(total + kTileInkRoom);
    *grids = EngineAllocArrayUninitialized<ChosenTiles>(chosenCount);
    if (block == nullptr || ink == nullptr || *grids == nullptr) {
        EngineFree(block);
        EngineFree(ink);
        EngineFree(*grids);
        *grids = nullptr;
        return false;
    }
    tiles->count = chosenCount;
    tiles->offsets = block;
    tiles->components = reinterpret_cast<int32_t*>(block + chosenCount);
    tiles->ink = ink;
    int64_t offset = 0;
    for (int32_t j = 0; j < chosenCount; ++j) {
        const Component& k = set->items[chosen[j].number];
        (*grids)[j] = ChosenTiles{chosen[j], ink + offset, k.left,
                                  (k.right - k.left + kInkTile - 1) / kInkTile};
        tiles->components[j] = chosen[j].number;
        tiles->offsets[j] = offset;
        offset += gridTiles(k);
    }
    return true;
}

// The walk of NumberRunsWithRowArrays: every run gets its component's
// number; the chosen components' runs fill their row arrays and (kTiles)
// their grids' tiles.
template <bool kTiles>
void NumberRuns(int32_t rows, RunRow* table, const int32_t* numbers, const ChosenRows* chosen,
                const ChosenTiles* grids) {
    // Runs of a row come left to right: the first run of a component on a
    // row holds its smallest start, the last its largest end.
    for (int32_t y = 0; y < rows; ++y) {
        Run* runs = table[y].runs;
        const int32_t n = table[y].count;
        for (int32_t m = 0; m < n; ++m) {
            Run& r = runs[m];
            const int32_t number = numbers[r.component];
            if (number >= 0) {
                r.component = number;
                continue;
            }
            const int32_t at = number & ~kChosenBit;
            if constexpr (!kTiles) {
                const ChosenRows& k = chosen[at];
                r.component = k.number;
                const int32_t row = y - k.top;
                if (k.left[row] == kEmptyLeft) k.left[row] = r.start;
                k.right[row] = r.end;
                k.count[row] += r.end - r.start;
            } else {
                // The records' fields are read before the stores, which the
                // compiler could not otherwise tell from them.
                const ChosenTiles& g = grids[at];
                const ChosenRows& k = g.rows;
                const int32_t start = r.start;
                const int32_t end = r.end;
                const auto row = static_cast<uint32_t>(y - k.top);
                int32_t* const rowLeft = k.left;
                int32_t* const rowRight = k.right;
                int32_t* const rowCount = k.count;
                const int32_t boxLeft = g.boxLeft;
                int32_t* const tiles = g.tiles + static_cast<size_t>(row / kInkTile) *
                                                     static_cast<uint32_t>(g.tilesWide);
                r.component = k.number;
                if (rowLeft[row] == kEmptyLeft) rowLeft[row] = start;
                rowRight[row] = end;
                const auto length = static_cast<uint32_t>(end - start);
                rowCount[row] += static_cast<int32_t>(length);
                // Columns relative to the box, so never negative; most runs
                // of a halftone lie in one tile.
                const auto x0 = static_cast<uint32_t>(start - boxLeft);
                const uint32_t t0 = x0 / kInkTile;
                if (x0 % kInkTile + length <= kInkTile) {
                    tiles[t0] += static_cast<int32_t>(length);
                    continue;
                }
                const uint32_t x1 = x0 + length;
                const uint32_t t1 = (x1 - 1) / kInkTile;
                tiles[t0] += static_cast<int32_t>((t0 + 1) * kInkTile - x0);
                for (uint32_t t = t0 + 1; t < t1; ++t) tiles[t] += kInkTile;
                tiles[t1] += static_cast<int32_t>(x1 - t1 * kInkTile);
            }
        }
    }
}

// Gives the components choose picks their row arrays (as AddRowArrays) and,
// with tiles, their pixels per tile (see ExtractComponentsChoosing), and
// every run its component number, in one walk of the runs.
//   numbers  [in/out] component number of every provisional label from 1 on;
//            changed on the way
//   total    the table's runs
// Returns 0; 1 out of memory (the components and tiles released, the table
// untouched).
// Kept out of line: inlined into the labelling, it costs that loop registers.
[[gnu::noinline]] int32_t NumberRunsWithRowArrays(int32_t rows, RunRow* table, int64_t total,
                                                  int32_t labelCount, int32_t* numbers,
                                                  ComponentSet* set, ComponentChoice choose,
                                                  const void* context, ComponentTiles* tiles) {
    const int32_t count = set->count;
    Component* items = set->items;
    // Entry i: the index of component i's ChosenRows, or -1; every entry is
    // written before it is read.
    auto* index = EngineAllocArrayUninitialized<int32_t>(count);
    if (index == nullptr) {
        ReleaseComponents(set);
        return kNoMemory;
    }
    int32_t chosenCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        const bool wanted = choose(items[i], context);
        index[i] = wanted ? chosenCount : -1;
        chosenCount += wanted ? 1 : 0;
    }
    auto* chosen = EngineAllocArrayUninitialized<ChosenRows>(chosenCount);
    if (chosen == nullptr) {
        EngineFree(index);
        ReleaseComponents(set);
        return kNoMemory;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (index[i] < 0) continue;
        Component& k = items[i];
        if (!GiveRowArrays(&k)) {
            EngineFree(chosen);
            EngineFree(index);
            ReleaseComponents(set);
            return kNoMemory;
        }
        chosen[index[i]] = ChosenRows{i, k.top, k.rowLeft, k.rowRight, k.rowCount};
    }
    // A halftone's large components hold most of its runs: their tiles are
    // counted here rather than in a walk of their own. A grid's tiles take 4
    // bytes, a run 16: the grids take at most a quarter of the table's memory.
    ChosenTiles* grids = nullptr;
    if (tiles != nullptr && !GiveTiles(set, chosen, chosenCount, total, tiles, &grids)) {
        EngineFree(chosen);
        EngineFree(index);
        ReleaseComponents(set);
        return kNoMemory;
    }
    for (int32_t l = 1; l < labelCount; ++l) {
        const int32_t at = index[numbers[l]];
        if (at >= 0) numbers[l] = kChosenBit | at;
    }
    EngineFree(index);
    if (grids != nullptr)
        NumberRuns<true>(rows, table, numbers, chosen, grids);
    else
        NumberRuns<false>(rows, table, numbers, chosen, nullptr);
    EngineFree(grids);
    EngineFree(chosen);
    return kOk;
}

// Extracts the components of info's image: the run table, the labels and
// the boxes in one walk of the rows, then the labels numbered.
//   info            the image (rows, width, stride, firstRow)
//   renumberRuns    true: every run's component becomes its component number;
//                   false: runs keep their provisional labels (the table is
//                   then only fit to be released)
//   rowCount, table [out] the run table
//   set             [out] the components with their boxes
//   choose, context null, or the components to give their row arrays (the
//                   runs are then renumbered whatever renumberRuns says)
//   tiles           null, or (with choose) the chosen components' tiles to count
// Returns 0; 1 out of memory; 2 no renumbering array; 4 no ink run. On a
// non-zero status the caller releases whatever was handed out.
//
// Each run, as it is found, is labelled against the runs of the row above
// that it touches (8-connected: sharing a column or a corner), and the root
// of its group takes in its box. Labels are given out in the order of the
// runs, so a group's root, its smallest label, is its first run's: numbering
// the roots in increasing order numbers the components by their first runs.
int32_t LabelRuns(const ScanInfo* info, int32_t inkMode, bool renumberRuns, ComponentChoice choose,
                  const void* context, ComponentTiles* tiles, int32_t* rowCount, RunRow** table,
                  ComponentSet* set) {
    *rowCount = 0;
    *table = nullptr;
    const int32_t rows = info->rows;
    const int32_t width = info->width;
    const int64_t total = CountImageRuns(info->firstRow, rows, info->stride, width, inkMode);
    const int64_t bytes = RunTableBytes(rows, total);
    if (bytes < 0) return kNoMemory;
    if (total == 0) return kNothingToDo;
    // Every field of the block is written below: no zero filling.
    auto* block = EngineAllocArrayUninitialized<uint8_t>(bytes);
    if (block == nullptr) return kNoMemory;
    AdviseLargeBlock(block, bytes);
    auto* runRows = reinterpret_cast<RunRow*>(block);
    *table = runRows;
    *rowCount = rows;

    // Label 0 is never given out, and there is at most one label a run. Most
    // pages give out labels for a fifth of their runs or fewer; the table
    // grows before a row that might not fit (a row has at most
    // (width + 1) / 2 runs).
    const int64_t most = total + 1;
    const int64_t rowMost = (static_cast<int64_t>(width) + 1) / 2;
    LabelTable labels;
    if (!labels.Reserve(std::min(most, total / 4 + rowMost + 1024), 0)) return kNoMemory;
    int32_t next = 1;
    Run* cursor = FirstRunOf(block, rows);
    const Run* aboveRow = &kPastTheRow;
    const uint8_t* row = info->firstRow;
    for (int32_t y = 0; y < rows; ++y, row += info->stride) {
        if (next + rowMost > labels.capacity() && labels.capacity() < most &&
            !labels.Reserve(std::min(most, std::max(2 * labels.capacity(), next + rowMost)), next))
            return kNoMemory;
        LabelRecord* records = labels.records();
        int32_t* tops = labels.tops();
        // The row's runs are found, then labelled while they are still in
        // the cache: two short loops rather than one that runs out of
        // registers.
        Run* runs = cursor;
        cursor = WriteRowRuns(row, width, inkMode, cursor, &runRows[y],
                              [](int32_t, int32_t) VANTIK_INLINE_LAMBDA { return 0; });
        const auto n = static_cast<int32_t>(runRows[y].count);
        // The runs of both rows end with kPastTheRow, which no scan passes:
        // its end is never left of a run and its start never touches one.
        const Run* a = aboveRow;  // first run above that the next run may touch
        for (int32_t m = 0; m < n; ++m) {
            Run& c = runs[m];
            const int32_t start = c.start;
            const int32_t end = c.end;
            // The scan walks both rows left to right once: it needs the runs
            // of a row in order, none empty and none touching the next.
            assert(start < end && end <= width);
            assert(m == 0 || runs[m - 1].end < start);
            while (a->end < start) ++a;
            if (a->start > end) {
                // Touches nothing above; the runs that follow start further right.
                records[next] = LabelRecord{next, start, end, y};
                tops[next] = y;
                c.component = next++;
                continue;
            }
            // The run touches a[0 .. q-1]: their groups are joined one by one,
            // the larger root under the smaller, so that every link points to
            // a smaller label and the root of a group stays its smallest label.
            int32_t g = FindRootHalvingOf(records, a->component);
            const Run* q = a + 1;
            for (; q->start <= end; ++q) {
                const int32_t root = FindRootHalvingOf(records, q->component);
                if (root < g) {
                    LinkRoot(records, g, root);
                    g = root;
                } else if (root > g) {
                    LinkRoot(records, root, g);
                }
            }
            a = q - 1;  // the last one touched may reach the next run too
            LabelRecord& k = records[g];
            k.left = std::min(k.left, start);
            k.right = std::max(k.right, end);
            k.bottom = y;
            c.component = g;
        }
        // A run keeps the label it was given; the finds of the next row
        // halve the paths from it.
        aboveRow = n > 0 ? runs : &kPastTheRow;
    }

    // Every link points to a smaller label, so in increasing order a label's
    // parent already has its number: a root takes the next one.
    const LabelRecord* records = labels.records();
    auto* numbers = EngineAllocArrayUninitialized<int32_t>(next);
    if (numbers == nullptr) return kRejected;
    int32_t count = 0;
    for (int32_t l = 1; l < next; ++l) {
        const int32_t parent = records[l].parent;
        assert(parent <= l);
        numbers[l] = parent == l ? count++ : numbers[parent];
    }
    Component* items = EngineAllocArrayUninitialized<Component>(count);
    if (items == nullptr) {
        EngineFree(numbers);
        return kNoMemory;
    }
    const int32_t* tops = labels.tops();
    for (int32_t l = 1, c = 0; l < next; ++l) {
        const LabelRecord& k = records[l];
        if (k.parent != l) continue;
        items[c++] = Component{k.left,  k.right, tops[l], k.bottom, -1,      -1,
                               nullptr, nullptr, nullptr, nullptr,  nullptr, nullptr};
    }
    set->count = count;
    set->items = items;
    if (choose != nullptr) {
        const int32_t status = NumberRunsWithRowArrays(rows, runRows, total, next, numbers, set,
                                                       choose, context, tiles);
        EngineFree(numbers);
        return status;
    }
    if (renumberRuns) {
        for (int32_t y = 0; y < rows; ++y) {
            Run* runs = runRows[y].runs;
            const int32_t n = runRows[y].count;
            for (int32_t m = 0; m < n; ++m) runs[m].component = numbers[runs[m].component];
        }
    }
    EngineFree(numbers);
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
    return ExtractComponentsChoosing(info, components, nullptr, nullptr);
}

int32_t ExtractComponentsChoosing(ScanInfo* info, ComponentSet* components, ComponentChoice choose,
                                  const void* context, ComponentTiles* tiles) {
    if (tiles != nullptr) *tiles = ComponentTiles{};
    if (info == nullptr || components == nullptr) return kMissingArgument;
    components->count = 0;
    components->items = nullptr;
    gExtractionInkMode = InkModeOf(info->polarity);

    const bool profiles = (info->flags & kScanProfiles) != 0;
    const bool counts = (info->flags & kScanCounts) != 0;
    const bool keepRuns = (info->flags & kScanKeepRuns) != 0;
    int32_t rowCount = 0;
    RunRow* table = nullptr;
    if (choose != nullptr && (profiles || counts)) return kMissingArgument;
    int32_t status =
        LabelRuns(info, gExtractionInkMode, keepRuns || profiles || counts, choose, context,
                  choose != nullptr ? tiles : nullptr, &rowCount, &table, components);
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

    if (status != kOk) {
        ReleaseRunTable(&rowCount, &table);
        ReleaseComponents(components);
        ReleaseComponentTiles(tiles);
        return status;
    }
    if (keepRuns) {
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
        if (!GiveRowArrays(&k)) {
            ReleaseComponents(components);
            return kNoMemory;
        }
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
        // One block holds a component's arrays; the first one owns it. Most
        // components of a page have none: no call for those.
        Component& k = components->items[i];
        int32_t* block = k.rowLeft != nullptr ? k.rowLeft : k.rowCount;
        if (block != nullptr) EngineFree(block);
    }
    EngineFree(components->items);
    components->items = nullptr;
    components->count = 0;
}

void ReleaseComponentTiles(ComponentTiles* tiles) {
    if (tiles == nullptr) return;
    EngineFree(tiles->offsets);  // holds the numbers too
    EngineFree(tiles->ink);
    *tiles = ComponentTiles{};
}

int32_t ExtractionInkMode() {
    return gExtractionInkMode;
}
