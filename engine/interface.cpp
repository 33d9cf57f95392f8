// interface.cpp - the library's exports and its engine context.
//
// A caller creates a context, runs the engine on a packed one-bit DIB held in
// a global memory block, fetches the corrected page as a new block, gives that
// block back, and releases the context. Vantik_Run holds the library's one
// lock from start to end because the analysis stages share process-wide
// scratch storage.
//
//   Vantik_Init, Vantik_Done, Vantik_Run, Vantik_GetIZoneImage,
//   Vantik_DestroyIZoneImage, Vantik_GetZones,
//   Vantik_RunClean, Vantik_RunPacked            the exports
//   DibToBitImage, BitImageToDib                 the DIB at the boundary
//   SetParameter, RunAnalysis, RunPage           the run's steps
//
// The memory-block exports are in global_blocks.cpp, the conversion of
// packed rows in packed_rows.cpp.

#include <cstring>

#include "alloc.h"
#include "bitimage.h"
#include "clean_mode.h"
#include "detection.h"
#include "interface.h"
#include "kernel.h"
#include "packed_rows.h"
#include "records.h"
#include "vantik.h"

// The record behind a library handle. A new context is all zero.
struct EngineContext {
    BitImage* inputImage;     // owned: the caller's page as converted, until the analysis takes it
    BitImage* workImage;      // owned: that same page once the detection has corrected it in place
    ZoneRecordList* zones;    // owned: confirmed regions, rows mirrored (R - 1 - row)
    int32_t minDarkRowWidth;  // parameter 300: rows this wide or narrower are not dark
    int32_t param301;         // parameter 301: handed to the detection, unused there
    BitImage* resultImage;    // not owned: inputImage after conversion, workImage after analysis
    int32_t pixelsBorrowed;   // non-zero: the page's pixels are the caller's (RunDibInPlace)
};

namespace {

// Layout of the packed DIB at the boundary: a 40-byte header, two palette
// entries of four bytes (blue, green, red, reserved), then the rows.
constexpr size_t kDibHeaderBytes = 40;
constexpr size_t kDibPixelOffset = 48;
constexpr size_t kOffsetWidth = 4;
constexpr size_t kOffsetHeight = 8;
constexpr size_t kOffsetPlanes = 12;
constexpr size_t kOffsetBitCount = 14;
constexpr size_t kOffsetSizeImage = 20;
constexpr size_t kOffsetColoursUsed = 32;
constexpr size_t kOffsetColoursImportant = 36;
constexpr size_t kOffsetPalette = 40;

constexpr int32_t kParamMinDarkRowWidth = 300;
constexpr int32_t kParamUnused = 301;
constexpr int32_t kDefaultMinDarkRowWidth = 80;
constexpr int32_t kDefaultParam301 = 120;

// What the block pool may keep from one run to the next: more than the
// analysis of any A4 or A3 page at 600 dpi needs.
constexpr size_t kKeptPoolBytes = size_t{64} << 20;

// The one process-wide lock: created when the library is loaded, deleted
// when it is unloaded. Serialises every Vantik_Run of the process.
CRITICAL_SECTION engineLock;

int LibraryEntry(int reason) {
    if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&engineLock);
    if (reason == DLL_PROCESS_DETACH) DeleteCriticalSection(&engineLock);
    return 1;
}

int32_t ReadInt32(const uint8_t* at) {
    uint32_t value = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                     static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
    int32_t result;
    std::memcpy(&result, &value, sizeof(result));
    return result;
}

uint16_t ReadUint16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

void WriteUint32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

// Releases an owned image record and its pixels; null is ignored.
void DestroyImageRecord(BitImage* image) {
    DestroyBitImage(image);
    EngineFree(image);
}

// Releases everything a run left in the context; the context holds no image
// afterwards. Pixels lent by the caller are left to the caller.
void ReleaseRunResults(EngineContext* context) {
    if (context->pixelsBorrowed != 0) {
        if (context->workImage != nullptr) context->workImage->buffer = nullptr;
        if (context->inputImage != nullptr) context->inputImage->buffer = nullptr;
        context->pixelsBorrowed = 0;
    }
    DestroyImageRecord(context->workImage);
    context->workImage = nullptr;
    DestroyImageRecord(context->inputImage);
    context->inputImage = nullptr;
    ReleaseZoneRecords(context->zones);
    EngineFree(context->zones);
    context->zones = nullptr;
    context->resultImage = nullptr;
}

}  // namespace

