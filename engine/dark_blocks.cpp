// dark_blocks.cpp - the dark blocks of clean mode: large components cut by tiles.
//
//   StartDarkBlockPass, NextDarkBlocks, ReleaseDarkBlockPass, FindDarkBlocks,
//   ReleaseTileGrid

#include "dark_blocks.h"

#include <bit>
#include <cassert>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Makes room in *array for wanted entries when it holds fewer than
// *capacity; the contents are then unspecified. Returns false when out of
// memory (*array null and *capacity 0).
template <typename T>
bool GrowArray(T** array, int64_t* capacity, int64_t wanted) {
    if (wanted <= *capacity) return true;
    EngineFree(*array);
    *capacity = 0;
    *array = EngineAllocArrayUninitialized<T>(wanted);
    if (*array == nullptr) return false;
    *capacity = wanted;
    return true;
}

// Makes room in grid for tiles tiles, runs runs, lines line entries and words
// words of bits; the contents are then unspecified. Returns false when out of
// memory (grid stays releasable).
bool GrowTileGrid(TileGrid* grid, int64_t tiles, int64_t runs, int64_t lines, int64_t words) {
    if (!GrowArray(&grid->bits, &grid->bitCapacity, words)) return false;
    if (!GrowArray(&grid->state, &grid->tileCapacity, tiles)) return false;
    // The runs and their parents share one capacity.
    if (runs > grid->runCapacity) {
        EngineFree(grid->runs);
        EngineFree(grid->parent);
        grid->runCapacity = 0;
        grid->runs = EngineAllocArrayUninitialized<TileRun>(runs);
        grid->parent = EngineAllocArrayUninitialized<int32_t>(runs);
        if (grid->runs == nullptr || grid->parent == nullptr) return false;
        grid->runCapacity = runs;
    }
    return GrowArray(&grid->lines, &grid->lineCapacity, lines);
}

// States a row of tiles may be read past its end by (the grid's states are
// followed by this many bytes of room).
constexpr int32_t kRowOverRead = 64;

// bits[w] for w < ceil(n / 64): bit j of word w is set when tile 64 w + j of
// the row is a member (its state equals value, or differs from it when not
// equal); bits past n are clear. Reads the row up to kRowOverRead - 1 states
// past n.
void MemberBits(const uint8_t* row, int32_t n, uint8_t value, bool equal, uint64_t* bits) {
    const int32_t words = (n + 63) / 64;
#if defined(__SSE2__)
    const __m128i values = _mm_set1_epi8(static_cast<char>(value));
    auto part = [&](const uint8_t* at) {  // 16 states, a bit each
        const __m128i states = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return static_cast<uint64_t>(
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(states, values))));
    };
    for (int32_t w = 0; w < words; ++w) {
        const uint8_t* at = row + 64 * static_cast<int64_t>(w);
        const uint64_t word =
            part(at) | part(at + 16) << 16 | part(at + 32) << 32 | part(at + 48) << 48;
        bits[w] = equal ? word : ~word;
    }
#else
    for (int32_t w = 0; w < words; ++w) {
        uint64_t word = 0;
        for (int32_t j = 0; j < 64; ++j)
            word |= static_cast<uint64_t>(row[64 * w + j] == value) << j;
        bits[w] = equal ? word : ~word;
    }
#endif
    if (n % 64 != 0) bits[words - 1] &= (uint64_t{1} << (n % 64)) - 1;
}

// The first tile from x on whose bit is `set` (set or clear) among the n of a
// row's bits (MemberBits); n when there is none.
[[gnu::always_inline]] inline int32_t NextBit(const uint64_t* bits, int32_t n, int32_t x,
                                              bool set) {
    const uint64_t flip = set ? 0 : ~uint64_t{0};
    const auto last = static_cast<uint32_t>(n - 1) / 64;
    auto w = static_cast<uint32_t>(x) / 64;
    if (w > last) return n;
    uint64_t word = (bits[w] ^ flip) & (~uint64_t{0} << (static_cast<uint32_t>(x) % 64));
    while (word == 0) {
        if (w == last) return n;
        word = bits[++w] ^ flip;
    }
    const auto at = static_cast<int32_t>(64 * w) + std::countr_zero(word);
    return at < n ? at : n;  // the clear bits past n are no tiles
}

