// kit_tiff_book.cpp - a multi-page one-bit TIFF put together from coded
// strips.
//
// The directory of each page is set exactly as the packed writer sets it
// (kit_packed.cpp, WriteTiffPage) and the strip goes in with
// TIFFWriteRawStrip, which lays it out where coding it would have: at the end
// of the file, before the page's directory. The tests hold the two writers to
// the same bytes.

#include "kit_tiff_book.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>

#include <tiffio.h>

#include "kit_image.h"
#include "kit_tiff_stream.h"

namespace {

// Tag 297 is the TIFF PageNumber tag, and type 3 is SHORT; SetPageTotals matches on both.
constexpr uint16_t kTagPageNumber = 297;
constexpr uint16_t kTypeShort = 3;

// libtiff's messages for one file: the first error is kept.
struct Messages {
    // This is set by the first error and is never cleared, so a failure seen while writing still
    // counts when Finish runs.
    bool failed = false;
    char text[200] = {0};
};

int OnError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    auto* messages = static_cast<Messages*>(user);
    // Only the first error is formatted, so the text shows the first cause and not a later
    // consequence; the 200-byte buffer truncates longer messages.
    if (!messages->failed) std::vsnprintf(messages->text, sizeof messages->text, fmt, ap);
    messages->failed = true;
    // Returning nonzero tells libtiff the message was handled.
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// One-bit pixels pack eight to a byte, so the largest image needs the pixel limit over 8 bytes,
// plus 16 MiB (16u << 20) of headroom. For a limit of 80,000,000 pixels this gives 10,000,000 +
// 16,777,216 bytes.
uint64_t LargestAllocation() {
    return KitGetPixelLimit() / 8 + (16u << 20);
}

// The first libtiff message, if any, follows in parentheses, as in "TIFF: cannot write the page
// (…)".
std::string Reason(const char* what, const Messages& messages) {
    std::string text = std::string("TIFF: ") + what;
    if (messages.text[0] != '\0') text += std::string(" (") + messages.text + ")";
    return text;
}

// Reads or writes `count` bytes at `offset` of the finished file.
using Access = std::function<bool(uint64_t offset, uint8_t* bytes, size_t count, bool write)>;

// Writes total as the page count of every PAGENUMBER in the file's
// directory chain (classic TIFF, either byte order).
bool SetPageTotals(const Access& access, uint16_t pages, uint16_t total) {
    // The classic TIFF header holds the byte order ('II' or 'MM') in bytes 0–1 and the offset of
    // the first directory in bytes 4–7.
    uint8_t header[8];
    if (!access(0, header, 8, false)) return false;
    const bool little = header[0] == 'I';
    auto u16 = [little](const uint8_t* p) {
        return static_cast<uint16_t>(little ? p[0] | p[1] << 8 : p[0] << 8 | p[1]);
    };
    auto u32 = [little](const uint8_t* p) {
        return little ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                            uint32_t{p[3]} << 24
                      : uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
                            uint32_t{p[3]};
    };
    // The total is encoded once, in the file's byte order. A total of 3 becomes {3, 0} in a
    // little-endian file and {0, 3} in a big-endian one.
    uint8_t value[2] = {static_cast<uint8_t>(little ? total & 0xFF : total >> 8),
                        static_cast<uint8_t>(little ? total >> 8 : total & 0xFF)};
    uint64_t at = u32(header + 4);
    for (uint16_t page = 0; page < pages; ++page) {
        uint8_t count[2];
        // A zero offset means the chain ended before `pages` directories were seen, so the walk
        // fails instead of reading offset 0.
        if (at == 0 || !access(at, count, 2, false)) return false;
        const uint16_t entries = u16(count);
        // A directory is a 2-byte entry count followed by 12-byte entries and a 4-byte offset to
        // the next directory. The trailing 4 bytes are read along with the table.
        std::vector<uint8_t> table(static_cast<size_t>(entries) * 12 + 4);
        if (!access(at + 2, table.data(), table.size(), false)) return false;
        for (uint16_t k = 0; k < entries; ++k) {
            const uint8_t* entry = table.data() + static_cast<size_t>(k) * 12;
            // Only a SHORT PageNumber entry with count 2 is touched, because its two values fit
            // inline in the 4-byte value field.
            if (u16(entry) != kTagPageNumber || u16(entry + 2) != kTypeShort || u32(entry + 4) != 2)
                continue;
            // Entry bytes 8–9 hold the page index and bytes 10–11 hold the total, so only the
            // total is overwritten.
            if (!access(at + 2 + static_cast<uint64_t>(k) * 12 + 10, value, 2, true)) return false;
        }
        // The next directory's offset follows the last entry.
        at = u32(table.data() + static_cast<size_t>(entries) * 12);
    }
    return true;
}

// libtiff's client procedures over a file descriptor.
int DescriptorOf(thandle_t h) {
    // The descriptor travels through libtiff's opaque handle as an integer cast to a pointer.
    return static_cast<int>(reinterpret_cast<intptr_t>(h));
}

tmsize_t FdRead(thandle_t h, void* buf, tmsize_t n) {
    // A read interrupted by a signal is retried; any other result, including 0 at end of file,
    // goes back to libtiff.
    for (;;) {
        ssize_t got = read(DescriptorOf(h), buf, static_cast<size_t>(n));
        if (got >= 0 || errno != EINTR) return got;
    }
}

tmsize_t FdWrite(thandle_t h, void* buf, tmsize_t n) {
    auto* at = static_cast<const uint8_t*>(buf);
    tmsize_t left = n;
    while (left > 0) {
        ssize_t written = write(DescriptorOf(h), at, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR) continue;
        // A zero-byte write counts as failure so the loop cannot spin forever. Short writes are
        // resumed until all n bytes are out.
        if (written <= 0) return -1;
        at += written;
        left -= written;
    }
    return n;
}

toff_t FdSeek(thandle_t h, toff_t off, int whence) {
    off_t at = lseek(DescriptorOf(h), static_cast<off_t>(off), whence);
    // lseek failure maps to (toff_t)-1, which libtiff treats as a failed seek.
    return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

int FdClose(thandle_t) {
    return 0;  // the descriptor stays the caller's
}

toff_t FdSize(thandle_t h) {
    struct stat info {};
    // If fstat fails, the size is reported as 0.
    return fstat(DescriptorOf(h), &info) == 0 ? static_cast<toff_t>(info.st_size) : 0;
}

int FdMap(thandle_t, void**, toff_t*) {
    // Returning 0 declines mapping, so libtiff falls back to FdRead.
    return 0;
}

void FdUnmap(thandle_t, void*, toff_t) {}

}  // namespace

// Holds one book's output: either a memory stream or a descriptor, the TIFF handle writing to it,
// and the first libtiff error.
struct KitTiffBook::File {
    Messages messages;
    KitTiffStream memory;  // memory.out set when writing to memory
    int fd = -1;           // else the file
    TIFF* tif = nullptr;

