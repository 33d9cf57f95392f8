// batch_book.h - the multi-page TIFF output of one input (a book), written by
// the tool itself as the pages come back from whichever process corrected
// them.
//
// Each page arrives coded (kit_tiff_book.h), so writing the book is copying:
// the pages go into the file in page order as soon as the pages before them
// are in, and the file is put in place when its last page is. A file is
// written through a temporary file beside it (output_file.h), renamed into
// place only when whole; standard output, a character device or a named pipe
// gets the book whole at the end, from memory. One book at a time per
// process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit_tiff_book.h"
#include "output_file.h"

struct ToolOptions;

class BookOutput {
  public:
    BookOutput() = default;
    BookOutput(const BookOutput&) = delete;
    BookOutput& operator=(const BookOutput&) = delete;
    ~BookOutput() { Discard(); }

    // Starts the book at path ("-": standard output) for `pages` pages.
    // Returns "" or the reason it cannot be written.
    std::string Start(const std::string& path, int32_t pages, const ToolOptions& options);
    // True between a successful Start and Finish or Discard.
    bool started() const { return started_; }
    // Appends the next page. Returns "" or the reason (the book is then
    // abandoned: Finish gives the same reason).
    std::string Append(const KitTiffStripPage& page);
    // Ends the book and puts it in place: an existing regular file is
    // replaced only with --overwrite, else the reason is "exists". Returns ""
    // or the reason; nothing is left behind on failure.
    std::string Finish();
    // Abandons the book and removes its temporary file.
    void Discard();

  private:
    bool started_ = false;
    std::string path_;  // where the book goes: "-", a stream or a regular file
    bool toStream_ = false;
    bool replace_ = false;
    std::string reason_;  // why the book failed, or ""
    std::unique_ptr<KitTiffBook> book_;
    std::vector<uint8_t> memory_;  // the book, for a stream
    StreamedFile file_;            // the book's temporary file, for a regular file
};
