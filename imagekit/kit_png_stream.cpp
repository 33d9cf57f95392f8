// kit_png_stream.cpp - libpng's client procedures over memory: read from a
// buffer, append to a vector, errors kept as text and ended by a longjmp.

#include "kit_png_stream.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Keeps at most 199 characters of the text, then longjmps to the setjmp of the running decode or
// encode; it never returns.
void OnError(png_structp png, png_const_charp text) {
    auto* stream = static_cast<KitPngStream*>(png_get_error_ptr(png));
    std::snprintf(stream->message, sizeof stream->message, "%s", text ? text : "error");
    png_longjmp(png, 1);
}

// Every other warning is dropped without a trace.
void OnWarning(png_structp png, png_const_charp text) {
    if (text != nullptr && (std::strstr(text, "image data") != nullptr ||
                            std::strstr(text, "compressed data") != nullptr))
        OnError(png, text);
}

void OnRead(png_structp png, png_bytep out, png_size_t n) {
    auto* stream = static_cast<KitPngStream*>(png_get_io_ptr(png));
    // pos never passes size, so size - pos cannot wrap; a short read is an error, never a partial
    // copy.
    if (n > stream->size - stream->pos) png_error(png, "truncated file");
    std::memcpy(out, stream->data + stream->pos, n);
    stream->pos += n;
}

void OnWrite(png_structp png, png_bytep data, png_size_t n) {
    auto* stream = static_cast<KitPngStream*>(png_get_io_ptr(png));
    bool ok = true;
    // The bad_alloc becomes a flag and png_error runs after the catch, so the longjmp never leaves
    // from inside a handler.
    try {
        stream->out->insert(stream->out->end(), data, data + n);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) png_error(png, "out of memory");
}

// Nothing to flush: the output goes straight into the vector.
void OnFlush(png_structp) {}

}  // namespace

void KitPngReadFrom(png_structp png, KitPngStream* stream) {
    png_set_error_fn(png, stream, OnError, OnWarning);
    png_set_read_fn(png, stream, OnRead);
    png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_DEFAULT);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_chunk_malloc_max(png, 64u << 20);
}

void KitPngWriteTo(png_structp png, KitPngStream* stream) {
    png_set_error_fn(png, stream, OnError, OnWarning);
    png_set_write_fn(png, stream, OnWrite, OnFlush);
}
