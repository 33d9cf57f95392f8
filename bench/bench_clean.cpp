// bench_clean.cpp - clean mode against exact mode on the same generated pages
// (A4 at 300 dpi): a page of text with white-on-black banners, and a page of
// text without any dark candidate. Throughput is reported as pages per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "bitimage.h"
#include "clean_mode.h"
#include "detection.h"
#include "drawing.h"
#include "records.h"

namespace {

using namespace drawing;

constexpr int32_t kPageWidth = 2480;
constexpr int32_t kPageRows = 3508;
constexpr int32_t kMargin = 200;
constexpr int32_t kLinePitch = 56;  // rows from one text line to the next
constexpr int32_t kLetterHeight = 30;

// Lines of black block-letter words between rows y0 and y1.
void DrawTextLines(BitImage* page, int32_t y0, int32_t y1, std::mt19937& random) {
    static const char kLetters[] = "ABCDEHIKLNOPRSTUVW";
    for (int32_t y = y0; y + kLetterHeight < y1; y += kLinePitch) {
        int32_t x = kMargin;
        while (x < kPageWidth - kMargin - 200) {
            std::string word;
            for (uint32_t n = 2 + random() % 7; n > 0; --n) word += kLetters[random() % 18];
            x = DrawLetters(page, x, y, word, kLetterHeight, true) + kLetterHeight;
        }
    }
}

// The page with banners: text, a wide banner, a header of 19-row text, a
// banner whose bold text breaks its band, a turned banner and a solid bar.
BitImage BannerPage() {
    std::mt19937 random(7);
    BitImage page = BlankPage(kPageWidth, kPageRows);
    DrawLetterBanner(&page, kMargin, 150, kPageWidth - kMargin, 260, "TOP OF THE NEWS", 60, 40);
    DrawTextLines(&page, 320, 1000, random);
    DrawLetterBanner(&page, kMargin, 1050, 1400, 1095, "SECTION HEADER", 19, 30);
    DrawTextLines(&page, 1150, 1700, random);
    DrawLetterBanner(&page, kMargin, 1750, 1900, 1830, "HEADLINE NEWS", 40, 20, 12);
    DrawTextLines(&page, 1880, 2500, random);
    DrawTurnedBanner(&page, kPageWidth / 2, 2600, 1200, 70, "A TURNED BANNER", 34, 2.0);
    DrawTextLines(&page, 2700, 3200, random);
    Paint(&page, kMargin, 3250, kPageWidth - kMargin, 3290, true);
    return page;
}

// The page without dark candidates: text only.
BitImage PlainPage() {
    std::mt19937 random(11);
    BitImage page = BlankPage(kPageWidth, kPageRows);
    DrawTextLines(&page, 150, kPageRows - 150, random);
    return page;
}

// A page of white-on-black blocks of every shape among lines of text: a
// dark slide, a pull quote, a page number in a box, a table with a
// white-on-black header row, a photograph.
BitImage BlocksPage() {
    std::mt19937 random(11);
    BitImage page = BlankPage(kPageWidth, kPageRows);
    DrawTextLines(&page, 150, kPageRows - 150, random);
    Paint(&page, kMargin, 300, 1300, 1000, false);
    DrawReversedBox(&page, kMargin, 300, 1100, 900,
                    {"SLIDE TITLE", "", "FIRST POINT", "SECOND POINT"}, 40, 60);
    Paint(&page, 1400, 1200, 2100, 1900, false);
    DrawReversedBox(&page, 1500, 1200, 2000, 1700, {"A PULL", "QUOTE OF", "FOUR", "LINES"}, 45, 40);
    Paint(&page, 1400, 2100, 2400, 2500, false);
    DrawTable(&page, 1400, 2100, 4, 6, 240, 56, 3);
    Paint(&page, kMargin, 2100, 1200, 2900, false);
    DrawPhoto(&page, kMargin, 2100, 1100, 2800);
    Paint(&page, 300, 3300, 400, 3380, false);
    DrawReversedBox(&page, 300, 3300, 380, 3360, {"28"}, 30, 15);
    return page;
}

// Runs one mode on a fresh copy of page per iteration.
template <int32_t (*Detect)(BitImage*, ZoneRecordList*, int32_t, int32_t)>
void RunMode(benchmark::State& state, BitImage (*draw)()) {
    BitImage page = draw();
    int32_t zoneCount = 0;
    for (auto _ : state) {
        BitImage work{};
        CloneBitImage(&page, &work);
        ZoneRecordList zones{};
        Detect(&work, &zones, 80, 120);
        zoneCount = zones.count;
        ReleaseZoneRecords(&zones);
        DestroyBitImage(&work);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["zones"] = zoneCount;
    DestroyBitImage(&page);
}

void BM_ExactBannerPage(benchmark::State& state) {
    RunMode<DetectInvertedZones>(state, BannerPage);
}
void BM_CleanBannerPage(benchmark::State& state) {
    RunMode<DetectCleanZones>(state, BannerPage);
}
void BM_ExactPlainPage(benchmark::State& state) {
    RunMode<DetectInvertedZones>(state, PlainPage);
}
void BM_CleanPlainPage(benchmark::State& state) {
    RunMode<DetectCleanZones>(state, PlainPage);
}
void BM_ExactBlocksPage(benchmark::State& state) {
    RunMode<DetectInvertedZones>(state, BlocksPage);
}
void BM_CleanBlocksPage(benchmark::State& state) {
    RunMode<DetectCleanZones>(state, BlocksPage);
}

}  // namespace

BENCHMARK(BM_ExactBannerPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanBannerPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExactPlainPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanPlainPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExactBlocksPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanBlocksPage)->Unit(benchmark::kMillisecond);
