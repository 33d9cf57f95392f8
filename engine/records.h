// records.h - the records the zone engine's stages hand to one another.
//
// Plain records of 32-bit fields. Lists are a count and an owned array; the
// empty list is count 0 and no array. Boxes of the clustering and layout
// stages are (left, right, top, bottom) with right one past the last column
// and bottom the last row; an empty box being accumulated is
// left = top = INT32_MAX, right = bottom = 0 (see kEmptyLeft ... below).
#pragma once

#include <cstdint>

// Status codes returned (never thrown) by every engine operation.
enum Status : int32_t {
    kOk = 0,               // success
    kNoMemory = 1,         // out of memory
    kRejected = 2,         // rejected input, or the extraction's relabelling array missing
    kMissingArgument = 3,  // a required argument missing
    kNothingToDo = 4,      // no ink, or no component large enough
    kNoLinks = 5,          // a cluster without links
    kNullContext = 11,     // a null context given to the parameter setter
};

constexpr int32_t kEmptyLeft = 2147483647;  // left and top of an empty box
constexpr int32_t kEmptyRight = 0;          // right and bottom of an empty box

// ---------------------------------------------------------------------------
// Bilevel image.

// A one-bit-per-pixel image. Pixel x of row y is bit 7 - (x mod 8) of byte
// x / 8 of the row at firstRow + y * stride. polarity non-zero: bit value 1
// is background, 0 is ink; polarity 0: bit value 1 is ink. The empty image is
// all fields 0.
struct BitImage {
    int32_t size;       // always 36 (nine 32-bit fields)
    int32_t rows;       // number of rows
    int32_t width;      // pixels per row
    int32_t stride;     // bytes from one row to the next; negative when bottom-up
    int32_t polarity;   // truth value: non-zero means bit value 0 is ink
    int32_t bottomUp;   // 1 when stride is negative, else 0
    int32_t byteCount;  // rows * |stride|, the size of buffer
    uint8_t* firstRow;  // start of row 0 (buffer, or its last row when bottom-up)
    uint8_t* buffer;    // owned pixel bytes, zero-filled at creation
};

// ---------------------------------------------------------------------------
// Connected components.

// One ink run of a row.
struct Run {
    int32_t start;      // first column
    int32_t end;        // one past the last column
    int32_t spare;      // always 0
    int32_t component;  // provisional label while labelling; component number after
};

// The runs of one row, left to right, never touching. Empty: count 0, runs null.
struct RunRow {
    int32_t count;  // number of runs
    Run* runs;      // count runs, in the table's one block; null when the row has no ink
};

// Flags of ScanInfo.flags honoured by the extraction.
constexpr int32_t kScanProfiles = 0x100;   // rowLeft, rowRight, columnTop, columnBottom
constexpr int32_t kScanKeepRuns = 0x1000;  // hand the run table back in the ScanInfo
constexpr int32_t kScanCounts = 0x100000;  // columnCount and rowCount
// Set by both callers and ignored by the extraction; kept so their requests
// read as they always have.
constexpr int32_t kScanInert = 0x10;

// Request to, and hand-back from, the component extraction.
struct ScanInfo {
    int32_t rows;         // number of rows of the image
    int32_t width;        // pixels per row
    int32_t stride;       // signed bytes from one row to the next
    int32_t flags;        // kScan... bits; others have no effect
    int32_t polarity;     // as BitImage.polarity, read as a truth value
    uint8_t* firstRow;    // address of row 0
    int32_t runRowCount;  // run table hand-back: number of RunRows; 0 on entry
    RunRow* runRows;      // run table hand-back: owned; null on entry
};

// One 8-connected component. Profile and count arrays are null unless asked
// for; those of one component share one owned block (see ReleaseComponents).
struct Component {
    int32_t left;           // smallest start of its runs
    int32_t right;          // largest end of its runs (exclusive)
    int32_t top;            // first row
    int32_t bottom;         // last row (inclusive)
    int32_t memberIndex;    // member within its cluster; -1 when not clustered
    int32_t clusterIndex;   // its cluster; -1 when not clustered
    int32_t* rowLeft;       // per row top..bottom: smallest start (kScanProfiles)
    int32_t* rowRight;      // per row: largest end (kScanProfiles)
    int32_t* columnTop;     // per column left..right-1: first ink row (kScanProfiles)
    int32_t* columnBottom;  // per column: last ink row (kScanProfiles)
    int32_t* columnCount;   // per column: ink pixels (kScanCounts)
    int32_t* rowCount;      // per row: ink pixels (kScanCounts)
};

