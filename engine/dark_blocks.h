// dark_blocks.h - the dark blocks of clean mode: large components cut by tiles.
//
// Clean mode's last pass cuts every large component into dark blocks by
// 8 x 8 tiles, so that thin rules and borders joining several blocks fall
// away. The pixels per tile are counted for many components at once, in one
// pass over the run table (on a halftone a row holds hundreds of other
// components' runs). Nothing here writes to the page; the blocks are checked
// by clean_block.h.
//
//   StartDarkBlockPass   chooses the components that can hold a block
//   NextDarkBlocks       the dark blocks of the next of them, in component order
//   FindDarkBlocks       the dark blocks of one component from its tiles' pixels
//   ReleaseDarkBlockPass, ReleaseTileGrid
#pragma once

#include <cstdint>

#include "dark_candidates.h"
#include "records.h"

constexpr int32_t kTile = 8;           // side of a tile, pixels
constexpr int32_t kMinBlockSide = 24;  // a block is at least this wide and tall

// A dark block of a component: page box [left, right) x [top, bottom).
struct DarkBlock {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    int32_t tiles;      // its dark tiles
    int32_t fullTiles;  // of them, those K covers to at least 875 per mille
};

// A run of tiles of one row of a component's grid; the first run of a set of
// joined runs also holds the set's measures.
struct TileRun {
    int32_t row;    // row of tiles
    int32_t start;  // first column of tiles
    int32_t end;    // one past the last
    int32_t open;   // set of light runs: 1 when it reaches the grid's edge
    int32_t left;   // set: first column, one past the last, last row
    int32_t right;
    int32_t bottom;
    int32_t tiles;      // set: its tiles
    int32_t fullTiles;  // set: of them, those K covers to at least 875 per mille
};

// Working arrays of FindDarkBlocks, kept from one component to the next so
// that a page of many large components (a halftone) allocates them once.
// Empty: every capacity 0, every array null.
struct TileGrid {
    int64_t tileCapacity;  // tiles state has room for
    uint8_t* state;        // per tile: light, dark, open to the grid's edge ...
    int64_t runCapacity;   // runs of tiles runs and parent have room for
    TileRun* runs;         // the grid's rows cut into runs of tiles
    int32_t* parent;       // per run: union-find parent
    int64_t lineCapacity;  // entries of lines
    int32_t* lines;        // per column and per row of tiles: sizes and sums
    int64_t bitCapacity;   // words of bits
    uint64_t* bits;        // a row of tiles, a bit per tile
};

// Releases the grid's arrays and sets it empty. Null does nothing.
void ReleaseTileGrid(TileGrid* grid);

// Finds the dark blocks of component k: the page is cut into tiles of 8 x 8
// pixels aligned on K's box; a tile is dark when K covers at least half of
// its 3 x 3 window (a rule or a border thinner than 12 pixels never is), or
// half of the tile itself next to a dark tile (areas counted within K's
// box); light tiles enclosed by dark ones are taken in (thick white
// letters); every 4-connected set of dark tiles is a block: its tiles' box
// widened by half a tile on every side, clipped to K's box, when that is at
// least 24 pixels wide and tall.
//   ink      [in]     K's pixels per tile, row by row of tiles:
//                     ceil(width / 8) x ceil(rows / 8) entries over K's box,
//                     then kTileInkRoom entries that may be read (any values)
//   grid     [in/out] working arrays, grown here when too small; the caller
//                     releases them (ReleaseTileGrid) once every component is done
//   blocks, count  [out] owned array (EngineFree) of count blocks, null when
//                  none; blocks in the order of their first tile, row by row
// Returns 0, or 1 out of memory (nothing handed back; grid stays releasable).
int32_t FindDarkBlocks(const CandidateScan* scan, int32_t k, const int32_t* ink, TileGrid* grid,
                       DarkBlock** blocks, int32_t* count);

// One wanted component of a dark-block pass and where its tiles' pixels lie.
// The fields the count reads on every run come first, in 32 bytes.
struct WantedComponent {
    int32_t* rowTiles;  // while its batch is counted: its current row of tiles in the pass's ink
    int32_t left;       // its box's first column
    int32_t nextRow;    // while its batch is counted: the page row where rowTiles moves on
    int32_t tilesWide;  // ceil(width / 8)
    int32_t component;  // its number
    int64_t offset;     // first entry of its tiles in the pass's ink, while its batch is counted
};

// The dark-block pass over a page's components: the wanted ones (large
// enough to hold a block) are handed out in component order; their tiles'
// pixels are those the extraction counted (scan->tiles), or, when it counted
// none, are counted a batch at a time, as many components as fit in a
// budget of tiles, in one pass over the rows the batch spans.
// Empty: every count 0, every array null.
struct DarkBlockPass {
    const CandidateScan* scan;  // not owned
    int32_t wantedCount;
    WantedComponent* wanted;  // owned; in component order
    int32_t* place;           // owned; per component: 1 + its index in wanted, 0 when not wanted
    int32_t next;             // index in wanted of the next component handed out
    int32_t batchEnd;         // one past the last index of the counted batch
    int64_t budget;           // tiles a batch may hold (one component always fits)
    int64_t inkCapacity;
    int32_t* ink;   // owned; the batch's tiles' pixels, component after component
    TileGrid grid;  // FindDarkBlocks' working arrays
    // The scan's tiles (scan->tiles.ink) when the extraction counted them
    // (each wanted component's offset is then into them, no batch is
    // counted and place is null); else null.
    const int32_t* counted;
};

// Starts the dark-block pass over scan's components. A component is wanted
// when its box is at least 24 pixels wide and tall and at least 24 of its rows
// hold 12 pixels of it or more (a block half covered by it needs that many).
//   scan  [in]  FindDarkCandidatesKept's result, its tiles as the extraction
//               counted them (or none); must outlive the pass
//   pass  [out] set empty first; released with ReleaseDarkBlockPass
// Returns 0, or 1 out of memory (pass empty).
int32_t StartDarkBlockPass(const CandidateScan* scan, DarkBlockPass* pass);

// The dark blocks of the next wanted component (FindDarkBlocks).
//   k       [out] its number; -1 when every wanted component was handed out
//   blocks, count  [out] as FindDarkBlocks; null and 0 when k is -1
// Returns 0, or 1 out of memory (nothing handed back; the pass stays releasable).
int32_t NextDarkBlocks(DarkBlockPass* pass, int32_t* k, DarkBlock** blocks, int32_t* count);

// Releases the pass's arrays and sets it empty. Null does nothing.
void ReleaseDarkBlockPass(DarkBlockPass* pass);
