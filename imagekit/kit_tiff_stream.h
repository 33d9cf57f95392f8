// kit_tiff_stream.h - a TIFF held in memory, read or written by libtiff
// through its client procedures; shared by the kit's TIFF reader and writer
// and by the packed one-bit path; and the fields of a one-bit G4 page, which
// the packed writer and the book writer both set.
#ifndef VANTIK_IMAGEKIT_KIT_TIFF_STREAM_H
#define VANTIK_IMAGEKIT_KIT_TIFF_STREAM_H

#include <cstdint>
#include <vector>

#include <tiffio.h>

// The bytes libtiff reads or writes. Reading: data and size set, out null.
// Writing: out set (it grows as libtiff writes; libtiff also reads back what
// it wrote), data null, size 0. The stream never owns the bytes.
struct KitTiffStream {
    const uint8_t* data = nullptr;        // reading: the file's bytes
    std::vector<uint8_t>* out = nullptr;  // writing: the file so far
    uint64_t size = 0;                    // bytes in the file
    uint64_t pos = 0;                     // libtiff's position
    bool noMemory = false;                // out could not grow: the write failed
};

// Opens stream with libtiff in mode ("r", "w", ...). Errors and warnings go
// to onError and onWarning with user as their data; the process-wide
// handlers are silenced (once), so libtiff never prints. No single allocation
// of libtiff may exceed maxSingleAlloc bytes.
// Returns the open file (the caller closes it with TIFFClose; the stream must
// outlive it), or null when libtiff refuses the file or memory runs out.
TIFF* KitTiffOpen(KitTiffStream* stream, const char* mode, TIFFErrorHandlerExtR onError,
                  TIFFErrorHandlerExtR onWarning, void* user, uint64_t maxSingleAlloc);

// Sets the fields of a one-bit, min-is-white, G4-coded page of width x height
// pixels in one strip, top row first; with the resolution (pixels per inch)
// when hasResolution. The caller writes the strip and the directory.
void KitTiffSetOneBitG4Fields(TIFF* tif, uint32_t width, uint32_t height, bool hasResolution,
                              float xResolution, float yResolution);

#endif  // VANTIK_IMAGEKIT_KIT_TIFF_STREAM_H
