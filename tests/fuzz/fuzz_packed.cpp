// fuzz_packed.cpp - the engine's plain-buffer entry point, Vantik_RunPacked.
// The input's first eight bytes choose the call: width and height (0 to
// 2048; 0 is rejected), extra bytes of stride (or one byte too few), ink and
// mode (now and then an unknown one), and how many zones may be written; the
// rest fills the rows (zeros past its end). Checked as well as run: a guard
// band after the rows and the boxes past maxBoxes stay untouched, a failure
// leaves the rows as they were with no zones counted, a success leaves the
// bits past each row's width as they were and gives boxes inside the page.

#include <cstring>
#include <vector>

#include "fuzz_target.h"
#include "vantik.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    int32_t width = static_cast<int32_t>((data[0] | (data[1] << 8)) % 2049);
    int32_t height = static_cast<int32_t>((data[2] | (data[3] << 8)) % 2049);
    int32_t rowBytes = (width + 7) / 8;
    int32_t stride = (data[4] & 0x80) ? rowBytes - 1 : rowBytes + (data[4] & 7);
    int32_t ink = (data[5] & 0x0F) == 0x0F ? 7 : (data[5] & 1);
    int32_t mode = (data[5] & 0xF0) == 0xF0 ? 9 : ((data[5] >> 4) & 1);
    int32_t maxBoxes = data[6] % 33;
    data += 8;
    size -= 8;
    size_t bytes = width > 0 && height > 0 && stride > 0
                       ? static_cast<size_t>(stride) * static_cast<size_t>(height)
                       : 0;
    constexpr size_t kGuard = 16;
    std::vector<uint8_t> rows(bytes + kGuard, 0);
    std::memcpy(rows.data(), data, size < bytes ? size : bytes);
    std::memset(rows.data() + bytes, 0xA5, kGuard);
    const std::vector<uint8_t> before = rows;
    std::vector<int32_t> boxes(4 * static_cast<size_t>(maxBoxes) + 4, -7);
    int32_t count = -1;
    EngineContext* context = Vantik_Init();
    if (context == nullptr) return 0;
    int32_t status = Vantik_RunPacked(context, rows.data(), width, height, stride, ink, mode,
                                      maxBoxes ? boxes.data() : nullptr, maxBoxes, &count);
    Vantik_Done(context);
    if (std::memcmp(rows.data() + bytes, before.data() + bytes, kGuard) != 0) __builtin_trap();
    for (size_t k = 4 * static_cast<size_t>(maxBoxes); k < boxes.size(); ++k)
        if (boxes[k] != -7) __builtin_trap();
    if (status != 0) {
        if (status < 1 || status > 3 || count != 0 || rows != before) __builtin_trap();
        return 0;
    }
    if (count < 0) __builtin_trap();
    uint8_t tailMask = static_cast<uint8_t>(width % 8 ? 0xFF >> (width % 8) : 0);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* now = rows.data() + static_cast<size_t>(y) * stride;
        const uint8_t* was = before.data() + static_cast<size_t>(y) * stride;
        if (tailMask && ((now[rowBytes - 1] ^ was[rowBytes - 1]) & tailMask)) __builtin_trap();
        if (std::memcmp(now + rowBytes, was + rowBytes, static_cast<size_t>(stride - rowBytes)) !=
            0)
            __builtin_trap();
    }
    for (int32_t z = 0; z < count && z < maxBoxes; ++z) {
        const int32_t* b = &boxes[4 * static_cast<size_t>(z)];
        if (b[0] < 0 || b[1] < 0 || b[2] > width || b[3] > height || b[0] >= b[2] || b[1] >= b[3])
            __builtin_trap();
    }
    return 0;
}
