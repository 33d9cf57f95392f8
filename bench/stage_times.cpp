// stage_times.cpp - the component extraction and the whole run on a page
// file, in CPU milliseconds per call, for side-by-side figures against a peer
// (bench_peer.py runs it next to `peer_leptonica conncomp` on the same page).
//
// Usage: stage_times PAGE.bmp [REPEAT]
// Prints one line per measure: "NAME MS", the smallest of REPEAT calls.
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "alloc.h"
#include "bitimage.h"
#include "components.h"
#include "interface.h"
#include "kit_image.h"
#include "records.h"
#include "scan_request.h"
#include "vantik.h"

namespace {

double CpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The smallest CPU time of repeat calls of job, in ms.
template <typename Job>
double Best(int repeat, Job job) {
    double best = 1e300;
    for (int k = 0; k < repeat; ++k) {
        double start = CpuMs();
        job();
        double spent = CpuMs() - start;
        if (spent < best) best = spent;
    }
    return best;
}

// One extraction with the given flags, everything it hands back released.
void Extract(const BitImage& page, int32_t flags) {
    ScanInfo info = ScanRequestFor(page, flags);
    ComponentSet set{};
    ExtractComponents(&info, &set);
    ReleaseRunTable(&info.runRowCount, &info.runRows);
    ReleaseComponents(&set);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: stage_times PAGE.bmp [REPEAT]\n");
        return 2;
    }
    int repeat = argc == 3 ? std::atoi(argv[2]) : 20;
    if (repeat < 1) repeat = 1;
    std::ifstream file(argv[1], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    KitBmpDirect direct;
    std::string error;
    if (KitReadBmp1Direct(bytes.data(), bytes.size(), &direct, &error) != kKitDirectDone) {
        std::fprintf(stderr, "stage_times: %s: not a 1-bit BMP %s\n", argv[1], error.c_str());
        return 1;
    }
    BitImage* page = DibToBitImage(direct.dib);
    if (page == nullptr) return 1;

    std::printf("ExtractComponents(boxes) %.3f\n", Best(repeat, [&] { Extract(*page, 0); }));
    std::printf("ExtractComponents(layout) %.3f\n",
                Best(repeat, [&] { Extract(*page, kScanKeepRuns); }));
    std::printf("ExtractComponents(finder) %.3f\n",
                Best(repeat, [&] { Extract(*page, kScanProfiles | kScanKeepRuns | kScanCounts); }));
    for (int32_t mode : {VANTIK_MODE_EXACT, VANTIK_MODE_CLEAN}) {
        EngineContext* context = Vantik_Init();
        double ms = Best(repeat, [&] {
            if (mode == VANTIK_MODE_EXACT)
                Vantik_Run(context, direct.dib);
            else
                Vantik_RunClean(context, direct.dib);
        });
        Vantik_Done(context);
        std::printf("%s %.3f\n", mode == VANTIK_MODE_EXACT ? "Vantik_Run" : "Vantik_RunClean", ms);
    }
    DestroyBitImage(page);
    EngineFree(page);
    GlobalFree(direct.dib);
    return 0;
}
