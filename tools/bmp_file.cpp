// bmp_file.cpp - one-bit BMP files in and out of the engine's packed DIB.

#include "bmp_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;
constexpr size_t kCoreHeaderBytes = 12;
constexpr size_t kLargestHeaderBytes = 124;
constexpr size_t kStandardPixelOffset = kFileHeaderBytes + kInfoHeaderBytes + 8;
constexpr size_t kDibPixelOffset = kInfoHeaderBytes + 8;

uint32_t ReadU32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

int32_t ReadI32(const uint8_t* at) {
    uint32_t value = ReadU32(at);
    int32_t result;
    std::memcpy(&result, &value, sizeof(result));
    return result;
}

uint16_t ReadU16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

void WriteU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void WriteI32(uint8_t* at, int32_t value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    WriteU32(at, bits);
}

}  // namespace

std::string ParseBmp(const std::vector<uint8_t>& file, BmpPage* page) {
    *page = BmpPage{};
    if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') return "not a BMP file";
    // The 14-byte file header plus the 4-byte header-size field that starts the info header must
    // be present before that size can be read.
    if (file.size() < kFileHeaderBytes + 4) return "truncated BMP header";
    const uint8_t* bytes = file.data();
    uint32_t pixelOffset = ReadU32(bytes + 10);
    uint32_t headerBytes = ReadU32(bytes + kFileHeaderBytes);
    // The 12-byte core header stores width, height and bit count as unsigned 16-bit fields and has
    // 3-byte palette entries; it has no compression, resolution or colours-used fields, so those
    // stay 0.
    bool core = headerBytes == kCoreHeaderBytes;
    if (!core && (headerBytes < kInfoHeaderBytes || headerBytes > kLargestHeaderBytes))
        return "unsupported BMP header size " + std::to_string(headerBytes);
    // The whole declared header must be in the file before any field past its size is read.
    if (file.size() < kFileHeaderBytes + headerBytes) return "truncated BMP header";

    const uint8_t* info = bytes + kFileHeaderBytes;
    int64_t width = 0;
    int64_t height = 0;
    uint32_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    size_t paletteEntryBytes = 4;
    if (core) {
        width = ReadU16(info + 4);
        height = ReadU16(info + 6);
        bitCount = ReadU16(info + 10);
        paletteEntryBytes = 3;
    } else {
        width = ReadI32(info + 4);
        height = ReadI32(info + 8);
        bitCount = ReadU16(info + 14);
        compression = ReadU32(info + 16);
        page->xPelsPerMeter = ReadI32(info + 24);
        page->yPelsPerMeter = ReadI32(info + 28);
        coloursUsed = ReadU32(info + 32);
    }
    if (bitCount != 1) return "not 1 bit per pixel (" + std::to_string(bitCount) + " bits)";
    if (compression != 0)
        return "compressed 1-bit BMP not supported (compression " + std::to_string(compression) +
               ")";
    if (width <= 0) return "bad width " + std::to_string(width);
    // INT32_MIN is refused because negating it on the next lines would give no valid height.
    if (height == 0 || height == INT32_MIN) return "bad height " + std::to_string(height);
    page->topDown = height < 0;
    if (height < 0) height = -height;

    // Each row is padded to a multiple of 4 bytes: for width 2480, (2480 + 31) / 8 = 313, and
    // masking off the low two bits gives 312 bytes (310 bytes of pixels plus 2 of padding).
    int64_t stride = ((width + 31) / 8) & ~int64_t{3};
    int64_t pixelBytes = stride * height;
    // The limit keeps the rebuilt DIB, header and palette included, within INT32_MAX bytes.
    if (pixelBytes > INT32_MAX - static_cast<int64_t>(kDibPixelOffset))
        return "image too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    page->width = static_cast<int32_t>(width);
    page->height = static_cast<int32_t>(height);

    // A colours-used of 0 means the full two entries for 1 bit; at most two entries are ever read,
    // so a value of 1 reads just one.
    uint64_t paletteEntries = coloursUsed == 0 ? 2 : coloursUsed;
    uint64_t paletteOffset = kFileHeaderBytes + headerBytes;
    uint64_t entriesRead = paletteEntries < 2 ? paletteEntries : 2;
    if (paletteOffset + entriesRead * paletteEntryBytes > file.size())
        return "truncated BMP palette";
    // The pixel offset comes from the file, so its rows must lie wholly inside it; the message's
    // count is clamped to 0 when the offset is past the end.
    if (static_cast<uint64_t>(pixelOffset) + static_cast<uint64_t>(pixelBytes) > file.size())
        return "truncated BMP pixels (" + std::to_string(file.size() - std::min<uint64_t>(pixelOffset, file.size())) +
               " of " + std::to_string(pixelBytes) + " bytes)";

    size_t dibBytes = kDibPixelOffset + static_cast<size_t>(pixelBytes);
    // Only this layout already matches the DIB the engine takes: header, two palette entries and
    // rows at 62, which is 48 past the file header, so one contiguous copy serves.
    bool standard = !core && headerBytes == kInfoHeaderBytes && paletteEntries == 2 &&
                    pixelOffset == kStandardPixelOffset;
    if (standard) {
        // The engine gets the file's own DIB, padding bits and all.
        page->dib.assign(file.begin() + kFileHeaderBytes,
                         file.begin() + static_cast<std::ptrdiff_t>(kFileHeaderBytes + dibBytes));
        return "";
    }

    // Fields left 0 are compression (offset 16) and the reserved bytes; offsets 12 and 14 are
    // planes and bit count, 32 and 36 the used and important colour counts.
    page->rebuilt = true;
    page->dib.assign(dibBytes, 0);
    uint8_t* dib = page->dib.data();
    WriteU32(dib, kInfoHeaderBytes);
    WriteI32(dib + 4, page->width);
    WriteI32(dib + 8, page->topDown ? -page->height : page->height);
    dib[12] = 1;
    dib[14] = 1;
    WriteU32(dib + 20, static_cast<uint32_t>(pixelBytes));
    WriteI32(dib + 24, page->xPelsPerMeter);
    WriteI32(dib + 28, page->yPelsPerMeter);
    WriteU32(dib + 32, 2);
    WriteU32(dib + 36, 2);
    const uint8_t* palette = bytes + paletteOffset;
    // Only the three colour bytes of each entry are copied, so 3-byte core entries fit too; the
    // fourth byte stays 0.
    for (uint64_t entry = 0; entry < entriesRead; ++entry)
        std::memcpy(dib + 40 + 4 * entry, palette + paletteEntryBytes * entry, 3);
    if (entriesRead < 2) {
        // One colour given: the second is its opposite, black or white.
        bool firstBlack = dib[40] == 0 && dib[41] == 0 && dib[42] == 0;
        std::memset(dib + 44, firstBlack ? 255 : 0, 3);
    }
    // Rows are copied in the order stored; orientation is kept by the sign of the height written
    // above.
    std::memcpy(dib + kDibPixelOffset, bytes + pixelOffset, static_cast<size_t>(pixelBytes));
    return "";
}

