// clean_block.h - one block of clean mode: its record, the checks, the inversion.
//
// A block is a stretch of rows of one component K (a grown banner, or a dark
// block found by its tiles). Its record holds K's spans and the light spans
// between them, clipped to the kept columns, and the 4-connected light
// pieces those form; every check reads the record, and only InvertBlock
// writes to the page. The checks, in the order CheckAndInvert runs them:
//   TrimColumns, TrimRows, TrimFoot   columns and rows the block keeps
//   CheckWhole                        W, not for the pieces of a split mass
//   CheckShape                        V1, not for dark blocks
//   OneRowHolesReach, CheckSpeckle    V4 decided early from one-row holes
//   CollectSpans                      fills the record's spans
//   CheckSquare, CheckFrame, CheckSides   R, V2, V7
//   LabelLightPieces                  fills the record's light pieces
//   CheckEnclosure, CheckTexture, CheckLetters   V3, V4, V5
//   HoldsRowGap                       boxes stacked across gaps, decided apart
//   CutLetter, InvertBlock            I
//   CheckAndInvert                    all of the above, for one block
//   ReleaseBlockRecord
// Every operation taking scan and k reads scan's run table (scan is
// FindDarkCandidatesKept's result for the page) and only the runs of
// component k, which is the record's K.
#pragma once

#include <cstdint>

#include "dark_candidates.h"
#include "records.h"

// A stretch [start, end) of one row.
struct Span {
    int32_t start;
    int32_t end;
};

// Edges of a block's box a light piece touches (LightPiece::open).
constexpr int32_t kFirstRowEdge = 1;
constexpr int32_t kLastRowEdge = 2;
constexpr int32_t kSideEdge = 4;  // its first or last kept column

// A 4-connected piece of light pixels of a block.
struct LightPiece {
    int32_t open;      // the edges of the block's box it touches (k...Edge); 0 for a hole
    int32_t firstRow;  // first and last row (block rows); -1 before any
    int32_t lastRow;
    int32_t left;  // first column and one past the last (page columns)
    int32_t right;
    int64_t pixels;  // pixel count
};

// One block of a component and its light pieces: the record every check
// reads. Rows are the block's, 0 = the component's row a.
// Empty: every count 0, every array null.
struct BlockRecord {
    const Component* K;  // the block's component
    int32_t a;           // first row of the block, relative to K's top
    int32_t rows;        // number of rows
    int32_t firstRow;    // page row of block row 0
    int32_t clipLeft;    // columns [clipLeft, clipRight) the block may keep
    int32_t clipRight;
    int32_t x0, x1;       // kept columns [x0, x1); x1 0 when none
    int32_t* kStart;      // rows + 1 entries: first of each row's K spans
    Span* kSpans;         // K's runs clipped to the kept columns
    int32_t* lightStart;  // rows + 1 entries: first of each row's light spans
    Span* light;          // the stretches of the kept columns not covered by K
    int32_t* pieceOf;     // per light span: index of its piece
    int32_t pieceCount;
    LightPiece* pieces;  // owned
    bool piece;          // a piece of a dark mass cut at its steps: its sides may touch the rest
    bool holdFoot;       // a banner F cut short passes as kCleanFootHeld, not inverted
    bool checkOnly;      // a block passing every check gets kCleanPassed, not inverted
    bool holdGaps;       // a dark block passing every check whose kept rows have a row gap
                         //   that rules cross (HasRowGap) gets kCleanStacked, not inverted
    bool onMass;         // set by TrimFoot: its whole width goes on beyond its top or bottom
    bool asScanned;      // the page within its rows and clip columns is as the scan read it
                         //   (no block inverted there yet)
    int32_t footFrom;    // TrimFoot reads K only on page rows [footFrom, footTo); footTo 0: all
    int32_t footTo;      //   (a block cut off across a gap from one already inverted)
    // K's pixels as bit masks, kept by T on a block whose rows hold many runs
    // of K (a dither), for X and the early V4 to read instead of the run
    // table: page row y at kMask + (y - maskRow) * maskWords, bit j of word
    // j / 64 set where K covers column maskLeft + j, bits past T's columns 0,
    // and a last word of 0 on each row, for T's maskRows rows; then T's
    // counts per column. Null when not kept.
    uint64_t* kMask;
    int32_t maskRow;
    int32_t maskRows;
    int32_t maskLeft;
    int32_t maskWords;
};

// Releases the record's arrays and sets it empty. Its K is not owned.
void ReleaseBlockRecord(BlockRecord* block);

