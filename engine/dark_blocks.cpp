// dark_blocks.cpp - the dark blocks of clean mode: large components cut by tiles.
//
//   GroupComponentRuns, FindDarkBlocks

#include "dark_blocks.h"

#include <cassert>

#include "alloc.h"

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

int32_t FindDarkBlocks(const CandidateScan* scan, int32_t k, const RowRun* runs, int64_t runCount,
                       DarkBlock** blocks, int32_t* count) {
    *blocks = nullptr;
    *count = 0;
    const Component& K = scan->components.items[k];
    const int32_t gw = (K.right - K.left + kTile - 1) / kTile;
    const int32_t gh = (K.bottom - K.top + 1 + kTile - 1) / kTile;
    const int64_t n = static_cast<int64_t>(gw) * gh;
    // A tile's own area: the last column and row of tiles may be narrower.
    auto area = [&](int32_t tx, int32_t ty) {
        int64_t w = Min(kTile, K.right - K.left - tx * kTile);
        int64_t h = Min(kTile, K.bottom + 1 - K.top - ty * kTile);
        return w * h;
    };
    int32_t* ink = EngineAllocArray<int32_t>(n);
    int32_t* state = EngineAllocArray<int32_t>(n);  // 0 light, 1 dark, 2 light open to the edge
    int32_t* stack = EngineAllocArray<int32_t>(n);
    DarkBlock* found = nullptr;
    int32_t foundCount = 0;
    int32_t status = kOk;
    if (ink == nullptr || state == nullptr || stack == nullptr) {
        status = kNoMemory;
        goto cleanup;
    }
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
    for (int32_t ty = 0; ty < gh; ++ty)
        for (int32_t tx = 0; tx < gw; ++tx) {
            int64_t sum = 0;
            int64_t window = 0;
            for (int32_t dy = Max(0, ty - 1); dy <= Min(gh - 1, ty + 1); ++dy)
                for (int32_t dx = Max(0, tx - 1); dx <= Min(gw - 1, tx + 1); ++dx) {
                    sum += ink[static_cast<int64_t>(dy) * gw + dx];
                    window += area(dx, dy);
                }
            if (sum * 1000 >= kMinWindowPermille * window)
                state[static_cast<int64_t>(ty) * gw + tx] = 1;
        }
    // Edge tiles half covered next to dark ones (marked 3 first, so that the
    // extension does not run on from tile to tile).
    for (int32_t ty = 0; ty < gh; ++ty)
        for (int32_t tx = 0; tx < gw; ++tx) {
            int64_t i = static_cast<int64_t>(ty) * gw + tx;
            if (state[i] != 0 ||
                static_cast<int64_t>(ink[i]) * 1000 < kMinTilePermille * area(tx, ty))
                continue;
            bool next = (tx > 0 && state[i - 1] == 1) || (tx + 1 < gw && state[i + 1] == 1) ||
                        (ty > 0 && state[i - gw] == 1) || (ty + 1 < gh && state[i + gw] == 1);
            if (next) state[i] = 3;
        }
    for (int64_t i = 0; i < n; ++i)
        if (state[i] == 3) state[i] = 1;
    // Light tiles open to the grid's edge become 2; the enclosed ones, dark.
    {
        int64_t top = 0;
        for (int32_t ty = 0; ty < gh; ++ty)
            for (int32_t tx = 0; tx < gw; ++tx) {
                int64_t i = static_cast<int64_t>(ty) * gw + tx;
                if ((ty == 0 || tx == 0 || ty == gh - 1 || tx == gw - 1) && state[i] == 0) {
                    state[i] = 2;
                    stack[top++] = static_cast<int32_t>(i);
                }
            }
        while (top > 0) {
            int32_t i = stack[--top];
            int32_t tx = i % gw;
            int32_t ty = i / gw;
            const int32_t next[4] = {tx > 0 ? i - 1 : -1, tx + 1 < gw ? i + 1 : -1,
                                     ty > 0 ? i - gw : -1, ty + 1 < gh ? i + gw : -1};
            for (int32_t j : next)
                if (j >= 0 && state[j] == 0) {
                    state[j] = 2;
                    stack[top++] = j;
                }
        }
    }
    // 4-connected sets of dark tiles (0 and 1 both dark now; labelled ones become 2).
    for (int64_t start = 0; start < n; ++start) {
        if (state[start] == 2) continue;
        int32_t tx0 = gw, ty0 = gh, tx1 = -1, ty1 = -1;
        int32_t tiles = 0;
        int32_t fullTiles = 0;
        int64_t top = 0;
        stack[top++] = static_cast<int32_t>(start);
        state[start] = 2;
        while (top > 0) {
            int32_t i = stack[--top];
            int32_t tx = i % gw;
            int32_t ty = i / gw;
            ++tiles;
            if (static_cast<int64_t>(ink[i]) * 1000 >= kMinFullTilePermille * area(tx, ty))
                ++fullTiles;
            tx0 = Min(tx0, tx);
            tx1 = Max(tx1, tx);
            ty0 = Min(ty0, ty);
            ty1 = Max(ty1, ty);
            const int32_t next[4] = {tx > 0 ? i - 1 : -1, tx + 1 < gw ? i + 1 : -1,
                                     ty > 0 ? i - gw : -1, ty + 1 < gh ? i + gw : -1};
            for (int32_t j : next)
                if (j >= 0 && state[j] != 2) {
                    state[j] = 2;
                    stack[top++] = j;
                }
        }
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
                status = kNoMemory;
                goto cleanup;
            }
            for (int32_t i = 0; i < foundCount; ++i) grown[i] = found[i];
            EngineFree(found);
            found = grown;
        }
        found[foundCount++] = block;
    }

cleanup:
    EngineFree(stack);
    EngineFree(state);
    EngineFree(ink);
    if (status != kOk) {
        EngineFree(found);
        return status;
    }
    *blocks = found;
    *count = foundCount;
    return kOk;
}
