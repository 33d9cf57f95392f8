// The kit's image operations: extension helpers, reduction to one bit,
// copies, packed DIBs in global memory blocks, and the 1-bit BMP direct path.

#include <cstring>
#include <random>

#include "kit_test_support.h"

using namespace kittest;

namespace {

// ExtensionOf and ImageTypeFromExtension are checked as the viewer chains them: the extension text
// comes first, then its format. A name the table lacks, such as pbm or pcd, still gives its text
// but maps to kKitFormatUnknown.
TEST(Extension, ExtensionOfAndTheFormatTable) {
    struct Case {
        const char* path;
        const char* extension;  // as ExtensionOf gives it
        int32_t format;         // of that extension, in any case
    };
    const Case cases[] = {
        {"scan.TIF", "TIF", kKitFormatTiff},  // case kept, and taken in any case
        {"a/b/Page.JpEg", "JpEg", kKitFormatJpeg},
        {"old.scans/page", "", kKitFormatUnknown},  // folders do not count
        {"old.scans/", "", kKitFormatUnknown},
        {"page.", "", kKitFormatUnknown},  // refused by the viewer
        {".png", "", kKitFormatUnknown},   // a hidden file's name, not an extension
        {"..", "", kKitFormatUnknown},
        {"", "", kKitFormatUnknown},
        {"noextension", "", kKitFormatUnknown},
        {"a.b.png", "png", kKitFormatPng},
        {"dir/..png", "png", kKitFormatPng},
        {"x.pbm", "pbm", kKitFormatUnknown},  // not in the table
        {"x.pcd", "pcd", kKitFormatUnknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtensionOf(c.path), c.extension) << c.path;
        EXPECT_EQ(ImageTypeFromExtension(ExtensionOf(c.path)), c.format) << c.path;
    }
    // The mapping as bare numbers. Several extensions share a format: jpg and jpeg, wmf and emf,
    // pnm, pgm and ppm. Mixed case such as "J2c" maps like lower case. Near misses ("bm", "bmpx",
    // a leading space, empty) give 0.
    const std::pair<const char*, int32_t> table[] = {
        {"bmp", 1},  {"gif", 2},  {"jpg", 3},  {"jpeg", 3}, {"png", 4},  {"ico", 5},
        {"tif", 6},  {"tiff", 6}, {"tga", 7},  {"pcx", 8},  {"wbmp", 9}, {"wmf", 10},
        {"emf", 10}, {"jp2", 11}, {"j2k", 11}, {"jpc", 12}, {"j2c", 12}, {"pgx", 13},
        {"pnm", 14}, {"pgm", 14}, {"ppm", 14}, {"ras", 15}, {"TIF", 6},  {"WBMP", 9},
        {"J2c", 12}, {"bm", 0},   {"bmpx", 0}, {" bmp", 0}, {"", 0},
    };
    for (const auto& [extension, format] : table)
        EXPECT_EQ(ImageTypeFromExtension(extension), format) << extension;
}

// Every reader and writer and the command share these two conversions; a
// change of rounding would change the resolution of every page written.
TEST(Resolution, PixelsPerMetreAndDotsPerInch) {
    // One inch is 0.0254 m, and results round to nearest: 3780 × 0.0254 = 96.01 and 3779 × 0.0254
    // = 95.99 both give 96. 19 gives 0.48, so 0, and 20 gives 0.508, so 1. Negatives give 0, and
    // INT64_MAX is held to INT32_MAX.
    const std::pair<int64_t, int32_t> toDpi[] = {
        {0, 0},
        {-3780, 0},
        {1, 0},
        {19, 0},  // rounds to 0: none
        {20, 1},
        {3780, 96},
        {3779, 96},
        {11811, 300},
        {23622, 600},
        {39370, 1000},
        {39370079, 1000000},
        {2147483647, 54546085},  // the largest a BMP header holds
        {INT64_MAX, INT32_MAX},
    };
    for (const auto& [ppm, dpi] : toDpi) EXPECT_EQ(KitDpiFromPpm(ppm), dpi) << ppm;
    // The reverse, also to nearest: 300 / 0.0254 = 11811.02 gives 11811, 72 gives 2834.6 so 2835,
    // and 1 gives 39.37 so 39. A negative dpi gives 0.
    const std::pair<int64_t, int32_t> toPpm[] = {
        {0, 0},     {-1, 0},      {1, 39},      {72, 2835},
        {96, 3780}, {300, 11811}, {600, 23622}, {1000000, 39370079},
    };
    for (const auto& [dpi, ppm] : toPpm) EXPECT_EQ(KitPpmFromDpi(dpi), ppm) << dpi;
    // A resolution written and read back is the one written.
    for (int32_t dpi = 1; dpi <= 1000000; ++dpi)
        ASSERT_EQ(KitDpiFromPpm(KitPpmFromDpi(dpi)), dpi) << dpi;
}

// The image is loaded with the BMP format taken from the name, yet it must load and report PNG. So
// the bytes, not the hint, decide the reader, and a pixel must match the reference colour.
TEST(Extension, PngSavedAsBmpStillLoads) {
    std::string path = PathOf("really-png.bmp");
    WriteBytes(path, ReadBytes(std::string(VANTIK_TEST_DATA_DIR) + "/kit/rich.png"));
    KitImage img(path, ImageTypeFromExtension(ExtensionOf(path)));
    ASSERT_TRUE(img.IsValid()) << img.GetLastError();
    EXPECT_EQ(img.GetType(), kKitFormatPng);
    EXPECT_EQ(ColourOf(img, 5, 7), RichAt(5, 7));
}

// A one-row 24-bit image of the given colours.
KitImage Row24(const std::vector<Rgb>& colours) {
    KitImage img;
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_TRUE(img.Create(static_cast<uint32_t>(colours.size()), 1, 24));
    for (size_t x = 0; x < colours.size(); ++x) {
        // A 24-bit row holds three bytes per pixel in blue, green, red order, so pixel x starts at
        // byte 3x.
        img.GetRow(0)[3 * x] = colours[x].b;
        img.GetRow(0)[3 * x + 1] = colours[x].g;
        img.GetRow(0)[3 * x + 2] = colours[x].r;
    }
    return img;
}

// Turns row 0's palette indices into a '0'/'1' string, so a whole 1-bit row compares as one
// literal.
std::string Bits(const KitImage& img) {
    std::string s;
    for (uint32_t x = 0; x < img.GetWidth(); ++x) s += img.GetPixelIndex(x, 0) ? '1' : '0';
    return s;
}

TEST(DecreaseBpp, LuminanceThresholdOnColours) {
    // Y = (299 R + 587 G + 114 B) / 1000; black below 128.
    KitImage img = Row24({{255, 0, 0},      // 76
                          {0, 255, 0},      // 149
                          {0, 0, 255},      // 29
                          {128, 128, 128},  // 128
                          {127, 128, 128},  // 127
                          {0, 219, 0},      // 128
                          {0, 218, 0},      // 127
                          {255, 255, 255},
                          {0, 0, 0}});
    // Resolution is set first so the last check shows that the reduction keeps it.
    img.SetXDPI(300);
    // Y uses integer division, so (127,128,128) gives 127701 / 1000 = 127, black. (0,219,0) gives
    // 128553 / 1000 = 128, white.
    ASSERT_TRUE(img.DecreaseBpp(1, false, nullptr, 0));
    EXPECT_EQ(img.GetBpp(), 1);
    EXPECT_EQ(Bits(img), "010101010");
    // Index 0 must be pure black and index 1 pure white: a sum of 0 or 765 is only reached by
    // those colours.
    KitRgbQuad p0 = img.GetPaletteColor(0), p1 = img.GetPaletteColor(1);
    EXPECT_EQ(p0.red + p0.green + p0.blue, 0);
    EXPECT_EQ(p1.red + p1.green + p1.blue, 3 * 255);
    EXPECT_EQ(img.GetXDPI(), 300);  // resolution survives
}

TEST(DecreaseBpp, GreyRampSplitsAt128) {
    KitImage img;
    // With a grey palette, each index equals its grey level, so the split lands between indices
    // 127 and 128.
    ASSERT_TRUE(img.Create(256, 2, 8));  // grey palette
    for (uint32_t x = 0; x < 256; ++x)
        img.GetRow(0)[x] = img.GetRow(1)[x] = static_cast<uint8_t>(x);
    ASSERT_TRUE(img.DecreaseBpp(1, false));
    // Row 1 is checked rather than row 0, so the conversion must reach past the first row.
    for (uint32_t x = 0; x < 256; ++x) ASSERT_EQ(img.GetPixelIndex(x, 1), x >= 128 ? 1 : 0) << x;
}

TEST(DecreaseBpp, AlphaCompositesOverWhiteAndTransparentIndexIsWhite) {
    // Black pixels with alpha 0, 127, 128, 255: c' = 255 (255 - a) / 255.
    KitImage img(std::string(VANTIK_TEST_DATA_DIR) + "/kit/blackalpha.png", kKitFormatPng);
    // Worked: alpha 127 gives 255 × 128 / 255 = 128, at the threshold, so white. Alpha 128 gives
    // 127, so black.
    ASSERT_TRUE(img.IsValid()) << img.GetLastError();
    ASSERT_TRUE(img.AlphaIsValid());
    ASSERT_TRUE(img.DecreaseBpp(1, false));
    EXPECT_EQ(Bits(img), "1100");  // 255 and 128 are white; 127 and 0 black
    // Once reduced, the image carries no alpha.
    EXPECT_FALSE(img.AlphaIsValid());

    KitImage pal;
    // A 4-bit image holds two pixels per byte, high nibble first. 0x01 gives pixels 0 and 1
    // indices 0 and 1, and 0x20 gives pixel 2 index 2.
    ASSERT_TRUE(pal.Create(3, 1, 4));
    pal.SetPaletteColor(0, 0, 0, 0);
    pal.SetPaletteColor(1, 0, 0, 0);
    pal.SetPaletteColor(2, 255, 255, 255);
    pal.GetRow(0)[0] = 0x01;  // pixels 0, 1
    pal.GetRow(0)[1] = 0x20;  // pixel 2
    pal.SetTransIndex(1);
    // Index 1 is black but transparent, so it is composited as white. The result is black, white,
    // white, and the transparent index is cleared.
    ASSERT_TRUE(pal.DecreaseBpp(1, false));
    EXPECT_EQ(Bits(pal), "011");
    EXPECT_EQ(pal.GetTransIndex(), -1);
}

// The source palette is inverted, with 0 white and 1 black. The output uses index 0 for black, so
// the indices flip from 010 to 101 while the colours stay white, black, white.
TEST(DecreaseBpp, OneBitSourceGetsTheStandardPalette) {
    KitImage img;
    ASSERT_TRUE(img.Create(3, 1, 1));
    img.SetPaletteColor(0, 255, 255, 255);  // inverted palette
    img.SetPaletteColor(1, 0, 0, 0);
    img.GetRow(0)[0] = 0x40;  // 0 1 0 = white black white
    ASSERT_TRUE(img.DecreaseBpp(1, false));
    EXPECT_EQ(Bits(img), "101");
    EXPECT_EQ(img.GetPaletteColor(0).red, 0);
}

// An 8-bit target and a true second argument are both refused, with an error text. The 24-bit
// image is left as it was, and an image with no pixels is refused too.
TEST(DecreaseBpp, RefusesWhatItDoesNotOffer) {
    KitImage img = Row24({{1, 2, 3}});
    EXPECT_FALSE(img.DecreaseBpp(8, false));
    EXPECT_FALSE(img.DecreaseBpp(1, true));
    EXPECT_STRNE(img.GetLastError(), "");
    EXPECT_EQ(img.GetBpp(), 24);
    KitImage empty;
    EXPECT_FALSE(empty.DecreaseBpp(1, false));
}

// After the copy, writing to the copy's palette and pixels must leave the source untouched.
// Resolution, transparent index and size carry over.
TEST(Copy, IsIndependent) {
    KitImage src;
    ASSERT_TRUE(src.Create(5, 4, 8));
    src.SetXDPI(200);
    src.SetTransIndex(3);
    KitImage copy(0);
    ASSERT_TRUE(copy.Copy(src, true, true, true));
    copy.SetPaletteColor(0, 9, 9, 9);
    copy.GetRow(0)[0] = 77;
    EXPECT_EQ(src.GetPaletteColor(0).red, 0);
    EXPECT_EQ(src.GetRow(0)[0], 0);
    EXPECT_EQ(copy.GetXDPI(), 200);
    EXPECT_EQ(copy.GetTransIndex(), 3);
    EXPECT_EQ(copy.GetWidth(), 5u);
}

// Random image of the given depth with a random palette.
KitImage RandomImage(uint32_t w, uint32_t h, uint16_t bpp, uint32_t seed) {
    std::mt19937 rng(seed);
    KitImage img;
    EXPECT_TRUE(img.Create(w, h, bpp));
    for (uint32_t k = 0; k < img.GetNumColors(); ++k)
        img.SetPaletteColor(k, static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                            static_cast<uint8_t>(rng()));
    // Bytes a row's pixels occupy. For 37 pixels at 4 bpp that is 148 bits, so 19 bytes, and the
    // tail is 152 − 148 = 4 bits, cleared with mask 0xF0. At 8 or 24 bpp there is no tail.
    uint64_t used = (static_cast<uint64_t>(w) * bpp + 7) / 8;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint64_t k = 0; k < used; ++k) img.GetRow(y)[k] = static_cast<uint8_t>(rng());
        // Bits past the last pixel stay zero, as the readers leave them.
        uint32_t tail = static_cast<uint32_t>(used * 8 - static_cast<uint64_t>(w) * bpp);
        if (tail) img.GetRow(y)[used - 1] &= static_cast<uint8_t>(0xFF << tail);
    }
    return img;
}

