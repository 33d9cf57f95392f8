// The packed one-bit path against the kit's own readers and writers: a file
// the packed reader takes must give exactly the DIB that KitImage gives for
// it, a packed write exactly the file KitImage writes, and whatever the
// packed reader is unsure of must be left to the kit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include "kit_image.h"
#include "kit_packed.h"
#include "kit_test_support.h"

namespace {

// A random picture of 0/1 pixels, 1 = black, top row first.
struct Picture {
    // Pixels are stored row by row, so pixel (x, y) sits at index y * width + x of `black`, and
    // `black` must hold width * height entries.
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> black;
    bool At(uint32_t x, uint32_t y) const { return black[static_cast<size_t>(y) * width + x] != 0; }
};

Picture RandomPicture(uint32_t width, uint32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    Picture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
    // About one pixel in three comes out black, and the same seed always gives the same picture,
    // so each failure can be reproduced.
    for (uint8_t& pixel : picture.black) pixel = random() % 3 == 0 ? 1 : 0;
    return picture;
}

// Packed row y of a picture with bit 1 where `one` says (black or white),
// trailing bits set to `tail` to show that nobody reads them.
std::vector<uint8_t> PackedRow(const Picture& picture, uint32_t y, bool oneIsBlack, bool tail) {
    // Each row is rounded up to whole bytes: a width of 61 gives 8 bytes, whose last 3 bits take
    // `tail` instead of a pixel.
    std::vector<uint8_t> row((picture.width + 7) / 8, 0);
    for (uint32_t x = 0; x < row.size() * 8; ++x) {
        // A pixel gives a 1 bit when its blackness equals `oneIsBlack`; past the width, the bit is
        // `tail`.
        bool bit = x < picture.width ? picture.At(x, y) == oneIsBlack : tail;
        // Bits fill from the most significant end, so pixel x lands in byte x / 8 at mask 0x80 >>
        // (x % 8).
        if (bit) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    return row;
}

// Slurps the whole file byte by byte; a file that cannot be opened gives an empty vector, which
// the callers' empty checks catch.
std::vector<uint8_t> ReadBack(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return bytes;
}

// One page of a TIFF being written with libtiff.
struct TiffPage {
    // Not owned; the picture must outlive the call to MakeTiffPages.
    const Picture* picture;
    uint16_t photometric;
    uint16_t compression;
    uint32_t rowsPerStrip;
    // When set, the page gets X and Y resolution tags with unequal values, in centimetres.
    bool resolution;
    // 1 writes packed bilevel rows; any other value writes one byte per pixel, 0 for black and 255
    // for white.
    uint16_t bits;
};

// A TIFF of the given pages, written with libtiff.
std::vector<uint8_t> MakeTiffPages(const std::vector<TiffPage>& pages) {
    // Every call writes to the same scratch path, so each result is read back before the next file
    // is made.
    std::string path = kittest::PathOf("packed.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) return {};
    // Each entry becomes one TIFF directory, and the order of the vector is the page order.
    for (const TiffPage& page : pages) {
        const Picture& picture = *page.picture;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, picture.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, picture.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, page.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.photometric);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, page.compression);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.rowsPerStrip);
        if (page.resolution) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, 118.0f);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, 59.0f);
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
        }
        // The buffer has width + 8 bytes, enough for an 8-bit row and more than a packed row,
        // which needs only (width + 7) / 8.
        std::vector<uint8_t> line(picture.width + 8, 0);
        for (uint32_t y = 0; y < picture.height; ++y) {
            if (page.bits == 1) {
                std::vector<uint8_t> row =
                    PackedRow(picture, y, page.photometric == PHOTOMETRIC_MINISWHITE, true);
                std::memcpy(line.data(), row.data(), row.size());
            } else {
                for (uint32_t x = 0; x < picture.width; ++x) line[x] = picture.At(x, y) ? 0 : 255;
            }
            TIFFWriteScanline(tif, line.data(), y, 0);
        }
        // Closes the current directory so the next page's fields start a new one.
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return ReadBack(path);
}

std::vector<uint8_t> MakeTiff(const Picture& picture, uint16_t photometric, uint16_t compression,
                              uint32_t rowsPerStrip, bool resolution, uint16_t bits = 1) {
    // The picture is held by address, so it must live until the call returns, which it does here.
    return MakeTiffPages({{&picture, photometric, compression, rowsPerStrip, resolution, bits}});
}

