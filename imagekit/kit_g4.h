// kit_g4.h - CCITT Group 4 (T.6) coding and decoding of one-bit rows, for the
// packed TIFF writer and reader.
//
// The encoder takes rows of packed pixels (bit 7 of byte 0 first, 1 = black)
// one after the other and makes the strip data libtiff's own G4 encoder makes
// for them, bit for bit: two-dimensional coding against the row above (an
// all-white row above the first), the end-of-facsimile block (two EOL codes)
// after the last row, zero bits up to the next byte. It works on the rows'
// changing elements, found a 64-bit word at a time, instead of pixel spans.
//
//   KitG4Encoder   Begin, AddRow, Finish
//
// The decoder takes the data of one strip and writes its rows straight into
// a caller's rows, in either polarity. It takes only streams it understands
// fully: every row made of pass, vertical and horizontal codes that end it
// exactly at its last pixel, no code reaching past the data. For those it
// gives exactly libtiff's rows; for anything else (EOL codes inside the
// rows, uncompressed-mode extensions, bad codes, changes out of order, rows
// that end early or late, data that run out) it answers false and the caller
// decodes the strip with libtiff, which then says what it makes of it.
//
//   KitG4DecodeStrip
//
// No function throws except std::bad_alloc from a growing vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class KitG4Encoder {
  public:
    // Starts a strip of rows `width` pixels wide (width > 0); *out receives
    // the coded bytes (appended; it must outlive the encoder's use).
    void Begin(uint32_t width, std::vector<uint8_t>* out);

    // Codes one row: (width + 7) / 8 bytes at row, bit 1 black (bit 0 black
    // when zeroIsBlack); bits past width are ignored.
    void AddRow(const uint8_t* row, bool zeroIsBlack = false);

    // Ends the strip: EOFB and the bits up to the next byte boundary.
    void Finish();

  private:
    void FindChanges(const uint8_t* row, bool zeroIsBlack, std::vector<int32_t>* changes);

    uint32_t width_ = 0;
    std::vector<uint8_t>* out_ = nullptr;
    std::vector<int32_t> reference_;  // changing elements of the row above, then sentinels
    std::vector<int32_t> current_;    // the same for the row being coded (room for width + 4)
    uint64_t bits_ = 0;               // pending bits, the oldest at the top
    uint32_t pending_ = 0;            // number of pending bits (below 32 between calls)
    uint8_t stage_[256];              // whole words put, not yet appended to *out_
};

// Where decoded rows go: row r of the strip (from its top) starts at
// first + r * step (step may be negative, as for a bottom-up DIB). Each row
// is written over `stride` bytes (stride >= (width + 7) / 8): the pixels,
// white as bit 1 when whiteIsOne (bit 0 otherwise), then zero bits up to the
// stride.
struct KitG4Rows {
    uint8_t* first = nullptr;
    ptrdiff_t step = 0;
    size_t stride = 0;
    bool whiteIsOne = false;
};

// Decodes `rows` rows `width` pixels wide (both > 0) from the G4 data of one
// strip (bits in order from bit 7 of each byte; the first row coded against
// an all-white row). Bytes after the last row are not looked at. scratch is
// working room the caller may keep between calls.
// Returns true when every row was decoded; false when the data are not a
// stream the decoder takes (see the file's comment): the rows then hold
// anything and the caller decodes the strip another way.
bool KitG4DecodeStrip(const uint8_t* data, size_t size, uint32_t width, uint32_t rows,
                      const KitG4Rows& out, std::vector<int32_t>* scratch);