// Cuts every row of a gw x gh grid into runs of the tiles whose state equals
// value (equal) or differs from it (not equal), in raster order, and joins
// the runs of consecutive rows that share a column (4-connected sets; each
// set's root is its first run). A row is read as a bit per tile, 64 tiles a
// word: a grid's rows are mostly long runs.
//   state     [in] read up to kRowOverRead - 1 states past the last row
//   bits      [scratch] ceil(gw / 64) words
//   rowFirst  [out] gh + 1 entries: row ty's runs are rowFirst[ty] .. rowFirst[ty + 1] - 1
// Returns the number of runs (runs and parent have room for every run).
int32_t JoinTileRuns(const uint8_t* state, int32_t gw, int32_t gh, uint8_t value, bool equal,
                     uint64_t* bits, TileRun* runs, int32_t* parent, int32_t* rowFirst) {
    int32_t count = 0;
    for (int32_t ty = 0; ty < gh; ++ty) {
        rowFirst[ty] = count;
        MemberBits(state + static_cast<int64_t>(ty) * gw, gw, value, equal, bits);
        for (int32_t tx = NextBit(bits, gw, 0, true); tx < gw;) {
            const int32_t end = NextBit(bits, gw, tx + 1, false);
            parent[count] = count;
            runs[count++] = TileRun{ty, tx, end, 0, 0, 0, 0, 0, 0};
            tx = NextBit(bits, gw, end, true);
        }
        if (ty > 0) JoinRowRuns(runs, parent, rowFirst[ty - 1], rowFirst[ty], count);
    }
    rowFirst[gh] = count;
    return count;
}

// The smallest count c with c * 1000 >= permille * area: a count reaches a
// share of an area exactly when it reaches this.
int32_t ShareNeed(int32_t permille, int32_t area) {
    return (permille * area + 999) / 1000;
}

// The row loops below run their body over a multiple of 16 entries, which the
// compiler turns into vector code; a row's loops other than CountReaching's
// run on past its end to the next multiple of 16 (FindDarkBlocks gives its
// arrays room for that, and the entries past the end come out as nothing).
constexpr int32_t kBody = 16;
// Room after a row of the arrays a padded row loop reads or writes: up to the
// next multiple of kBody, and one more entry for a right neighbour.
constexpr int32_t kRowRoom = kBody + 2;
static_assert(kTileInkRoom >= kBody);

// out[i] = a[i] + b[i] + c[i] for i in [0, n).
void AddRows(const int32_t* __restrict a, const int32_t* __restrict b, const int32_t* __restrict c,
             int32_t* __restrict out, int32_t n) {
    const int32_t body = n & ~(kBody - 1);
    for (int32_t i = 0; i < body; ++i) out[i] = a[i] + b[i] + c[i];
    for (int32_t i = body; i < n; ++i) out[i] = a[i] + b[i] + c[i];
}

// states[i] for i in [0, n): dark when sum[i - 1] + sum[i] + sum[i + 1]
// reaches need[i], else light (sum[-1] and sum[n] are read).
void WindowStates(const int32_t* __restrict sum, const int32_t* __restrict need,
                  uint8_t* __restrict states, int32_t n) {
    const int32_t body = n & ~(kBody - 1);
    for (int32_t i = 0; i < body; ++i)
        states[i] = sum[i - 1] + sum[i] + sum[i + 1] >= need[i] ? kTileDark : kTileLight;
    for (int32_t i = body; i < n; ++i)
        states[i] = sum[i - 1] + sum[i] + sum[i + 1] >= need[i] ? kTileDark : kTileLight;
}