// Compares colours, and for palette depths indices too. A random palette may give two indices the
// same colour, which a colour check alone would miss.
bool SamePixels(const KitImage& a, const KitImage& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetBpp() != b.GetBpp())
        return false;
    for (uint32_t y = 0; y < a.GetHeight(); ++y)
        for (uint32_t x = 0; x < a.GetWidth(); ++x) {
            KitRgbQuad p = a.GetPixelColor(x, y), q = b.GetPixelColor(x, y);
            if (p.red != q.red || p.green != q.green || p.blue != q.blue) return false;
            if (a.GetBpp() <= 8 && a.GetPixelIndex(x, y) != b.GetPixelIndex(x, y)) return false;
        }
    return true;
}

// Each depth goes to a packed DIB block and back, with and without a stored resolution.
TEST(Handle, RoundTripsEveryBitDepth) {
    for (uint16_t bpp : {1, 4, 8, 24}) {
        for (bool withResolution : {false, true}) {
            KitImage img = RandomImage(37, 11, bpp, 7u + bpp);
            if (withResolution) img.SetXDPI(300), img.SetYDPI(150);
            HGLOBAL block = img.CopyToHandle();
            ASSERT_NE(block, nullptr);
            // DIB rows pad to four bytes. 37 pixels at 4 bpp take 148 bits, so 5 dwords or 20
            // bytes. At 24 bpp they take 888 bits, so 28 dwords or 112 bytes.
            uint32_t stride = (37u * bpp + 31) / 32 * 4;
            uint32_t colours = bpp <= 8 ? 1u << bpp : 0;
            // The block is exactly header, palette and rows with no slack. At 8 bpp: 40 + 1024 +
            // 40 × 11 = 1504 bytes.
            ASSERT_EQ(GlobalSize(block), 40 + 4 * colours + stride * 11);
            const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(block));
            int32_t height, xppm;
            // In the 40-byte info header, byte 8 holds the height and byte 24 the horizontal
            // pixels per metre.
            std::memcpy(&height, p + 8, 4);
            std::memcpy(&xppm, p + 24, 4);
            EXPECT_EQ(height, 11);  // bottom-up
            // 300 dpi is stored as 11811, the rounding the Resolution test pins.
            EXPECT_EQ(xppm, withResolution ? 11811 : 0);
            // The first stored row is the picture's bottom row.
            EXPECT_EQ(std::memcmp(p + 40 + 4 * colours, img.GetRow(10), stride), 0);
            GlobalUnlock(block);
            KitImage back(0);
            ASSERT_TRUE(back.CreateFromHANDLE(block)) << back.GetLastError();
            EXPECT_NE(GlobalSize(block), 0u);  // still the caller's
            // CreateFromHANDLE read the block but left it allocated, so freeing it stays with the
            // caller.
            GlobalFree(block);
            EXPECT_TRUE(SamePixels(img, back)) << "bpp " << bpp;
            EXPECT_EQ(back.HasResolution(), withResolution);
            // With no resolution stored, 96 dpi is reported while HasResolution stays false.
            EXPECT_EQ(back.GetXDPI(), withResolution ? 300 : 96);
            EXPECT_EQ(back.GetYDPI(), withResolution ? 150 : 96);
        }
    }
    KitImage empty;
    EXPECT_EQ(empty.CopyToHandle(), nullptr);
}

