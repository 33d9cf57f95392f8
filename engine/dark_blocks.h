// dark_blocks.h - the dark blocks of clean mode: large components cut by tiles.
//
// Clean mode's last pass reads each large component's own runs (grouped
// once for all of them) and cuts the component into dark blocks by 8 x 8
// tiles, so that thin rules and borders joining several blocks fall away.
// Nothing here writes to the page; the blocks are checked by clean_block.h.
//
//   GroupComponentRuns  the runs of the wanted components, by component
//   FindDarkBlocks      the dark blocks of one component
#pragma once

#include <cstdint>

#include "dark_candidates.h"
#include "records.h"

constexpr int32_t kTile = 8;           // side of a tile, pixels
constexpr int32_t kMinBlockSide = 24;  // a block is at least this wide and tall

// One run of a component, with its row.
struct RowRun {
    int32_t row;
    int32_t start;
    int32_t end;
};

// Groups the runs of the components marked in wanted by component, so that
// the dark-block pass reads each component's own runs instead of whole rows
// (on a halftone a row holds hundreds of other components' runs).
//   wanted  per component: nonzero to keep its runs
//   first   [out] owned (EngineFree), components.count + 1 entries: component
//           k's runs are runs[first[k]] .. runs[first[k + 1] - 1], top row first
//   runs    [out] owned (EngineFree); null when no wanted component has a run
// Returns 0, or 1 out of memory (nothing handed back).
int32_t GroupComponentRuns(const CandidateScan* scan, const uint8_t* wanted, int64_t** first,
                           RowRun** runs);

// A dark block of a component: page box [left, right) x [top, bottom).
struct DarkBlock {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    int32_t tiles;      // its dark tiles
    int32_t fullTiles;  // of them, those K covers to at least 875 per mille
};

// Finds the dark blocks of component k: the page is cut into tiles of 8 x 8
// pixels aligned on K's box; a tile is dark when K covers at least half of
// its 3 x 3 window (a rule or a border thinner than 12 pixels never is), or
// half of the tile itself next to a dark tile (areas counted within K's
// box); light tiles enclosed by dark ones are taken in (thick white
// letters); every 4-connected set of dark tiles is a block: its tiles' box
// widened by half a tile on every side, clipped to K's box, when that is at
// least 24 pixels wide and tall.
//   runs, runCount  K's runs (any order)
//   blocks, count  [out] owned array (EngineFree) of count blocks, null when none
// Returns 0, or 1 out of memory (nothing handed back).
int32_t FindDarkBlocks(const CandidateScan* scan, int32_t k, const RowRun* runs, int64_t runCount,
                       DarkBlock** blocks, int32_t* count);