// T: the columns K covers in at least half of the block's rows.
//   block     [in/out] K, a, rows, firstRow, clipLeft, clipRight set; receives
//                      x0 and x1 (both 0 when no column is kept), and, when
//                      keepMask and some column lies within K's rows' extents
//                      and the clip, K's masks over those columns (kMask...)
//   keepMask  whether to keep the masks
//   page      may be null; the page scan was made from: the masks are read
//             from its bits (less the other components' runs) when the
//             block is asScanned, else from K's runs
// Returns 0, or 1 out of memory.
int32_t TrimColumns(const CandidateScan* scan, int32_t k, BlockRecord* block, bool keepMask = false,
                    const BitImage* page = nullptr);

// Drops rows from the block's top and bottom while K's pixels on them, within
// the kept columns, are two or more runs none of which reaches a quarter of
// the width: letters or marks that touch the block from outside.
// A dark block also drops edge rows on which K covers less than a quarter of
// the width (the ends of rules and borders that leave it).
// Then, within 12 rows of the top or the bottom, a row on which K covers less
// than a quarter of the width, with a row K covers on 900 per mille of it
// within 4 rows inside, is a gap to a rule touching the block from outside:
// the block ends at the least covered row of that gap (while 24 rows are
// left), dropping it and every row beyond.
void TrimRows(const CandidateScan* scan, int32_t k, BlockRecord* block, bool anyShape);

// X: drops end columns on which K's pixels in the kept rows form one run
// per 5 rows or more and cover at most 2/3 of them, or one run per 8 rows
// or more of at most 2 rows on average, or are none, up to a quarter of the
// width on each side: the dither of a photograph against a sign printed in
// it, not a box's padding (one run; a scan's roughened edge is nearly all
// covered; a column through white letters crosses a few runs per line).
// A frame of fewer than 12 columns, each covered in half of the rows, with
// such a column just inside it is dropped too (a photograph's frame beside
// a sign printed in it), and the dropping goes on inside it. Reads K's kept
// masks when the block has them (its rows and columns then lie within them).
void TrimDither(const CandidateScan* scan, int32_t k, BlockRecord* block);

// W: true when the block is whole: on fewer than 1 in 8 of its kept rows does
// K go on beyond a kept side, its run over the side's column reaching 16
// columns past it. A block failing W is the part T kept of a wider dark mass
// (boxes touching each other, of different widths): inverting it would leave
// the rest of the mass black with half its letters.
// With beside (a dark block), a row also goes on where the run over the
// side's column reaches 4 columns past it and K's row reaches 16: a box
// beside it whose text starts within 16 columns of their shared side.
bool CheckWhole(const CandidateScan* scan, int32_t k, const BlockRecord& block, bool beside);

// F: drops the end columns of a block (a banner, or a dark block that is not
// a piece S cut) on which K goes on beyond its top or
// bottom edge. On one side (above or below), a column goes on when K covers
// at least half of the rows as many again as the block's next to that edge;
// the stretch of an end runs from it up to the first gap of 8 columns that do
// not go on. A stretch of at least 24 columns in which K also covers at least
// half of the 8 rows next to the edge is the foot of a taller dark mass (a
// panel standing on the band): it is decided with that mass, not with the
// band. Rules and borders that leave the block are narrower than 24 columns,
// and a block joined to the band by rules lies beyond a gap of rows: both
// stay. The longest stretch of the two sides is dropped at each end.
// Only K's rows within [footFrom, footTo) are read when footTo is set: beyond
// them lies a block already inverted, which the run table still holds.
// G: when on one side no gap of 8 columns is found at all and K also covers
// at least half of the 8 rows next to that edge over the whole width, the
// block is the top or bottom of a taller dark mass as wide as it is (text
// printed near the edge of a dithered photograph): onMass is set, and the
// block is left as cut out of that mass.
// Returns 0, or 1 out of memory.
int32_t TrimFoot(const CandidateScan* scan, int32_t k, BlockRecord* block);

// Fills the block's K spans and light spans from the run table, clipped to
// the kept columns. Returns 0, or 1 out of memory.
int32_t CollectSpans(const CandidateScan* scan, int32_t k, BlockRecord* block);

// Labels the light spans into 4-connected pieces (spans of consecutive rows
// join when they share a column) and measures each piece.
// Returns 0, or 1 out of memory.
int32_t LabelLightPieces(BlockRecord* block);

// V1: rows * 1000 / width of the trimmed block within the limit.
bool CheckShape(const BlockRecord& block);

// V2: a solid row among the first quarter of the rows and among the last.
bool CheckFrame(const BlockRecord& block);

// V3: of the light pixels within K's own extent on the middle rows, at least
// half lie in holes; true when there is no such pixel.
bool CheckEnclosure(const BlockRecord& block);

// V4: there are holes, and at most half of their pixels lie in holes of
// maxSmallRows rows or fewer (10 for a banner, 7 for a dark block).
bool CheckTexture(const BlockRecord& block, int32_t maxSmallRows);