// A 1-bit greyscale PNG written with libpng (interlaced when asked).
std::vector<uint8_t> MakePng(const Picture& picture, bool interlaced, bool phys) {
    std::string path = kittest::PathOf("packed.png");
    FILE* file = std::fopen(path.c_str(), "wb");
    // No error handler is set and nothing is checked, so a libpng failure here gives no useful
    // message.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, picture.width, picture.height, 1, PNG_COLOR_TYPE_GRAY,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The vertical value is 0, which gives the "one resolution value" case of the read test.
    if (phys) png_set_pHYs(png, info, 11811, 0, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // With Adam7 this returns 7 and libpng wants every full row once per pass, picking out the
    // pixels itself; without interlacing it returns 1.
    int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < picture.height; ++y) {
            // In PNG grey a 1 bit is white, hence `oneIsBlack` false.
            std::vector<uint8_t> row = PackedRow(picture, y, false, true);
            png_write_row(png, row.data());
        }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return ReadBack(path);
}

// A one-bit grey PNG whose image data hold only the first half of its rows.
std::vector<uint8_t> MakeShortPng(const Picture& picture) {
    // The IDAT chunk is built by hand so that the header can promise more rows than the data hold:
    // for a height of 23 only 11 rows are written.
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < picture.height / 2; ++y) {
        std::vector<uint8_t> row = PackedRow(picture, y, false, true);
        // Each PNG scanline starts with a filter-type byte, and 0 leaves the row as it is.
        raw.push_back(0);  // no filter
        raw.insert(raw.end(), row.begin(), row.end());
    }
    std::vector<uint8_t> packed(compressBound(static_cast<uLong>(raw.size())));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    // zlib's compress gives a zlib stream, which is the form PNG requires for IDAT data.
    compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A chunk is a big-endian length, the 4-byte type, the data, then a CRC-32 over type and data
    // only, hence `start` marks the type.
    auto chunk = [&file](const char* type, const std::vector<uint8_t>& data) {
        auto put32 = [&file](uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8)
                file.push_back(static_cast<uint8_t>(v >> shift));
        };
        put32(static_cast<uint32_t>(data.size()));
        size_t start = file.size();
        file.insert(file.end(), type, type + 4);
        file.insert(file.end(), data.begin(), data.end());
        put32(static_cast<uint32_t>(
            crc32(0, file.data() + start, static_cast<uInt>(file.size() - start))));
    };
    // The 13-byte IHDR is width, height, bit depth 1, colour type 0 (grey), and zero for
    // compression, filter and interlace; the loop fills the first 8 bytes big-endian.
    std::vector<uint8_t> header = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        header[k] = static_cast<uint8_t>(picture.width >> (24 - 8 * k));
        header[4 + k] = static_cast<uint8_t>(picture.height >> (24 - 8 * k));
    }
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return file;
}

// A raw PBM with a comment in its header.
std::vector<uint8_t> MakePbm(const Picture& picture) {
    // The comment line and the double space test that the reader skips comments and any whitespace
    // between the header fields.
    std::string header = "P4\n# drawn by the test\n" + std::to_string(picture.width) + "  " +
                         std::to_string(picture.height) + "\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    for (uint32_t y = 0; y < picture.height; ++y) {
        // In PBM a 1 bit is black.
        std::vector<uint8_t> row = PackedRow(picture, y, true, true);
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return bytes;
}

// Copies all GlobalSize bytes of the block; the caller still owns the block and must free it.
std::vector<uint8_t> BlockBytes(HGLOBAL block) {
    const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(block));
    std::vector<uint8_t> bytes(p, p + GlobalSize(block));
    GlobalUnlock(block);
    return bytes;
}

// What the kit makes of page `page` of a file, as a DIB; empty when it fails.
std::vector<uint8_t> KitDib(const std::vector<uint8_t>& file, int32_t page = 0) {
    KitImage image;
    if (!image.LoadMemory(file.data(), file.size(), kKitFormatUnknown, page)) return {};
    if (image.GetBpp() != 1) image.DecreaseBpp(1, false);
    // The block is read and then freed here, so only the copied bytes leave the function.
    HGLOBAL block = image.CopyToHandle();
    std::vector<uint8_t> bytes = BlockBytes(block);
    GlobalFree(block);
    return bytes;
}