// A valid 20 × 6 8-bit DIB is copied out and freed. Each case then cuts it short or patches one
// little-endian header field: width at 4, height at 8, bit count at 14 (2 bytes), compression at
// 16, colours used at 32.
TEST(Handle, CreateFromHandleValidatesTheBlock) {
    KitImage img = RandomImage(20, 6, 8, 3);
    HGLOBAL good = img.CopyToHandle();
    ASSERT_NE(good, nullptr);
    size_t size = GlobalSize(good);
    std::vector<uint8_t> dib(size);
    std::memcpy(dib.data(), GlobalLock(good), size);
    GlobalUnlock(good);
    GlobalFree(good);
    struct Bad {
        const char* what;
        size_t size;  // bytes of the block (from the good DIB)
        size_t at;    // field to patch
        int32_t value;
        size_t width;  // field width
    };
    // 140 bytes hold the header and only 25 of the 256 palette entries. A height of 2e9 with
    // 20-byte rows needs far more than the block holds.
    const Bad cases[] = {
        {"truncated header", 20, 0, 0, 0},
        {"truncated palette", 40 + 100, 0, 0, 0},
        {"truncated rows", size - 1, 0, 0, 0},
        {"header size 7", size, 0, 7, 4},
        {"bit count 3", size, 14, 3, 2},
        {"zero width", size, 4, 0, 4},
        {"zero height", size, 8, 0, 4},
        {"huge height", size, 8, 2000000000, 4},
        {"palette of 100000", size, 32, 100000, 4},
        {"unknown compression", size, 16, 9, 4},
    };
    for (const Bad& c : cases) {
        // Cases with a field width of 0 only truncate.
        std::vector<uint8_t> bytes(dib.begin(), dib.begin() + static_cast<long>(c.size));
        if (c.width) std::memcpy(&bytes[c.at], &c.value, c.width);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
        GlobalUnlock(block);
        KitImage back(0);
        EXPECT_FALSE(back.CreateFromHANDLE(block)) << c.what;
        // Each refusal names the DIB reader and leaves the image empty. GlobalFree returns null on
        // success, so the refused block was still the caller's to free.
        EXPECT_NE(std::string(back.GetLastError()).find("DIB: "), std::string::npos)
            << c.what << ": " << back.GetLastError();
        EXPECT_EQ(back.GetHeight(), 0u);
        EXPECT_EQ(GlobalFree(block), nullptr);
    }
    KitImage none(0);
    // A null handle is refused.
    EXPECT_FALSE(none.CreateFromHANDLE(nullptr));
}

