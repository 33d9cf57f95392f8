// kit_packed.h - one-bit pages straight from files into the engine's packed
// DIB, and straight from such a DIB into files, without going through a
// KitImage (no per-pixel work, no deeper pixels, no whole-page copies beyond
// the one the format needs).
//
// ---------------------------------------------------------------------------
// Caller's guide
// ---------------------------------------------------------------------------
// Read (KitReadPackedPage): bilevel TIFF (1 bit, 1 sample, min-is-white or
// min-is-black, in strips, any compression libtiff decodes: CCITT G3/G4,
// LZW, Deflate, PackBits, none), PNG of 1-bit greyscale (not interlaced) and
// raw PBM (P4). Everything else - and every file these readers do not like,
// bad or odd - is answered "not taken": the caller then reads the file with
// KitImage, which gives the file's own error text. So the packed path never
// changes what a file reads as, nor the reason a bad file is refused; it only
// makes the common one-bit files cheap. G4 strips are decoded by the kit's
// own decoder (kit_g4.h) straight into the DIB's rows; a strip it does not
// take whole goes to libtiff with the rest of its page.
//
// What a page reads as: exactly the DIB that KitImage::CopyToHandle gives for
// the same page read by KitImage::LoadMemory: 40-byte header (positive height,
// biSizeImage, resolution in pixels per metre when the file gives one, 2
// colours used), palette entry 0 black and entry 1 white, rows bottom row
// first padded to four bytes, every bit past the last pixel zero.
//
// Limits: a page of more than KitGetPixelLimit() pixels is not taken (the
// kit refuses it with its own text). Declared sizes are checked against the
// data before anything is allocated: a raw PBM must hold all its rows, an
// uncompressed TIFF strip its bytes, and compressed data can expand only so
// far (a CCITT row costs at least one bit; zlib, LZW and PackBits at most a
// few thousand times). Any codec error or warning-free failure means "not
// taken", never a half-read page.
//
// Write (KitEncodePackedPng, KitEncodePackedPnm, KitEncodePackedTiff): the
// output files of a packed 1-bit DIB (40-byte header, 0 or 2 colours used,
// no compression, either row order), byte for byte what KitImage writes for
// the image that KitImage::CreateFromHANDLE makes of the same DIB with the
// same resolution: PNG as a 1-bit palette image, PBM as P4 (black where a
// palette entry's luminance is below 128), TIFF as CCITT G4 min-is-white,
// one strip per page. A DIB of any other layout is "not taken" (the caller
// uses the KitImage writers). Resolution: written when dpiX and dpiY are
// both above 0, left out otherwise.
//
// Ownership: KitPackedPage::dib is a new movable global block the caller
// frees with GlobalFree. DIBs given to the writers stay the caller's. No
// function throws, prints or keeps state between calls.
// ---------------------------------------------------------------------------
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel.h"

// One page read by the packed path.
struct KitPackedPage {
    HGLOBAL dib = nullptr;  // packed 1-bit DIB (see the guide); the caller frees it
    int32_t width = 0;      // pixels
    int32_t height = 0;     // rows
    int32_t dpiX = 0;       // resolution the file gives, dots per inch; 0 when none
    int32_t dpiY = 0;
    int32_t pages = 0;   // pages of the file (TIFF directories; 1 otherwise)
    int32_t format = 0;  // kKitFormatTiff, kKitFormatPng or kKitFormatPnm
};

// Reads page `page` (from 0) of a file held in memory as a packed DIB.
//   data, size  the file's bytes (stay the caller's)
//   page        page number from 0; only TIFF has pages beyond 0
//   out         [out] reset first (an earlier dib is not freed); filled when true
// Returns true when the page was taken; false when the caller should read it
// with KitImage (not one of the formats above, another layout, any error).
bool KitReadPackedPage(const uint8_t* data, size_t size, int32_t page, KitPackedPage* out);

// A packed 1-bit DIB in memory with the resolution its file should record.
struct KitPackedOutput {
    const uint8_t* dib = nullptr;  // 40-byte header, palette, rows
    size_t size = 0;               // bytes at dib
    int32_t dpiX = 0;              // resolution to write; none unless both > 0
    int32_t dpiY = 0;
};

// Outcome of a packed write.
enum KitPackedWrite : int32_t {
    kKitPackedWritten = 0,   // *out holds the file
    kKitPackedNotTaken = 1,  // a DIB of another layout: write it through KitImage
    kKitPackedFailed = 2,    // the codec failed or memory ran out; *error says why
};

// The PNG, PBM or TIFF file of one page (TIFF: of `count` pages in order, as
// one file; every page must be taken, else nothing is written). *out is
// replaced on success and cleared otherwise.
KitPackedWrite KitEncodePackedPng(const KitPackedOutput& page, std::vector<uint8_t>* out,
                                  std::string* error);
KitPackedWrite KitEncodePackedPnm(const KitPackedOutput& page, std::vector<uint8_t>* out,
                                  std::string* error);
KitPackedWrite KitEncodePackedTiff(const KitPackedOutput* pages, size_t count,
                                   std::vector<uint8_t>* out, std::string* error);
