// bench_pages: draws the bench's A4 300-dpi pages as 1-bit BMP files, for
// the side-by-side runs of bench_peer.py.
//
//   bench_pages FOLDER          banner.bmp  body text under three banners
//                               text.bmp    body text only
//                               photo.bmp   a dithered photograph above text
//   bench_pages --big FILE N    one N x N page (body text and banners all over)
//
// The BMPs are bottom-up with palette entry 0 black, as scanners write them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drawing.h"

namespace {

constexpr int32_t kWidth = 2480;  // A4 at 300 dpi
constexpr int32_t kRows = 3508;
constexpr int32_t kPelsPerMeter = 11811;  // 300 dpi

using drawing::DrawBanner;
using drawing::DrawBody;
using drawing::Page;
using drawing::Paint;

const char* const kLine = "NOTES ON ART AS SEEN IN TOKIO A VAST RIVER TAKES IT ON";

// Writes page as a bottom-up 1-bit BMP (palette black, white). False when
// the file cannot be written.
bool WriteBmp(const BitImage& page, const std::string& path) {
    const uint32_t stride = static_cast<uint32_t>(page.stride);
    const uint64_t pixels = static_cast<uint64_t>(stride) * static_cast<uint64_t>(page.rows);
    std::vector<uint8_t> header(62, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&header[at], &v, 4); };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, static_cast<uint32_t>(62 + pixels));
    put32(10, 62);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(page.width));
    put32(22, static_cast<uint32_t>(page.rows));
    header[26] = 1;
    header[28] = 1;
    put32(34, static_cast<uint32_t>(pixels));
    put32(38, kPelsPerMeter);
    put32(42, kPelsPerMeter);
    put32(46, 2);
    std::memset(&header[58], 255, 3);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    for (int32_t y = page.rows - 1; ok && y >= 0; --y)
        ok = std::fwrite(page.firstRow + static_cast<int64_t>(y) * page.stride, 1, stride, file) ==
             stride;
    return std::fclose(file) == 0 && ok;
}

// Body text in columns over the page from row y0 down to row y1.
void Text(BitImage* page, int32_t y0, int32_t y1) {
    for (int32_t y = y0; y + 28 < y1; y += 48) DrawBody(page, 220, y, 1, 48, 4, kLine);
}

// An ordered-dither picture of a smooth shade in [x0, x1) x [y0, y1): the
// many small dots a halftoned photograph leaves on a bilevel scan.
void Photo(BitImage* page, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    static const int32_t kBayer[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            int32_t dx = x - (x0 + x1) / 2, dy = y - (y0 + y1) / 2;
            int32_t shade = static_cast<int32_t>(
                (static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy) / 3000 % 17);
            if (shade > kBayer[y & 3][x & 3]) Paint(page, x, y, x + 1, y + 1, true);
        }
}

bool DrawA4(const std::string& folder) {
    struct Job {
        const char* name;
        int kind;
    } jobs[] = {{"banner", 0}, {"text", 1}, {"photo", 2}};
    for (const Job& job : jobs) {
        Page page(kWidth, kRows);
        if (job.kind == 0) {
            DrawBanner(page.get(), 150, 150, kWidth - 150, 330, "ANNIVERSARIES", 12, 40);
            Text(page.get(), 420, 1500);
            DrawBanner(page.get(), 150, 1560, 1300, 1700, "TASK VOTE RESTS", 6, 40);
            Text(page.get(), 1780, 3000);
            DrawBanner(page.get(), 150, 3060, kWidth - 150, 3300, "ENTER NOTES", 10, 50);
        } else if (job.kind == 1) {
            Text(page.get(), 200, kRows - 200);
        } else {
            Photo(page.get(), 200, 200, kWidth - 200, 1700);
            Text(page.get(), 1800, kRows - 200);
        }
        if (!WriteBmp(page.image(), folder + "/" + job.name + ".bmp")) return false;
    }
    return true;
}

bool DrawBig(const std::string& path, int32_t size) {
    Page page(size, size);
    if (page->firstRow == nullptr) return false;
    for (int32_t y0 = 100; y0 + 2000 < size; y0 += 2400) {
        for (int32_t x0 = 100; x0 + 2300 < size; x0 += 2400) {
            DrawBanner(page.get(), x0, y0, x0 + 2200, y0 + 180, "ANNIVERSARIES", 12, 40);
            for (int32_t y = y0 + 260; y + 28 < y0 + 2000; y += 48)
                DrawBody(page.get(), x0 + 50, y, 1, 48, 4, kLine);
        }
    }
    return WriteBmp(page.image(), path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && DrawA4(argv[1])) return 0;
    if (argc == 4 && std::strcmp(argv[1], "--big") == 0 && DrawBig(argv[2], std::atoi(argv[3])))
        return 0;
    std::fprintf(stderr, "usage: bench_pages FOLDER | bench_pages --big FILE N\n");
    return 1;
}