// A 1-bit BMP file: 40-byte header, two palette entries, rows from 62.
std::vector<uint8_t> Bmp1(int32_t width, int32_t height, int32_t xppm, uint32_t seed) {
    // A negative (top-down) height has the same number of rows.
    uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
    // 1-bit rows pad to four bytes: 45 pixels take (45 + 31) / 32 = 2 dwords, so 8 bytes.
    uint32_t stride = (static_cast<uint32_t>(width) + 31) / 32 * 4;
    std::vector<uint8_t> f(62 + stride * rows, 0);
    // File header: size at 2, row offset at 10. Info header: size at 14, width at 18, height at
    // 22, planes at 26, bits at 28, resolutions at 38 and 42. Palette entry 0 at 54 stays zero, so
    // black.
    f[0] = 'B';
    f[1] = 'M';
    uint32_t size = static_cast<uint32_t>(f.size()), off = 62, h40 = 40;
    std::memcpy(&f[2], &size, 4);
    std::memcpy(&f[10], &off, 4);
    std::memcpy(&f[14], &h40, 4);
    std::memcpy(&f[18], &width, 4);
    std::memcpy(&f[22], &height, 4);
    f[26] = 1;
    f[28] = 1;
    std::memcpy(&f[38], &xppm, 4);
    std::memcpy(&f[42], &xppm, 4);
    f[58] = f[59] = f[60] = 255;  // entry 1 white
    std::mt19937 rng(seed);
    // Random bytes reach the padding bits too, so a byte-for-byte write-back must carry them
    // unchanged.
    for (size_t k = 62; k < f.size(); ++k) f[k] = static_cast<uint8_t>(rng());  // padding bits too
    return f;
}

