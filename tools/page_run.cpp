// page_run.cpp - one page through the engine's exports.

#include "page_run.h"

#include <cstring>

#include "interface.h"
#include "vantik.h"

namespace {

using RunFunction = int32_t (*)(EngineContext*, HGLOBAL);

// The export that runs a mode.
RunFunction RunFunctionFor(AnalysisMode mode) {
    switch (mode) {
        case AnalysisMode::kExact:
            return Vantik_Run;
        case AnalysisMode::kClean:
            return Vantik_RunClean;
    }
    return nullptr;
}

// The engine's zones held by context, in its order.
std::vector<KeptZone> ZonesOf(EngineContext* context) {
    std::vector<KeptZone> zones;
    int32_t count = Vantik_GetZones(context, nullptr, 0);
    std::vector<int32_t> values(static_cast<size_t>(count) * 4);
    Vantik_GetZones(context, values.data(), count);
    for (int32_t i = 0; i < count; ++i)
        zones.push_back({values[4 * i], values[4 * i + 1], values[4 * i + 2], values[4 * i + 3]});
    return zones;
}

}  // namespace

HGLOBAL CopyToGlobal(const std::vector<uint8_t>& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
    if (block == nullptr) return nullptr;
    void* at = GlobalLock(block);
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

PageResult RunPage(HGLOBAL block, AnalysisMode mode) {
    PageResult result;
    result.status = -1;
    RunFunction run = RunFunctionFor(mode);
    EngineContext* context = Vantik_Init();
    HGLOBAL output = nullptr;
    if (block != nullptr && context != nullptr && run != nullptr) {
        result.status = run(context, block);
        if (result.status == 0) {
            output = Vantik_GetIZoneImage(context);
            if (output == nullptr) result.status = 1;
            result.zones = ZonesOf(context);
        }
    }
    // The context's page goes before the result is copied out of its block,
    // so that no more than two pages are held at once.
    Vantik_Done(context);
    if (output != nullptr) {
        const uint8_t* bytes = static_cast<const uint8_t*>(GlobalLock(output));
        result.dib.assign(bytes, bytes + GlobalSize(output));
        GlobalUnlock(output);
        Vantik_DestroyIZoneImage(output);
    }
    return result;
}

PageResult RunPageInPlace(HGLOBAL block, AnalysisMode mode) {
    PageResult result;
    result.status = -1;
    EngineContext* context = Vantik_Init();
    uint8_t* dib = block != nullptr ? static_cast<uint8_t*>(GlobalLock(block)) : nullptr;
    if (dib != nullptr && context != nullptr) {
        result.status = RunDibInPlace(context, dib, GlobalSize(block), mode);
        if (result.status == 0) result.zones = ZonesOf(context);
    }
    // The context lends the block's rows: it goes before the block is let go.
    Vantik_Done(context);
    if (dib != nullptr) GlobalUnlock(block);
    return result;
}

PageResult RunPage(const std::vector<uint8_t>& dib, AnalysisMode mode) {
    HGLOBAL block = CopyToGlobal(dib);
    PageResult result = RunPage(block, mode);
    if (block != nullptr) GlobalFree(block);
    return result;
}

PictureBox ToPictureBox(const KeptZone& zone, int32_t rows, bool topDown) {
    PictureBox box;
    box.x0 = zone.left;
    box.x1 = zone.right;
    if (topDown) {
        box.y0 = rows - 1 - zone.top;
        box.y1 = rows - 1 - zone.bottom;
    } else {
        box.y0 = zone.bottom + 1;
        box.y1 = zone.top + 1;
    }
    return box;
}
