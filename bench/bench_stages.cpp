// bench_stages: the engine's stages one by one on the bench's A4 banner page
// (the page bench_pages writes as banner.bmp): the dark-candidate finder on
// the whole page, and the layout analysis of one candidate (the top banner,
// cropped and turned as the detection driver does). Row coding and the
// component extraction alone are in bench_core; whole pages in both modes
// in bench_clean and bench_run.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bitimage.h"
#include "dark_candidates.h"
#include "drawing.h"
#include "layout/layout_analysis.h"
#include "layout_records.h"

namespace {

constexpr int32_t kWidth = 2480;  // A4 at 300 dpi
constexpr int32_t kRows = 3508;
constexpr int32_t kMinDarkRowWidth = 80;

// The banner page of bench_pages.
drawing::Page BannerPage() {
    drawing::Page page(kWidth, kRows);
    const char* line = "NOTES ON ART AS SEEN IN TOKIO A VAST RIVER TAKES IT ON";
    drawing::DrawBanner(page.get(), 150, 150, kWidth - 150, 330, "ANNIVERSARIES", 12, 40);
    for (int32_t y = 420; y + 28 < 1500; y += 48)
        drawing::DrawBody(page.get(), 220, y, 1, 48, 4, line);
    drawing::DrawBanner(page.get(), 150, 1560, 1300, 1700, "TASK VOTE RESTS", 6, 40);
    for (int32_t y = 1780; y + 28 < 3000; y += 48)
        drawing::DrawBody(page.get(), 220, y, 1, 48, 4, line);
    drawing::DrawBanner(page.get(), 150, 3060, kWidth - 150, 3300, "ENTER NOTES", 10, 50);
    return page;
}

void BM_FindDarkCandidates(benchmark::State& state) {
    drawing::Page page = BannerPage();
    int32_t found = 0;
    for (auto _ : state) {
        DarkCandidateList candidates{};
        benchmark::DoNotOptimize(FindDarkCandidates(page.get(), kMinDarkRowWidth, &candidates));
        found = candidates.count;
        ReleaseDarkCandidates(&candidates);
    }
    state.counters["candidates"] = found;
}
BENCHMARK(BM_FindDarkCandidates)->Unit(benchmark::kMillisecond);

void BM_AnalyseLayoutOfOneCandidate(benchmark::State& state) {
    drawing::Page page = BannerPage();
    BitImage crop{};
    CropBitImage(page.get(), &crop, 150, 150, kWidth - 300, 180);
    crop.polarity = crop.polarity == 0 ? 1 : 0;
    int32_t zones = 0;
    for (auto _ : state) {
        LayoutZoneList list{};
        benchmark::DoNotOptimize(AnalyseLayout(&crop, nullptr, 0, &list));
        zones = list.count;
        ReleaseLayoutZones(&list);
    }
    state.counters["zones"] = zones;
    DestroyBitImage(&crop);
}
BENCHMARK(BM_AnalyseLayoutOfOneCandidate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