// Components numbered in the order of their first runs. Empty: count 0, items null.
struct ComponentSet {
    int32_t count;
    Component* items;  // owned
};

// ---------------------------------------------------------------------------
// Clustering and layout records.

constexpr int32_t kNoOwner = -1;  // ClusterMember.owner that designates no box

// A run of components close together within one line.
struct ClusterMember {
    int32_t componentCount;  // number of components (at least 1)
    int32_t left;            // union of the components' boxes
    int32_t right;
    int32_t top;
    int32_t bottom;
    int32_t sizeClass;  // 1 when bottom - top <= 300, else 2
    // Index of the box that currently holds the member in the current layout
    // stage's list, kNoOwner when none. After segmentation it is the segment's
    // index counted over all segment lists in order (list order, then segment
    // order); each later stage re-points it through the old box's label.
    int32_t owner;
};

// A band of chains on one line, cut into members.
struct Cluster {
    int32_t left;  // union of its components' boxes
    int32_t right;
    int32_t top;
    int32_t bottom;
    int32_t memberCount;     // 0 when the cluster was judged to hold no line
    ClusterMember* members;  // owned, left to right; null when memberCount is 0
};

// Result of the clustering. Empty: count 0, items null.
struct ClusterList {
    int32_t count;
    Cluster* items;  // owned
};

// A member box while a cluster is split.
struct MemberBox {
    int32_t componentCount;
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
};

// Working record of the clustering for a chain or a cluster under construction.
struct ComponentGroup {
    int32_t* links;     // owned link indices
    int32_t linkCount;  // entries of links
    int32_t left;       // union of the links' component boxes
    int32_t right;
    int32_t top;
    int32_t bottom;
    MemberBox* memberBoxes;  // owned, filled by the member splitting
    int32_t memberCount;     // entries of memberBoxes
    int32_t fill;            // next free position while links are appended
};

// Working box of the layout stages.
struct LayoutBox {
    int32_t left;    // first column
    int32_t right;   // one past the last column
    int32_t top;     // first row
    int32_t bottom;  // last row (inclusive)
    int32_t inkRun;  // dominant horizontal ink-run length (block building); else 0
    int32_t label;   // index of the box of the next list that absorbs this one
};

// Empty: count 0, items null.
struct LayoutBoxList {
    int32_t count;
    LayoutBox* items;  // owned
};

// One LayoutBoxList of segments per cluster with an ordinary member.
struct SegmentGroupList {
    int32_t count;
    LayoutBoxList* items;  // owned, each owning its boxes
};

// A zone found by the layout analysis.
struct LayoutZone {
    int32_t left;            // first column
    int32_t top;             // first row
    int32_t right;           // one past the last column
    int32_t bottom;          // last row (inclusive)
    int32_t attachedCount;   // entries of attachedItems; 0 as the analysis makes it
    int32_t* attachedItems;  // owned, released with the zone; null as made
    int32_t kind;            // 6 text-like, 5 anything else
};

// Empty: count 0, items null.
struct LayoutZoneList {
    int32_t count;
    LayoutZone* items;  // owned
};

constexpr int32_t kKindOther = 5;
constexpr int32_t kKindText = 6;

// ---------------------------------------------------------------------------
// Zone records: the confirmed regions of a page, and the prior zones that a
// layout analysis may be given.
struct ZoneRecord {
    int32_t left;         // first column of the region
    int32_t top;          // first row
    int32_t right;        // one past the last column
    int32_t bottom;       // one past the last row
    int32_t reserved[5];  // fields 5 to 9: zero
    int32_t attachment;   // field 10: a link slot no stage sets; non-zero entries
                          // are ignored as prior zones
    int32_t spare;        // field 11: zero
};

// Empty: count 0, items null.
struct ZoneRecordList {
    int32_t count;
    ZoneRecord* items;  // owned
};
