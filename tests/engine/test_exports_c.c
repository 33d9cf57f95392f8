/* The public header compiles as C and the shared library runs a page for a
 * C caller. Exits 0 when every check holds. */
#include <stdio.h>
#include <string.h>

#include "vantik.h"

static int failures = 0;

#define CHECK(condition)                                                   \
    do {                                                                   \
        if (!(condition)) {                                                \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, \
                    #condition);                                           \
            ++failures;                                                    \
        }                                                                  \
    } while (0)

int main(void) {
    /* A 16 x 3 page, palette entry 0 white, and a bit count that is refused. */
    unsigned char dib[48 + 12];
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
    dib[48] = 0x81;
    dib[53] = 0x7E;
    dib[58] = 0xFF;

    block = GlobalAlloc(GMEM_MOVEABLE, sizeof(dib));
    memcpy(GlobalLock(block), dib, sizeof(dib));
    GlobalUnlock(block);

    context = Vantik_Init();
    CHECK(context != NULL);
    CHECK(Vantik_Run(context, block) == 0);
    CHECK(Vantik_GetZones(context, zones, 1) == 0);
    output = Vantik_GetIZoneImage(context);
    CHECK(output != NULL);
    if (output != NULL) {
        bytes = (unsigned char*)GlobalLock(output);
        CHECK(GlobalSize(output) == sizeof(dib));
        CHECK(bytes[8] == 3 && bytes[9] == 0);       /* positive height */
        CHECK(bytes[40] == 255 && bytes[44] == 0);   /* entry 0 white, entry 1 black */
        CHECK(memcmp(bytes + 48, dib + 48, 12) == 0);
        GlobalUnlock(output);
        CHECK(Vantik_DestroyIZoneImage(output) == NULL);
    }

    bytes = (unsigned char*)GlobalLock(block);
    bytes[14] = 24;
    GlobalUnlock(block);
    CHECK(Vantik_Run(context, block) == 2);
    CHECK(Vantik_GetIZoneImage(context) == NULL);
    CHECK(Vantik_Run(NULL, block) == 3);
    Vantik_Done(context);
    Vantik_Done(NULL);
    GlobalFree(block);

    printf("%s\n", failures == 0 ? "all checks held" : "checks failed");
    return failures == 0 ? 0 : 1;
}
