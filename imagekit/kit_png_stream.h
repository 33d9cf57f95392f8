// kit_png_stream.h - a PNG held in memory, read or written by libpng through
// its client procedures; shared by the kit's PNG reader and writer and by the
// packed one-bit path.
#ifndef VANTIK_IMAGEKIT_KIT_PNG_STREAM_H
#define VANTIK_IMAGEKIT_KIT_PNG_STREAM_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include <png.h>

// The bytes libpng reads or writes, and its last error. Reading: data and
// size set, out null. Writing: out set (libpng's output is appended to it),
// data null. The stream never owns the bytes.
struct KitPngStream {
    const uint8_t* data = nullptr;        // reading: the file's bytes
    size_t size = 0;                      // reading: bytes in the file
    size_t pos = 0;                       // reading: libpng's position
    std::vector<uint8_t>* out = nullptr;  // writing: the file so far
    char message[200] = {0};              // the error libpng stopped on ("" before one)
};

// Sets png up to read stream (which must outlive the reading). An error,
// data ending early ("truncated file") included, copies its text into
// stream->message and longjmps to the caller's setjmp(png_jmpbuf(png)).
// Warnings are ignored except those about the image data: libpng only warns
// when the data end before the last row (the rest would be left blank) or run
// past it, and such a file is corrupt, so they are errors too. Reading stops
// at the first bad CRC; width and height may be up to 2^31 - 1 (the callers
// apply their own limits) and no chunk may need more than 64 MB.
void KitPngReadFrom(png_structp png, KitPngStream* stream);

// Sets png up to append the file it writes to *stream->out. Errors as when
// reading; a vector that cannot grow is the error "out of memory".
void KitPngWriteTo(png_structp png, KitPngStream* stream);

// The zlib level one-bit images are written with (every PNG writer of the kit
// uses it, so that they keep writing the same bytes). Deflating a page's rows
// at zlib's default level took as long as correcting the page; this level
// takes about a third of that, for files about 1.3 to 1.6 times as large.
// Deeper images keep libpng's default.
constexpr int kKitOneBitPngLevel = 3;

#endif  // VANTIK_IMAGEKIT_KIT_PNG_STREAM_H
