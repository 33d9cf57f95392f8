// page_io.h - the pages of an input file as the engine takes them, and the
// engine's pages as output files; all image work is the image kit's.
//
// A 1-bit BMP goes the direct path: the engine gets the file's own DIB
// (rebuilt to the standard layout only when the file's differs), and a BMP
// output is that DIB with the input's resolution and orientation. A 1-bit
// TIFF, PNG or PBM page goes the packed path: read straight into the DIB the
// engine takes, and TIFF, PNG and PBM outputs are written straight from the
// engine's DIB (the same bytes the kit would give, see kit_packed.h). Every
// other page is read by the kit; a page of more than one bit per pixel is
// reduced to one bit as the viewer's "Decrease Color Depth" does, and handed
// to the engine as the kit's packed DIB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel.h"
#include "kit_image.h"
#include "kit_packed.h"
#include "output_names.h"
#include "page_run.h"

// One page ready for the engine.
struct EnginePage {
    HGLOBAL dib = nullptr;  // packed 1-bit DIB, owned by the EnginePage
    int32_t width = 0;
    int32_t height = 0;
    bool topDown = false;      // the DIB's rows are stored top row first
    bool direct = false;       // read by the 1-bit BMP direct path
    KitBmpDirect directInput;  // the direct read's record (its dib is `dib`)
    int32_t dpiX = 0;          // resolution the input gives; 0 when none
    int32_t dpiY = 0;

    EnginePage() = default;
    EnginePage(const EnginePage&) = delete;
    EnginePage& operator=(const EnginePage&) = delete;
    ~EnginePage();
    // Frees the DIB and forgets the page.
    void Reset();
};

// The pages of one input file held in memory (the bytes stay the caller's
// and must outlive the source).
class PageSource {
  public:
    PageSource() = default;
    PageSource(const PageSource&) = delete;
    PageSource& operator=(const PageSource&) = delete;
    ~PageSource();
    // Recognises the data, reading page `firstPage` (from 0; it is read, and
    // no other, to learn the number of pages). format is a kit format to try
    // before detecting one from the data (for formats without a signature,
    // named by the file's extension), or kKitFormatUnknown. Returns "" or
    // the reason it cannot be read.
    std::string Open(const std::vector<uint8_t>& bytes, int32_t format = kKitFormatUnknown,
                     int32_t firstPage = 0);
    // Forgets the data and every page still held; Open starts again.
    void Close();
    // Number of pages (at least 1 once Open succeeded).
    int32_t Pages() const { return pages_; }
    // Makes page `page` (from 0) ready for the engine. Returns "" or the
    // reason the page cannot be read.
    std::string LoadPage(int32_t page, EnginePage* out);

  private:
    const std::vector<uint8_t>* bytes_ = nullptr;
    int32_t pages_ = 0;
    bool direct_ = false;
    int32_t format_ = kKitFormatUnknown;
    int32_t firstPage_ = 0;
    KitImage first_;        // page firstPage_ as the kit read it (kit path only), until loaded
    KitPackedPage packed_;  // page firstPage_ as the packed path read it, until handed out
};

// The format an input's data is in, as the tool would write it: BMP, TIFF,
// PBM (any portable anymap) or, for everything else, PNG.
OutputFormat FormatOfData(const std::vector<uint8_t>& bytes);

// The output image of a corrected page for an input page: the engine's page
// (the packed DIB in corrected, which stays the caller's) with the input's
// resolution, or dpi (when above 0) in its place. Returns "" or the reason.
std::string MakeOutputImage(HGLOBAL corrected, const EnginePage& input, int32_t dpi,
                            KitImage* image);

// The bytes of the output file of one corrected page (the engine's packed DIB
// in corrected, which stays the caller's) in format. A BMP of a page read by
// the direct path is the engine's DIB itself (see the file comment).
// Returns "" or the reason.
std::string EncodeOutputPage(HGLOBAL corrected, const EnginePage& input, int32_t dpi,
                             OutputFormat format, std::vector<uint8_t>* bytes);

// Reads a whole file (or standard input for "-"). Returns "" or the reason.
std::string ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes);
