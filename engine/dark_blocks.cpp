// dark_blocks.cpp - the dark blocks of clean mode: large components cut by tiles.
//
//   GroupComponentRuns, FindDarkBlocks, ReleaseTileGrid

#include "dark_blocks.h"

#include <cassert>
#include <climits>
#include <cstring>

#include "alloc.h"
#include "union_find.h"

namespace {

constexpr int32_t kMinWindowPermille = 500;    // K's share of a tile's 3 x 3 window
constexpr int32_t kMinTilePermille = 500;      // K's share of an edge tile next to the dark ones
constexpr int32_t kMinFullTilePermille = 875;  // a full tile: K covers this much of it

int32_t Min(int32_t a, int32_t b) {
    return a < b ? a : b;
}
int32_t Max(int32_t a, int32_t b) {
    return a > b ? a : b;
}

// States of a tile in FindDarkBlocks.
constexpr uint8_t kTileLight = 0;  // not dark (yet)
constexpr uint8_t kTileDark = 1;   // dark by its window, or half covered next to a dark tile
constexpr uint8_t kTileOpen = 2;   // light and open to the grid's edge; or already labelled
constexpr uint8_t kTilePending =
    3;  // half covered next to a dark tile, not dark until all are seen

// Makes room in grid for tiles tiles, runs runs and lines line entries; the
// contents are then unspecified. Returns false when out of memory (grid stays
// releasable).
bool GrowTileGrid(TileGrid* grid, int64_t tiles, int64_t runs, int64_t lines) {
    if (tiles > grid->tileCapacity) {
        EngineFree(grid->ink);
        EngineFree(grid->state);
        grid->tileCapacity = 0;
        grid->ink = EngineAllocArray<int32_t>(tiles);
        grid->state = EngineAllocArray<uint8_t>(tiles);
        if (grid->ink == nullptr || grid->state == nullptr) return false;
        grid->tileCapacity = tiles;
    }
    if (runs > grid->runCapacity) {
        EngineFree(grid->runs);
        EngineFree(grid->parent);
        grid->runCapacity = 0;
        grid->runs = EngineAllocArray<TileRun>(runs);
        grid->parent = EngineAllocArray<int32_t>(runs);
        if (grid->runs == nullptr || grid->parent == nullptr) return false;
        grid->runCapacity = runs;
    }
    if (lines > grid->lineCapacity) {
        EngineFree(grid->lines);
        grid->lineCapacity = 0;
        grid->lines = EngineAllocArray<int32_t>(lines);
        if (grid->lines == nullptr) return false;
        grid->lineCapacity = lines;
    }
    return true;
}

// Cuts every row of a gw x gh grid into runs of the tiles whose state member
// accepts, in raster order, and joins the runs of consecutive rows that share
// a column (4-connected sets; each set's root is its first run).
//   rowFirst  [out] gh + 1 entries: row ty's runs are rowFirst[ty] .. rowFirst[ty + 1] - 1
// Returns the number of runs (runs and parent have room for every run).
template <typename Member>
int32_t JoinTileRuns(const uint8_t* state, int32_t gw, int32_t gh, Member member, TileRun* runs,
                     int32_t* parent, int32_t* rowFirst) {
    int32_t count = 0;
    for (int32_t ty = 0; ty < gh; ++ty) {
        rowFirst[ty] = count;
        const uint8_t* row = state + static_cast<int64_t>(ty) * gw;
        for (int32_t tx = 0; tx < gw;) {
            if (!member(row[tx])) {
                ++tx;
                continue;
            }
            int32_t end = tx + 1;
            while (end < gw && member(row[end])) ++end;
            parent[count] = count;
            runs[count++] = TileRun{ty, tx, end, 0, 0, 0, 0, 0, 0};
            tx = end;
        }
        if (ty == 0) continue;
        int32_t p = rowFirst[ty - 1];
        int32_t c = rowFirst[ty];
        while (p < rowFirst[ty] && c < count) {
            if (Max(runs[p].start, runs[c].start) < Min(runs[p].end, runs[c].end))
                UniteGroups(parent, p, c);
            if (runs[p].end < runs[c].end) {
                ++p;
            } else {
                ++c;
            }
        }
    }
    rowFirst[gh] = count;
    return count;
}

}  // namespace