struct ReadCase {
    const char* name;
    std::vector<uint8_t> file;
    bool taken;  // the packed reader should take it
};

// Taken files must match the kit in DIB bytes, size, resolution and page count; files that are not
// taken must leave no DIB behind.
TEST(KitReadPackedPage, GivesTheKitsDibOrLeavesTheFileToTheKit) {
    Picture odd = RandomPicture(61, 23, 1);
    Picture wide = RandomPicture(96, 9, 2);
    std::vector<uint8_t> g4 =
        MakeTiff(odd, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 23, true);
    // Cutting the G4 file at half its size leaves the header promising strips that are no longer
    // all there.
    std::vector<uint8_t> truncated(g4.begin(), g4.begin() + static_cast<long>(g4.size() / 2));
    std::vector<uint8_t> shortPbm = MakePbm(odd);
    // Dropping 3 bytes leaves the last row of the PBM incomplete.
    shortPbm.resize(shortPbm.size() - 3);
    std::vector<ReadCase> cases = {
        {"G4 min-is-white, odd width, cm resolution", g4, true},
        {"G4 min-is-black", MakeTiff(odd, PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX4, 23, false),
         true},
        {"G3 in strips of 5 rows",
         MakeTiff(odd, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3, 5, false), true},
        {"LZW", MakeTiff(wide, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW, 4, true), true},
        {"uncompressed strips", MakeTiff(odd, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 2, false),
         true},
        {"PNG with one resolution value", MakePng(odd, false, true), true},
        {"PNG of a width of whole words", MakePng(wide, false, false), true},
        {"PBM with a comment", MakePbm(odd), true},
        {"8-bit TIFF", MakeTiff(odd, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 23, false, 8),
         false},
        {"interlaced PNG", MakePng(odd, true, false), false},
        {"truncated G4", truncated, false},
        {"PBM short of its rows", shortPbm, false},
        {"PNG whose image data end early", MakeShortPng(odd), false},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Guards against a writer that failed and gave an empty file, which would make the case
        // pass or fail for the wrong reason.
        ASSERT_FALSE(c.file.empty());
        KitPackedPage page;
        bool taken = KitReadPackedPage(c.file.data(), c.file.size(), 0, &page);
        EXPECT_EQ(taken, c.taken);
        if (!taken) {
            // A refused page must not hand out a block, or the caller would leak it.
            EXPECT_EQ(page.dib, nullptr);
            continue;
        }
        EXPECT_EQ(BlockBytes(page.dib), KitDib(c.file));
        KitImage image;
        ASSERT_TRUE(image.LoadMemory(c.file.data(), c.file.size(), kKitFormatUnknown, 0));
        EXPECT_EQ(page.width, static_cast<int32_t>(image.GetWidth()));
        EXPECT_EQ(page.height, static_cast<int32_t>(image.GetHeight()));
        // The packed reader reports 0 dpi when the file has no resolution, whatever the kit's
        // defaults are.
        EXPECT_EQ(page.dpiX, image.HasResolution() ? image.GetXDPI() : 0);
        EXPECT_EQ(page.dpiY, image.HasResolution() ? image.GetYDPI() : 0);
        EXPECT_EQ(page.pages, image.GetNumPages());
        // Ownership of the DIB passes to the caller on success, so the test frees it.
        GlobalFree(page.dib);
    }
}

TEST(KitReadPackedPage, ReadsEveryPageOfATiff) {
    // Page 0 bilevel, page 1 grey (left to the kit), page 2 bilevel.
    Picture a = RandomPicture(40, 12, 3), b = RandomPicture(33, 7, 4);
    // Page 1 has different dimensions and 8 bits per sample, so reading page 2 correctly depends
    // on walking past a directory of another kind.
    std::vector<uint8_t> file =
        MakeTiffPages({{&a, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 12, false, 1},
                       {&b, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 7, false, 8},
                       {&b, PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX4, 7, true, 1}});
    // Page 3 is past the last page and must be refused like the grey page.
    for (int32_t page : {0, 1, 2, 3}) {
        SCOPED_TRACE(page);
        KitPackedPage packed;
        bool taken = KitReadPackedPage(file.data(), file.size(), page, &packed);
        EXPECT_EQ(taken, page == 0 || page == 2);
        if (!taken) continue;
        // The page count covers the whole file, including the page the packed reader leaves to the
        // kit.
        EXPECT_EQ(packed.pages, 3);
        EXPECT_EQ(BlockBytes(packed.dib), KitDib(file, page));
        GlobalFree(packed.dib);
    }
}

