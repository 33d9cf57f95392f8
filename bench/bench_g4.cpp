// bench_g4.cpp - the kit's G4 coder and decoder on the bench's photo page:
// an A4 300-dpi page with an ordered-dither shade above body text, the page
// that costs a G4 batch the most (about 3 million codes).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "drawing.h"
#include "kit_g4.h"

namespace {

constexpr int32_t kWidth = 2480;
constexpr int32_t kRows = 3508;

// The bench_pages photo page: a 4 x 4 ordered dither of a radial shade,
// then lines of body text.
drawing::Page PhotoPage() {
    static const int32_t kBayer[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    drawing::Page page(kWidth, kRows);
    const int32_t x0 = 200, y0 = 200, x1 = kWidth - 200, y1 = 1700;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            int32_t dx = x - (x0 + x1) / 2, dy = y - (y0 + y1) / 2;
            int32_t shade = static_cast<int32_t>(
                (static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy) / 3000 % 17);
            if (shade > kBayer[y & 3][x & 3]) drawing::Paint(page.get(), x, y, x + 1, y + 1, true);
        }
    for (int32_t y = 1800; y + 28 < kRows - 200; y += 48)
        drawing::DrawBody(page.get(), 220, y, 1, 48, 4,
                          "NOTES ON ART AS SEEN IN TOKIO A VAST RIVER");
    return page;
}

// The page's rows as the coder takes them (ink is a 0 bit on the page).
std::vector<uint8_t> Code(const BitImage& page) {
    std::vector<uint8_t> strip;
    KitG4Encoder encoder;
    encoder.Begin(static_cast<uint32_t>(page.width), &strip);
    for (int32_t y = 0; y < page.rows; ++y)
        encoder.AddRow(page.firstRow + static_cast<int64_t>(y) * page.stride, true);
    encoder.Finish();
    return strip;
}

void BM_G4CodePhotoPage(benchmark::State& state) {
    drawing::Page page = PhotoPage();
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> strip = Code(page.image());
        bytes = strip.size();
        benchmark::DoNotOptimize(strip.data());
    }
    state.counters["strip_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_G4CodePhotoPage)->Unit(benchmark::kMillisecond);

void BM_G4DecodePhotoPage(benchmark::State& state) {
    drawing::Page page = PhotoPage();
    const std::vector<uint8_t> strip = Code(page.image());
    const size_t stride = (kWidth + 7) / 8;
    std::vector<uint8_t> rows(stride * kRows);
    std::vector<int32_t> scratch;
    const KitG4Rows out{rows.data(), static_cast<ptrdiff_t>(stride), stride, false};
    for (auto _ : state) {
        bool ok = KitG4DecodeStrip(strip.data(), strip.size(), kWidth, kRows, out, &scratch);
        if (!ok) state.SkipWithError("the decoder refused the strip");
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_G4DecodePhotoPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
