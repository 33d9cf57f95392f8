// fuzz_kit_load.cpp - the image kit's readers through their public entry,
// KitImage::LoadMemory, one target per format family (FUZZ_FORMATS names the
// formats; the first byte of the input picks one when there are several, the
// rest is the file). Each read page is also reduced to one bit and packed as
// the engine's DIB, as the command does, and a TIFF's second page is read
// when there is one.

#include <cstring>

#include "fuzz_target.h"
#include "kit_image.h"

namespace {

constexpr int32_t kFormats[] = {FUZZ_FORMATS};
constexpr size_t kCount = sizeof kFormats / sizeof kFormats[0];

struct Limits {
    Limits() {
        // Small limits keep every input quick; sizes just under them are the
        // interesting ones.
        KitSetPixelLimit(uint64_t{1} << 24);
        KitSetMemoryLimit(uint64_t{256} << 20);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Limits limits;
    int32_t format = kFormats[0];
    if (kCount > 1) {
        if (size < 1) return 0;
        format = kFormats[data[0] % kCount];
        ++data;
        --size;
    }
    KitImage img(0);
    if (!img.LoadMemory(data, size, format)) {
        if (img.IsValid() || img.GetLastError()[0] == '\0')
            __builtin_trap();  // a failure must say why
        return 0;
    }
    if (img.GetWidth() == 0 || img.GetHeight() == 0) __builtin_trap();
    if (img.GetNumPages() > 1) {
        KitImage second(0);
        second.LoadMemory(data, size, format, 1);
    }
    if (img.DecreaseBpp(1, false)) {
        HGLOBAL dib = img.CopyToHandle();
        if (dib != nullptr) {
            KitImage back(0);
            back.CreateFromHANDLE(dib);
            GlobalFree(dib);
        }
    }
    return 0;
}
