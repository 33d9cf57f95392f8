// fuzz_g4_decode.cpp - the kit's G4 decoder against libtiff's on arbitrary
// strip data. Whatever stream the kit's decoder takes, libtiff must decode
// without an error or a warning, into the very same rows (the packed reader
// relies on it: a page it decodes itself must read as libtiff reads it).
// Bytes 0-1: width - 1 (up to 4096 pixels), byte 2: rows - 1, byte 3 bit 0:
// polarity; the rest is the strip.

#include <vector>

#include "fuzz_target.h"
#include "g4_reference.h"
#include "kit_g4.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint32_t width = 1 + ((uint32_t{data[0]} << 8 | data[1]) & 4095);
    const uint32_t rows = 1 + uint32_t{data[2]};
    const bool whiteIsOne = (data[3] & 1) != 0;
    data += 4;
    size -= 4;
    const size_t rowBytes = (width + 7) / 8;
    const size_t stride = rowBytes + 1;
    std::vector<uint8_t> mine(stride * rows, 0xA5);
    std::vector<int32_t> scratch;
    KitG4Rows out{mine.data(), static_cast<ptrdiff_t>(stride), stride, whiteIsOne};
    if (!KitG4DecodeStrip(data, size, width, rows, out, &scratch)) return 0;
    g4ref::Decoded theirs = g4ref::DecodeWithLibtiff(data, size, width, rows);
    if (!theirs.clean) __builtin_trap();  // taken here, refused or warned of by libtiff
    const uint8_t flip = whiteIsOne ? 0xFF : 0x00;
    const uint8_t last = static_cast<uint8_t>(0xFF << ((8 - width % 8) % 8));
    for (uint32_t y = 0; y < rows; ++y)
        for (size_t k = 0; k < stride; ++k) {
            const uint8_t mask = k + 1 < rowBytes ? 0xFF : k + 1 == rowBytes ? last : 0x00;
            const uint8_t expected = static_cast<uint8_t>(
                (theirs.rows[y * rowBytes + (k < rowBytes ? k : 0)] ^ flip) & mask);
            if (mine[y * stride + k] != expected) __builtin_trap();  // the decoders disagree
        }
    return 0;
}
