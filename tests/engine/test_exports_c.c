/* The public header compiles as C and the shared library runs a page for a
 * C caller. Exits 0 when every check holds. */
#include <stdio.h>
#include <string.h>

#include "vantik.h"

static int failures = 0;

/* Prints the file, line and text of a failed condition and counts it instead of stopping, so every
   later check still runs; do/while(0) makes the macro one statement. */
#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                   \
        }                                                                                 \
    } while (0)

int main(void) {
    /* A 16 x 3 page, palette entry 0 white, and a bit count that is refused. */
    unsigned char dib[48 + 12];
    /* Width 16 and height -3: a negative height stores the top row first. */
    int32_t header[3] = {40, 16, -3};
    EngineContext* context;
    HGLOBAL block;
    HGLOBAL output;
    unsigned char* bytes;
    int32_t zones[4];

    memset(dib, 0, sizeof(dib));
    memcpy(dib, header, sizeof(header));
    dib[12] = 1;
    dib[14] = 1;
    memset(dib + 40, 255, 3);
    /* 16 pixels take 2 bytes, padded to 4 per row: byte 48 is row 0's first byte, 53 is row 1's
       second, and 58 is a padding byte of row 2. */
    dib[48] = 0x81;
    dib[53] = 0x7E;
    dib[58] = 0xFF;

    block = Vantik_GlobalAlloc(GMEM_MOVEABLE, sizeof(dib));
    memcpy(Vantik_GlobalLock(block), dib, sizeof(dib));
    Vantik_GlobalUnlock(block);

    context = Vantik_Init();
    CHECK(context != NULL);
    CHECK(Vantik_Run(context, block) == 0);
    CHECK(Vantik_GetZones(context, zones, 1) == 0);
    output = Vantik_GetIZoneImage(context);
    CHECK(output != NULL);
    if (output != NULL) {
        bytes = (unsigned char*)Vantik_GlobalLock(output);
        CHECK(Vantik_GlobalSize(output) == sizeof(dib));
        /* The height comes back as +3, while all 12 row bytes, padding included, keep their order. */
        CHECK(bytes[8] == 3 && bytes[9] == 0);     /* positive height */
        /* The input's entry 0 is white, so the output palette is white first and black second. */
        CHECK(bytes[40] == 255 && bytes[44] == 0); /* entry 0 white, entry 1 black */
        CHECK(memcmp(bytes + 48, dib + 48, 12) == 0);
        Vantik_GlobalUnlock(output);
        CHECK(Vantik_DestroyIZoneImage(output) == NULL);
    }

    bytes = (unsigned char*)Vantik_GlobalLock(block);
    /* Changes biBitCount to 24; the run must return 2 and leave no result image. */
    bytes[14] = 24;
    Vantik_GlobalUnlock(block);
    CHECK(Vantik_Run(context, block) == 2);
    CHECK(Vantik_GetIZoneImage(context) == NULL);
    /* A null context returns 3. */
    CHECK(Vantik_Run(NULL, block) == 3);

    /* The same page as packed rows, top row first: unchanged, no zones. */
    {
        /* Three rows with a 2-byte stride and ink given as one bits, with room for one zone
           record; no record is filled and the bytes stay as they were. */
        unsigned char rows[3 * 2] = {0x81, 0x00, 0x7E, 0x00, 0xFF, 0x00};
        int32_t count = -1;
        CHECK(Vantik_RunPacked(context, rows, 16, 3, 2, VANTIK_INK_ONE, VANTIK_MODE_CLEAN, zones, 1,
                               &count) == 0);
        CHECK(count == 0);
        CHECK(rows[0] == 0x81 && rows[2] == 0x7E && rows[4] == 0xFF);
        /* The same rows given a stride of 1 byte, less than the 2 bytes 16 pixels take, must
           return 2. */
        CHECK(Vantik_RunPacked(context, rows, 16, 3, 1, VANTIK_INK_ONE, VANTIK_MODE_EXACT, NULL, 0,
                               &count) == 2);
    }
    Vantik_Done(context);
    /* Done must accept a null context. */
    Vantik_Done(NULL);
    Vantik_GlobalFree(block);

    printf("%s\n", failures == 0 ? "all checks held" : "checks failed");
    /* The exit code reports any failed check to the caller. */
    return failures == 0 ? 0 : 1;
}
