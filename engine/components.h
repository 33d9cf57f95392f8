// components.h - run tables and 8-connected components.
//
//   ExtractComponents   run table, labels, component boxes, profiles, counts
//   ExtractComponentsChoosing  the same, chosen components with row arrays
//   AddRowArrays        row profiles and counts of chosen components, afterwards
//   CollectRowRuns      the ink runs of every row of an image
//   ReleaseRunTable, ReleaseComponents, ReleaseComponentTiles
#pragma once

#include <cstdint>

#include "records.h"

// Extracts the 8-connected components of the image described by info.
//   info        [in/out] request; on success with kScanKeepRuns it receives the run table
//   components  [out]    set empty first; owned by the caller on success
// Returns 0; 1 out of memory; 2 no relabelling array; 3 argument missing;
// 4 no ink. On any non-zero status nothing is handed back.
// Components are numbered from 0 in the order of their first runs.
int32_t ExtractComponents(ScanInfo* info, ComponentSet* components);

// Picks, from its box, a component that is to have its row arrays.
using ComponentChoice = bool (*)(const Component& component, const void* context);

constexpr int32_t kInkTile = 8;       // side of a tile of ComponentTiles, pixels
constexpr int32_t kTileInkRoom = 16;  // zero entries after the last grid of ComponentTiles

// The pixels of some components per tile of kInkTile x kInkTile pixels
// aligned on each one's box: ceil(width / 8) x ceil(rows / 8) entries, row
// by row of tiles (the last column and row of tiles may be narrower).
// Empty: count 0, every array null.
struct ComponentTiles {
    int32_t count;        // components counted
    int32_t* components;  // their numbers, increasing (one block with offsets)
    int64_t* offsets;     // per counted component: its first tile in ink
    int32_t* ink;         // owned; every counted component's tiles, one grid after another,
                          //   then kTileInkRoom zeros (rows of tiles may be read past their end)
};

// Releases the tiles' arrays; count 0, arrays null. Null does nothing.
void ReleaseComponentTiles(ComponentTiles* tiles);

// ExtractComponents, then AddRowArrays for the components choose picks
// (wanted[k] = choose(components[k], context)), with the same results, but
// the row arrays are filled in the walk of the runs that numbers them rather
// than in a walk of their own. info->flags must not ask for profiles or
// counts (3 otherwise, nothing done); with kScanKeepRuns the run table is
// handed back as ExtractComponents hands it. choose null: ExtractComponents.
//   tiles  [out] null, or: set empty first; the chosen components also get
//          their pixels per tile counted in the same walk, unless their grids
//          together hold more tiles than the page has runs (none counted
//          then: the caller counts them itself). Owned by the caller.
// Returns ExtractComponents' statuses; a row array or the tiles that cannot
// be had give 1 with nothing handed back.
int32_t ExtractComponentsChoosing(ScanInfo* info, ComponentSet* components, ComponentChoice choose,
                                  const void* context, ComponentTiles* tiles = nullptr);

// Gives the components chosen by wanted their row profiles and row counts
// (rowLeft, rowRight, rowCount), the same values an extraction with
// kScanProfiles | kScanCounts gives them; their column arrays and every array
// of the others stay null. On a page of many small components of which few
// can matter, this costs a fraction of profiling every row and column of
// every component.
//   components  [in/out] an extraction made without kScanProfiles and kScanCounts
//   rowCount, table  [in] its run table (kScanKeepRuns): each run's component
//                    is its number in components
//   wanted      [in]  components->count entries; non-zero: give it its arrays
// Returns 0; 3 components, wanted or a non-empty table missing (nothing
// changes); 1 out of memory (components released and empty, the run table
// untouched).
int32_t AddRowArrays(ComponentSet* components, int32_t rowCount, const RunRow* table,
                     const uint8_t* wanted);

// The ink runs of every row of an image (rows, width, stride, firstRow and
// polarity of source). rowCount, table: out, rows entries, owned by the
// caller (ReleaseRunTable). total: out, number of runs; may be null.
// Returns 0; 3 source, rowCount or table missing (nothing changes); 1 out of
// memory (table released and empty). The rows and all their runs are one
// block, released as a whole by ReleaseRunTable.
int32_t CollectRowRuns(const ScanInfo* source, int32_t* rowCount, RunRow** table, int32_t* total);
int32_t CollectRowRuns(const BitImage* source, int32_t* rowCount, RunRow** table, int32_t* total);

// Releases a run table (its rows and runs together); *rowCount becomes 0,
// *table null.
void ReleaseRunTable(int32_t* rowCount, RunRow** table);

// Releases the arrays of every component that has them (one block per
// component, owned by rowLeft, or by rowCount when there are no profiles),
// then the items;
// count 0. Null ignored.
void ReleaseComponents(ComponentSet* components);

// The extraction's process-wide ink mode, set at the start of every extraction.
int32_t ExtractionInkMode();