// flag[i] for i in [0, n): 1 when tile i of a row is light, its ink reaches
// need[i], and the tile left of it, right of it (row), above (up) or below
// (down) is dark; else 0. Entries 1 .. n - 2, which have both neighbours in
// the row, are worked out for every i in [1, m] (m the multiple of kBody
// from n on), reading row, up, down, ink and need at i + 1 too; past the end
// need must be out of reach, so that flag[i] is 0 there.
void EdgeFlags(const uint8_t* __restrict row, const uint8_t* __restrict up,
               const uint8_t* __restrict down, const int32_t* __restrict ink,
               const int32_t* __restrict need, uint8_t* __restrict flag, int32_t n) {
    auto edge = [&](int32_t i, bool left, bool right) -> uint8_t {
        return row[i] == kTileLight && ink[i] >= need[i] &&
               ((left && row[i - 1] == kTileDark) || (right && row[i + 1] == kTileDark) ||
                up[i] == kTileDark || down[i] == kTileDark);
    };
    const int32_t padded = (n + kBody - 1) & ~(kBody - 1);
    for (int32_t j = 0; j < padded; ++j) {
        const int32_t i = j + 1;
        flag[i] = (row[i] == kTileLight) & (ink[i] >= need[i]) &
                  ((row[i - 1] == kTileDark) | (row[i + 1] == kTileDark) | (up[i] == kTileDark) |
                   (down[i] == kTileDark));
    }
    if (n == 1) {
        flag[0] = edge(0, false, false);
        return;
    }
    flag[0] = edge(0, false, true);
    flag[n - 1] = edge(n - 1, true, false);
}

// The entries i in [0, n) with v[i] >= need[i].
int32_t CountReaching(const int32_t* __restrict v, const int32_t* __restrict need, int32_t n) {
    const int32_t body = n & ~(kBody - 1);
    int32_t count = 0;
    for (int32_t i = 0; i < body; ++i) count += v[i] >= need[i] ? 1 : 0;
    for (int32_t i = body; i < n; ++i) count += v[i] >= need[i] ? 1 : 0;
    return count;
}

// states[i] becomes pending where flag[i] is set, for i in [0, n).
void MarkPending(const uint8_t* __restrict flag, uint8_t* __restrict states, int32_t n) {
    const int32_t body = n & ~(kBody - 1);
    for (int32_t i = 0; i < body; ++i) states[i] = flag[i] != 0 ? kTilePending : states[i];
    for (int32_t i = body; i < n; ++i) states[i] = flag[i] != 0 ? kTilePending : states[i];
}

}  // namespace

void ReleaseTileGrid(TileGrid* grid) {
    if (grid == nullptr) return;
    EngineFree(grid->state);
    EngineFree(grid->runs);
    EngineFree(grid->parent);
    EngineFree(grid->lines);
    EngineFree(grid->bits);
    *grid = TileGrid{};
}