VANTIK_LIBRARY_ENTRY(LibraryEntry)

namespace {

// The geometry of a packed DIB held in bytes bytes at dib, as DibToBitImage
// takes it: false when the DIB is shorter than its header, palette and rows,
// has a bit count other than 1, a width or height of 0 or -2^31, or rows too
// large to address. Polarity is 1 when palette entry 0 is black, else 0.
bool ReadDibGeometry(const uint8_t* dib, size_t bytes, int32_t* width, int32_t* rows,
                     int32_t* stride, int32_t* polarity, size_t* pixelBytes) {
    if (bytes < kDibPixelOffset) return false;
    if (ReadUint16(dib + kOffsetBitCount) != 1) return false;
    int32_t rawWidth = ReadInt32(dib + kOffsetWidth);
    int32_t rawHeight = ReadInt32(dib + kOffsetHeight);
    if (rawWidth == 0 || rawHeight == 0 || rawWidth == INT32_MIN || rawHeight == INT32_MIN)
        return false;
    int64_t wide = rawWidth < 0 ? -static_cast<int64_t>(rawWidth) : rawWidth;
    int64_t high = rawHeight < 0 ? -static_cast<int64_t>(rawHeight) : rawHeight;
    int64_t step = WordStride(static_cast<int32_t>(wide));
    int64_t total = high * step;  // at most 2^31 * 2^28: no overflow in 64 bits
    if (total > INT32_MAX - static_cast<int64_t>(kDibPixelOffset)) return false;
    if (static_cast<uint64_t>(total) > bytes - kDibPixelOffset) return false;
    *width = static_cast<int32_t>(wide);
    *rows = static_cast<int32_t>(high);
    *stride = static_cast<int32_t>(step);
    *pixelBytes = static_cast<size_t>(total);
    *polarity =
        dib[kOffsetPalette] == 0 && dib[kOffsetPalette + 1] == 0 && dib[kOffsetPalette + 2] == 0
            ? 1
            : 0;
    return true;
}

// Writes the 48 bytes of header and palette of image's packed DIB at dib:
// width, positive row count, one plane, one bit, no compression, rows *
// stride, no resolution, two colours; palette entry 0 black and entry 1 white
// when the polarity is non-zero, the reverse otherwise.
void WriteDibHeader(const BitImage* image, uint8_t* dib) {
    int64_t pixelBytes = static_cast<int64_t>(image->rows) * image->stride;
    std::memset(dib, 0, kDibPixelOffset);
    WriteUint32(dib, static_cast<uint32_t>(kDibHeaderBytes));
    WriteUint32(dib + kOffsetWidth, static_cast<uint32_t>(image->width));
    WriteUint32(dib + kOffsetHeight, static_cast<uint32_t>(image->rows));
    dib[kOffsetPlanes] = 1;
    dib[kOffsetBitCount] = 1;
    WriteUint32(dib + kOffsetSizeImage, static_cast<uint32_t>(pixelBytes));
    WriteUint32(dib + kOffsetColoursUsed, 2);
    WriteUint32(dib + kOffsetColoursImportant, 2);
    uint8_t* white = image->polarity != 0 ? dib + kOffsetPalette + 4 : dib + kOffsetPalette;
    white[0] = 255;
    white[1] = 255;
    white[2] = 255;
}

}  // namespace

