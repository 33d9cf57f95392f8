/* peer_leptonica: the job of `vantik` done with Leptonica, for side-by-side
 * CPU figures (bench_peer.py). Only what the comparison needs:
 *
 *   peer_leptonica job FORMAT FOLDER INPUT...   read each input, turn its
 *       reverse-video regions black-on-white (pixAutoPhotoinvert), write
 *       FOLDER/NAME in FORMAT
 *   peer_leptonica convert FORMAT OUTPUT INPUT  rewrite a page in FORMAT
 *   peer_leptonica conncomp INPUT [REPEAT]      CPU ms of pixConnComp (8-connected,
 *       boxes only) and of pixAutoPhotoinvert on the page, the smallest of
 *       REPEAT calls each
 *
 * FORMAT: bmp, g4 (CCITT G4 TIFF), png, pnm. A page of more than one bit is
 * thresholded at 128 first, as vantik does. Exit status 1 on any failure.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <leptonica/allheaders.h>

static int FormatOf(const char* name) {
    if (strcmp(name, "bmp") == 0) return IFF_BMP;
    if (strcmp(name, "g4") == 0) return IFF_TIFF_G4;
    if (strcmp(name, "png") == 0) return IFF_PNG;
    if (strcmp(name, "pnm") == 0) return IFF_PNM;
    return -1;
}

/* The page at path as one bit per pixel, or NULL. */
static PIX* ReadBilevel(const char* path) {
    PIX* pix = pixRead(path);
    if (pix == NULL || pixGetDepth(pix) == 1) return pix;
    PIX* bilevel = pixConvertTo1(pix, 128);
    pixDestroy(&pix);
    return bilevel;
}

static double CpuMs(void) {
    struct timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double)now.tv_sec * 1e3 + (double)now.tv_nsec / 1e6;
}

/* Prints the smallest CPU time of repeat calls of pixConnComp and of
 * pixAutoPhotoinvert on the page at path. */
static int TimeConnComp(const char* path, int repeat) {
    PIX* pix = ReadBilevel(path);
    if (pix == NULL) return 1;
    double best = 1e300, bestInvert = 1e300;
    for (int k = 0; k < repeat; ++k) {
        double start = CpuMs();
        BOXA* boxa = pixConnComp(pix, NULL, 8);
        double spent = CpuMs() - start;
        boxaDestroy(&boxa);
        if (spent < best) best = spent;
        start = CpuMs();
        PIX* corrected = pixAutoPhotoinvert(pix, 0, NULL, NULL);
        spent = CpuMs() - start;
        pixDestroy(&corrected);
        if (spent < bestInvert) bestInvert = spent;
    }
    printf("pixConnComp %.3f\npixAutoPhotoinvert %.3f\n", best, bestInvert);
    pixDestroy(&pix);
    return 0;
}

int main(int argc, char** argv) {
    setMsgSeverity(L_SEVERITY_NONE);
    if (argc >= 5 && strcmp(argv[1], "job") == 0 && FormatOf(argv[2]) >= 0) {
        int format = FormatOf(argv[2]);
        for (int i = 4; i < argc; ++i) {
            PIX* pix = ReadBilevel(argv[i]);
            if (pix == NULL) return 1;
            PIX* corrected = pixAutoPhotoinvert(pix, 0, NULL, NULL);
            pixDestroy(&pix);
            if (corrected == NULL) return 1;
            const char* name = strrchr(argv[i], '/');
            char out[4096];
            snprintf(out, sizeof out, "%s/%s", argv[3], name ? name + 1 : argv[i]);
            int failed = pixWrite(out, corrected, format);
            pixDestroy(&corrected);
            if (failed) return 1;
        }
        return 0;
    }
    if (argc == 5 && strcmp(argv[1], "convert") == 0 && FormatOf(argv[2]) >= 0) {
        PIX* pix = ReadBilevel(argv[4]);
        if (pix == NULL) return 1;
        int failed = pixWrite(argv[3], pix, FormatOf(argv[2]));
        pixDestroy(&pix);
        return failed ? 1 : 0;
    }
    if ((argc == 3 || argc == 4) && strcmp(argv[1], "conncomp") == 0) {
        int repeat = argc == 4 ? atoi(argv[3]) : 20;
        return TimeConnComp(argv[2], repeat > 0 ? repeat : 1);
    }
    fprintf(stderr,
            "usage: peer_leptonica job FORMAT FOLDER INPUT... | convert FORMAT OUTPUT INPUT | "
            "conncomp INPUT [REPEAT]\n");
    return 1;
}
