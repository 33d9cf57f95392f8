// global_blocks.cpp - the memory-block functions the library exports.
//
// A caller outside the library needs blocks to hand a DIB to Vantik_Run and
// to read the one Vantik_GetIZoneImage returns. On Windows the kernel supplies
// them (vantik.h maps the names); elsewhere the kernel layer is linked into
// the library and hidden, so these exports pass straight through to it under
// names that cannot clash with any other library of the process.
//
//   Vantik_GlobalAlloc, Vantik_GlobalLock, Vantik_GlobalUnlock,
//   Vantik_GlobalFree, Vantik_GlobalSize

#include "kernel.h"
#include "vantik.h"

#if !defined(_WIN32)

extern "C" {

// A new block of bytes (zero-filled with GMEM_ZEROINIT), or null when bytes
// is 0 or memory runs out. The caller frees it with Vantik_GlobalFree.
VANTIK_API HGLOBAL Vantik_GlobalAlloc(uint32_t flags, size_t bytes) {
    return GlobalAlloc(flags, bytes);
}

// The block's address (locks nest), or null for a handle that is not a block.
VANTIK_API void* Vantik_GlobalLock(HGLOBAL block) {
    return GlobalLock(block);
}

// Undoes one Vantik_GlobalLock. Returns non-zero while the block is still
// locked after the call.
VANTIK_API int Vantik_GlobalUnlock(HGLOBAL block) {
    return GlobalUnlock(block);
}

// Frees a block. Returns null on success, the handle itself when it is not a
// block.
VANTIK_API HGLOBAL Vantik_GlobalFree(HGLOBAL block) {
    return GlobalFree(block);
}

// The size asked for at allocation, or 0 for a handle that is not a block.
VANTIK_API size_t Vantik_GlobalSize(HGLOBAL block) {
    return GlobalSize(block);
}

}  // extern "C"

#endif
