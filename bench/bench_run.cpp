// bench_run: the whole of Vantik_Run on generated A4 pages at 300 dpi, one
// of plain text and one with a white-on-black banner, in pages per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bitimage.h"
#include "kernel.h"
#include "vantik.h"

namespace {

// A4 at 300 dpi; the same sizes go into the DIB header below.
constexpr int32_t kWidth = 2480;  // A4 at 300 dpi
constexpr int32_t kRows = 3508;

// Fills rows y0 to y1 - 1 between x0 and x1. Ink is a 0 bit and background a 1 bit, so painting
// with ink false restores background, which is how white letters go into a black band.
void Paint(BitImage* page, int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool ink) {
    for (int32_t y = y0; y < y1; ++y)
        FillSpan(page->firstRow, page->stride, x0, x1, y, ink ? 0 : 1, 0);
}

// Text-like blobs: letters 18-30 px wide and 36 px tall with a gap in the
// middle, words of 3-9 letters, lines 60 rows apart.
void DrawLine(BitImage* page, int32_t x0, int32_t x1, int32_t y, uint32_t* seed, bool ink) {
    // The shared seed steps a linear congruential generator, so every run draws the same page. The
    // high bits of each step give 3 to 9 letters and widths of 18 to 30.
    int32_t x = x0;
    while (x < x1 - 40) {
        int32_t letters =
            3 + static_cast<int32_t>((*seed = *seed * 1103515245u + 12345u) >> 16) % 7;
        for (int32_t i = 0; i < letters && x < x1 - 40; ++i) {
            int32_t w =
                18 + static_cast<int32_t>((*seed = *seed * 1103515245u + 12345u) >> 16) % 13;
            // Each letter is two 5-pixel uprights joined by a crossbar on rows y + 15 to y + 19.
            Paint(page, x, y, x + 5, y + 36, ink);
            Paint(page, x + w - 5, y, x + w, y + 36, ink);
            Paint(page, x, y + 15, x + w, y + 20, ink);
            x += w + 5;
        }
        x += 25;
    }
}

// A packed DIB: a 40-byte info header, a palette with entry 0 left black and entry 1 white, and
// pixel bytes from offset 48.
std::vector<uint8_t> MakePageDib(bool banner) {
    BitImage page{};
    CreateBitImage(kRows, kWidth, WordStride(kWidth), 1, &page);
    uint32_t seed = 12345;
    for (int32_t y = 300; y < kRows - 300; y += 60)
        DrawLine(&page, 250, kWidth - 250, y, &seed, true);
    if (banner) {
        Paint(&page, 150, 120, kWidth - 150, 260, true);
        // These white letters sit in rows 172 to 207, inside the black band on rows 120 to 259.
        DrawLine(&page, 300, 1300, 172, &seed, false);
    }
    size_t pixelBytes = static_cast<size_t>(page.byteCount);
    std::vector<uint8_t> dib(48 + pixelBytes, 0);
    int32_t header[] = {40, kWidth, kRows};
    std::memcpy(dib.data(), header, sizeof(header));
    dib[12] = 1;
    dib[14] = 1;
    std::memset(&dib[44], 255, 3);
    std::memcpy(&dib[48], page.firstRow, pixelBytes);
    DestroyBitImage(&page);
    return dib;
}

void RunPages(benchmark::State& state, bool banner) {
    std::vector<uint8_t> dib = MakePageDib(banner);
    // Vantik_Run takes the page as a movable global block, so it is filled once outside the timed
    // loop.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, dib.size());
    std::memcpy(GlobalLock(block), dib.data(), dib.size());
    GlobalUnlock(block);
    int32_t zones = 0;
    for (auto _ : state) {
        // Each iteration creates and frees its own context, so that cost is part of the time.
        EngineContext* context = Vantik_Init();
        int32_t status = Vantik_Run(context, block);
        zones = Vantik_GetZones(context, nullptr, 0);
        benchmark::DoNotOptimize(status);
        Vantik_Done(context);
    }
    // kIsRate divides the iteration count by the elapsed time, which gives pages per second.
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["zones"] = zones;
    GlobalFree(block);
}

void BM_RunTextPage(benchmark::State& state) {
    RunPages(state, false);
}
void BM_RunBannerPage(benchmark::State& state) {
    RunPages(state, true);
}

}  // namespace

BENCHMARK(BM_RunTextPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunBannerPage)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
