/* caller.c - a program outside the library using it as any other project
 * would: only <vantik.h> and -lvantik.
 *
 * It draws a page (body text, a dark banner of light letters, more body
 * text) and corrects it through both entry points in both modes:
 *   - Vantik_RunPacked on packed rows (a 1 bit is ink, as in a PBM);
 *   - Vantik_Run / Vantik_RunClean on the same page as a bottom-up DIB in a
 *     block made with Vantik_GlobalAlloc, the result read back with
 *     Vantik_GetIZoneImage and Vantik_GetZones.
 * Both must find the banner, agree on its box and on every pixel, and every
 * block is given back. Prints one line per mode and exits 0 when every
 * check held, 1 otherwise. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vantik.h>

enum { kWidth = 1300, kHeight = 420, kMaxZones = 8 };

static int failures = 0;

#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                   \
        }                                                                                 \
    } while (0)

/* A 5 x 7 dot font of the letters used below. */
static const char* Glyph(char letter, int row) {
    static const char* const rows[][7] = {
        {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}, /* A */
        {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}, /* E */
        {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}, /* I */
        {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}, /* K */
        {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}, /* N */
        {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}, /* O */
        {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}, /* R */
        {".####", "#....", "#....", ".###.", "....#", "....#", "####."}, /* S */
        {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}, /* T */
        {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}, /* V */
    };
    const char* letters = "AEIKNORSTV";
    const char* at = strchr(letters, letter);
    return letter != '\0' && at != NULL ? rows[at - letters][row] : NULL;
}

/* Pixels [x0, x1) x [y0, y1) of packed rows (a 1 bit is ink) set to ink. */
static void Paint(unsigned char* rows, int stride, int x0, int y0, int x1, int y1, int ink) {
    int x, y;
    for (y = y0; y < y1; ++y)
        for (x = x0; x < x1; ++x) {
            unsigned char mask = (unsigned char)(0x80 >> (x % 8));
            if (ink)
                rows[y * stride + x / 8] |= mask;
            else
                rows[y * stride + x / 8] &= (unsigned char)~mask;
        }
}

static void Text(unsigned char* rows, int stride, int x, int y, const char* text, int scale,
                 int ink) {
    int r, c;
    for (; *text != '\0'; ++text, x += 6 * scale)
        for (r = 0; r < 7; ++r)
            for (c = 0; c < 5; ++c)
                if (Glyph(*text, r) != NULL && Glyph(*text, r)[c] == '#')
                    Paint(rows, stride, x + c * scale, y + r * scale, x + (c + 1) * scale,
                          y + (r + 1) * scale, ink);
}

static int Bit(const unsigned char* row, int x) {
    return (row[x / 8] >> (7 - x % 8)) & 1;
}

/* The page as a bottom-up DIB in a new block: palette entry 0 white, entry 1
 * black, so a 1 bit is ink as in the packed rows. */
static HGLOBAL MakeDib(const unsigned char* rows, int stride) {
    int dibStride = ((kWidth + 31) / 8) & ~3;
    size_t bytes = 48 + (size_t)dibStride * kHeight;
    HGLOBAL block = Vantik_GlobalAlloc(GHND, bytes);
    unsigned char* dib;
    int32_t header[3] = {40, kWidth, kHeight};
    int y;
    if (block == NULL) return NULL;
    dib = (unsigned char*)Vantik_GlobalLock(block);
    memcpy(dib, header, sizeof(header));
    dib[12] = 1; /* planes */
    dib[14] = 1; /* bits per pixel */
    memset(dib + 40, 255, 3);
    for (y = 0; y < kHeight; ++y)
        memcpy(dib + 48 + (size_t)(kHeight - 1 - y) * dibStride, rows + (size_t)y * stride,
               (size_t)stride);
    Vantik_GlobalUnlock(block);
    return block;
}

