// bmp_file.h - one-bit BMP files in and out of the engine's packed DIB.
//
// Reading: a 1-bit, uncompressed BMP (BITMAPINFOHEADER or a larger header, or
// the 12-byte core header). When its layout is the standard one (40-byte
// header, two palette entries, pixels at offset 62) the engine gets the bytes
// that follow the 14-byte file header as they are, padding bits and all;
// otherwise the page is rebuilt as a standard packed DIB (40-byte header, two
// palette entries, rows from offset 48). Failures come back as a short reason
// a person can act on; nothing is printed.
//
// Writing: the 14-byte file header ('BM', size, 0, 0, 62) followed by the
// engine's DIB byte for byte, except that the resolution fields get the
// input's values back and the height is written negative again when the
// input was top-down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A one-bit page read from a BMP file.
struct BmpPage {
    std::vector<uint8_t> dib;   // packed DIB: 40-byte header, two palette entries, rows
    int32_t width = 0;          // pixels per row
    int32_t height = 0;         // rows (positive)
    bool topDown = false;       // the file stored its top row first (negative height)
    int32_t xPelsPerMeter = 0;  // resolution as stored; 0 when the file gives none
    int32_t yPelsPerMeter = 0;
    bool rebuilt = false;       // the DIB was rebuilt from a non-standard layout
};

// Parses the bytes of a BMP file into page. Returns "" on success, else the
// reason it cannot be used (page then unspecified).
std::string ParseBmp(const std::vector<uint8_t>& file, BmpPage* page);

// Reads and parses a BMP file. Returns "" on success, else the reason.
std::string ReadBmpFile(const std::string& path, BmpPage* page);

// The bytes of the output BMP file for an engine DIB of dibBytes bytes,
// carrying input's resolution and orientation.
std::vector<uint8_t> MakeBmpFile(const uint8_t* dib, size_t dibBytes, const BmpPage& input);

// Dots per inch for a resolution in pixels per metre, rounded; 0 for none.
int32_t DotsPerInch(int32_t pelsPerMeter);
