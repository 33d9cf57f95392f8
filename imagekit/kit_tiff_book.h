// kit_tiff_book.h - a multi-page one-bit TIFF put together from pages coded
// elsewhere, page by page, without coding any page again.
//
// ---------------------------------------------------------------------------
// Caller's guide
// ---------------------------------------------------------------------------
// A one-bit page the kit writes as TIFF (KitEncodePackedTiff, or KitImage for
// a one-bit image) is CCITT G4, min-is-white, one strip. KitTakeTiffStripPage
// keeps such a page as its coded strip and the few values its directory
// holds; KitTiffBook then writes pages kept so, in order, into one file. The
// costly part (coding the rows) is done where the page is made, in any
// process; putting the file together is a copy of the strips and the
// directories.
//
// What the book writes: byte for byte the file KitEncodePackedTiff writes for
// the same pages in the same order, when the count given to Open is the
// number of pages appended (each page is a FILETYPE_PAGE directory with its
// PAGENUMBER: index from 0, then that count). When fewer pages are appended
// than announced, Finish writes the true count into every page's PAGENUMBER,
// so that the file never claims pages it does not hold.
//
// Where it writes: to memory, or to a regular file open for reading and
// writing (libtiff goes back to link each directory to the next), which
// holds only the TIFF when Finish returns. Nothing is kept of a page once
// appended: a book of any length costs the memory of one page.
//
// Errors: every function returns false with *error set ("TIFF: ...");
// nothing prints or throws.
// ---------------------------------------------------------------------------
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One one-bit page as the kit codes it, kept as its coded strip.
struct KitTiffStripPage {
    uint32_t width = 0;   // pixels
    uint32_t height = 0;  // rows
    bool hasResolution = false;
    float xResolution = 0;  // pixels per inch, when hasResolution
    float yResolution = 0;
    std::vector<uint8_t> strip;  // the CCITT G4 data of all rows
};

// Takes the only page of a one-page TIFF file in memory that the kit wrote
// for a one-bit page (see the guide). data and size stay the caller's.
// Returns false, with *error set, when the file is not such a page.
bool KitTakeTiffStripPage(const uint8_t* data, size_t size, KitTiffStripPage* out,
                          std::string* error);

// A multi-page TIFF written page by page (see the guide). One file per
// object; the destructor abandons an unfinished file (what was written stays
// the caller's to remove).
class KitTiffBook {
  public:
    KitTiffBook();
    KitTiffBook(const KitTiffBook&) = delete;
    KitTiffBook& operator=(const KitTiffBook&) = delete;
    ~KitTiffBook();

    // Starts the file in *out (replaced) or in the empty regular file open
    // at fd (read and write; stays the caller's to close). count is the
    // number of pages the file is to hold, at least 2.
    bool OpenMemory(std::vector<uint8_t>* out, uint16_t count, std::string* error);
    bool OpenFile(int fd, uint16_t count, std::string* error);
    // Appends the next page.
    bool Append(const KitTiffStripPage& page, std::string* error);
    // Ends the file: the last directory written and, when fewer pages were
    // appended than announced, every page's count made true.
    bool Finish(std::string* error);
    // Pages appended so far.
    uint16_t pages() const { return appended_; }

  private:
    struct File;  // libtiff's file and where its bytes go

    bool Start(std::unique_ptr<File> file, uint16_t count, std::string* error);

    std::unique_ptr<File> file_;
    uint16_t count_ = 0;
    uint16_t appended_ = 0;
};