int32_t FindDarkBlocks(const CandidateScan* scan, int32_t k, const int32_t* ink, TileGrid* grid,
                       DarkBlock** blocks, int32_t* count) {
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
    // The row loops run on to a multiple of kBody tiles (see kRowRoom).
    const int32_t padded = (gw + kBody - 1) & ~(kBody - 1);
    const int32_t room = gw + kRowRoom;
    // The states, then a row of light tiles and a row of flags, each with
    // the room a row loop needs.
    if (n > INT32_MAX ||
        !GrowTileGrid(grid, n + kRowRoom + 2 * static_cast<int64_t>(room) + kRowOverRead, maxRuns,
                      2 * static_cast<int64_t>(gw) + 4 * static_cast<int64_t>(room) + 3 * gh + 2,
                      (gw + 63) / 64))
        return kNoMemory;
    uint8_t* state = grid->state;
    uint8_t* lightRow = state + n + kRowRoom;
    uint8_t* flags = lightRow + room;
    TileRun* tileRuns = grid->runs;
    int32_t* parent = grid->parent;
    // Per column of tiles: its width and the width of its 3-column window;
    // per row: its height and the height of its 3-row window (the last column
    // and row of tiles may be narrower). A tile's area is width x height, its
    // window's area the product of the window's width and height.
    int32_t* tileWidth = grid->lines;
    int32_t* windowWidth = tileWidth + gw;
    int32_t* columnSum = windowWidth + gw + 1;  // per column: ink of the 3 rows of tiles
    int32_t* tileHeight = columnSum + room;
    int32_t* windowHeight = tileHeight + gh;
    int32_t* rowFirst = windowHeight + gh;  // gh + 1 entries
    int32_t* zeros = rowFirst + gh + 1;     // a row of tiles without ink
    int32_t* windowNeed = zeros + room;     // per column: the ink a window of the row needs
    int32_t* tileNeed = windowNeed + room;  //   and a tile of it
    // Past the row's end no count reaches the need: those tiles stay light
    // and unflagged.
    for (int32_t t = gw; t < room; ++t) windowNeed[t] = tileNeed[t] = INT32_MAX;
    for (int32_t t = 0; t < gw; ++t) tileWidth[t] = Min(kTile, width - t * kTile);
    for (int32_t t = 0; t < gh; ++t) tileHeight[t] = Min(kTile, height - t * kTile);
    for (int32_t t = 0; t < gw; ++t)
        windowWidth[t] =
            tileWidth[t] + (t > 0 ? tileWidth[t - 1] : 0) + (t + 1 < gw ? tileWidth[t + 1] : 0);
    for (int32_t t = 0; t < gh; ++t)
        windowHeight[t] =
            tileHeight[t] + (t > 0 ? tileHeight[t - 1] : 0) + (t + 1 < gh ? tileHeight[t + 1] : 0);

    // Edge tiles half covered next to dark ones, on row ty once the rows
    // around it are decided (marked pending, so that the extension does not
    // run on from tile to tile).
    int32_t tileNeedRows = -1;  // the tile height tileNeed was set for
    auto edgeRow = [&](int32_t ty) {
        uint8_t* states = state + static_cast<int64_t>(ty) * gw;
        if (tileHeight[ty] != tileNeedRows) {
            tileNeedRows = tileHeight[ty];
            for (int32_t tx = 0; tx < gw; ++tx)
                tileNeed[tx] = ShareNeed(kMinTilePermille, tileNeedRows * tileWidth[tx]);
        }
        EdgeFlags(states, ty > 0 ? states - gw : lightRow, ty + 1 < gh ? states + gw : lightRow,
                  ink + static_cast<int64_t>(ty) * gw, tileNeed, flags, gw);
        // Past the row's end (the next row's first tiles) the flags are 0.
        MarkPending(flags, states, padded);
    };
    // Window sums: per row of tiles, the ink of each column over the rows
    // above and below, then three of those columns side by side (columnSum
    // has a zero on either side). Every sum and product fits in 32 bits: a
    // window holds at most 9 x 64 pixels.
    columnSum[-1] = 0;
    for (int32_t tx = 0; tx < room; ++tx) zeros[tx] = 0;
    std::memset(lightRow, kTileLight, static_cast<size_t>(room));
    int32_t windowNeedRows = -1;  // the window height windowNeed was set for
    for (int32_t ty = 0; ty < gh; ++ty) {
        const int32_t* row = ink + static_cast<int64_t>(ty) * gw;
        // Past the row's end the ink read is the next row's (or the room
        // after the grid): those sums are not K's, and the one next to the
        // last column is 0 again, as is the one after them, which the window
        // sums read too.
        AddRows(ty > 0 ? row - gw : zeros, row, ty + 1 < gh ? row + gw : zeros, columnSum, padded);
        columnSum[gw] = 0;
        columnSum[padded] = 0;
        if (windowHeight[ty] != windowNeedRows) {
            windowNeedRows = windowHeight[ty];
            for (int32_t tx = 0; tx < gw; ++tx)
                windowNeed[tx] = ShareNeed(kMinWindowPermille, windowNeedRows * windowWidth[tx]);
        }
        // Past the row's end: the next row's first tiles, decided after.
        WindowStates(columnSum, windowNeed, state + static_cast<int64_t>(ty) * gw, padded);
        if (ty > 0) edgeRow(ty - 1);
    }
    edgeRow(gh - 1);
    // Light tiles open to the grid's edge become open; the enclosed ones, dark
    // (pending tiles are dark from here on).
    int32_t setRuns =
        JoinTileRuns(state, gw, gh, kTileLight, true, grid->bits, tileRuns, parent, rowFirst);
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
    // 4-connected sets of the other tiles, measured in their first run. The
    // ink a full tile needs, per column: on the rows of 8 (fullNeed) and on
    // the last row (lastNeed; the arrays of the window and edge tests are done).
    int32_t* fullNeed = windowNeed;
    int32_t* lastNeed = tileNeed;
    for (int32_t tx = 0; tx < gw; ++tx) {
        fullNeed[tx] = ShareNeed(kMinFullTilePermille, kTile * tileWidth[tx]);
        lastNeed[tx] = ShareNeed(kMinFullTilePermille, tileHeight[gh - 1] * tileWidth[tx]);
    }
    setRuns = JoinTileRuns(state, gw, gh, kTileOpen, false, grid->bits, tileRuns, parent, rowFirst);
    for (int32_t j = 0; j < setRuns; ++j) {
        const TileRun& run = tileRuns[j];
        const int32_t* tiles = ink + static_cast<int64_t>(run.row) * gw;
        const int32_t* need = run.row == gh - 1 ? lastNeed : fullNeed;
        const int32_t fullTiles =
            CountReaching(tiles + run.start, need + run.start, run.end - run.start);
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

void ReleaseDarkBlockPass(DarkBlockPass* pass) {
    if (pass == nullptr) return;
    EngineFree(pass->wanted);
    EngineFree(pass->place);
    EngineFree(pass->ink);
    ReleaseTileGrid(&pass->grid);
    *pass = DarkBlockPass{};
}

// The kept scan gives row counts, and its tiles' pixels, to every component a
// dark block can lie in.
static_assert(kMinBlockSide >= kKeptArraysMinSide);
static_assert(kTile == kInkTile);

int32_t StartDarkBlockPass(const CandidateScan* scan, DarkBlockPass* pass) {
    *pass = DarkBlockPass{};
    pass->scan = scan;
    // A block half covered by K needs at least kMinBlockSide rows on which K
    // has half a block's width of pixels: most letters have not.
    auto isWanted = [scan](int32_t k) {
        const Component& K = scan->components.items[k];
        if (K.right - K.left < kMinBlockSide || K.bottom - K.top + 1 < kMinBlockSide) return false;
        int32_t fullRows = 0;
        for (int32_t r = 0; r <= K.bottom - K.top && fullRows < kMinBlockSide; ++r)
            if (2 * K.rowCount[r] >= kMinBlockSide) ++fullRows;
        return fullRows >= kMinBlockSide;
    };
    auto wantedOf = [scan](int32_t k, int64_t offset) {
        const Component& K = scan->components.items[k];
        const int32_t tilesWide = (K.right - K.left + kTile - 1) / kTile;
        return WantedComponent{nullptr, K.left, 0, tilesWide, k, offset};
    };
    // The extraction counted the tiles of every component with row arrays,
    // among them every one a block can lie in: only those are looked at (a
    // few dozen of a halftone's hundred thousand), in component order.
    const ComponentTiles& counted = scan->tiles;
    if (counted.ink != nullptr) {
        int32_t wantedCount = 0;
        for (int32_t c = 0; c < counted.count; ++c)
            wantedCount += isWanted(counted.components[c]) ? 1 : 0;
        pass->wanted = EngineAllocArray<WantedComponent>(wantedCount);
        if (pass->wanted == nullptr) {
            ReleaseDarkBlockPass(pass);
            return kNoMemory;
        }
        for (int32_t c = 0; c < counted.count; ++c)
            if (isWanted(counted.components[c]))
                pass->wanted[pass->wantedCount++] =
                    wantedOf(counted.components[c], counted.offsets[c]);
        pass->counted = counted.ink;
        return kOk;
    }
    const int32_t n = scan->components.count;
    int32_t wantedCount = 0;
    pass->place = EngineAllocArray<int32_t>(n);
    if (pass->place == nullptr) return kNoMemory;
    for (int32_t k = 0; k < n; ++k)
        if (isWanted(k)) pass->place[k] = ++wantedCount;
    pass->wanted = EngineAllocArray<WantedComponent>(wantedCount);
    if (pass->wanted == nullptr) {
        ReleaseDarkBlockPass(pass);
        return kNoMemory;
    }
    for (int32_t k = 0; k < n; ++k)
        if (pass->place[k] != 0) pass->wanted[pass->wantedCount++] = wantedOf(k, 0);
    // A batch's ink takes at most a quarter of the run table's memory (4
    // bytes a tile against 16 a run); a component larger than that is
    // counted alone.
    for (int32_t y = 0; y < scan->runRowCount; ++y) pass->budget += scan->runRows[y].count;
    return kOk;
}

namespace {

// The tiles of a wanted component's grid.
int64_t GridTiles(const CandidateScan& scan, const WantedComponent& wanted) {
    const Component& K = scan.components.items[wanted.component];
    return static_cast<int64_t>(wanted.tilesWide) * ((K.bottom - K.top + 1 + kTile - 1) / kTile);
}

// tiles[i] += 8 for i in [0, n): the tiles a long run crosses whole.
void AddFullTiles(int32_t* __restrict tiles, int32_t n) {
    const int32_t body = n & ~(kBody - 1);
    for (int32_t i = 0; i < body; ++i) tiles[i] += kTile;
    for (int32_t i = body; i < n; ++i) tiles[i] += kTile;
}

// Counts the tiles' pixels of the wanted components [first, end) of a pass
// into its ink, every component's grid after the previous one's, in one pass
// over the rows they span (rows between them, that none spans, are passed
// over). A component has runs on every row of its box, so its current row of
// tiles moves on by one row of tiles every 8 rows.
void CountBatchInk(DarkBlockPass* pass, int32_t first, int32_t end) {
    const CandidateScan& scan = *pass->scan;
    int32_t top = INT32_MAX;
    int32_t bottom = -1;
    bool topsInOrder = true;  // components are numbered in the order of their tops
    int32_t lastTop = INT32_MIN;
    for (int32_t w = first; w < end; ++w) {
        WantedComponent& wanted = pass->wanted[w];
        const Component& K = scan.components.items[wanted.component];
        topsInOrder = topsInOrder && K.top >= lastTop;
        lastTop = K.top;
        top = Min(top, K.top);
        bottom = Max(bottom, K.bottom);
        wanted.rowTiles = pass->ink + wanted.offset;
        wanted.nextRow = K.top + kTile;
    }
    // Local copies: the stores into the tiles could otherwise alias them.
    const int32_t* place = pass->place;
    WantedComponent* batch = pass->wanted + first;
    // place[c] - 1 - first is the component's index in the batch; as an
    // unsigned number it reaches batchSize for every other component.
    const uint32_t firstPlace = static_cast<uint32_t>(first) + 1;
    const uint32_t batchSize = static_cast<uint32_t>(end - first);
    // With the tops in order, the components whose top is at most y are
    // batch[0 .. started), and rows past the last bottom among them (reach)
    // are spanned by none until the next one's top.
    uint32_t started = 0;
    int32_t reach = topsInOrder ? -1 : bottom;
    for (int32_t y = top; y <= bottom; ++y) {
        if (topsInOrder) {
            for (; started < batchSize; ++started) {
                const Component& K = scan.components.items[batch[started].component];
                if (K.top > y) break;
                reach = Max(reach, K.bottom);
            }
            if (y > reach) {
                y = scan.components.items[batch[started].component].top - 1;
                continue;
            }
        }
        const Run* run = scan.runRows[y].runs;
        const Run* const last = run + scan.runRows[y].count;
        // The component of the last wanted run read on this row, its row of
        // tiles and first column: a component's runs often follow each other.
        int32_t current = -1;
        int32_t* tiles = nullptr;
        int32_t left = 0;
        for (; run != last; ++run) {
            const int32_t component = run->component;
            if (component != current) {
                const uint32_t w = static_cast<uint32_t>(place[component]) - firstPlace;
                if (w >= batchSize) continue;
                WantedComponent& wanted = batch[w];
                if (y >= wanted.nextRow) {
                    do {
                        wanted.rowTiles += wanted.tilesWide;
                        wanted.nextRow += kTile;
                    } while (y >= wanted.nextRow);
                }
                current = component;
                tiles = wanted.rowTiles;
                left = wanted.left;
            }
            // Columns relative to the box, so never negative; most runs of a
            // halftone lie in one tile.
            const uint32_t x0 = static_cast<uint32_t>(run->start - left);
            const uint32_t x1 = static_cast<uint32_t>(run->end - left);
            const uint32_t t0 = x0 / kTile;
            const uint32_t t1 = (x1 - 1) / kTile;
            assert(run->start >= left && x0 < x1);
            if (t0 == t1) {
                tiles[t0] += static_cast<int32_t>(x1 - x0);
                continue;
            }
            tiles[t0] += static_cast<int32_t>((t0 + 1) * kTile - x0);
            AddFullTiles(tiles + t0 + 1, static_cast<int32_t>(t1 - t0 - 1));
            tiles[t1] += static_cast<int32_t>(x1 - t1 * kTile);
        }
    }
}

}  // namespace

int32_t NextDarkBlocks(DarkBlockPass* pass, int32_t* k, DarkBlock** blocks, int32_t* count) {
    *k = -1;
    *blocks = nullptr;
    *count = 0;
    if (pass->next == pass->wantedCount) return kOk;
    if (pass->counted == nullptr && pass->next == pass->batchEnd) {
        const int32_t first = pass->next;
        int64_t tiles = 0;
        int32_t end = first;
        while (
            end < pass->wantedCount &&
            (end == first || tiles + GridTiles(*pass->scan, pass->wanted[end]) <= pass->budget)) {
            pass->wanted[end].offset = tiles;
            tiles += GridTiles(*pass->scan, pass->wanted[end]);
            ++end;
        }
        if (tiles + kTileInkRoom > pass->inkCapacity) {
            EngineFree(pass->ink);
            pass->inkCapacity = 0;
            pass->ink = EngineAllocArray<int32_t>(tiles + kTileInkRoom);
            if (pass->ink == nullptr) return kNoMemory;
            pass->inkCapacity = tiles + kTileInkRoom;
        } else {
            std::memset(pass->ink, 0, static_cast<size_t>(tiles + kTileInkRoom) * sizeof(int32_t));
        }
        CountBatchInk(pass, first, end);
        pass->batchEnd = end;
    }
    const WantedComponent& wanted = pass->wanted[pass->next];
    const int32_t* ink = pass->counted != nullptr ? pass->counted : pass->ink;
    int32_t status = FindDarkBlocks(pass->scan, wanted.component, ink + wanted.offset, &pass->grid,
                                    blocks, count);
    if (status != kOk) return status;
    *k = wanted.component;
    ++pass->next;
    return kOk;
}