// Converts the caller's packed DIB into a new image, rows in stored order.
//   block  [in] a global memory block: 40-byte header, palette entries at 40
//          and 44, rows from offset 48 (padded to four bytes); only read
// Returns the new image (owned by the caller: DestroyBitImage, then
// EngineFree), or null when the block is missing or cannot be locked, is
// shorter than its header, palette and rows, has a bit count other than 1, a
// width or height of 0 or -2^31, rows too large to address, or when the image
// cannot be allocated. Polarity is 1 when palette entry 0 is black, else 0.
BitImage* DibToBitImage(HGLOBAL block) {
    if (block == nullptr) return nullptr;
    size_t blockBytes = GlobalSize(block);
    const uint8_t* dib = static_cast<const uint8_t*>(GlobalLock(block));
    if (dib == nullptr) return nullptr;
    BitImage* image = nullptr;
    int32_t width = 0;
    int32_t rows = 0;
    int32_t stride = 0;
    int32_t polarity = 0;
    size_t pixelBytes = 0;
    if (ReadDibGeometry(dib, blockBytes, &width, &rows, &stride, &polarity, &pixelBytes)) {
        image = EngineAllocArray<BitImage>(1);
        // Every byte is copied from the DIB below: no filling first.
        if (image != nullptr &&
            CreateBitImageUnfilled(rows, width, stride, polarity, image) != kOk) {
            DestroyImageRecord(image);
            image = nullptr;
        }
        if (image != nullptr) std::memcpy(image->firstRow, dib + kDibPixelOffset, pixelBytes);
    }
    GlobalUnlock(block);
    return image;
}

// Writes an image as a new packed DIB: 40-byte header (width, positive row
// count, one plane, one bit, no compression, rows * stride, no resolution, two
// colours), the palette (polarity non-zero: entry 0 black, entry 1 white;
// polarity 0: the reverse), then rows * stride bytes of rows from firstRow.
//   image  [in] an image with a positive stride
// Returns the block (owned by the caller), or null when it cannot be allocated.
HGLOBAL BitImageToDib(const BitImage* image) {
    int64_t pixelBytes = static_cast<int64_t>(image->rows) * image->stride;
    if (pixelBytes < 0) return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<size_t>(pixelBytes) + kDibPixelOffset);
    if (block == nullptr) return nullptr;
    uint8_t* dib = static_cast<uint8_t*>(GlobalLock(block));
    if (dib == nullptr) {
        GlobalFree(block);
        return nullptr;
    }
    WriteDibHeader(image, dib);
    if (pixelBytes > 0)
        std::memcpy(dib + kDibPixelOffset, image->firstRow, static_cast<size_t>(pixelBytes));
    GlobalUnlock(block);
    return block;
}

// Sets an engine parameter.
//   context  the context; null gives 11
//   id       300 the minimum dark row extent, 301 the unused parameter;
//            other ids are ignored
// Returns 0, or 11 for a null context.
int32_t SetParameter(EngineContext* context, int32_t id, int32_t value) {
    if (context == nullptr) return kNullContext;
    if (id == kParamMinDarkRowWidth) context->minDarkRowWidth = value;
    if (id == kParamUnused) context->param301 = value;
    return kOk;
}

// Runs the detection on the context's converted page, in place: the page is
// the caller's own copy already, so a second one would only cost memory.
//   context  [in/out] inputImage set (and resultImage designating it); the
//            page moves to workImage, zones are received, and resultImage =
//            workImage on success
//   mode     kExact: DetectInvertedZones; kClean: DetectCleanZones
// The zone records' rows are mirrored (row r becomes rows - 1 - r). The
// detection's own status is not passed on.
// Returns 0; 1 when the zone list cannot be allocated (nothing has touched
// the page then, and resultImage still designates it).
int32_t RunAnalysis(EngineContext* context, AnalysisMode mode) {
    context->zones = EngineAllocArray<ZoneRecordList>(1);
    if (context->zones == nullptr) return kNoMemory;
    context->workImage = context->inputImage;
    context->inputImage = nullptr;
    if (mode == AnalysisMode::kClean) {
        DetectCleanZones(context->workImage, context->zones, context->minDarkRowWidth,
                         context->param301);
    } else {
        DetectInvertedZones(context->workImage, context->zones, context->minDarkRowWidth,
                            context->param301);
    }
    int32_t rows = context->workImage->rows;
    for (int32_t i = 0; i < context->zones->count; ++i) {
        ZoneRecord& zone = context->zones->items[i];
        zone.top = rows - zone.top - 1;
        zone.bottom = rows - zone.bottom - 1;
    }
    context->resultImage = context->workImage;
    return kOk;
}