// Whether holes one row tall hold at least permille per mille of the light
// pixels of the block's rows within its kept columns [x0, x1) (false when
// there is none). A light span is such a hole when it overlaps no light span
// of the row above or below, and lies on neither the block's first or last
// row nor at an end of its kept columns. Holds three rows at a time as bit
// masks of the kept columns (the spans are found 64 columns at a time), and
// stops as soon as the rows left cannot change the answer (K's row counts
// and extents bound their light pixels); needs K, a, rows, firstRow, x0 and
// x1, and reads K's kept masks when the block has them (its rows and columns
// then lie within them).
//   reach  [out] the answer
// Returns 0, or 1 out of memory (reach false).
int32_t OneRowHolesReach(const CandidateScan* scan, int32_t k, const BlockRecord& block,
                         int32_t permille, bool* reach);

// V4 decided before the block's spans are collected: when holes one row tall
// (OneRowHolesReach) hold more than half of all the light pixels, more than
// half of the hole pixels lie in short holes and V4 cannot pass (the speckle
// of a dithered or halftone area; text never comes near).
//   speckle  [out] true when V4 cannot pass
// Returns 0, or 1 out of memory.
int32_t CheckSpeckle(const CandidateScan* scan, int32_t k, const BlockRecord& block, bool* speckle);

// R: K spans at least 900 per mille of the block's width on at least 900 per
// mille of its rows (the block is a filled rectangle, not a photo's outline).
// A block that fails only by its top and bottom rows may be turned: its
// slanted edge rows then count as spanning it. From the top and from the
// bottom, the rows before the first spanning one must be fewer than
// width x 9 / 1000 (half a degree), the rows among them that reach one side
// of the block only must all reach the same side, the top's the other side
// than the bottom's, and K must go on less than 16 columns beyond either
// side on every row (a block as wide as its component, no piece of a wider
// mass); those one-sided rows are the slanted ones.
//   slantedRows  [out] the rows so counted; 0 when the block passes without them
bool CheckSquare(const BlockRecord& block, int32_t* slantedRows);

// V5: the holes look like the letters of lines of text. There are holes;
// they take at most half of the block's area (a dark block, not a frame
// round a white field); at least half of their pixels lie in holes of at most
// 160 rows; and at least 600 per mille of their pixels lie in holes whose
// height is within a factor of 2 of the median hole height (weighted by
// pixels), where a photograph's light patches come in every size; that
// median is at least 9 rows and at most 600 per mille of the block's rows
// (a box has padding above and below its text, while the counter of a bold
// black letter fills most of the letter's height). A tight box passes with
// a median of at least 20 rows and at most 800 per mille of the rows when
// the holes near the median height fill at most 700 per mille of their
// boxes: white letters are strokes, a counter is a filled blob.
//   letters  [out] the verdict
// Returns 0, or 1 out of memory.
int32_t CheckLetters(const BlockRecord& block, bool* letters);

// V7: among the first quarter of the block's columns and among the last,
// one is solid: K covers at least nine tenths of the block's rows in it, the
// slanted edge rows R counted left out (a box has padding on its sides; a
// bold letter's round side has none; a turned box's side column misses the
// rows its other corners reach).
//   slantedRows  R's slanted rows
//   sides        [out] the verdict
// Returns 0, or 1 out of memory.
int32_t CheckSides(const BlockRecord& block, int32_t slantedRows, bool* sides);

// Whether K's spans in the record, over its kept rows and columns, have a
// row gap that rules cross (HasRowGap): boxes of one width stacked across a
// thin gap, joined by rules, that pass every check as one block.
//   gap  [out] the answer
// Returns 0, or 1 out of memory (gap false).
int32_t HoldsRowGap(const BlockRecord& block, bool* gap);

// A letter cut by the block's first or last row: a light piece open on that
// one edge only (not on both, not on a side), taller than a short hole and
// at most twice as wide as tall. The white letters of a banner whose top or
// bottom edge they reach are such pieces; the page around a block is not (it
// touches a side, or is wide and shallow where a turned block's edge cuts it).
bool CutLetter(const LightPiece& piece);

// I: exchanges ink and background on K's spans, on the holes' spans and on
// the spans of letters cut by the first or last row.
void InvertBlock(BitImage* page, const BlockRecord& block);

// Trims, checks and, when every check passes, inverts one block.
//   block     [in/out] K, a, rows, firstRow, clipLeft, clipRight, piece,
//                      holdFoot, checkOnly set; trimmed here
//   anyShape  true for a dark block (rectangle and letter checks instead of the shape limit)
//   verdict   [out] kCleanCorrected, or the check that failed, or, for a block
//                   that passed but is not inverted, kCleanFootHeld (holdFoot
//                   and F dropped columns), kCleanStacked (holdGaps and a row
//                   gap) or kCleanPassed (checkOnly)
// Returns 0, or 1 out of memory (page unchanged).
int32_t CheckAndInvert(BitImage* page, const CandidateScan* scan, int32_t k, BlockRecord* block,
                       bool anyShape, int32_t* verdict);
