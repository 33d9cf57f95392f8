/*
 * vantik_harness - runs one-bit BMP pages through the engine library the way
 * a Windows program does: the library loaded at run time, every function
 * found by its ordinal, pages handed over in global memory blocks.
 *
 *   vantik_harness LIBRARY OUTDIR PAGE.bmp...
 *
 * For each page and each mode (exact: Vantik_Run, clean: Vantik_RunClean) it
 * runs Init, the run, GetZones, GetIZoneImage, DestroyIZoneImage and Done,
 * and writes OUTDIR/NAME.MODE.bmp (the result block as a BMP file) and
 * OUTDIR/NAME.MODE.zones (the status, then one zone record "left top right
 * bottom" per line, rows as the engine keeps them). A run that the engine
 * refuses leaves only the .zones file with its status. When the library has
 * ordinal 8 (Vantik_RunPacked), the page's rows also go through it in both
 * modes: OUTDIR/NAME.MODE.packed holds the corrected rows and the zones.
 *
 * Pages must be plain one-bit BMP files (40-byte header, no compression, the
 * palette right after the header); the packed DIB is the file after its
 * 14-byte file header, as a Windows program hands it over.
 *
 * On Windows the functions are resolved with GetProcAddress(MAKEINTRESOURCE
 * (ordinal)) only. Built for Linux (the baseline the Windows results are
 * compared with) it looks the same functions up by name in libvantik.so.
 *
 * Exits 0 when every page was read and every result written, 1 otherwise
 * (the reason on stderr), 2 on a usage error.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef _WIN32
#include "kernel.h" /* the program's own blocks; the library's accept them */
#endif
#include "vantik.h"

#ifdef _WIN32
typedef HMODULE Library;
#else
#include <dlfcn.h>
typedef void* Library;
#endif

typedef EngineContext* (*InitFn)(void);
typedef void (*DoneFn)(EngineContext*);
typedef int32_t (*RunFn)(EngineContext*, HGLOBAL);
typedef HGLOBAL (*GetImageFn)(EngineContext*);
typedef HGLOBAL (*DestroyImageFn)(HGLOBAL);
typedef int32_t (*GetZonesFn)(EngineContext*, int32_t*, int32_t);
typedef int32_t (*RunPackedFn)(EngineContext*, uint8_t*, int32_t, int32_t, int32_t, int32_t,
                               int32_t, int32_t*, int32_t, int32_t*);

/* The exports by ordinal (index); the names serve the Linux build. */
static const char* const kExportNames[] = {NULL,
                                           "Vantik_Init",
                                           "Vantik_Done",
                                           "Vantik_Run",
                                           "Vantik_GetIZoneImage",
                                           "Vantik_DestroyIZoneImage",
                                           "Vantik_GetZones",
                                           "Vantik_RunClean",
                                           "Vantik_RunPacked"};
enum { kFirstOrdinal = 1, kRequiredOrdinals = 7, kPackedOrdinal = 8 };

/* Output names: OUTDIR/NAME (the stem), then ".MODE.SUFFIX". */
enum { kStemMax = 4096, kPathMax = kStemMax + 32 };

typedef struct Engine {
    InitFn init;                 /* 1 */
    DoneFn done;                 /* 2 */
    RunFn run;                   /* 3 */
    GetImageFn getImage;         /* 4 */
    DestroyImageFn destroyImage; /* 5 */
    GetZonesFn getZones;         /* 6 */
    RunFn runClean;              /* 7 */
    RunPackedFn runPacked;       /* 8; null when the library has no ordinal 8 */
} Engine;

/* The export with this ordinal stored into *slot (a function pointer of any
 * type); returns 0 when the library has none. */
static int Resolve(Library library, int ordinal, void* slot, size_t slotSize) {
#ifdef _WIN32
    FARPROC found = GetProcAddress(library, MAKEINTRESOURCEA(ordinal));
#else
    void* found = dlsym(library, kExportNames[ordinal]);
#endif
    if (found == NULL || slotSize != sizeof(found)) return 0;
    memcpy(slot, &found, slotSize);
    return 1;
}

static Library OpenLibrary(const char* path) {
#ifdef _WIN32
    return LoadLibraryA(path);
#else
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
}

static void CloseLibrary(Library library) {
#ifdef _WIN32
    FreeLibrary(library);
#else
    dlclose(library);
#endif
}