TEST(DirectPath, ReadsTheDibAsStoredAndWritesItBack) {
    // Both bottom-up and top-down storage.
    for (int32_t height : {9, -9}) {
        std::vector<uint8_t> file = Bmp1(45, height, 11811, 5);
        KitBmpDirect direct;
        std::string error;
        ASSERT_EQ(KitReadBmp1Direct(file.data(), file.size(), &direct, &error), kKitDirectDone)
            << error;
        ASSERT_NE(direct.dib, nullptr);
        EXPECT_EQ(direct.topDown, height < 0);
        EXPECT_EQ(direct.xPelsPerMeter, 11811);
        // The DIB is the file minus its 14-byte file header, taken as stored, negative height
        // included.
        ASSERT_EQ(GlobalSize(direct.dib), file.size() - 14);
        EXPECT_EQ(std::memcmp(GlobalLock(direct.dib), file.data() + 14, file.size() - 14), 0);
        GlobalUnlock(direct.dib);

        // What the engine hands back: positive height, resolution 0.
        HGLOBAL engine = GlobalAlloc(GHND, file.size() - 14);
        uint8_t* e = static_cast<uint8_t*>(GlobalLock(engine));
        std::memcpy(e, file.data() + 14, file.size() - 14);
        // The engine's block has its height made positive and both resolutions zeroed. The write
        // must restore the sign from topDown and the resolution from the direct record, or the
        // output would not equal the file.
        int32_t positive = 9, zero = 0;
        std::memcpy(e + 8, &positive, 4);
        std::memcpy(e + 24, &zero, 4);
        std::memcpy(e + 28, &zero, 4);
        GlobalUnlock(engine);
        std::vector<uint8_t> out;
        ASSERT_TRUE(KitWriteBmp1Direct(engine, direct, &out, &error)) << error;
        // Byte for byte the input file (which has the same 62-byte layout).
        EXPECT_EQ(out, file);
        GlobalFree(engine);
        // Both blocks are the caller's to free, including the DIB the read handed out.
        GlobalFree(direct.dib);
    }
}

