// fuzz_engine.cpp - the engine's C interface on arbitrary blocks: the input
// after its first byte becomes a movable global memory block handed to
// Vantik_Run (first byte even) or Vantik_RunClean (odd); on success the
// corrected image and the zones are fetched and the image given back.

#include <cstring>

#include "fuzz_target.h"
#include "vantik.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    bool clean = (data[0] & 1) != 0;
    ++data;
    --size;
    HGLOBAL block = Vantik_GlobalAlloc(GMEM_MOVEABLE, size);
    if (block == nullptr) return 0;
    if (size > 0) {
        void* p = Vantik_GlobalLock(block);
        std::memcpy(p, data, size);
        Vantik_GlobalUnlock(block);
    }
    EngineContext* context = Vantik_Init();
    if (context != nullptr) {
        int32_t status = clean ? Vantik_RunClean(context, block) : Vantik_Run(context, block);
        if (status == 0) {
            HGLOBAL out = Vantik_GetIZoneImage(context);
            if (out != nullptr) Vantik_DestroyIZoneImage(out);
            int32_t zones[4 * 64];
            Vantik_GetZones(context, zones, 64);
        }
        Vantik_Done(context);
    }
    Vantik_GlobalFree(block);
    return 0;
}