// A packed DIB of a picture: palette order, row order and stray padding bits
// as given.
std::vector<uint8_t> MakeDib(const Picture& picture, bool blackFirst, bool topDown) {
    // DIB rows are padded to 4-byte multiples: a width of 45 gives (45 + 31) / 32 * 4 = 8 bytes,
    // of which 6 carry pixels.
    uint32_t stride = (picture.width + 31) / 32 * 4;
    // The 0xA5 fill leaves nonzero padding past each row's pixels, so a writer that copies padding
    // would differ from the kit.
    std::vector<uint8_t> dib(48 + static_cast<size_t>(stride) * picture.height, 0xA5);
    std::memset(dib.data(), 0, 48);
    // The first fields of a 40-byte BITMAPINFOHEADER are the header size, width and height; a
    // negative height marks top-down rows.
    int32_t header[] = {
        40, static_cast<int32_t>(picture.width),
        topDown ? -static_cast<int32_t>(picture.height) : static_cast<int32_t>(picture.height)};
    std::memcpy(dib.data(), header, sizeof header);
    // Byte 12 is the plane count and byte 14 the bit count, both 1; the rest stays zero, meaning
    // no compression and a full palette.
    dib[12] = 1;
    dib[14] = 1;
    // The palette starts at byte 40 with two 4-byte entries; the one set to 255 is white, the
    // other stays zero, black.
    std::memset(&dib[blackFirst ? 44 : 40], 255, 3);
    for (uint32_t y = 0; y < picture.height; ++y) {
        // A 1 bit means palette entry 1, which is black only when black is not first.
        std::vector<uint8_t> row = PackedRow(picture, y, !blackFirst, true);
        // Bottom-up DIBs store the top row last, so picture row y goes to stored row height - 1 -
        // y.
        uint32_t stored = topDown ? y : picture.height - 1 - y;
        std::memcpy(&dib[48 + static_cast<size_t>(stored) * stride], row.data(), row.size());
    }
    return dib;
}

// The file the kit writes for a DIB with a resolution.
std::vector<uint8_t> KitFile(const std::vector<uint8_t>& dib, int32_t dpi, int32_t format) {
    // CreateFromHANDLE wants an HGLOBAL, so the DIB is copied into a moveable block first.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, dib.size());
    std::memcpy(GlobalLock(block), dib.data(), dib.size());
    GlobalUnlock(block);
    KitImage image;
    EXPECT_TRUE(image.CreateFromHANDLE(block));
    GlobalFree(block);
    // A dpi of 0 means no resolution at all, matching how KitPackedOutput treats 0.
    if (dpi > 0) {
        image.SetXDPI(dpi);
        image.SetYDPI(dpi);
    } else {
        image.ClearResolution();
    }
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(image.Encode(&bytes, format));
    return bytes;
}

TEST(KitEncodePacked, WritesWhatTheKitWrites) {
    Picture picture = RandomPicture(45, 17, 5);
    for (bool blackFirst : {true, false})
        for (bool topDown : {false, true})
            for (int32_t dpi : {0, 300}) {
                // The three loops give 8 combinations of palette order, row order and resolution,
                // each checked in PNG, PNM and TIFF.
                SCOPED_TRACE(std::to_string(blackFirst) + " " + std::to_string(topDown) + " " +
                             std::to_string(dpi));
                std::vector<uint8_t> dib = MakeDib(picture, blackFirst, topDown);
                // The two dpi fields take the same value here; unequal values are tried in the
                // multi-page test.
                KitPackedOutput page{dib.data(), dib.size(), dpi, dpi};
                std::vector<uint8_t> bytes;
                std::string error;
                // The same `bytes` vector is reused for each format, so every encoder has to
                // replace its contents, not append.
                ASSERT_EQ(KitEncodePackedPng(page, &bytes, &error), kKitPackedWritten);
                EXPECT_EQ(bytes, KitFile(dib, dpi, kKitFormatPng));
                ASSERT_EQ(KitEncodePackedPnm(page, &bytes, &error), kKitPackedWritten);
                EXPECT_EQ(bytes, KitFile(dib, dpi, kKitFormatPnm));
                ASSERT_EQ(KitEncodePackedTiff(&page, 1, &bytes, &error), kKitPackedWritten);
                EXPECT_EQ(bytes, KitFile(dib, dpi, kKitFormatTiff));
            }
}

