// zones_json.h - the JSON line that describes one page's zones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "page_run.h"

// What is known of one page for its JSON line.
struct PageReport {
    std::string file;    // as given on the command line
    int32_t page = 1;    // page number from 1
    bool ok = false;     // false: status "error" with reason, no zones
    std::string reason;  // why the page failed
    int32_t width = 0;   // picture size; omitted for an unread page
    int32_t height = 0;
    int32_t dpiX = 0;  // 0 when the input gives no resolution
    int32_t dpiY = 0;
    std::vector<PictureBox> zones;             // picture boxes in the engine's order
    AnalysisMode mode = kDefaultAnalysisMode;  // how the page was corrected
    bool readingOrder = false;                 // list the boxes in reading order (see ZonesLine)
};

// One line of JSON (no trailing newline): file, page, width, height, dpi
// ([x, y] or null), mode ("exact" or "clean"), status ("ok" with zones, or "error" with
// reason). A file name that is not UTF-8 is given with its invalid bytes
// replaced in "file", and byte for byte, as hexadecimal, in "file_hex".
// The boxes are in the engine's order; with readingOrder they are in reading
// order (top to bottom, then left to right) and each has "engine_index",
// its place in the engine's order.
std::string ZonesLine(const PageReport& report);

// Where the zones lines of a run go: a file, or standard output. Each line
// is written whole by one write as soon as it is known, so an interrupted
// run keeps the lines of the pages it finished.
class ZonesWriter {
  public:
    ZonesWriter() = default;
    ZonesWriter(const ZonesWriter&) = delete;
    ZonesWriter& operator=(const ZonesWriter&) = delete;
    ~ZonesWriter();

    // Opens path ("-": standard output). A new file is created; an existing
    // regular file is refused ("exists") unless replace, when a new empty
    // file takes its place at once (the lines of this run only go to it); a
    // character device or named pipe is written to. Anything else is
    // refused. Returns "" or the reason.
    std::string Open(const std::string& path, bool replace);
    // Writes one line and its newline. Returns false when writing failed.
    bool Write(const std::string& line);
    // Closes the file. Returns "" or the reason of a failed write or close.
    std::string Close();

  private:
    int fd_ = -1;
    bool own_ = false;
    std::string failure_;
};
