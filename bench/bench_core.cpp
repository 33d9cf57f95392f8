// bench_core.cpp - throughput of the row coder and the component extraction
// on a generated page of text-like content (A4 at 300 dpi).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "alloc.h"
#include "bitimage.h"
#include "components.h"
#include "records.h"
#include "scan_request.h"

namespace {

constexpr int32_t kPageWidth = 2480;
constexpr int32_t kPageRows = 3508;
constexpr int32_t kMargin = 200;
constexpr int32_t kLinePitch = 56;  // rows from one text line to the next
constexpr int32_t kLetterHeight = 30;
constexpr int32_t kStroke = 4;

// Paints ink on a page whose background bits are 1.
void Ink(BitImage* page, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) FillSpan(page->firstRow, page->stride, x0, x1, y, 0, 0);
}

// One letter-sized glyph built from strokes: always one vertical bar, then a
// random choice of a second bar, horizontal bars and a diagonal.
void DrawLetter(BitImage* page, int32_t x, int32_t y, int32_t w, std::mt19937& random) {
    uint32_t shape = random();
    int32_t h = kLetterHeight;
    Ink(page, x, x + kStroke, y, y + h);
    if (shape & 1) Ink(page, x + w - kStroke, x + w, y, y + h);
    if (shape & 2) Ink(page, x, x + w, y, y + kStroke);
    if (shape & 4) Ink(page, x, x + w, y + h / 2 - kStroke / 2, y + h / 2 + kStroke / 2);
    if (shape & 8) Ink(page, x, x + w, y + h - kStroke, y + h);
    if (shape & 16) {
        for (int32_t i = 0; i < h; ++i) {
            int32_t cx = x + i * (w - kStroke) / h;
            Ink(page, cx, cx + kStroke, y + i, y + i + 1);
        }
    }
}

// A page of text lines: letters 14 to 24 pixels wide, 3 to 6 apart, words
// of 2 to 9 letters separated by 18 to 30 pixels; bit value 1 is background.
BitImage MakeTextPage() {
    BitImage page{};
    CreateBitImage(kPageRows, kPageWidth, -WordStride(kPageWidth), 1, &page);
    std::mt19937 random(20240611);
    for (int32_t top = kMargin; top + kLetterHeight < kPageRows - kMargin; top += kLinePitch) {
        int32_t x = kMargin;
        while (true) {
            int32_t letters = 2 + static_cast<int32_t>(random() % 8);
            int32_t wordEnd = x;
            std::vector<int32_t> widths;
            for (int32_t i = 0; i < letters; ++i) {
                widths.push_back(14 + static_cast<int32_t>(random() % 11));
                wordEnd += widths.back() + 3 + static_cast<int32_t>(random() % 4);
            }
            if (wordEnd > kPageWidth - kMargin) break;
            for (int32_t w : widths) {
                DrawLetter(&page, x, top, w, random);
                x += w + 3 + static_cast<int32_t>(random() % 4);
            }
            x += 18 + static_cast<int32_t>(random() % 13);
        }
    }
    return page;
}

const BitImage& TextPage() {
    static BitImage page = MakeTextPage();
    return page;
}

// Codes every row of the text page.
void BM_CodeRowTextPage(benchmark::State& state) {
    const BitImage& page = TextPage();
    std::vector<int32_t> line(static_cast<size_t>(page.width) + 5);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t y = 0; y < page.rows; ++y)
            sum += CodeRow(RowOf(&page, y), page.width, 255, line.data());
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.rows) *
                            ((page.width + 7) / 8));
}
BENCHMARK(BM_CodeRowTextPage);

// Codes rows of random pixels (a transition at every other pixel on average).
void BM_CodeRowNoise(benchmark::State& state) {
    constexpr int32_t kWidth = kPageWidth;
    constexpr int32_t kRows = 64;
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(static_cast<size_t>(kRows) * (kWidth / 8));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    std::vector<int32_t> line(kWidth + 5);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t y = 0; y < kRows; ++y)
            sum += CodeRow(bytes.data() + static_cast<size_t>(y) * (kWidth / 8), kWidth, 0,
                           line.data());
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_CodeRowNoise);

// The whole extraction of the text page with the given flags.
void BM_ExtractComponents(benchmark::State& state) {
    const BitImage& page = TextPage();
    int32_t flags = static_cast<int32_t>(state.range(0));
    int64_t components = 0;
    for (auto _ : state) {
        ScanInfo info = ScanRequestFor(page, flags);
        ComponentSet set{};
        int32_t status = ExtractComponents(&info, &set);
        if (status != 0) state.SkipWithError("extraction failed");
        components = set.count;
        ReleaseComponents(&set);
        ReleaseRunTable(&info.runRowCount, &info.runRows);
    }
    state.counters["components"] = static_cast<double>(components);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.rows) *
                            ((page.width + 7) / 8));
}
BENCHMARK(BM_ExtractComponents)->Arg(0x1010)->Arg(0x101110)->Unit(benchmark::kMillisecond);

// Only the run table of the text page.
void BM_CollectRowRuns(benchmark::State& state) {
    const BitImage& page = TextPage();
    for (auto _ : state) {
        int32_t rowCount = 0;
        RunRow* table = nullptr;
        int32_t total = 0;
        CollectRowRuns(&page, &rowCount, &table, &total);
        benchmark::DoNotOptimize(total);
        ReleaseRunTable(&rowCount, &table);
    }
}
BENCHMARK(BM_CollectRowRuns)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
