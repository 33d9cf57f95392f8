/*
 * vantik.h - the Vantik zone engine's public interface (C and C++).
 *
 * Vantik finds regions of inverted (white-on-black) text on a one-bit page
 * and returns the page with those regions turned black-on-white.
 *
 * Two ways in:
 *   - Vantik_RunPacked takes packed one-bit rows in the caller's own buffer
 *     (top row first, any stride), corrects them in place and returns the
 *     zones as boxes of the picture. No memory blocks are involved.
 *   - Vantik_Run and Vantik_RunClean take the page as a packed DIB in a
 *     movable global memory block; the result is fetched as a new block
 *     (Vantik_GetIZoneImage) and the zones with Vantik_GetZones.
 *
 * Calling order: Vantik_Init, any number of runs, Vantik_GetIZoneImage as
 * often as wanted (each call makes a new block that the caller gives back
 * with Vantik_DestroyIZoneImage), and Vantik_Done last.
 *
 * The DIB: a 40-byte header, two palette entries, then rows of
 * ((width + 31) / 8) & ~3 bytes in stored order. The block given to
 * Vantik_Run stays the caller's and is only read during the call.
 *
 * Memory blocks: Vantik_GlobalAlloc, Vantik_GlobalLock, Vantik_GlobalUnlock,
 * Vantik_GlobalFree and Vantik_GlobalSize make and read them on every system
 * (on Windows they are the kernel's GlobalAlloc ... themselves; elsewhere the
 * library exports them). Flags: GMEM_MOVEABLE, GMEM_ZEROINIT, GHND.
 *
 * Vantik_Run returns 0 success, 1 out of memory, 2 the DIB was rejected (not
 * one bit per pixel, too short for its rows, or of impossible size), 3 a
 * required argument missing.
 *
 * Threads: a context is used by one thread at a time (a run, and the calls
 * that read its results, must not overlap on the same context). Different
 * threads may use different contexts at once; their runs are serialised by
 * the library.
 *
 * Vantik_RunClean is Vantik_Run in clean mode: it corrects only whole banners
 * that pass its checks (solid padding above and below, white text enclosed by
 * the dark mass, letters taller than speckle) and leaves everything else,
 * bold headlines, framed photos and black page margins included, unchanged.
 */
#ifndef VANTIK_H
#define VANTIK_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#define VANTIK_VERSION_MAJOR 1
#define VANTIK_VERSION_MINOR 0
#define VANTIK_VERSION_PATCH 0
#define VANTIK_VERSION_STRING "1.0.0"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VANTIK_API __attribute__((visibility("default")))
#else
#define VANTIK_API
#endif

typedef struct EngineContext EngineContext;

/* Memory blocks. On Windows the kernel's own functions under portable names;
 * elsewhere the library's exports, with the same contracts:
 *   Vantik_GlobalAlloc   a new block of bytes (GMEM_ZEROINIT: zero-filled);
 *                        null when bytes is 0 or memory runs out
 *   Vantik_GlobalLock    the block's address (locks nest); null for a bad handle
 *   Vantik_GlobalUnlock  non-zero while the block is still locked after the call
 *   Vantik_GlobalFree    null on success, the handle itself when it is not a block
 *   Vantik_GlobalSize    the size asked for at allocation, 0 for a bad handle
 * A block made here may be passed to Vantik_Run, and a block returned by
 * Vantik_GetIZoneImage read with these. */
#if defined(_WIN32)
#define Vantik_GlobalAlloc GlobalAlloc
#define Vantik_GlobalLock GlobalLock
#define Vantik_GlobalUnlock GlobalUnlock
#define Vantik_GlobalFree GlobalFree
#define Vantik_GlobalSize GlobalSize
#else
#if !defined(VANTIK_PLATFORM_KERNEL_H)
typedef void* HGLOBAL;
#endif
#ifndef GMEM_FIXED
#define GMEM_FIXED 0x0000u
#endif
#ifndef GMEM_MOVEABLE
#define GMEM_MOVEABLE 0x0002u
#endif
#ifndef GMEM_ZEROINIT
#define GMEM_ZEROINIT 0x0040u
#endif
#ifndef GHND
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#endif
VANTIK_API HGLOBAL Vantik_GlobalAlloc(uint32_t flags, size_t bytes);
VANTIK_API void* Vantik_GlobalLock(HGLOBAL block);
VANTIK_API int Vantik_GlobalUnlock(HGLOBAL block);
VANTIK_API HGLOBAL Vantik_GlobalFree(HGLOBAL block);
VANTIK_API size_t Vantik_GlobalSize(HGLOBAL block);
#endif