// A 108-byte header pushes the 8-byte palette to offset 122, then comes a 6-byte gap, so rows
// start at 136. They must still come out in the 40-byte layout.
TEST(DirectPath, RebuildsOtherLayouts) {
    // A 1-bit BMP with a 108-byte header and a gap before its rows.
    std::vector<uint8_t> base = Bmp1(20, 3, 0, 9);
    std::vector<uint8_t> file(base.begin(), base.begin() + 14);
    std::vector<uint8_t> header(base.begin() + 14, base.begin() + 54);
    header.resize(108, 0);
    uint32_t h108 = 108;
    std::memcpy(&header[0], &h108, 4);
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), {0, 0, 0, 0, 255, 255, 255, 0});
    file.insert(file.end(), 6, 0xEE);  // gap
    uint32_t off = static_cast<uint32_t>(file.size());
    std::memcpy(&file[10], &off, 4);
    file.insert(file.end(), base.begin() + 62, base.end());
    KitBmpDirect direct;
    std::string error;
    ASSERT_EQ(KitReadBmp1Direct(file.data(), file.size(), &direct, &error), kKitDirectDone)
        << error;
    const uint8_t* d = static_cast<const uint8_t*>(GlobalLock(direct.dib));
    // 40-byte header + 8 palette bytes = 48, then 3 rows of 4 bytes. Byte 44 is the blue of entry
    // 1, which stays white.
    ASSERT_EQ(GlobalSize(direct.dib), 48 + 4 * 3u);
    uint32_t headerSize;
    std::memcpy(&headerSize, d, 4);
    EXPECT_EQ(headerSize, 40u);
    EXPECT_EQ(d[44], 255);
    EXPECT_EQ(std::memcmp(d + 48, base.data() + 62, 12), 0);
    GlobalUnlock(direct.dib);
    GlobalFree(direct.dib);
}

