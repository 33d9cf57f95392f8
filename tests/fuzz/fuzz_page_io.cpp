// fuzz_page_io.cpp - the command's way into a file: PageSource recognises the
// data and makes each page ready for the engine (a 1-bit BMP by the direct
// path, anything else through the kit), and a direct page is written back as
// the direct path's output BMP.

#include "fuzz_target.h"
#include "kit_image.h"
#include "page_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        KitSetPixelLimit(uint64_t{1} << 24);
        KitSetMemoryLimit(uint64_t{256} << 20);
        return true;
    }();
    (void)once;
    std::vector<uint8_t> bytes(data, data + size);
    PageSource source;
    if (!source.Open(bytes).empty()) return 0;
    for (int32_t page = 0; page < source.Pages() && page < 3; ++page) {
        EnginePage engine;
        if (!source.LoadPage(page, &engine).empty()) continue;
        if (engine.direct) {
            std::vector<uint8_t> out;
            std::string error;
            KitWriteBmp1Direct(engine.dib, engine.directInput, &out, &error);
        }
    }
    return 0;
}