    ~File() {
        if (tif != nullptr) TIFFClose(tif);
    }

    // Gives SetPageTotals random access to the finished bytes, wherever they went.
    bool At(uint64_t offset, uint8_t* bytes, size_t count, bool write) {
        if (memory.out != nullptr) {
            std::vector<uint8_t>& out = *memory.out;
            // The bounds test avoids overflow by comparing count with the room left. With 100
            // bytes, offset 98 and count 4 fail because 4 > 2.
            if (offset > out.size() || count > out.size() - offset) return false;
            if (write)
                std::memcpy(out.data() + offset, bytes, count);
            else
                std::memcpy(bytes, out.data() + offset, count);
            return true;
        }
        // pread and pwrite leave the descriptor's file offset alone and need it still open, which
        // FdClose guarantees.
        ssize_t done = write ? pwrite(fd, bytes, count, static_cast<off_t>(offset))
                             : pread(fd, bytes, count, static_cast<off_t>(offset));
        return done == static_cast<ssize_t>(count);
    }
};

// Reads back a one-page, one-strip, Group 4, min-is-white TIFF and copies its coded strip
// unchanged, so it can later go into a book with Append.
bool KitTakeTiffStripPage(const uint8_t* data, size_t size, KitTiffStripPage* out,
                          std::string* error) {
    *out = KitTiffStripPage{};
    Messages messages;
    KitTiffStream stream;
    stream.data = data;
    stream.size = size;
    // "m" turns off memory mapping. A null data pointer is rejected before libtiff sees it.
    TIFF* tif = data == nullptr ? nullptr
                                : KitTiffOpen(&stream, "rm", OnError, OnWarning, &messages,
                                              LargestAllocation());
    if (tif == nullptr) {
        *error = Reason("not a file the kit wrote", messages);
        return false;
    }
    // Zero starting values mean a tag libtiff cannot supply fails the checks below.
    uint16_t compression = 0, photometric = 0, bits = 0, samples = 0, fill = 0, planar = 0,
             orientation = 0, unit = 0;
    uint32_t rowsPerStrip = 0;
    float xres = 0, yres = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &out->width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &out->height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
    const bool hasX = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) != 0;
    const bool hasY = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) != 0;
    // Every property that Append rewrites through KitTiffSetOneBitG4Fields must match here,
    // including a single strip holding every row. The resolution is accepted only as an X and Y
    // pair in inches, or not at all.
    bool ok = !messages.failed && out->width > 0 && out->height > 0 &&
              compression == COMPRESSION_CCITTFAX4 && hasPhotometric &&
              photometric == PHOTOMETRIC_MINISWHITE && bits == 1 && samples == 1 &&
              fill == FILLORDER_MSB2LSB && planar == PLANARCONFIG_CONTIG &&
              orientation == ORIENTATION_TOPLEFT && rowsPerStrip >= out->height &&
              TIFFNumberOfStrips(tif) == 1 && hasX == hasY && (!hasX || unit == RESUNIT_INCH) &&
              TIFFNumberOfDirectories(tif) == 1;
    if (ok) {
        out->hasResolution = hasX;
        out->xResolution = hasX ? xres : 0;
        out->yResolution = hasY ? yres : 0;
        uint64_t* counts = nullptr;
        // The strip cannot be longer than the input, which bounds the allocation on a forged byte
        // count.
        ok = TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) != 0 && counts != nullptr &&
             counts[0] > 0 && counts[0] <= size;
        if (ok) {
            try {
                // The strip is read raw, still coded, so no decoding happens.
                out->strip.resize(static_cast<size_t>(counts[0]));
                ok = TIFFReadRawStrip(tif, 0, out->strip.data(),
                                      static_cast<tmsize_t>(out->strip.size())) ==
                     static_cast<tmsize_t>(out->strip.size());
            } catch (const std::bad_alloc&) {
                // The handle is closed before returning so it does not leak when the vector cannot
                // grow.
                TIFFClose(tif);
                *out = KitTiffStripPage{};
                *error = "TIFF: out of memory";
                return false;
            }
        }
    }
    TIFFClose(tif);
    if (!ok) {
        *out = KitTiffStripPage{};
        *error = Reason("not a one-bit page the kit wrote", messages);
    }
    return ok;
}