// Pictures that make the G4 coder use every code: every run length of both
// colours up to past two longest make-up codes, rows that shift the row above
// by -4 .. 4 pixels (vertical and pass modes), and widths around word edges.
Picture EveryRunPicture() {
    // Runs of 0 to 2700 pixels of each colour, then four long runs of each, are laid end to end
    // and wrapped at 6007: 7,330,570 pixels make 1221 rows, the last padded black.
    Picture picture{6007, 0, {}};
    std::vector<uint8_t> pixels;
    for (uint32_t run = 0; run <= 2700; ++run)
        for (uint8_t colour : {0, 1}) pixels.insert(pixels.end(), run, colour);
    for (uint32_t run : {2624u, 5120u, 5184u, 6007u})
        for (uint8_t colour : {1, 0}) pixels.insert(pixels.end(), run, colour);
    // Rounds up to whole rows: 7,330,570 / 6007 is 1220 rows with 2030 pixels over.
    picture.height = static_cast<uint32_t>((pixels.size() + picture.width - 1) / picture.width);
    // The short last row is padded with 3977 black pixels.
    pixels.resize(static_cast<size_t>(picture.width) * picture.height, 1);
    picture.black = std::move(pixels);
    return picture;
}

Picture ShiftedRowsPicture(uint32_t width, uint32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    Picture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
    // A new random divisor from 1 to 9 is drawn for each pixel, so the first row gets runs of
    // uneven length.
    for (uint32_t x = 0; x < width; ++x) picture.black[x] = (x / (1 + random() % 9)) % 2;
    for (uint32_t y = 1; y < height; ++y) {
        // Each row copies the one above shifted by -4 to 4 pixels, which keeps most changes within
        // the short vertical offsets.
        int32_t shift = static_cast<int32_t>(random() % 9) - 4;
        for (uint32_t x = 0; x < width; ++x) {
            int64_t from = static_cast<int64_t>(x) + shift;
            // Pixels shifted in from beyond either edge come in white.
            bool inside = from >= 0 && from < width;
            uint8_t above = inside ? picture.black[(y - 1) * static_cast<size_t>(width) + from] : 0;
            // About one pixel in 50 is flipped, so rows are not exact copies of the one above.
            picture.black[y * static_cast<size_t>(width) + x] = random() % 50 == 0 ? !above : above;
        }
    }
    return picture;
}

// A halftoned shade: a 4 x 4 ordered dither of a radial gradient, the dots
// a photograph leaves on a bilevel scan (mostly short vertical offsets,
// pass codes and horizontal codes with two short runs).
Picture DitherPicture(uint32_t width, uint32_t height) {
    static const uint32_t kBayer[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Picture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // The shade repeats in rings and runs from 0 to 16; for x = 10, y = 0 it is 100 / 40 =
            // 2.
            const uint64_t shade = (uint64_t{x} * x + uint64_t{y} * y) / 40 % 17;
            // A pixel is black when its shade beats the 0 to 15 threshold at its place in the 4 x
            // 4 matrix; at (10, 0) the threshold is 2, so 2 > 2 fails and the pixel is white.
            picture.black[static_cast<size_t>(y) * width + x] = shade > kBayer[y & 3][x & 3];
        }
    return picture;
}