/* One mode through both entry points. */
static void RunMode(EngineContext* context, const unsigned char* page, int stride, int mode) {
    const char* name = mode == VANTIK_MODE_CLEAN ? "clean" : "exact";
    size_t pageBytes = (size_t)stride * kHeight;
    unsigned char* rows = (unsigned char*)malloc(pageBytes);
    int32_t boxes[4 * kMaxZones];
    int32_t kept[4 * kMaxZones];
    int32_t count = -1, keptCount, i, x, y;
    HGLOBAL input, output;
    int dibStride = ((kWidth + 31) / 8) & ~3;
    long changed = 0;

    if (rows == NULL) {
        ++failures;
        return;
    }
    memcpy(rows, page, pageBytes);
    CHECK(Vantik_RunPacked(context, rows, kWidth, kHeight, stride, VANTIK_INK_ONE, mode, boxes,
                           kMaxZones, &count) == 0);
    CHECK(count == 1);
    if (count >= 1) {
        /* The banner is [100, 1200) x [110, 200). */
        CHECK(boxes[0] >= 95 && boxes[0] <= 110 && boxes[2] >= 1190 && boxes[2] <= 1205);
        CHECK(boxes[1] >= 105 && boxes[1] <= 115 && boxes[3] >= 195 && boxes[3] <= 205);
    }
    for (i = 0; i < (int32_t)pageBytes; ++i) changed += rows[i] != page[i];
    CHECK(changed > 0);

    input = MakeDib(page, stride);
    CHECK(input != NULL);
    if (input != NULL) {
        CHECK((mode == VANTIK_MODE_CLEAN ? Vantik_RunClean(context, input)
                                         : Vantik_Run(context, input)) == 0);
        keptCount = Vantik_GetZones(context, kept, kMaxZones);
        CHECK(keptCount == count);
        for (i = 0; i < keptCount && i < count && i < kMaxZones; ++i) {
            /* Rows kept mirrored; for a bottom-up DIB y0 = bottom + 1, y1 = top + 1. */
            CHECK(kept[4 * i] == boxes[4 * i] && kept[4 * i + 2] == boxes[4 * i + 2]);
            CHECK(kept[4 * i + 3] + 1 == boxes[4 * i + 1] &&
                  kept[4 * i + 1] + 1 == boxes[4 * i + 3]);
        }
        output = Vantik_GetIZoneImage(context);
        CHECK(output != NULL);
        if (output != NULL) {
            const unsigned char* dib = (const unsigned char*)Vantik_GlobalLock(output);
            CHECK(Vantik_GlobalSize(output) == 48 + (size_t)dibStride * kHeight);
            for (y = 0; y < kHeight; ++y) {
                const unsigned char* stored = dib + 48 + (size_t)(kHeight - 1 - y) * dibStride;
                for (x = 0; x < kWidth; ++x)
                    if (Bit(stored, x) != Bit(rows + (size_t)y * stride, x)) {
                        fprintf(stderr, "%s: pixel (%d, %d) differs\n", name, (int)x, (int)y);
                        ++failures;
                        y = kHeight;
                        break;
                    }
            }
            Vantik_GlobalUnlock(output);
            CHECK(Vantik_DestroyIZoneImage(output) == NULL);
        }
        CHECK(Vantik_GlobalFree(input) == NULL);
    }
    printf("%s: %d zone(s)", name, (int)count);
    for (i = 0; i < count && i < kMaxZones; ++i)
        printf(" [%d,%d,%d,%d]", (int)boxes[4 * i], (int)boxes[4 * i + 1], (int)boxes[4 * i + 2],
               (int)boxes[4 * i + 3]);
    printf(", %ld bytes changed\n", changed);
    free(rows);
}

int main(void) {
    int stride = (kWidth + 7) / 8;
    unsigned char* page = (unsigned char*)calloc((size_t)stride * kHeight, 1);
    EngineContext* context = Vantik_Init();
    int32_t count = -1;

    printf("vantik %s\n", VANTIK_VERSION_STRING);
    CHECK(page != NULL && context != NULL);
    if (page == NULL || context == NULL) return 1;
    Text(page, stride, 60, 20, "VANTIK SORTS TEXT", 3, 1);
    Text(page, stride, 60, 50, "VANTIK SORTS TEXT", 3, 1);
    Paint(page, stride, 100, 110, 1200, 200, 1);
    Text(page, stride, 127, 137, "RESTORE VANTIK", 5, 0);
    Text(page, stride, 60, 340, "ONE KIND OR ANOTHER", 3, 1);
    Text(page, stride, 60, 370, "ONE KIND OR ANOTHER", 3, 1);

    RunMode(context, page, stride, VANTIK_MODE_EXACT);
    RunMode(context, page, stride, VANTIK_MODE_CLEAN);

    /* Refusals: a stride too small, and a missing count. */
    CHECK(Vantik_RunPacked(context, page, kWidth, kHeight, 1, VANTIK_INK_ONE, VANTIK_MODE_EXACT,
                           NULL, 0, &count) == 2);
    CHECK(Vantik_RunPacked(context, page, kWidth, kHeight, stride, VANTIK_INK_ONE,
                           VANTIK_MODE_EXACT, NULL, 0, NULL) == 3);

    Vantik_Done(context);
    free(page);
    printf("%s\n", failures == 0 ? "all checks held" : "checks failed");
    return failures == 0 ? 0 : 1;
}