std::string ReadBmpFile(const std::string& path, BmpPage* page) {
    std::ifstream in(path, std::ios::binary);
    // errno here is the one left by the failed open.
    if (!in) return std::strerror(errno);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return "read error";
    return ParseBmp(file, page);
}

// The pixel offset is always written as 62, whatever the DIB holds; the resolution and orientation
// are put back only when the DIB is long enough to hold a full 40-byte header.
std::vector<uint8_t> MakeBmpFile(const uint8_t* dib, size_t dibBytes, const BmpPage& input) {
    std::vector<uint8_t> file(kFileHeaderBytes + dibBytes, 0);
    file[0] = 'B';
    file[1] = 'M';
    WriteU32(file.data() + 2, static_cast<uint32_t>(file.size()));
    WriteU32(file.data() + 10, kStandardPixelOffset);
    std::memcpy(file.data() + kFileHeaderBytes, dib, dibBytes);
    uint8_t* info = file.data() + kFileHeaderBytes;
    if (dibBytes >= kInfoHeaderBytes) {
        WriteI32(info + 24, input.xPelsPerMeter);
        WriteI32(info + 28, input.yPelsPerMeter);
        // The height already in the copied header is negated, so a top-down input comes out
        // top-down.
        if (input.topDown) WriteI32(info + 8, -ReadI32(info + 8));
    }
    return file;
}

int32_t DotsPerInch(int32_t pelsPerMeter) {
    if (pelsPerMeter <= 0) return 0;
    // Inches per metre is 0.0254, done in integers with rounding: 11811 * 254 = 2999994, plus 5000
    // is 3004994, divided by 10000 gives 300.
    return static_cast<int32_t>((static_cast<int64_t>(pelsPerMeter) * 254 + 5000) / 10000);
}
