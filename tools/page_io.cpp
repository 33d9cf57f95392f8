// page_io.cpp - the pages of an input file as the engine takes them, and the
// engine's pages as output files.

#include "page_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// kNone and kPng both reach the default and are written as PNG; kPbm maps to the kit's general
// portable anymap type.
int32_t KitFormatOf(OutputFormat format) {
    switch (format) {
        case OutputFormat::kBmp:
            return kKitFormatBmp;
        case OutputFormat::kTiff:
            return kKitFormatTiff;
        case OutputFormat::kPbm:
            return kKitFormatPnm;
        default:
            return kKitFormatPng;
    }
}

// The resolution an output records: dpi when given, else the input's.
void OutputResolution(const EnginePage& input, int32_t dpi, int32_t* dpiX, int32_t* dpiY) {
    *dpiX = dpi > 0 ? dpi : input.dpiX;
    *dpiY = dpi > 0 ? dpi : input.dpiY;
}

// Takes a page read by the packed path.
void TakePacked(KitPackedPage* packed, EnginePage* out) {
    out->dib = packed->dib;
    // The handle now belongs to out; clearing it here keeps Close, Open and the destructor of
    // PageSource, which free packed_.dib when it is non-null, from freeing it a second time.
    packed->dib = nullptr;
    out->width = packed->width;
    out->height = packed->height;
    out->dpiX = packed->dpiX;
    out->dpiY = packed->dpiY;
    out->topDown = false;
}

}  // namespace

EnginePage::~EnginePage() {
    Reset();
}

void EnginePage::Reset() {
    // directInput's dib is this same handle, so it is freed once here and the record is cleared
    // next rather than freed.
    if (dib != nullptr) GlobalFree(dib);
    dib = nullptr;
    directInput = KitBmpDirect{};
    width = height = dpiX = dpiY = 0;
    topDown = direct = false;
}

PageSource::~PageSource() {
    // Frees a first page the packed path read in Open but that LoadPage never handed out.
    if (packed_.dib != nullptr) GlobalFree(packed_.dib);
}

void PageSource::Close() {
    bytes_ = nullptr;
    pages_ = 0;
    direct_ = false;
    // format_ and firstPage_ are left as they are; the next Open sets both.
    first_ = KitImage();
    if (packed_.dib != nullptr) GlobalFree(packed_.dib);
    packed_ = KitPackedPage{};
}

std::string PageSource::Open(const std::vector<uint8_t>& bytes, int32_t format, int32_t firstPage) {
    bytes_ = &bytes;
    pages_ = 0;
    format_ = format;
    firstPage_ = firstPage;
    first_ = KitImage();
    if (packed_.dib != nullptr) GlobalFree(packed_.dib);
    packed_ = KitPackedPage{};
    std::string error;
    // Readers are tried in a fixed order: the 1-bit BMP direct path, then the packed reader, then
    // the kit. Only the kit is asked how many pages there are; the direct path always counts as
    // one page.
    KitDirectResult direct = KitProbeBmp1Direct(bytes.data(), bytes.size(), &error);
    if (direct == kKitDirectDone) {
        direct_ = true;
        pages_ = 1;
        return "";
    }
    // Any result other than done or not-a-1-bit-BMP is taken as final, and the error is returned
    // without trying the other readers.
    if (direct != kKitDirectNotBmp1) return error;
    direct_ = false;
    // On success the page's DIB stays in packed_ until LoadPage(firstPage) takes it.
    if (KitReadPackedPage(bytes.data(), bytes.size(), firstPage, &packed_)) {
        pages_ = packed_.pages;
        return "";
    }
    if (!first_.LoadMemory(bytes.data(), bytes.size(), format, firstPage)) {
        // A page past the last fails the same way whatever the format; say so.
        if (firstPage > 0 && first_.GetNumPages() > 0 && firstPage >= first_.GetNumPages())
            return "no such page";
        return first_.GetLastError();
    }
    // A kit that reports no pages for data it loaded still gives one page.
    pages_ = first_.GetNumPages() < 1 ? 1 : first_.GetNumPages();
    return "";
}