int32_t GroupComponentRuns(const CandidateScan* scan, const uint8_t* wanted, int64_t** first,
                           RowRun** runs) {
    *first = nullptr;
    *runs = nullptr;
    const int32_t n = scan->components.count;
    int64_t* at = EngineAllocArray<int64_t>(static_cast<int64_t>(n) + 1);
    if (at == nullptr) return kNoMemory;
    for (int32_t y = 0; y < scan->runRowCount; ++y) {
        const RunRow& row = scan->runRows[y];
        for (int32_t j = 0; j < row.count; ++j) {
            int32_t c = row.runs[j].component;
            assert(c >= 0 && c < n);
            if (wanted[c]) ++at[c + 1];
        }
    }
    for (int32_t c = 0; c < n; ++c) at[c + 1] += at[c];
    RowRun* grouped = nullptr;
    if (at[n] > 0) {
        grouped = EngineAllocArray<RowRun>(at[n]);
        if (grouped == nullptr) {
            EngineFree(at);
            return kNoMemory;
        }
        // Filled with at[c] as the next free slot, then moved back one component.
        for (int32_t y = 0; y < scan->runRowCount; ++y) {
            const RunRow& row = scan->runRows[y];
            for (int32_t j = 0; j < row.count; ++j) {
                const Run& run = row.runs[j];
                if (wanted[run.component])
                    grouped[at[run.component]++] = RowRun{y, run.start, run.end};
            }
        }
        for (int32_t c = n; c > 0; --c) at[c] = at[c - 1];
        at[0] = 0;
    }
    *first = at;
    *runs = grouped;
    return kOk;
}

void ReleaseTileGrid(TileGrid* grid) {
    if (grid == nullptr) return;
    EngineFree(grid->ink);
    EngineFree(grid->state);
    EngineFree(grid->runs);
    EngineFree(grid->parent);
    EngineFree(grid->lines);
    *grid = TileGrid{};
}

