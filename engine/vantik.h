/*
 * vantik.h - the Vantik zone engine's public interface (C and C++).
 *
 * Vantik finds regions of inverted (white-on-black) text on a one-bit page
 * and returns the page with those regions turned black-on-white.
 *
 * Calling order: Vantik_Init, Vantik_Run or Vantik_RunClean (any number of
 * times), then Vantik_GetIZoneImage as often as wanted (each call makes a new
 * block that the caller gives back with Vantik_DestroyIZoneImage), and
 * Vantik_Done last.
 *
 * The page crosses in a movable global memory block as a packed DIB: a
 * 40-byte header, two palette entries, then rows of ((width + 31) / 8) & ~3
 * bytes in stored order. The block given to Vantik_Run stays the caller's and
 * is only read during the call.
 *
 * Vantik_Run returns 0 success, 1 out of memory, 2 the DIB was rejected (not
 * one bit per pixel, too short for its rows, or of impossible size), 3 a
 * required argument missing. A context is used by one thread at a time; runs
 * on different contexts are serialised by the library.
 *
 * Vantik_RunClean is Vantik_Run in clean mode: it corrects only whole banners
 * that pass its checks (solid padding above and below, white text enclosed by
 * the dark mass, letters taller than speckle) and leaves everything else,
 * bold headlines, framed photos and black page margins included, unchanged.
 */
#ifndef VANTIK_H
#define VANTIK_H

#include <stdint.h>

#include "kernel.h"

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

#ifdef __cplusplus
}
#endif

#endif /* VANTIK_H */