std::string PageSource::LoadPage(int32_t page, EnginePage* out) {
    // Resetting first means that on any error below, out holds no page.
    out->Reset();
    if (bytes_ == nullptr || page < 0 || page >= pages_) return "no such page";
    if (direct_) {
        std::string error;
        // The direct path reads the whole file again on each call; the range check above allows
        // only page 0 here.
        KitDirectResult result =
            KitReadBmp1Direct(bytes_->data(), bytes_->size(), &out->directInput, &error);
        if (result != kKitDirectDone) return error;
        out->direct = true;
        out->dib = out->directInput.dib;
        const uint8_t* header = static_cast<const uint8_t*>(GlobalLock(out->dib));
        int32_t height;
        // Offsets 4 and 8 are the width and height fields of the DIB's header. A negative height
        // marks rows stored top first, and the absolute value is kept: -100 gives 100.
        std::memcpy(&out->width, header + 4, 4);
        std::memcpy(&height, header + 8, 4);
        GlobalUnlock(out->dib);
        out->topDown = out->directInput.topDown;
        out->height = height < 0 ? -height : height;
        out->dpiX = KitDpiFromPpm(out->directInput.xPelsPerMeter);
        out->dpiY = KitDpiFromPpm(out->directInput.yPelsPerMeter);
        return "";
    }
    // This happens only once: TakePacked clears packed_.dib, so a second load of the same page
    // falls through to KitReadPackedPage below.
    if (page == firstPage_ && packed_.dib != nullptr) {
        TakePacked(&packed_, out);
        return "";
    }
    KitPackedPage packed;
    if (KitReadPackedPage(bytes_->data(), bytes_->size(), page, &packed)) {
        TakePacked(&packed, out);
        return "";
    }
    KitImage image;
    if (page == firstPage_ && first_.IsValid()) {
        // Handed over, not copied: a page is loaded once (a second load of
        // it reads the file again).
        image = std::move(first_);
        first_ = KitImage();
    } else if (!image.LoadMemory(bytes_->data(), bytes_->size(), format_, page)) {
        return image.GetLastError();
    }
    // A page that cannot be reduced to one bit fails with the kit's error.
    if (image.GetBpp() != 1 && !image.DecreaseBpp(1, false, nullptr, 0))
        return image.GetLastError();
    // The copy is a new handle that out owns; image and its buffers are freed at the end of this
    // scope.
    out->dib = image.CopyToHandle();
    if (out->dib == nullptr) return "out of memory for the page";
    out->width = static_cast<int32_t>(image.GetWidth());
    out->height = static_cast<int32_t>(image.GetHeight());
    out->topDown = false;
    // Without a resolution, dpiX and dpiY stay at the 0 that Reset gave them.
    if (image.HasResolution()) {
        out->dpiX = image.GetXDPI();
        out->dpiY = image.GetYDPI();
    }
    return "";
}

OutputFormat FormatOfData(const std::vector<uint8_t>& bytes) {
    KitImage probe;
    // The result of LoadMemory is not checked; whatever GetType reports outside BMP, TIFF and PNM
    // maps to PNG.
    probe.LoadMemory(bytes.data(), bytes.size(), kKitFormatUnknown, 0);
    switch (probe.GetType()) {
        case kKitFormatBmp:
            return OutputFormat::kBmp;
        case kKitFormatTiff:
            return OutputFormat::kTiff;
        case kKitFormatPnm:
            return OutputFormat::kPbm;
        default:
            return OutputFormat::kPng;
    }
}

std::string MakeOutputImage(HGLOBAL corrected, const EnginePage& input, int32_t dpi,
                            KitImage* image) {
    if (corrected == nullptr) return "no corrected page";
    if (!image->CreateFromHANDLE(corrected)) return image->GetLastError();
    int32_t dpiX = 0, dpiY = 0;
    OutputResolution(input, dpi, &dpiX, &dpiY);
    // Example: an input with dpiX 300 and dpiY 0 and a dpi of 0 gives an image with no resolution;
    // a dpi above 0 sets both axes.
    if (dpiX > 0 && dpiY > 0) {
        image->SetXDPI(dpiX);
        image->SetYDPI(dpiY);
    } else {
        image->ClearResolution();
    }
    return "";
}

std::string EncodeOutputPage(HGLOBAL corrected, const EnginePage& input, int32_t dpi,
                             OutputFormat format, std::vector<uint8_t>* bytes) {
    if (corrected == nullptr) return "no corrected page";
    if (format == OutputFormat::kBmp && input.direct) {
        KitBmpDirect record = input.directInput;
        // A dpi above 0 replaces both of the record's resolutions, converted to pixels per metre;
        // otherwise the input file's own values are kept.
        if (dpi > 0) record.xPelsPerMeter = record.yPelsPerMeter = KitPpmFromDpi(dpi);
        std::string error;
        if (!KitWriteBmp1Direct(corrected, record, bytes, &error)) return error;
        return "";
    }
    if (format == OutputFormat::kPng || format == OutputFormat::kPbm ||
        format == OutputFormat::kTiff) {
        // The handle stays locked only while the encoder runs and is unlocked whatever the result.
        KitPackedOutput page{static_cast<const uint8_t*>(GlobalLock(corrected)),
                             GlobalSize(corrected), 0, 0};
        OutputResolution(input, dpi, &page.dpiX, &page.dpiY);
        std::string error;
        KitPackedWrite written =
            format == OutputFormat::kPng   ? KitEncodePackedPng(page, bytes, &error)
            : format == OutputFormat::kPbm ? KitEncodePackedPnm(page, bytes, &error)
                                           : KitEncodePackedTiff(&page, 1, bytes, &error);
        GlobalUnlock(corrected);
        // Any result other than written or failed falls through to the kit's encoder below, the
        // same path that a BMP of a page not read by the direct path takes.
        if (written == kKitPackedWritten) return "";
        if (written == kKitPackedFailed) return error;
    }
    KitImage image;
    std::string reason = MakeOutputImage(corrected, input, dpi, &image);
    if (!reason.empty()) return reason;
    if (!image.Encode(bytes, KitFormatOf(format))) return image.GetLastError();
    return "";
}

std::string ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
    bytes->clear();
    // O_CLOEXEC keeps the descriptor from being inherited across exec.
    int fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    std::string reason;
    uint8_t buffer[1 << 16];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0) {
            // A read interrupted by a signal is retried; any other error stops the loop, leaving
            // in bytes whatever was read before it.
            if (errno == EINTR) continue;
            reason = std::strerror(errno);
            break;
        }
        if (got == 0) break;
        bytes->insert(bytes->end(), buffer, buffer + got);
    }
    // Standard input is left open for the rest of the process.
    if (fd != STDIN_FILENO) close(fd);
    // A file or standard input with no bytes is an error even though the read itself succeeded.
    if (reason.empty() && bytes->empty()) reason = "empty file";
    return reason;
}