/* Loads every export; returns 0 (reason on stderr) when one is missing. */
static int LoadEngine(Library library, Engine* engine) {
    void* slots[kPackedOrdinal + 1];
    size_t sizes[kPackedOrdinal + 1];
    int ordinal;
    slots[1] = &engine->init, sizes[1] = sizeof(engine->init);
    slots[2] = &engine->done, sizes[2] = sizeof(engine->done);
    slots[3] = &engine->run, sizes[3] = sizeof(engine->run);
    slots[4] = &engine->getImage, sizes[4] = sizeof(engine->getImage);
    slots[5] = &engine->destroyImage, sizes[5] = sizeof(engine->destroyImage);
    slots[6] = &engine->getZones, sizes[6] = sizeof(engine->getZones);
    slots[7] = &engine->runClean, sizes[7] = sizeof(engine->runClean);
    slots[8] = &engine->runPacked, sizes[8] = sizeof(engine->runPacked);
    memset(engine, 0, sizeof(*engine));
    for (ordinal = kFirstOrdinal; ordinal <= kRequiredOrdinals; ++ordinal) {
        if (!Resolve(library, ordinal, slots[ordinal], sizes[ordinal])) {
            fprintf(stderr, "vantik_harness: no export at ordinal %d (%s)\n", ordinal,
                    kExportNames[ordinal]);
            return 0;
        }
    }
    (void)Resolve(library, kPackedOrdinal, slots[kPackedOrdinal], sizes[kPackedOrdinal]);
    return 1;
}

