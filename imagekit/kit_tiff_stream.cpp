// kit_tiff_stream.cpp - libtiff's client procedures over a KitTiffStream.

#include "kit_tiff_stream.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace {

KitTiffStream* StreamOf(thandle_t h) {
    return static_cast<KitTiffStream*>(h);
}

// Copies at most the bytes between pos and size and advances pos by that count; at or past the end
// it returns 0. When writing it reads from out's current buffer, because a resize in StreamWrite
// may have moved it.
tmsize_t StreamRead(thandle_t h, void* buf, tmsize_t n) {
    KitTiffStream* f = StreamOf(h);
    // A file being written is read back too (libtiff follows its directory chain).
    const uint8_t* data = f->out ? f->out->data() : f->data;
    if (n < 0 || data == nullptr || f->pos >= f->size) return 0;
    uint64_t count = static_cast<uint64_t>(n);
    if (count > f->size - f->pos) count = f->size - f->pos;
    std::memcpy(buf, data + f->pos, static_cast<size_t>(count));
    f->pos += count;
    return static_cast<tmsize_t>(count);
}

// Grows out with zero bytes when the write ends past it, so a seek past the end followed by a
// write leaves a zero-filled gap. For example, pos 10, n 4 and an 8-byte out resize it to 14. size
// then follows the furthest byte written.
tmsize_t StreamWrite(thandle_t h, void* buf, tmsize_t n) {
    KitTiffStream* f = StreamOf(h);
    if (n < 0 || f->out == nullptr) return -1;
    uint64_t end = f->pos + static_cast<uint64_t>(n);
    try {
        if (end > f->out->size()) f->out->resize(static_cast<size_t>(end), 0);
    } catch (const std::bad_alloc&) {
        // Records that the failure came from memory, since -1 alone does not say why the write
        // failed.
        f->noMemory = true;
        return -1;
    }
    std::memcpy(f->out->data() + f->pos, buf, static_cast<size_t>(n));
    f->pos = end;
    if (end > f->size) f->size = end;
    return n;
}

toff_t StreamSeek(thandle_t h, toff_t off, int whence) {
    KitTiffStream* f = StreamOf(h);
    // Any whence other than SEEK_SET or SEEK_CUR counts from size, as SEEK_END. A read-only stream
    // clamps the target to size: from pos 80 in a 100-byte file, +50 lands at 100. A written
    // stream may go past the end.
    uint64_t base = whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? f->pos : f->size);
    uint64_t target = base + off;
    if (f->out == nullptr && target > f->size) target = f->size;
    f->pos = target;
    return target;
}

// Nothing to release, since the stream never owns its bytes.
int StreamClose(thandle_t) {
    return 0;
}
toff_t StreamSize(thandle_t h) {
    return StreamOf(h)->size;
}
// Returning 0 refuses mapping, so libtiff reads every byte through StreamRead.
int StreamMap(thandle_t, void**, toff_t*) {
    return 0;
}
void StreamUnmap(thandle_t, void*, toff_t) {}

}  // namespace

TIFF* KitTiffOpen(KitTiffStream* stream, const char* mode, TIFFErrorHandlerExtR onError,
                  TIFFErrorHandlerExtR onWarning, void* user, uint64_t maxSingleAlloc) {
    // Messages not tied to a file would go to stderr: silence them (once).
    static std::once_flag once;
    // call_once makes concurrent first opens clear the process-wide handlers only once.
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, user);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, user);
    // tmsize_t is signed, so the limit is clamped to INT64_MAX before the cast; UINT64_MAX would
    // otherwise turn negative.
    if (maxSingleAlloc > static_cast<uint64_t>(INT64_MAX)) maxSingleAlloc = INT64_MAX;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(maxSingleAlloc));
    TIFF* tif = TIFFClientOpenExt("memory", mode, stream, StreamRead, StreamWrite, StreamSeek,
                                  StreamClose, StreamSize, StreamMap, StreamUnmap, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

void KitTiffSetOneBitG4Fields(TIFF* tif, uint32_t width, uint32_t height, bool hasResolution,
                              float xResolution, float yResolution) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    // Rows per strip equal to the height keeps the whole page in one strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    if (hasResolution) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, xResolution);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, yResolution);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
}
