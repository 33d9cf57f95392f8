// page_run.cpp - one page through the engine's exports.

#include "page_run.h"

#include <cstring>

#include "vantik.h"

PageResult RunPage(const std::vector<uint8_t>& dib) {
    PageResult result;
    result.status = -1;
    HGLOBAL input = GlobalAlloc(GMEM_MOVEABLE, dib.empty() ? 1 : dib.size());
    EngineContext* context = Vantik_Init();
    if (input != nullptr && context != nullptr) {
        void* at = GlobalLock(input);
        if (!dib.empty()) std::memcpy(at, dib.data(), dib.size());
        GlobalUnlock(input);
        result.status = Vantik_Run(context, input);
        if (result.status == 0) {
            HGLOBAL output = Vantik_GetIZoneImage(context);
            if (output != nullptr) {
                const uint8_t* bytes = static_cast<const uint8_t*>(GlobalLock(output));
                result.dib.assign(bytes, bytes + GlobalSize(output));
                GlobalUnlock(output);
                Vantik_DestroyIZoneImage(output);
            } else {
                result.status = 1;
            }
            int32_t count = Vantik_GetZones(context, nullptr, 0);
            std::vector<int32_t> values(static_cast<size_t>(count) * 4);
            Vantik_GetZones(context, values.data(), count);
            for (int32_t i = 0; i < count; ++i)
                result.zones.push_back({values[4 * i], values[4 * i + 1], values[4 * i + 2],
                                        values[4 * i + 3]});
        }
    }
    Vantik_Done(context);
    if (input != nullptr) GlobalFree(input);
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