namespace {

// The body of every run: under the library's lock, releases whatever an
// earlier run left in the context, makes the input image with convert (a
// callable taking BitImage** and returning a status), sets the default
// parameters, runs the analysis in the given mode and trims the block pool
// (TrimEnginePool). Returns convert's
// status when it is not 0 (the context then holds no image), else
// RunAnalysis's.
template <typename Convert>
int32_t RunConverted(EngineContext* context, Convert convert, AnalysisMode mode) {
    int32_t status = kOk;
    EnterCriticalSection(&engineLock);
    ReleaseRunResults(context);
    status = convert(&context->inputImage);
    if (status == kOk) {
        context->resultImage = context->inputImage;
        SetParameter(context, kParamMinDarkRowWidth, kDefaultMinDarkRowWidth);
        SetParameter(context, kParamUnused, kDefaultParam301);
        status = RunAnalysis(context, mode);
    }
    // A huge page leaves the pool far larger than the next page will need.
    TrimEnginePool(kKeptPoolBytes);
    LeaveCriticalSection(&engineLock);
    return status;
}

}  // namespace

// The body of Vantik_Run and Vantik_RunClean: converts the block, sets the
// default parameters and runs the analysis in the given mode, all under the
// library's lock. Whatever an earlier run left in the context is released
// first. Returns 0; 1 out of memory in the analysis; 2 the DIB was rejected
// (the context then holds no image); 3 the context or the block is null.
int32_t RunPage(EngineContext* context, HGLOBAL block, AnalysisMode mode) {
    if (context == nullptr || block == nullptr) return kMissingArgument;
    return RunConverted(
        context,
        [block](BitImage** image) {
            *image = DibToBitImage(block);
            return *image != nullptr ? kOk : kRejected;
        },
        mode);
}

// Vantik_Run or Vantik_RunClean on a DIB in the caller's memory, corrected
// there instead of in a copy (see interface.h). The image record is the one
// CreateBitImage would make, over the caller's rows.
int32_t RunDibInPlace(EngineContext* context, uint8_t* dib, size_t bytes, AnalysisMode mode) {
    if (context == nullptr || dib == nullptr) return kMissingArgument;
    int32_t status = RunConverted(
        context,
        [context, dib, bytes](BitImage** image) {
            int32_t width = 0;
            int32_t rows = 0;
            int32_t stride = 0;
            int32_t polarity = 0;
            size_t pixelBytes = 0;
            if (!ReadDibGeometry(dib, bytes, &width, &rows, &stride, &polarity, &pixelBytes))
                return kRejected;
            BitImage* lent = EngineAllocArray<BitImage>(1);
            if (lent == nullptr) return kRejected;
            if (WrapBitImage(rows, width, stride, polarity, dib + kDibPixelOffset, lent) != kOk) {
                EngineFree(lent);
                return kRejected;
            }
            context->pixelsBorrowed = 1;
            *image = lent;
            return kOk;
        },
        mode);
    if (status == kOk) WriteDibHeader(context->resultImage, dib);
    return status;
}