// A non-1-bit BMP and a PNG signature are "not taken" rather than errors. A 1-bit file one byte
// short is bad, with "truncated" and no block. A 200000 × 200000 header is refused by the pixel
// limit.
TEST(DirectPath, OtherInputsAreNotTakenAndBadOnesAreErrors) {
    KitBmpDirect direct;
    std::string error;
    std::vector<uint8_t> bmp8;
    KitImage img = RandomImage(5, 5, 8, 1);
    ASSERT_TRUE(img.Encode(&bmp8, kKitFormatBmp));
    EXPECT_EQ(KitReadBmp1Direct(bmp8.data(), bmp8.size(), &direct, &error), kKitDirectNotBmp1);
    const uint8_t png[] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(KitReadBmp1Direct(png, sizeof png, &direct, &error), kKitDirectNotBmp1);
    std::vector<uint8_t> file = Bmp1(45, 9, 0, 2);
    file.pop_back();
    EXPECT_EQ(KitReadBmp1Direct(file.data(), file.size(), &direct, &error), kKitDirectBad);
    EXPECT_NE(error.find("truncated"), std::string::npos);
    EXPECT_EQ(direct.dib, nullptr);
    std::vector<uint8_t> huge = Bmp1(8, 1, 0, 2);
    int32_t big = 200000;
    std::memcpy(&huge[18], &big, 4);
    std::memcpy(&huge[22], &big, 4);
    EXPECT_EQ(KitReadBmp1Direct(huge.data(), huge.size(), &direct, &error), kKitDirectBad);
    EXPECT_NE(error.find("above the limit"), std::string::npos);
    std::vector<uint8_t> out;
    // Writing with no engine block fails.
    EXPECT_FALSE(KitWriteBmp1Direct(nullptr, direct, &out, &error));

    // The probe answers as the read does, with the same reason, on each.
    for (const std::vector<uint8_t>* data : {&bmp8, &file, &huge}) {
        std::string probeError, readError;
        KitDirectResult read = KitReadBmp1Direct(data->data(), data->size(), &direct, &readError);
        EXPECT_EQ(KitProbeBmp1Direct(data->data(), data->size(), &probeError), read);
        EXPECT_EQ(probeError, readError);
    }
    std::vector<uint8_t> good = Bmp1(45, 9, 0, 2);
    // The probe takes a valid 1-bit file.
    EXPECT_EQ(KitProbeBmp1Direct(good.data(), good.size(), &error), kKitDirectDone);
}

