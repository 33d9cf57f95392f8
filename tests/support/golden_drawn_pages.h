// golden_drawn_pages.h - the drawn pages of the whole-page table
// tests/data/golden/pages.tsv ("drawn:NAME" rows), made as BMP files. Their
// bytes are recorded in the table (input_fnv1a64): a change to how they are
// drawn shows there.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "drawing.h"

namespace goldenpages {

// The drawn pages, by name.
inline std::map<std::string, std::function<std::vector<uint8_t>()>> DrawnPages() {
    using namespace drawing;
    std::map<std::string, std::function<std::vector<uint8_t>()>> pages;
    auto bannerPage = [](bool topDown) {
        Page page(1300, 420);
        DrawBody(page.get(), 60, 20, 2, 30, 3, "VANTIK SORTS TEXT");
        DrawBanner(page.get(), 100, 110, 1200, 200, "RESTORE VANTIK", 5, 27);
        DrawBody(page.get(), 60, 340, 2, 30, 3, "ONE KIN  OR ANOT ER");
        return StandardBmp(page.image(), topDown);
    };
    pages["drawn:text-only"] = [] {
        Page page(900, 300);
        DrawBody(page.get(), 40, 30, 6, 40, 3, "VANTIK SORTS TEXT ONE KIN  OR ANOT ER");
        return StandardBmp(page.image());
    };
    pages["drawn:banner"] = [=] { return bannerPage(false); };
    pages["drawn:banner-top-down"] = [=] { return bannerPage(true); };
    pages["drawn:bar-and-tall-banner"] = [] {
        Page page(1000, 500);
        Paint(page.get(), 50, 40, 950, 90, true);
        DrawBanner(page.get(), 300, 200, 700, 310, "VANTIK", 5, 37);
        return StandardBmp(page.image());
    };
    pages["drawn:three-banners"] = [] {
        Page page(1400, 500);
        DrawBanner(page.get(), 300, 40, 1300, 130, "RESTORE VANTIK", 5, 28);
        DrawBanner(page.get(), 50, 300, 1050, 390, "SORT AN  STORE", 5, 28);
        DrawBanner(page.get(), 100, 160, 1300, 250, "VANTIK RESTORES TEXT", 5, 28);
        return StandardBmp(page.image());
    };
    return pages;
}

}  // namespace goldenpages
