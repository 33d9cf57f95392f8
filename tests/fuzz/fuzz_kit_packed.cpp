// fuzz_kit_packed.cpp - the kit's packed one-bit path against the kit's own
// reader and writers. Whatever page KitReadPackedPage takes, KitImage must
// read too and give the very same DIB; the packed writers' PNG, PBM and TIFF
// files of that DIB must be byte for byte KitImage's files of the same image.
// The first byte picks the page (0 to 3), the rest is the file.

#include <cstring>
#include <vector>

#include "fuzz_target.h"
#include "kit_image.h"
#include "kit_packed.h"

namespace {

std::vector<uint8_t> BlockBytes(HGLOBAL block) {
    std::vector<uint8_t> bytes;
    if (block == nullptr) return bytes;
    const auto* p = static_cast<const uint8_t*>(GlobalLock(block));
    if (p != nullptr) bytes.assign(p, p + GlobalSize(block));
    GlobalUnlock(block);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        KitSetPixelLimit(uint64_t{1} << 24);
        KitSetMemoryLimit(uint64_t{256} << 20);
        return true;
    }();
    (void)once;
    if (size < 1) return 0;
    int32_t page = data[0] & 3;
    ++data;
    --size;
    KitPackedPage packed;
    if (!KitReadPackedPage(data, size, page, &packed)) return 0;
    std::vector<uint8_t> dib = BlockBytes(packed.dib);
    GlobalFree(packed.dib);
    KitImage img(0);
    if (!img.LoadMemory(data, size, 0, page))
        __builtin_trap();  // taken by one reader, refused by the other
    HGLOBAL mine = img.CopyToHandle();
    std::vector<uint8_t> expected = BlockBytes(mine);
    if (mine != nullptr) GlobalFree(mine);
    if (dib != expected) __builtin_trap();  // the two readers disagree

    KitPackedOutput out{dib.data(), dib.size(), packed.dpiX, packed.dpiY};
    KitImage back(0);
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, dib.size());
    if (copy == nullptr) return 0;
    std::memcpy(GlobalLock(copy), dib.data(), dib.size());
    GlobalUnlock(copy);
    bool made = back.CreateFromHANDLE(copy);
    GlobalFree(copy);
    if (!made) __builtin_trap();
    if (packed.dpiX > 0 && packed.dpiY > 0) {
        back.SetXDPI(packed.dpiX);
        back.SetYDPI(packed.dpiY);
    } else {
        back.ClearResolution();
    }
    std::string error;
    const int32_t formats[] = {kKitFormatPng, kKitFormatPnm, kKitFormatTiff};
    for (int32_t format : formats) {
        std::vector<uint8_t> fast, slow;
        KitPackedWrite written = format == kKitFormatPng ? KitEncodePackedPng(out, &fast, &error)
                                 : format == kKitFormatPnm
                                     ? KitEncodePackedPnm(out, &fast, &error)
                                     : KitEncodePackedTiff(&out, 1, &fast, &error);
        if (written != kKitPackedWritten) continue;
        if (!back.Encode(&slow, format) || fast != slow) __builtin_trap();  // the writers disagree
    }
    return 0;
}