extern "C" {

// Returns a new, empty context (owned by the caller: Vantik_Done), or null.
VANTIK_API EngineContext* Vantik_Init(void) {
    return EngineAllocArray<EngineContext>(1);
}

// Releases the context's images, zone list and the context; null is ignored.
VANTIK_API void Vantik_Done(EngineContext* context) {
    if (context == nullptr) return;
    ReleaseRunResults(context);
    EngineFree(context);
}

// Corrects the page in block (only read during the call) into the context.
// Whatever an earlier run left in the context is released first.
// Returns 0; 1 out of memory in the analysis; 2 the DIB was rejected (see
// DibToBitImage) or its image cannot be allocated, and the context then holds
// no image; 3 the context or the block is null.
VANTIK_API int32_t Vantik_Run(EngineContext* context, HGLOBAL block) {
    return RunPage(context, block, AnalysisMode::kExact);
}

// Vantik_Run with clean mode in place of the exact write-back: only whole,
// verified white-on-black blocks are inverted, and the zone list holds one
// record per inverted block (its trimmed box, rows mirrored as Vantik_Run's).
// Same statuses, lock and ownership as Vantik_Run.
VANTIK_API int32_t Vantik_RunClean(EngineContext* context, HGLOBAL block) {
    return RunPage(context, block, AnalysisMode::kClean);
}

// Returns a new block holding the result page as a packed DIB (owned by the
// caller: Vantik_DestroyIZoneImage), or null for a null context, a context
// without an image, or when the block cannot be allocated.
VANTIK_API HGLOBAL Vantik_GetIZoneImage(EngineContext* context) {
    if (context == nullptr || context->resultImage == nullptr) return nullptr;
    return BitImageToDib(context->resultImage);
}

// Frees a block from Vantik_GetIZoneImage. Returns null on success, the
// handle itself when it is not a block.
VANTIK_API HGLOBAL Vantik_DestroyIZoneImage(HGLOBAL block) {
    return GlobalFree(block);
}

// Copies up to maxZones zone records (left, top, right, bottom, rows as the
// context keeps them) into out, four int32 each.
//   out       may be null (nothing copied)
//   maxZones  <= 0: nothing copied
// Returns the number of records the context holds; 0 for a null context or
// one without a zone list.
VANTIK_API int32_t Vantik_GetZones(EngineContext* context, int32_t* out, int32_t maxZones) {
    if (context == nullptr || context->zones == nullptr) return 0;
    const ZoneRecordList& zones = *context->zones;
    if (out != nullptr && maxZones > 0) {
        int32_t copied = zones.count < maxZones ? zones.count : maxZones;
        for (int32_t i = 0; i < copied; ++i) {
            out[4 * i] = zones.items[i].left;
            out[4 * i + 1] = zones.items[i].top;
            out[4 * i + 2] = zones.items[i].right;
            out[4 * i + 3] = zones.items[i].bottom;
        }
    }
    return zones.count;
}

// Runs the engine on packed rows and writes the corrected rows and the zone
// boxes back (see vantik.h). The page goes in as the bottom-up image the
// command makes of a picture file, so the kept zones become picture boxes as
// for a bottom-up DIB: y0 = bottom + 1, y1 = top + 1.
// Returns 0; 1 out of memory; 2 rejected input; 3 a required argument missing.
VANTIK_API int32_t Vantik_RunPacked(EngineContext* context, uint8_t* rows, int32_t width,
                                    int32_t height, int32_t stride, int32_t ink, int32_t mode,
                                    int32_t* boxes, int32_t maxBoxes, int32_t* boxCount) {
    if (boxCount != nullptr) *boxCount = 0;
    if (context == nullptr || rows == nullptr || boxCount == nullptr) return kMissingArgument;
    if (boxes == nullptr && maxBoxes > 0) return kMissingArgument;
    if (maxBoxes < 0 || (mode != VANTIK_MODE_EXACT && mode != VANTIK_MODE_CLEAN)) {
        // A rejected page leaves the context empty, as a rejected DIB does.
        return RunConverted(
            context, [](BitImage**) { return kRejected; }, AnalysisMode::kExact);
    }
    int32_t status = RunConverted(
        context,
        [&](BitImage** image) {
            return PackedRowsToBitImage(rows, width, height, stride, ink, image);
        },
        mode == VANTIK_MODE_CLEAN ? AnalysisMode::kClean : AnalysisMode::kExact);
    if (status != kOk) return status;

    BitImageToPackedRows(context->resultImage, rows, stride);
    const ZoneRecordList& zones = *context->zones;
    int32_t copied = zones.count < maxBoxes ? zones.count : maxBoxes;
    for (int32_t i = 0; i < copied; ++i) {
        boxes[4 * i] = zones.items[i].left;
        boxes[4 * i + 1] = zones.items[i].bottom + 1;
        boxes[4 * i + 2] = zones.items[i].right;
        boxes[4 * i + 3] = zones.items[i].top + 1;
    }
    *boxCount = zones.count;
    return kOk;
}

}  // extern "C"