TEST(KitEncodePacked, CodesG4AsLibtiffDoes) {
    struct Case {
        const char* name;
        Picture picture;
    };
    // A width of 70 has a partial last word, while 64 is exactly two words.
    Picture allBlack{70, 3, std::vector<uint8_t>(210, 1)};
    Picture allWhite{64, 2, std::vector<uint8_t>(128, 0)};
    std::vector<Case> cases = {
        {"every run length", EveryRunPicture()},
        {"shifted rows", ShiftedRowsPicture(997, 60, 11)},
        {"shifted rows, one word", ShiftedRowsPicture(64, 40, 12)},
        {"halftone", DitherPicture(1001, 64)},
        {"random, one pixel wide", RandomPicture(1, 9, 13)},
        {"random, 65 wide", RandomPicture(65, 30, 14)},
        {"all black", allBlack},
        {"all white", allWhite},
    };
    // Either palette order: a 0 bit black (the engine's pages) or a 1 bit.
    for (const Case& c : cases) {
        for (bool blackFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (blackFirst ? ", black first" : ", white first"));
            // Only bottom-up DIBs are used here; row order is covered by WritesWhatTheKitWrites.
            std::vector<uint8_t> dib = MakeDib(c.picture, blackFirst, false);
            KitPackedOutput page{dib.data(), dib.size(), 300, 300};
            std::vector<uint8_t> bytes;
            std::string error;
            ASSERT_EQ(KitEncodePackedTiff(&page, 1, &bytes, &error), kKitPackedWritten);
            EXPECT_EQ(bytes, KitFile(dib, 300, kKitFormatTiff));
        }
    }
}

TEST(KitEncodePacked, WritesSeveralTiffPagesAsTheKitDoes) {
    std::vector<uint8_t> a = MakeDib(RandomPicture(30, 8, 6), true, false);
    std::vector<uint8_t> b = MakeDib(RandomPicture(71, 5, 7), false, true);
    // The pages differ in size, palette order, row order and resolution: unequal X and Y on the
    // first page, none on the second.
    KitPackedOutput pages[2] = {{a.data(), a.size(), 200, 100}, {b.data(), b.size(), 0, 0}};
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_EQ(KitEncodePackedTiff(pages, 2, &bytes, &error), kKitPackedWritten);
    std::vector<KitImage> images(2);
    const std::vector<uint8_t>* dibs[2] = {&a, &b};
    for (int k = 0; k < 2; ++k) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, dibs[k]->size());
        std::memcpy(GlobalLock(block), dibs[k]->data(), dibs[k]->size());
        GlobalUnlock(block);
        ASSERT_TRUE(images[k].CreateFromHANDLE(block));
        GlobalFree(block);
    }
    images[0].SetXDPI(200);
    images[0].SetYDPI(100);
    // The second page gets no resolution, matching its zero dpi in `pages`.
    images[1].ClearResolution();
    const KitImage* pointers[2] = {&images[0], &images[1]};
    std::vector<uint8_t> expected;
    // The reference is the kit's own multi-page TIFF writer, run over the same two images in the
    // same order.
    ASSERT_TRUE(KitEncodeTiffPages(pointers, 2, &expected, &error));
    EXPECT_EQ(bytes, expected);
}

TEST(KitEncodePacked, LeavesOtherLayoutsToTheKit) {
    std::vector<uint8_t> dib = MakeDib(RandomPicture(20, 4, 8), true, false);
    std::vector<uint8_t> fourBits = dib;
    // Raises the bit count to 4, a layout that is not one bit per pixel.
    fourBits[14] = 4;
    // One byte short of the last row, so the pixel data cannot fill the declared size.
    std::vector<uint8_t> shortRows(dib.begin(), dib.end() - 1);
    std::vector<uint8_t> bigHeader = dib;
    // A header size other than 40 stands for a larger info header.
    bigHeader[0] = 108;
    for (const std::vector<uint8_t>* odd : {&fourBits, &shortRows, &bigHeader}) {
        KitPackedOutput page{odd->data(), odd->size(), 0, 0};
        // The output starts with junk so the test can see that a refusal empties it.
        std::vector<uint8_t> bytes{1, 2, 3};
        std::string error;
        EXPECT_EQ(KitEncodePackedPng(page, &bytes, &error), kKitPackedNotTaken);
        EXPECT_EQ(KitEncodePackedPnm(page, &bytes, &error), kKitPackedNotTaken);
        EXPECT_EQ(KitEncodePackedTiff(&page, 1, &bytes, &error), kKitPackedNotTaken);
        EXPECT_TRUE(bytes.empty());
    }
}

}  // namespace