KitTiffBook::KitTiffBook() = default;
KitTiffBook::~KitTiffBook() = default;

bool KitTiffBook::Start(std::unique_ptr<File> file, uint16_t count, std::string* error) {
    // The previous file is dropped first, so any failure below leaves the book closed.
    file_.reset();
    count_ = count;
    appended_ = 0;
    // Fewer than two pages is refused, before the open result is even checked.
    if (count < 2) {
        *error = "TIFF: a book has at least two pages";
        return false;
    }
    if (file->tif == nullptr) {
        *error = Reason("cannot start the file", file->messages);
        return false;
    }
    file_ = std::move(file);
    return true;
}

// Writes the book into *out, which the stream fills as libtiff writes. The same vector is patched
// later if Finish rewrites the page totals.
bool KitTiffBook::OpenMemory(std::vector<uint8_t>* out, uint16_t count, std::string* error) {
    std::unique_ptr<File> file(new (std::nothrow) File);
    if (file == nullptr || out == nullptr) {
        *error = "TIFF: out of memory";
        return false;
    }
    out->clear();
    file->memory.out = out;
    file->tif =
        KitTiffOpen(&file->memory, "w", OnError, OnWarning, &file->messages, LargestAllocation());
    return Start(std::move(file), count, error);
}

bool KitTiffBook::OpenFile(int fd, uint16_t count, std::string* error) {
    std::unique_ptr<File> file(new (std::nothrow) File);
    if (file == nullptr) {
        *error = "TIFF: out of memory";
        return false;
    }
    // The descriptor stays open after the book closes, because FdClose does nothing.
    file->fd = fd;
    // Messages not tied to a file would go to stderr: silence them (once).
    static std::once_flag once;
    // The global handlers are process-wide, so they are cleared once for every book.
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options != nullptr) {
        TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &file->messages);
        TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &file->messages);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(LargestAllocation()));
        // If the options could not be allocated, tif stays null and Start reports the failure.
        file->tif =
            TIFFClientOpenExt("book", "w", reinterpret_cast<thandle_t>(intptr_t{fd}), FdRead,
                              FdWrite, FdSeek, FdClose, FdSize, FdMap, FdUnmap, options);
        TIFFOpenOptionsFree(options);
    }
    return Start(std::move(file), count, error);
}

