// kit_g4.h - CCITT Group 4 (T.6) coding of one-bit rows, for the packed TIFF
// writer.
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
// No function throws except std::bad_alloc from a growing output vector.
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
    void Put(uint32_t code, uint32_t length);
    void PutRun(uint32_t run, bool black);
    void Flush();

    uint32_t width_ = 0;
    std::vector<uint8_t>* out_ = nullptr;
    std::vector<int32_t> reference_;  // changing elements of the row above, then sentinels
    std::vector<int32_t> current_;    // the same for the row being coded (room for width + 4)
    std::vector<uint8_t> words_;      // the row's last word, padded
    uint64_t bits_ = 0;               // pending bits, the oldest at the top
    uint32_t pending_ = 0;            // number of pending bits (below 64 between calls)
};