static uint32_t Get32(const uint8_t* at) {
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

static void Put32(uint8_t* at, uint32_t value) {
    at[0] = (uint8_t)value;
    at[1] = (uint8_t)(value >> 8);
    at[2] = (uint8_t)(value >> 16);
    at[3] = (uint8_t)(value >> 24);
}

/* The whole file in a new buffer (freed by the caller), or null. */
static uint8_t* ReadFile_(const char* path, size_t* size) {
    FILE* file = fopen(path, "rb");
    uint8_t* bytes = NULL;
    long length;
    if (file == NULL) return NULL;
    if (fseek(file, 0, SEEK_END) == 0 && (length = ftell(file)) > 0 &&
        fseek(file, 0, SEEK_SET) == 0) {
        bytes = (uint8_t*)malloc((size_t)length);
        if (bytes != NULL && fread(bytes, 1, (size_t)length, file) != (size_t)length) {
            free(bytes);
            bytes = NULL;
        }
        *size = (size_t)length;
    }
    fclose(file);
    return bytes;
}

/* Writes head then body to path; returns 0 on failure (reason on stderr). */
static int WriteFile_(const char* path, const void* head, size_t headSize, const void* body,
                      size_t bodySize) {
    FILE* file = fopen(path, "wb");
    int written;
    if (file == NULL) {
        fprintf(stderr, "vantik_harness: %s: cannot create\n", path);
        return 0;
    }
    written = fwrite(head, 1, headSize, file) == headSize &&
              (bodySize == 0 || fwrite(body, 1, bodySize, file) == bodySize);
    if (fclose(file) != 0) written = 0;
    if (!written) fprintf(stderr, "vantik_harness: %s: cannot write\n", path);
    return written;
}

/* Bytes of a packed one-bit DIB from its header: header, two palette
 * entries, rows padded to four bytes; 0 when the sizes are impossible. */
static size_t DibBytes(const uint8_t* dib) {
    int64_t width = (int32_t)Get32(dib + 4);
    int64_t height = (int32_t)Get32(dib + 8);
    if (width < 0) width = -width;
    if (height < 0) height = -height;
    if (width == 0 || height == 0 || width > (int64_t)1 << 30 || height > (int64_t)1 << 30)
        return 0;
    return (size_t)(48 + ((width + 31) / 32) * 4 * height);
}

/* The file name of path without folders and without ".bmp". */
static void PageName(const char* path, char* name, size_t size) {
    const char* base = path;
    const char* at;
    size_t length;
    for (at = path; *at != '\0'; ++at)
        if (*at == '/' || *at == '\\') base = at + 1;
    length = strlen(base);
    if (length > 4 && strcmp(base + length - 4, ".bmp") == 0) length -= 4;
    if (length >= size) length = size - 1;
    memcpy(name, base, length);
    name[length] = '\0';
}

/* The zone list of a context as text: "status S\n" then a line per zone. */
static int ZoneText(const Engine* engine, EngineContext* context, int32_t status, char** text) {
    int32_t count = status == 0 ? engine->getZones(context, NULL, 0) : 0;
    int32_t* zones = NULL;
    size_t used;
    int32_t i;
    *text = (char*)malloc(32 + (size_t)(count > 0 ? count : 0) * 48);
    if (*text == NULL) return 0;
    used = (size_t)sprintf(*text, "status %d\n", (int)status);
    if (count > 0) {
        zones = (int32_t*)malloc((size_t)count * 4 * sizeof(int32_t));
        if (zones == NULL || engine->getZones(context, zones, count) != count) {
            free(zones);
            return 0;
        }
        for (i = 0; i < count; ++i)
            used += (size_t)sprintf(*text + used, "%d %d %d %d\n", (int)zones[4 * i],
                                    (int)zones[4 * i + 1], (int)zones[4 * i + 2],
                                    (int)zones[4 * i + 3]);
        free(zones);
    }
    return 1;
}

/* One page in one mode through Run or RunClean; returns 0 on failure. */
static int RunBlock(const Engine* engine, const uint8_t* dib, size_t dibSize, int clean,
                    const char* stem) {
    static const char* const kModes[] = {"exact", "clean"};
    char path[kPathMax];
    char* zoneText = NULL;
    EngineContext* context;
    HGLOBAL input, output;
    int32_t status;
    int ok = 1;

    input = GlobalAlloc(GMEM_MOVEABLE, dibSize);
    if (input == NULL) return 0;
    memcpy(GlobalLock(input), dib, dibSize);
    GlobalUnlock(input);
    context = engine->init();
    if (context == NULL) {
        GlobalFree(input);
        fprintf(stderr, "vantik_harness: %s: Vantik_Init failed\n", stem);
        return 0;
    }
    status = clean ? engine->runClean(context, input) : engine->run(context, input);
    if (!ZoneText(engine, context, status, &zoneText)) ok = 0;
    snprintf(path, sizeof(path), "%s.%s.zones", stem, kModes[clean]);
    if (ok) ok = WriteFile_(path, zoneText, strlen(zoneText), NULL, 0);
    free(zoneText);

    output = status == 0 ? engine->getImage(context) : NULL;
    if (status == 0 && output == NULL) {
        fprintf(stderr, "vantik_harness: %s: no result image\n", stem);
        ok = 0;
    }
    if (output != NULL) {
        const uint8_t* bytes = (const uint8_t*)GlobalLock(output);
        size_t bytesSize = bytes != NULL ? DibBytes(bytes) : 0;
        uint8_t head[14] = {'B', 'M'};
        if (bytesSize == 0 || GlobalSize(output) < bytesSize) {
            fprintf(stderr, "vantik_harness: %s: result block shorter than its rows\n", stem);
            ok = 0;
        } else {
            Put32(head + 2, (uint32_t)(14 + bytesSize));
            Put32(head + 10, 14 + 48);
            snprintf(path, sizeof(path), "%s.%s.bmp", stem, kModes[clean]);
            if (ok) ok = WriteFile_(path, head, sizeof(head), bytes, bytesSize);
        }
        GlobalUnlock(output);
        if (engine->destroyImage(output) != NULL) {
            fprintf(stderr, "vantik_harness: %s: Vantik_DestroyIZoneImage refused its block\n",
                    stem);
            ok = 0;
        }
    }
    engine->done(context);
    GlobalFree(input);
    return ok;
}

/* One page in one mode through RunPacked, on a copy of the DIB's rows put
 * top row first, palette entry 0 as the ink bit's meaning. Writes
 * OUTDIR/NAME.MODE.packed: the status and zone lines, then the corrected
 * rows. Returns 0 on failure. */
static int RunPackedRows(const Engine* engine, const uint8_t* dib, size_t dibSize, int clean,
                         const char* stem) {
    static const char* const kModes[] = {"exact", "clean"};
    enum { kMaxBoxes = 4096 };
    int32_t width = (int32_t)Get32(dib + 4);
    int32_t height = (int32_t)Get32(dib + 8);
    int32_t rows = height < 0 ? -height : height;
    size_t stride = (size_t)(((int64_t)(width < 0 ? -width : width) + 31) / 32 * 4);
    int32_t ink = dib[40] + dib[41] + dib[42] < 3 * 128 ? VANTIK_INK_ZERO : VANTIK_INK_ONE;
    int32_t* boxes = (int32_t*)malloc(kMaxBoxes * 4 * sizeof(int32_t));
    uint8_t* pixels = (uint8_t*)malloc(dibSize - 48);
    char* text = (char*)malloc(32 + (size_t)kMaxBoxes * 48);
    char path[kPathMax];
    EngineContext* context = NULL;
    int32_t count = 0, status, y, i;
    size_t used;
    int ok = 0;

    if (boxes == NULL || pixels == NULL || text == NULL || (context = engine->init()) == NULL)
        goto done;
    for (y = 0; y < rows; ++y) {
        int32_t stored = height > 0 ? rows - 1 - y : y; /* bottom-up rows come last row first */
        memcpy(pixels + (size_t)y * stride, dib + 48 + (size_t)stored * stride, stride);
    }
    status =
        engine->runPacked(context, pixels, width, rows, (int32_t)stride, ink,
                          clean ? VANTIK_MODE_CLEAN : VANTIK_MODE_EXACT, boxes, kMaxBoxes, &count);
    used = (size_t)sprintf(text, "status %d\nzones %d\n", (int)status, (int)count);
    for (i = 0; status == 0 && i < count && i < kMaxBoxes; ++i)
        used +=
            (size_t)sprintf(text + used, "%d %d %d %d\n", (int)boxes[4 * i], (int)boxes[4 * i + 1],
                            (int)boxes[4 * i + 2], (int)boxes[4 * i + 3]);
    snprintf(path, sizeof(path), "%s.%s.packed", stem, kModes[clean]);
    ok = WriteFile_(path, text, used, pixels, dibSize - 48);
done:
    if (!ok) fprintf(stderr, "vantik_harness: %s: Vantik_RunPacked not run or not written\n", stem);
    if (context != NULL) engine->done(context);
    free(text);
    free(pixels);
    free(boxes);
    return ok;
}

/* Runs one BMP file in both modes; returns 0 on failure. */
static int RunPage(const Engine* engine, const char* page, const char* outDir) {
    char name[1024];
    char stem[kStemMax];
    size_t fileSize = 0, dibSize;
    uint8_t* file = ReadFile_(page, &fileSize);
    const uint8_t* dib;
    int ok = 1, clean;

    if (file == NULL) {
        fprintf(stderr, "vantik_harness: %s: cannot read\n", page);
        return 0;
    }
    dib = file + 14;
    if (fileSize < 14 + 48 || file[0] != 'B' || file[1] != 'M' || Get32(file + 10) != 14 + 48 ||
        Get32(dib) != 40 || dib[14] != 1 || dib[15] != 0 || Get32(dib + 16) != 0 ||
        Get32(dib + 32) > 2 || (dibSize = DibBytes(dib)) == 0 || fileSize - 14 < dibSize) {
        fprintf(stderr, "vantik_harness: %s: not a plain one-bit BMP\n", page);
        free(file);
        return 0;
    }
    PageName(page, name, sizeof(name));
    if (snprintf(stem, sizeof(stem), "%s/%s", outDir, name) >= (int)sizeof(stem)) {
        fprintf(stderr, "vantik_harness: %s: output name too long\n", page);
        free(file);
        return 0;
    }
    for (clean = 0; clean <= 1; ++clean) {
        if (!RunBlock(engine, dib, dibSize, clean, stem)) ok = 0;
        if (engine->runPacked != NULL && !RunPackedRows(engine, dib, dibSize, clean, stem)) ok = 0;
    }
    free(file);
    return ok;
}

int main(int argc, char** argv) {
    Library library;
    Engine engine;
    int i, ok = 1;

    if (argc < 4) {
        fprintf(stderr, "usage: vantik_harness LIBRARY OUTDIR PAGE.bmp...\n");
        return 2;
    }
    library = OpenLibrary(argv[1]);
    if (library == NULL) {
        fprintf(stderr, "vantik_harness: %s: cannot load\n", argv[1]);
        return 1;
    }
    if (!LoadEngine(library, &engine)) {
        CloseLibrary(library);
        return 1;
    }
    engine.done(NULL); /* null does nothing */
    for (i = 3; i < argc; ++i)
        if (!RunPage(&engine, argv[i], argv[2])) ok = 0;
    CloseLibrary(library);
    printf("%d pages, %s%s\n", argc - 3, ok ? "all results written" : "failures",
           engine.runPacked != NULL ? " (with the plain-buffer entry point)" : "");
    return ok ? 0 : 1;
}
