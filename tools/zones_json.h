// zones_json.h - the JSON line that describes one page's zones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "page_run.h"

// What is known of one page for its JSON line.
struct PageReport {
    std::string file;                // as given on the command line
    int32_t page = 1;                // page number from 1
    bool ok = false;                 // false: status "error" with reason, no zones
    std::string reason;              // why the page failed
    int32_t width = 0;               // picture size; omitted for an unread page
    int32_t height = 0;
    int32_t dpiX = 0;                // 0 when the input gives no resolution
    int32_t dpiY = 0;
    std::vector<PictureBox> zones;   // picture boxes in the engine's order
    RunMode mode = RunMode::kExact;  // how the page was corrected
};

// One line of JSON (no trailing newline): file, page, width, height, dpi
// ([x, y] or null), mode ("exact" or "clean"), status ("ok" with zones, or "error" with
// reason).
std::string ZonesLine(const PageReport& report);