bool KitTiffBook::Append(const KitTiffStripPage& page, std::string* error) {
    if (file_ == nullptr || file_->tif == nullptr) {
        *error = "TIFF: the file is not open";
        return false;
    }
    if (page.width == 0 || page.height == 0 || page.strip.empty()) {
        *error = "TIFF: an empty page";
        return false;
    }
    TIFF* tif = file_->tif;
    // Each page carries a zero-based index and the total announced when the book was opened.
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, appended_, count_);
    KitTiffSetOneBitG4Fields(tif, page.width, page.height, page.hasResolution, page.xResolution,
                             page.yResolution);
    // libtiff takes the strip as writable memory but does not change it.
    auto* strip = const_cast<uint8_t*>(page.strip.data());
    const auto size = static_cast<tmsize_t>(page.strip.size());
    // The memory stream's own out-of-memory flag is checked too, since a write into the vector can
    // fail even when libtiff reports success.
    if (TIFFWriteRawStrip(tif, 0, strip, size) != size || !TIFFWriteDirectory(tif) ||
        file_->memory.noMemory) {
        *error = file_->memory.noMemory ? std::string("TIFF: out of memory")
                                        : Reason("cannot write the page", file_->messages);
        // After any failed page the book is closed, so later Append and Finish calls report it as
        // not open.
        file_.reset();
        return false;
    }
    ++appended_;
    return true;
}

bool KitTiffBook::Finish(std::string* error) {
    if (file_ == nullptr || file_->tif == nullptr) {
        *error = "TIFF: the file is not open";
        return false;
    }
    // Moving the file out means the book is closed whatever the outcome.
    std::unique_ptr<File> file = std::move(file_);
    // Closing flushes the last directory, so errors from that final write are caught by the check
    // below.
    TIFFClose(file->tif);
    file->tif = nullptr;
    if (file->messages.failed || file->memory.noMemory || appended_ == 0) {
        *error = file->memory.noMemory ? std::string("TIFF: out of memory")
                 : appended_ == 0      ? std::string("TIFF: no page to write")
                                       : Reason("cannot write the image", file->messages);
        return false;
    }
    // If the page count differs from the announced total, every written page's total is rewritten
    // to the real count. With 5 announced and 3 appended, all three PageNumber entries get total
    // 3.
    if (appended_ != count_) {
        File* raw = file.get();
        Access access = [raw](uint64_t offset, uint8_t* bytes, size_t count, bool write) {
            return raw->At(offset, bytes, count, write);
        };
        // The file is complete at this point, so its directory chain is walked through At, over
        // memory or through pread and pwrite.
        if (!SetPageTotals(access, appended_, appended_)) {
            *error = "TIFF: cannot set the page count";
            return false;
        }
    }
    return true;
}