/* 1: a new context, or null when it cannot be allocated. */
VANTIK_API EngineContext* Vantik_Init(void);
/* 2: releases the context and all it holds; null does nothing. */
VANTIK_API void Vantik_Done(EngineContext* context);
/* 3: corrects the page in block; see the status codes above. */
VANTIK_API int32_t Vantik_Run(EngineContext* context, HGLOBAL block);
/* 4: a new block holding the result page; null when there is none. */
VANTIK_API HGLOBAL Vantik_GetIZoneImage(EngineContext* context);
/* 5: frees a block from Vantik_GetIZoneImage; null on success. */
VANTIK_API HGLOBAL Vantik_DestroyIZoneImage(HGLOBAL block);
/* 6: copies up to maxZones records (left, top, right, bottom; rows mirrored
 * as kept: top = R - 1 - top, bottom = R - 1 - bottom) into out and returns
 * the number of records held. */
VANTIK_API int32_t Vantik_GetZones(EngineContext* context, int32_t* out, int32_t maxZones);
/* 7: Vantik_Run in clean mode: only whole white-on-black blocks that pass
 * its checks are inverted (the block and its enclosed holes), and the zone
 * list holds one record per inverted block (its trimmed box, rows kept as for
 * Vantik_Run). Statuses, lock and ownership as Vantik_Run. */
VANTIK_API int32_t Vantik_RunClean(EngineContext* context, HGLOBAL block);

#define VANTIK_MODE_EXACT 0 /* the engine's own algorithm, as Vantik_Run */
#define VANTIK_MODE_CLEAN 1 /* clean mode, as Vantik_RunClean */
#define VANTIK_INK_ZERO 0   /* a 0 bit is black (ink), a 1 bit white */
#define VANTIK_INK_ONE 1    /* a 1 bit is black (ink) (PBM, numpy packbits of an ink mask) */

/* 8: corrects a page of packed one-bit rows in place. rows: height rows,
 * top row first, stride bytes apart (stride >= (width + 7) / 8), pixel x of a
 * row is bit 7 - x % 8 of byte x / 8; bits past width are left as they are.
 * Up to maxBoxes zones are written to boxes as four int32 each (x0, y0, x1,
 * y1: origin top-left, x1/y1 exclusive, the command's JSON convention), in
 * the engine's order; *boxCount receives the number of zones found.
 * Returns 0 success, 1 out of memory, 2 rejected input (width or height <= 0,
 * stride too small, size overflow, unknown ink or mode, maxBoxes < 0), 3 a
 * required argument missing (context, rows, boxCount; boxes may be null when
 * maxBoxes is 0). Same pixels and zones as Vantik_Run / Vantik_RunClean on
 * the equivalent DIB (the one the command builds for the same page: rows
 * stored bottom row first, palette entry 0 black for VANTIK_INK_ZERO, white
 * for VANTIK_INK_ONE). The rows are changed only on success; *boxCount is 0
 * on any failure. Afterwards the context holds the run's results as after
 * Vantik_Run (Vantik_GetIZoneImage gives the corrected page as a bottom-up
 * DIB, Vantik_GetZones the zones as kept); a rejected page leaves it empty.
 * The rows are only used during the call. */
VANTIK_API int32_t Vantik_RunPacked(EngineContext* context, uint8_t* rows, int32_t width,
                                    int32_t height, int32_t stride, int32_t ink, int32_t mode,
                                    int32_t* boxes, int32_t maxBoxes, int32_t* boxCount);

#ifdef __cplusplus
}
#endif

#endif /* VANTIK_H */
