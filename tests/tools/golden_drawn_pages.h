// golden_drawn_pages.h - the drawn pages of the whole-page table
// tests/data/golden/pages.tsv ("drawn:NAME" rows), made as BMP files.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bmp_fixtures.h"
#include "page_drawing.h"

namespace goldenpages {

// The drawn pages, by name.
inline std::map<std::string, std::function<std::vector<uint8_t>()>> DrawnPages() {
    using namespace drawing;
    std::map<std::string, std::function<std::vector<uint8_t>()>> pages;
    // Takes the page by value, copies it out as BMP bytes, then frees its pixels with
    // DestroyBitImage, so each page lambda hands its page here once and doesn't touch it
    // afterwards.
    auto file = [](BitImage page, bool topDown) {
        std::vector<uint8_t> bytes = bmpfix::StandardBmp(page, topDown);
        DestroyBitImage(&page);
        return bytes;
    };
    // Capturing by copy keeps `file` alive inside each entry after DrawnPages returns, and each
    // call draws a fresh page. The line is 37 letters at 18 pixels each, 666 wide, ending at x 706
    // inside 900.
    pages["drawn:text-only"] = [=] {
        BitImage page = BlankPage(900, 300);
        DrawBody(&page, 40, 30, 6, 40, 3, "VANTIK SORTS TEXT ONE KIND OR ANOTHER");
        return file(page, false);
    };
    pages["drawn:banner"] = [=] {
        BitImage page = BlankPage(1300, 420);
        DrawBody(&page, 60, 20, 2, 30, 3, "VANTIK SORTS TEXT");
        DrawBanner(&page, 100, 110, 1200, 200, "RESTORE VANTIK", 5, 27);
        DrawBody(&page, 60, 340, 2, 30, 3, "ONE KIND OR ANOTHER");
        return file(page, false);
    };
    // Same drawing as "drawn:banner"; only the topDown flag passed to `file` differs.
    pages["drawn:banner-top-down"] = [=] {
        BitImage page = BlankPage(1300, 420);
        DrawBody(&page, 60, 20, 2, 30, 3, "VANTIK SORTS TEXT");
        DrawBanner(&page, 100, 110, 1200, 200, "RESTORE VANTIK", 5, 27);
        DrawBody(&page, 60, 340, 2, 30, 3, "ONE KIND OR ANOTHER");
        return file(page, true);
    };
    pages["drawn:bar-and-tall-banner"] = [=] {
        BitImage page = BlankPage(1000, 500);
        Paint(&page, 50, 40, 950, 90, true);
        // The band is 400 by 110; "VANTIK" at scale 5 is 180 by 35, starting 37 in at (337, 237).
        DrawBanner(&page, 300, 200, 700, 310, "VANTIK", 5, 37);
        return file(page, false);
    };
    pages["drawn:three-banners"] = [=] {
        BitImage page = BlankPage(1400, 500);
        // The three bands lie at y 40–130, 160–250 and 300–390, so none overlap.
        DrawBanner(&page, 300, 40, 1300, 130, "RESTORE VANTIK", 5, 28);
        DrawBanner(&page, 50, 300, 1050, 390, "SORT AND STORE", 5, 28);
        DrawBanner(&page, 100, 160, 1300, 250, "VANTIK RESTORES TEXT", 5, 28);
        return file(page, false);
    };
    return pages;
}

}  // namespace goldenpages
