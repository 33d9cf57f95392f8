/*
 * kernel.h - the small part of a desktop kernel interface that Vantik relies on.
 *
 * Movable global memory blocks carry packed DIBs between the engine and its
 * callers; a critical section serialises the engine; the library entry hook
 * tells the engine when it is loaded into and unloaded from a process.
 *
 *   GlobalAlloc    a new block; GMEM_ZEROINIT fills it with zeros; null when
 *                  the size is 0 or memory runs out
 *   GlobalLock     the block's address (locks nest); null for a bad handle
 *   GlobalUnlock   non-zero while the block is still locked after the call
 *   GlobalFree     null on success, the handle itself when it is not a live
 *                  block (never a block, or freed already)
 *   GlobalSize     the size asked for at allocation, 0 for a bad handle
 *
 * A bad handle is null, a value that was never a block, or a freed block's
 * handle: every call refuses a freed handle as above and never touches the
 * freed bytes, so freeing a block twice is harmless. Handles are reused, the
 * most recently freed last, so a handle kept long after its GlobalFree may
 * come to name a newer block. A value that was never a block is recognised by
 * reading its first eight bytes.
 *
 * Blocks never move, so an address stays valid until GlobalFree. A block
 * allocated by one module (library or program) may be locked and freed by
 * another: every module uses the same handle layout and the C run-time heap.
 *
 * Critical sections are recursive, as the thread that holds one may enter it
 * again. Usable from C and C++.
 *
 * On Windows the kernel itself provides all of this: the header includes
 * <windows.h> (without its min and max macros), and VANTIK_LIBRARY_ENTRY
 * becomes the DLL's entry function.
 */
#ifndef VANTIK_PLATFORM_KERNEL_H
#define VANTIK_PLATFORM_KERNEL_H

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#ifdef __cplusplus
#define VANTIK_ENTRY_LINKAGE_ extern "C"
#else
#define VANTIK_ENTRY_LINKAGE_
#endif

/* fn(DLL_PROCESS_ATTACH) when the DLL is loaded, fn(DLL_PROCESS_DETACH) when
 * it is unloaded or the process ends; thread notices are passed on as well
 * (fn ignores reasons it does not know). A false result fails the load. */
#define VANTIK_LIBRARY_ENTRY(fn)                                                                   \
    VANTIK_ENTRY_LINKAGE_ BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) { \
        (void)instance;                                                                            \
        (void)reserved;                                                                            \
        return fn((int)reason) ? TRUE : FALSE;                                                     \
    }

#else /* the Linux layer */

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* HGLOBAL;

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes);
void* GlobalLock(HGLOBAL block);
int GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);
size_t GlobalSize(HGLOBAL block);

typedef struct CRITICAL_SECTION {
    pthread_mutex_t mutex; /* recursive */
    int initialised;       /* 1 between Initialize and Delete */
} CRITICAL_SECTION;

void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);

/* Reasons given to a library's entry function. */
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1

#ifdef __cplusplus
}
#endif

/*
 * VANTIK_LIBRARY_ENTRY(fn) makes fn(DLL_PROCESS_ATTACH) run when the module
 * that contains it is loaded and fn(DLL_PROCESS_DETACH) when it is unloaded
 * (or the process ends). Use it once per module.
 */
#define VANTIK_LIBRARY_ENTRY(fn)                                          \
    __attribute__((constructor)) static void vantikLibraryAttach_(void) { \
        (void)fn(DLL_PROCESS_ATTACH);                                     \
    }                                                                     \
    __attribute__((destructor)) static void vantikLibraryDetach_(void) {  \
        (void)fn(DLL_PROCESS_DETACH);                                     \
    }

#endif /* _WIN32 */

#endif /* VANTIK_PLATFORM_KERNEL_H */