TEST(DirectPath, RebuildsACoreHeaderWithEveryOtherFieldZero) {
    // A 12-byte header with a three-byte palette: the rebuilt DIB's fields the
    // core header has no room for (resolution, important colours) are 0.
    std::vector<uint8_t> base = Bmp1(20, 3, 0, 9);
    // Core header: size 12 at 14, width 20 and height 3 as 16-bit values at 18 and 20, planes and
    // bits at 22 and 24. Then 3-byte palette entries for black and white, and rows at 32 (byte
    // 10).
    std::vector<uint8_t> file = {'B', 'M', 0,  0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0,   12,  0,
                                 0,   0,   20, 0, 3, 0, 1, 0, 1, 0, 0,  0, 0, 255, 255, 255};
    file.insert(file.end(), base.begin() + 62, base.end());
    for (int fill : {0x00, 0xA5}) {
        // Whatever the heap held before, the rebuilt header is the same.
        std::vector<HGLOBAL> dirty;
        // Blocks of the DIB's exact size are filled and freed just before the read, so a header
        // field the rebuild left unset could show the fill.
        for (int k = 0; k < 8; ++k) {
            dirty.push_back(GlobalAlloc(GMEM_MOVEABLE, 48 + 4 * 3));
            std::memset(GlobalLock(dirty.back()), fill, 48 + 4 * 3);
            GlobalUnlock(dirty.back());
        }
        for (HGLOBAL block : dirty) GlobalFree(block);
        KitBmpDirect direct;
        std::string error;
        ASSERT_EQ(KitReadBmp1Direct(file.data(), file.size(), &direct, &error), kKitDirectDone)
            << error;
        ASSERT_EQ(GlobalSize(direct.dib), 48 + 4 * 3u);
        const uint8_t* d = static_cast<const uint8_t*>(GlobalLock(direct.dib));
        // The 12 at offset 20 is the image size, 3 rows of 4 bytes. The palette expands to 4-byte
        // entries with a zero fourth byte.
        const std::vector<uint8_t> expected = {
            40, 0, 0, 0, 20,  0,   0,   0,
            3,  0, 0, 0, 1,   0,   1,   0,  // size, width, height, planes, bits
            0,  0, 0, 0, 12,  0,   0,   0,
            0,  0, 0, 0, 0,   0,   0,   0,   // uncompressed, 12 bytes, no dpi
            2,  0, 0, 0, 0,   0,   0,   0,   // two colours
            0,  0, 0, 0, 255, 255, 255, 0};  // black, white
        EXPECT_EQ(std::vector<uint8_t>(d, d + 48), expected);
        EXPECT_EQ(std::memcmp(d + 48, base.data() + 62, 12), 0);
        GlobalUnlock(direct.dib);
        GlobalFree(direct.dib);
    }
}

// The version text must name each codec with its major version prefix.
TEST(Versions, NameEveryCodec) {
    std::string v = KitCodecVersions();
    for (const char* name :
         {"libpng 1.", "libjpeg ", "libtiff 4.", "giflib 5.", "OpenJPEG 2.", "zlib 1."})
        EXPECT_NE(v.find(name), std::string::npos) << v;
}

}  // namespace
