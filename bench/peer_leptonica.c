/* peer_leptonica: the job of `vantik` done with Leptonica, for side-by-side
 * CPU figures (bench_peer.py). Only what the comparison needs:
 *
 *   peer_leptonica job FORMAT FOLDER INPUT...   read each input, turn its
 *       reverse-video regions black-on-white (pixAutoPhotoinvert), write
 *       FOLDER/NAME in FORMAT
 *   peer_leptonica convert FORMAT OUTPUT INPUT  rewrite a page in FORMAT
 *
 * FORMAT: bmp, g4 (CCITT G4 TIFF), png, pnm. A page of more than one bit is
 * thresholded at 128 first, as vantik does. Exit status 1 on any failure.
 */
#include <stdio.h>
#include <string.h>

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
    fprintf(stderr,
            "usage: peer_leptonica job FORMAT FOLDER INPUT... | convert FORMAT OUTPUT INPUT\n");
    return 1;
}