int32_t FindDarkBlocks(const CandidateScan* scan, int32_t k, const RowRun* runs, int64_t runCount,
                       TileGrid* grid, DarkBlock** blocks, int32_t* count) {
    *blocks = nullptr;
    *count = 0;
    const Component& K = scan->components.items[k];
    const int32_t width = K.right - K.left;
    const int32_t height = K.bottom + 1 - K.top;
    const int32_t gw = (width + kTile - 1) / kTile;
    const int32_t gh = (height + kTile - 1) / kTile;
    const int64_t n = static_cast<int64_t>(gw) * gh;
    // A row of gw tiles holds at most (gw + 1) / 2 runs of one kind.
    const int64_t maxRuns = static_cast<int64_t>(gh) * ((gw + 1) / 2);
    if (n > INT32_MAX || !GrowTileGrid(grid, n, maxRuns, 3 * static_cast<int64_t>(gw) + 3 * gh + 1))
        return kNoMemory;
    int32_t* ink = grid->ink;
    uint8_t* state = grid->state;
    TileRun* tileRuns = grid->runs;
    int32_t* parent = grid->parent;
    std::memset(ink, 0, static_cast<size_t>(n) * sizeof(int32_t));
    // Per column of tiles: its width and the width of its 3-column window;
    // per row: its height and the height of its 3-row window (the last column
    // and row of tiles may be narrower). A tile's area is width x height, its
    // window's area the product of the window's width and height.
    int32_t* tileWidth = grid->lines;
    int32_t* windowWidth = tileWidth + gw;
    int32_t* columnSum = windowWidth + gw;  // per column: ink of the 3 rows of tiles
    int32_t* tileHeight = columnSum + gw;
    int32_t* windowHeight = tileHeight + gh;
    int32_t* rowFirst = windowHeight + gh;  // gh + 1 entries
    for (int32_t t = 0; t < gw; ++t) tileWidth[t] = Min(kTile, width - t * kTile);
    for (int32_t t = 0; t < gh; ++t) tileHeight[t] = Min(kTile, height - t * kTile);
    for (int32_t t = 0; t < gw; ++t)
        windowWidth[t] =
            tileWidth[t] + (t > 0 ? tileWidth[t - 1] : 0) + (t + 1 < gw ? tileWidth[t + 1] : 0);
    for (int32_t t = 0; t < gh; ++t)
        windowHeight[t] =
            tileHeight[t] + (t > 0 ? tileHeight[t - 1] : 0) + (t + 1 < gh ? tileHeight[t + 1] : 0);

    for (int64_t j = 0; j < runCount; ++j) {
        const RowRun& run = runs[j];
        assert(run.row >= K.top && run.row <= K.bottom);
        int32_t* tiles = ink + static_cast<int64_t>((run.row - K.top) / kTile) * gw;
        for (int32_t x = run.start; x < run.end;) {
            int32_t t = (x - K.left) / kTile;
            assert(t >= 0 && t < gw);
            int32_t end = Min(run.end, K.left + (t + 1) * kTile);
            tiles[t] += end - x;
            x = end;
        }
    }
    // Window sums: per row of tiles, the ink of each column over the rows
    // above and below, then three of those columns side by side.
    for (int32_t ty = 0; ty < gh; ++ty) {
        const int32_t* row = ink + static_cast<int64_t>(ty) * gw;
        const int32_t* above = ty > 0 ? row - gw : nullptr;
        const int32_t* below = ty + 1 < gh ? row + gw : nullptr;
        for (int32_t tx = 0; tx < gw; ++tx)
            columnSum[tx] =
                row[tx] + (above != nullptr ? above[tx] : 0) + (below != nullptr ? below[tx] : 0);
        uint8_t* states = state + static_cast<int64_t>(ty) * gw;
        const int64_t rows = windowHeight[ty];
        for (int32_t tx = 0; tx < gw; ++tx) {
            int64_t sum = columnSum[tx] + (tx > 0 ? columnSum[tx - 1] : 0) +
                          (tx + 1 < gw ? columnSum[tx + 1] : 0);
            states[tx] = sum * 1000 >= kMinWindowPermille * (rows * windowWidth[tx]) ? kTileDark
                                                                                     : kTileLight;
        }
    }
    // Edge tiles half covered next to dark ones (marked pending first, so that
    // the extension does not run on from tile to tile).
    for (int32_t ty = 0; ty < gh; ++ty)
        for (int32_t tx = 0; tx < gw; ++tx) {
            int64_t i = static_cast<int64_t>(ty) * gw + tx;
            if (state[i] != kTileLight ||
                static_cast<int64_t>(ink[i]) * 1000 <
                    kMinTilePermille * static_cast<int64_t>(tileWidth[tx]) * tileHeight[ty])
                continue;
            bool next = (tx > 0 && state[i - 1] == kTileDark) ||
                        (tx + 1 < gw && state[i + 1] == kTileDark) ||
                        (ty > 0 && state[i - gw] == kTileDark) ||
                        (ty + 1 < gh && state[i + gw] == kTileDark);
            if (next) state[i] = kTilePending;
        }
    // Light tiles open to the grid's edge become open; the enclosed ones, dark
    // (pending tiles are dark from here on).
    int32_t setRuns = JoinTileRuns(
        state, gw, gh, [](uint8_t s) { return s == kTileLight; }, tileRuns, parent, rowFirst);
    for (int32_t j = 0; j < setRuns; ++j) {
        const TileRun& run = tileRuns[j];
        if (run.row == 0 || run.row == gh - 1 || run.start == 0 || run.end == gw)
            tileRuns[FindRootCompress(parent, j)].open = 1;
    }
    for (int32_t j = 0; j < setRuns; ++j) {
        const TileRun& run = tileRuns[j];
        if (tileRuns[FindRootCompress(parent, j)].open != 0)
            std::memset(state + static_cast<int64_t>(run.row) * gw + run.start, kTileOpen,
                        static_cast<size_t>(run.end - run.start));
    }
    // 4-connected sets of the other tiles, measured in their first run.
    setRuns = JoinTileRuns(
        state, gw, gh, [](uint8_t s) { return s != kTileOpen; }, tileRuns, parent, rowFirst);
    for (int32_t j = 0; j < setRuns; ++j) {
        const TileRun& run = tileRuns[j];
        const int32_t* tiles = ink + static_cast<int64_t>(run.row) * gw;
        const int64_t rows = tileHeight[run.row];
        int32_t fullTiles = 0;
        for (int32_t tx = run.start; tx < run.end; ++tx)
            if (static_cast<int64_t>(tiles[tx]) * 1000 >=
                kMinFullTilePermille * rows * tileWidth[tx])
                ++fullTiles;
        TileRun& set = tileRuns[FindRootCompress(parent, j)];
        if (&set == &run) {
            set.left = run.start;
            set.right = run.end;
            set.bottom = run.row;
            set.tiles = 0;
            set.fullTiles = 0;
        }
        set.left = Min(set.left, run.start);
        set.right = Max(set.right, run.end);
        set.bottom = Max(set.bottom, run.row);
        set.tiles += run.end - run.start;
        set.fullTiles += fullTiles;
    }
    DarkBlock* found = nullptr;
    int32_t foundCount = 0;
    for (int32_t j = 0; j < setRuns; ++j) {
        if (parent[j] != j) continue;
        const TileRun& set = tileRuns[j];
        const int32_t tx0 = set.left, tx1 = set.right - 1, ty0 = set.row, ty1 = set.bottom;
        const int32_t tiles = set.tiles, fullTiles = set.fullTiles;
        // Widened by half a tile: an edge that cuts a tile less than half way
        // leaves that tile light; the trim finds the block's own edges.
        DarkBlock block{Max(K.left, K.left + tx0 * kTile - kTile / 2),
                        Max(K.top, K.top + ty0 * kTile - kTile / 2),
                        Min(K.right, K.left + (tx1 + 1) * kTile + kTile / 2),
                        Min(K.bottom + 1, K.top + (ty1 + 1) * kTile + kTile / 2),
                        tiles,
                        fullTiles};
        if (block.right - block.left < kMinBlockSide || block.bottom - block.top < kMinBlockSide)
            continue;
        if ((foundCount & (foundCount - 1)) == 0) {  // grow at 1, 2, 4, 8 ...
            DarkBlock* grown = EngineAllocArray<DarkBlock>(foundCount == 0 ? 1 : 2 * foundCount);
            if (grown == nullptr) {
                EngineFree(found);
                return kNoMemory;
            }
            for (int32_t i = 0; i < foundCount; ++i) grown[i] = found[i];
            EngineFree(found);
            found = grown;
        }
        found[foundCount++] = block;
    }
    *blocks = found;
    *count = foundCount;
    return kOk;
}
