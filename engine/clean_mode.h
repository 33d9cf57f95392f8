// clean_mode.h - clean mode: corrects every white-on-black text block and nothing else.
//
// Clean mode keeps the detection's own candidate tests as its core and adds a
// pre-pass that lets more candidates reach them and a post-pass that grows,
// verifies and inverts each accepted region; a last pass finds dark blocks of
// any shape (reversed boxes, slides, boxes round a number, header rows) that
// no banner covered. Every decision of the tests is made on the unchanged
// page; nothing is written before the post-pass.
//
//   DetectCleanZones        the clean-mode driver (the export's analysis step)
//   DetectCleanZonesReport  the same, also telling what became of every candidate
//   OwnDarkness, GrowBlock  row measures of a candidate's component
//   ReleaseCleanReport
// The candidates come from FindDarkCandidatesKept (dark_candidates.h).
#pragma once

#include <cstdint>

#include "dark_candidates.h"
#include "records.h"

// What became of one candidate in clean mode.
enum CleanVerdict : int32_t {
    kCleanCorrected = 0,  // its block was inverted
    kCleanAccepted,       // passed the tests (only while the post-pass has not reached it)
    kCleanDark,           // box darkness and its component's own darkness below the minimum
    kCleanInk,            // too much ink after margin filling
    kCleanShape,          // taller than a quarter of its width
    kCleanNoText,         // the layout analysis found no tall enough text-like zone
    kCleanInMerged,       // a band of an accepted merged candidate, not tested on its own
    kCleanSameBlock,      // grew to a block already handled
    kCleanSharesRows,     // shares rows with an inverted block of its component
    kCleanNoColumns,      // no column covered in at least half the block's rows
    kCleanBlockShape,     // the grown, trimmed block is too tall for its width
    kCleanNoFrame,        // no solid row near its top or near its bottom
    kCleanNotEnclosed,    // its light pixels are mostly open to the outside
    kCleanTexture,        // no hole, or mostly small holes (speckle, halftone)
    kCleanNotSquare,      // a dark block whose component does not span most of its rows
    kCleanNoSides,        // a dark block without a solid column near each side
    kCleanNoLetters,      // a dark block whose holes do not look like lines of letters
    kCleanOverlaps,       // a dark block overlapping a block already inverted
    kCleanCutOut,         // its rows go on beyond its kept columns: cut out of a wider mass
    kCleanFootHeld,       // a banner cut short at the foot of a taller mass that a dark block
                          //   of the mass overlaps (held until the dark blocks are decided)
    kCleanPassed,         // a piece of a mass that passed, left because another piece failed
    kCleanStacked,        // a dark block that passed whole, decided as the blocks stacked
                          //   across its row gaps (entries after it)
};

// One candidate of clean mode: a finder's band or a merged group of bands.
struct CleanEntry {
    int32_t left;       // candidate box as tested: first column
    int32_t right;      // one past the last column
    int32_t top;        // first row (page rows)
    int32_t bottom;     // one past the last row
    int32_t darkness;   // BoxDarkness of the box
    int32_t component;  // number of its component
    int32_t merged;     // bands it merges (2 or more); 0 for a finder's band
    int32_t verdict;    // CleanVerdict
    int32_t blockLeft;  // trimmed block (page rows, right and bottom exclusive);
    int32_t blockTop;   //   set once the post-pass has grown the block, else 0
    int32_t blockRight;
    int32_t blockBottom;
    int32_t tiled;  // 1 for a dark block found by its tiles, not by the finder
};

// Every candidate of a clean-mode run: the finder's candidates in order, then
// the merged ones, then the dark blocks (components in order, each
// component's blocks top to bottom). Empty: count 0, items null.
struct CleanReport {
    int32_t count;
    CleanEntry* items;  // owned
};

// Releases the entries; count 0. Null does nothing.
void ReleaseCleanReport(CleanReport* report);

// A component's own darkness over its rows [s, e) (relative to its top):
// sum of rowCount * 1000 / sum of (rowRight - rowLeft), integer division;
// 0 when e <= s. Needs the profiles and counts.
int32_t OwnDarkness(const Component* component, int32_t s, int32_t e);

// Grows rows [s, e) of a component (relative to its top) through its dark rows:
// a row is dark when its extent w = rowRight - rowLeft exceeds minRowWidth and
// rowCount * 1000 / w exceeds 334. On return [*a, *b) is the run of rows
// obtained by extending upwards while row a - 1 is dark and downwards while
// row b is dark.
void GrowBlock(const Component* component, int32_t s, int32_t e, int32_t minRowWidth, int32_t* a,
               int32_t* b);

// Trims, verifies and, when every check passes, inverts one block: rows [a, b)
// (relative to the component's top) of component k of scan.
//   page     [in/out] the page scan was made from
//   scan     [in]     FindDarkCandidatesKept's result for page
//   verdict  [out]    kCleanCorrected, or the check that failed
//   x0, x1   [out]    the kept columns [x0, x1); both 0 when none is kept
//   keptA, keptB [out] may be null; the kept rows [keptA, keptB) (relative to
//                      the component's top) once edge rows of marks touching
//                      the block from outside are dropped
// Checks, in order: columns covered in at least half the rows (trim), edge
// rows of two or more short runs dropped (letters touching it), end columns
// on which the component goes on beyond the block's top or bottom dropped
// (the foot of a taller dark mass), shape, a solid row in the first and in
// the last quarter (frame), light pixels of the middle rows mostly in holes
// (enclosure), hole pixels mostly in holes taller than 10 rows (texture). On
// success the component's pixels, its holes' pixels and the pixels of
// letters cut by the block's first or last row, in the kept columns and
// rows, exchange ink and background. With holdFoot, a block that passes
// after its end columns were dropped at the foot of a taller mass is not
// inverted but gets kCleanFootHeld: the mass is decided first.
// Returns 0, or 1 out of memory (the page is then unchanged).
int32_t CleanBlock(BitImage* page, const CandidateScan* scan, int32_t k, int32_t a, int32_t b,
                   int32_t* verdict, int32_t* x0, int32_t* x1, int32_t* keptA, int32_t* keptB,
                   bool holdFoot = false);

// Corrects the page's white-on-black text blocks in place, in clean mode.
//   page             [in/out] the page; only accepted, verified blocks change
//   zones            [out]    set empty first; one record per inverted block
//                             (its trimmed box, rows of the page, bottom exclusive)
//   minDarkRowWidth  [in]     the engine's parameter 300
//   param301         [in]     the engine's parameter 301, not used
// Stages, in order: FindDarkCandidatesKept; merged groups of split bands,
// tested first; the finder's candidates not covered by an accepted group; then
// for every accepted candidate (finder's first, merged after) grow, trim,
// verify and invert; then, component by component, the dark blocks of any
// shape found by 8 x 8 tiles that overlap no inverted block: trim, verify
// (filled rectangle, solid padding on all four sides, holes like lines of
// letters) and invert. Returns 0; 1 out of memory (blocks inverted up to
// then stay inverted; zones stays empty); 3 page or zones missing.
int32_t DetectCleanZones(BitImage* page, ZoneRecordList* zones, int32_t minDarkRowWidth,
                         int32_t param301);

// DetectCleanZones, also filling report (may be null) with every candidate
// and its verdict. report is set empty first and owned by the caller.
int32_t DetectCleanZonesReport(BitImage* page, ZoneRecordList* zones, int32_t minDarkRowWidth,
                               CleanReport* report);
