// Every format read from files that other programs wrote (netpbm,
// ImageMagick, libtiff's tools, OpenJPEG's tools), compared pixel for pixel
// with the picture they were made from. The files are committed in
// tests/data/kit (made by scripts/make-kit-fixtures.py with the commands of
// the tables below); the cross-checks make them afresh with those programs
// where they are installed, and report a skip naming the missing program
// where not.

#include <algorithm>
#include <cstring>

#include "kit_test_support.h"

using namespace kittest;

namespace {

// Names the reference picture a fixture was made from. Ink is the bilevel picture and is compared
// by darkness, not by colour.
enum class Ref { Rich, Few, Grey, Ink };

struct ReadCase {
    const char* name;     // fixture file name (its extension picks the format number)
    const char* tool;     // program that must exist
    const char* command;  // IN: reference file, OUT: fixture; {dir} the folder
    Ref ref;
    uint16_t bpp;   // expected GetBpp
    int tolerance;  // per channel (lossy or narrower formats)
};

// Every value other than Rich, Few and Grey maps to ink.pbm.
const char* RefFile(Ref ref) {
    switch (ref) {
        case Ref::Rich:
            return "rich.ppm";
        case Ref::Few:
            return "few.ppm";
        case Ref::Grey:
            return "grey.pgm";
        default:
            return "ink.pbm";
    }
}

// Compares an image with its reference; returns the first difference or "".
std::string Compare(const KitImage& img, Ref ref, int tolerance) {
    // The size is checked first, so a wrong size is reported once instead of as a pixel difference
    // at every position.
    if (img.GetWidth() != kW || img.GetHeight() != kH)
        return "size " + std::to_string(img.GetWidth()) + " x " + std::to_string(img.GetHeight());
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            Rgb got = ColourOf(img, x, y), want{};
            if (ref == Ref::Ink) {
                // Ink pixels are compared by integer luminance, with weights 299, 587 and 114 per
                // thousand, against a threshold of 128. Pure red gives 76 and counts as black;
                // pure green gives 149 and counts as white.
                bool black = (299 * got.r + 587 * got.g + 114 * got.b) / 1000 < 128;
                if (black != InkAt(x, y))
                    return "ink differs at " + std::to_string(x) + "," + std::to_string(y);
                continue;
            }
            if (ref == Ref::Rich)
                want = RichAt(x, y);
            else if (ref == Ref::Few)
                want = FewAt(x, y);
            else
                want = Rgb{GreyAt(x, y), GreyAt(x, y), GreyAt(x, y)};
            // Any channel that differs from the reference by more than tolerance ends the scan,
            // and the message names the first such pixel with both colours.
            if (std::abs(got.r - want.r) > tolerance || std::abs(got.g - want.g) > tolerance ||
                std::abs(got.b - want.b) > tolerance)
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                       std::to_string(got.r) + "/" + std::to_string(got.g) + "/" +
                       std::to_string(got.b) + ", expected " + std::to_string(want.r) + "/" +
                       std::to_string(want.g) + "/" + std::to_string(want.b);
        }
    // The empty string means a match, so EXPECT_EQ(..., "") prints the difference only when there
    // is one.
    return "";
}

// bpp is the depth the kit reports, which can differ from the depth in the file. For example,
// 16-bit channels read as 24 bpp, and the 2-bit grey PNG reads as 4 bpp. Tolerances follow from
// the lost precision: pamdepth 3 keeps the levels 0, 85, 170 and 255, so an error can be up to
// 42.5, hence 43; pamdepth 15 has steps of 17, hence 9.
const ReadCase kCases[] = {
    // BMP
    {"p1.bmp", "ppmtobmp", "ppmtobmp IN > OUT", Ref::Ink, 1, 0},
    {"p4.bmp", "ppmtobmp", "ppmtobmp -bpp 4 IN > OUT", Ref::Few, 4, 0},
    {"p8.bmp", "ppmtobmp", "ppmtobmp -bpp 8 IN > OUT", Ref::Few, 8, 0},
    {"p24.bmp", "ppmtobmp", "ppmtobmp -bpp 24 IN > OUT", Ref::Rich, 24, 0},
    {"os2.bmp", "ppmtobmp", "ppmtobmp -os2 -bpp 8 IN > OUT", Ref::Few, 8, 0},
    {"rle8.bmp", "convert", "convert IN -type Palette -compress RLE BMP3:OUT", Ref::Few, 8, 0},
    // ImageMagick truncates to 5 and 6 bits; the kit scales back by 255 / 31.
    {"rgb565.bmp", "convert", "convert IN -define bmp:subtype=RGB565 OUT", Ref::Rich, 24, 10},
    {"argb32.bmp", "convert", "convert IN -alpha set BMP:OUT", Ref::Rich, 24, 0},
    // GIF
    {"few.gif", "pamtogif", "pamtogif IN > OUT", Ref::Few, 8, 0},
    {"interlaced.gif", "pamtogif", "pamtogif -interlace IN > OUT", Ref::Few, 8, 0},
    // JPEG
    {"rich.jpg", "pnmtojpeg", "pnmtojpeg -quality=100 -sample=1x1,1x1,1x1 IN > OUT", Ref::Rich, 24,
     12},
    {"grey.jpg", "pnmtojpeg", "pnmtojpeg -quality=100 IN > OUT", Ref::Grey, 8, 6},
    {"cmyk.jpg", "convert", "convert IN -colorspace CMYK -sampling-factor 1x1 -quality 100 OUT",
     Ref::Rich, 24, 16},
    // PNG
    {"rich.png", "pnmtopng", "pnmtopng IN > OUT", Ref::Rich, 24, 0},
    {"few.png", "pnmtopng", "pnmtopng IN > OUT", Ref::Few, 4, 0},
    {"grey.png", "pnmtopng", "pnmtopng IN > OUT", Ref::Grey, 8, 0},
    {"ink.png", "pnmtopng", "pnmtopng IN > OUT", Ref::Ink, 1, 0},
    {"interlaced.png", "pnmtopng", "pnmtopng -interlace IN > OUT", Ref::Rich, 24, 0},
    {"deep.png", "pnmtopng", "pamdepth 65535 IN | pnmtopng > OUT", Ref::Rich, 24, 0},
    {"deepgrey.png", "pnmtopng", "pamdepth 65535 IN | pnmtopng > OUT", Ref::Grey, 8, 0},
    {"greyalpha.png", "pnmtopng", "pnmtopng -alpha=IN IN > OUT", Ref::Grey, 8, 0},
    {"grey2.png", "pnmtopng", "pamdepth 3 IN | pnmtopng > OUT", Ref::Grey, 4, 43},
    // ICO
    {"rich.ico", "pamtowinicon", "pamtowinicon IN > OUT", Ref::Rich, 24, 0},
    {"png.ico", "pamtowinicon", "pamtowinicon -pngthreshold=1 IN > OUT", Ref::Rich, 24, 0},
    // TIFF
    {"g4.tif", "pnmtotiff", "pnmtotiff -g4 IN > OUT", Ref::Ink, 1, 0},
    {"g3.tif", "pnmtotiff", "pnmtotiff -g3 IN > OUT", Ref::Ink, 1, 0},
    {"g32d.tif", "pnmtotiff", "pnmtotiff -g3 -2d -fill IN > OUT", Ref::Ink, 1, 0},
    {"packbits.tif", "pnmtotiff", "pnmtotiff -packbits -minisblack IN > OUT", Ref::Ink, 1, 0},
    {"miniswhite.tif", "pnmtotiff", "pnmtotiff -miniswhite IN > OUT", Ref::Ink, 1, 0},
    {"lzw.tif", "pnmtotiff", "pnmtotiff -lzw -truecolor IN > OUT", Ref::Rich, 24, 0},
    {"flate.tif", "pnmtotiff", "pnmtotiff -flate IN > OUT", Ref::Grey, 8, 0},
    {"palette.tif", "pnmtotiff", "pnmtotiff IN > OUT", Ref::Few, 8, 0},
    {"tiled.tif", "tiffcp",
     "pnmtotiff -truecolor IN > {dir}/t0.tif && tiffcp -t -w 16 -l 16 {dir}/t0.tif OUT", Ref::Rich,
     24, 0},
    {"planar.tif", "tiffcp",
     "pnmtotiff -truecolor IN > {dir}/t1.tif && tiffcp -p separate {dir}/t1.tif OUT", Ref::Rich, 24,
     0},
    {"deep.tif", "pnmtotiff", "pamdepth 65535 IN | pnmtotiff -truecolor > OUT", Ref::Rich, 24, 0},
    {"jpeg.tif", "tiffcp",
     "pnmtotiff -truecolor IN > {dir}/t2.tif && tiffcp -c jpeg:r:95 {dir}/t2.tif OUT", Ref::Rich,
     24, 24},
    // TGA
    {"raw.tga", "ppmtotga", "ppmtotga -rgb -norle IN > OUT", Ref::Rich, 24, 0},
    {"rle.tga", "ppmtotga", "ppmtotga -rgb IN > OUT", Ref::Rich, 24, 0},
    {"cmap.tga", "ppmtotga", "ppmtotga -cmap IN > OUT", Ref::Few, 8, 0},
    {"mono.tga", "ppmtotga", "ppmtotga -mono IN > OUT", Ref::Grey, 8, 0},
    // PCX
    {"rich.pcx", "ppmtopcx", "ppmtopcx -24bit IN > OUT", Ref::Rich, 24, 0},
    {"few.pcx", "ppmtopcx", "ppmtopcx -8bit IN > OUT", Ref::Few, 8, 0},
    {"planes.pcx", "ppmtopcx", "ppmtopcx -planes=3 IN > OUT", Ref::Few, 4, 0},
    {"planes4.pcx", "ppmtopcx", "ppmtopcx -planes=4 IN > OUT", Ref::Few, 4, 0},
    {"ink.pcx", "ppmtopcx", "ppmtopcx IN > OUT", Ref::Ink, 1, 0},
    // WBMP
    {"ink.wbmp", "pbmtowbmp", "pbmtowbmp IN > OUT", Ref::Ink, 1, 0},
    // JPEG 2000 (lossless by default)
    {"rich.jp2", "opj_compress", "opj_compress -n 3 -i IN -o OUT", Ref::Rich, 24, 0},
    {"grey.j2k", "opj_compress", "opj_compress -n 3 -i IN -o OUT", Ref::Grey, 8, 0},
    {"rich.j2c", "opj_compress", "opj_compress -n 3 -i IN -o OUT", Ref::Rich, 24, 0},
    // PGX
    {"grey_0.pgx", "opj_decompress",
     "opj_compress -n 3 -i IN -o {dir}/pg.j2k && opj_decompress -i {dir}/pg.j2k -o {dir}/grey.pgx",
     Ref::Grey, 8, 0},
    // PNM
    {"plain.pbm", "pamtopnm", "pamtopnm -plain IN > OUT", Ref::Ink, 1, 0},
    {"plain.pgm", "pamtopnm", "pamtopnm -plain IN > OUT", Ref::Grey, 8, 0},
    {"plain.ppm", "pamtopnm", "pamtopnm -plain IN > OUT", Ref::Rich, 24, 0},
    {"raw.pbm", "pamtopnm", "pamtopnm IN > OUT", Ref::Ink, 1, 0},
    {"deep.pgm", "pamdepth", "pamdepth 65535 IN > OUT", Ref::Grey, 8, 0},
    {"deep.ppm", "pamdepth", "pamdepth 65535 IN > OUT", Ref::Rich, 24, 0},
    {"deepplain.ppm", "pamdepth", "pamdepth 65535 IN | pamtopnm -plain > OUT", Ref::Rich, 24, 0},
    {"narrow.pgm", "pamdepth", "pamdepth 15 IN > OUT", Ref::Grey, 8, 9},
    // Sun raster
    {"rich.ras", "pnmtorast", "pnmtorast -standard IN > OUT", Ref::Rich, 24, 0},
    {"few.ras", "pnmtorast", "pnmtorast -rle IN > OUT", Ref::Few, 8, 0},
    {"grey.ras", "pnmtorast", "pnmtorast IN > OUT", Ref::Grey, 8, 0},
};

// The committed file of a case.
std::string Committed(const std::string& name) {
    // Joins the test data folder with kit/ and the fixture name.
    return std::string(VANTIK_TEST_DATA_DIR) + "/kit/" + name;
}

// Reads the file at out as the format its extension names, then by its
// signature alone, and compares both with the reference of c.
void CheckRead(const ReadCase& c, const std::string& out) {
    // The format number comes from the file's extension, so this first read does not rely on
    // signature detection.
    KitImage img(out, ImageTypeFromExtension(ExtensionOf(out)));
    ASSERT_TRUE(img.IsValid()) << c.name << ": " << img.GetLastError();
    // A successful read must also leave the last error empty.
    EXPECT_STREQ(img.GetLastError(), "");
    EXPECT_EQ(img.GetBpp(), c.bpp) << c.name;
    EXPECT_EQ(Compare(img, c.ref, c.tolerance), "") << c.name;
    EXPECT_EQ(img.GetNumPages(), 1);

    // The same data under no format number is found by its signature, except
    // for the formats that have none.
    int32_t type = img.GetType();
    if (type != kKitFormatTga && type != kKitFormatWbmp) {
        // Format 0 asks the kit to detect the format from the data. Detection must give the same
        // format and the same pixels as the explicit read.
        KitImage detected(out, 0);
        ASSERT_TRUE(detected.IsValid()) << c.name << ": " << detected.GetLastError();
        EXPECT_EQ(detected.GetType(), type);
        EXPECT_EQ(Compare(detected, c.ref, c.tolerance), "") << c.name;
    }
}

class ReadFormat : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadFormat, CommittedFileMatchesTheReference) {
    CheckRead(GetParam(), Committed(GetParam().name));
}

// The same file made now by the program installed here.
TEST_P(ReadFormat, MatchesTheReferencePixelForPixel) {
    const ReadCase& c = GetParam();
    // Without the program the test is skipped, not failed, and the skip message names the missing
    // program.
    if (!HaveTool(c.tool)) GTEST_SKIP() << c.tool << " is not installed";
    // WriteRefs runs before the command, whose IN is the PathOf of the reference file for this
    // case.
    WriteRefs();
    std::string out = PathOf(c.name);
    // ExpandCommand puts the reference path in for IN, the output path for OUT and the temporary
    // folder for {dir}.
    ASSERT_TRUE(Shell(ExpandCommand(c.command, PathOf(RefFile(c.ref)), out, TempDir())))
        << "fixture command failed: " << c.command;
    CheckRead(c, out);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadFormat, ::testing::ValuesIn(kCases), [](const auto& info) {
    // Test names may hold only letters, digits and underscores, so every other character becomes
    // '_', and p1.bmp becomes p1_bmp. The cast to unsigned char keeps isalnum defined for bytes
    // above 127.
    std::string name = info.param.name;
    std::replace_if(
        name.begin(), name.end(),
        [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return name;
});

// Reverses the row order of a bottom-up 24-bit BMP and makes its height
// negative: the same picture stored top-down.
std::vector<uint8_t> TopDown(std::vector<uint8_t> bmp) {
    // The pixel data offset is read from bytes 10 and 11 only, that is, the low 16 bits of the
    // 32-bit field.
    uint32_t off = bmp[10] | bmp[11] << 8;
    int32_t h;
    std::memcpy(&h, &bmp[22], 4);
    // Rows of 24-bit pixels are padded to a multiple of 4 bytes; a width of 10 would give 30 bytes
    // padded to 32.
    uint32_t stride = (kW * 3 + 3) / 4 * 4;
    // The headers are copied unchanged, then the rows are appended from the last stored row back
    // to the first.
    std::vector<uint8_t> flipped(bmp.begin(), bmp.begin() + off);
    for (int32_t r = h - 1; r >= 0; --r)
        flipped.insert(flipped.end(), bmp.begin() + off + r * stride,
                       bmp.begin() + off + (r + 1) * stride);
    // The height must have been positive, meaning a bottom-up file; negating it marks the same
    // rows as top-down.
    int32_t neg = -h;
    std::memcpy(&flipped[22], &neg, 4);
    return flipped;
}

TEST(ReadBmp, TopDownRowsGiveTheSamePicture) {
    std::vector<uint8_t> td = TopDown(ReadBytes(Committed("p24.bmp")));
    KitImage img(kKitFormatUnknown);
    ASSERT_TRUE(img.LoadMemory(td.data(), td.size(), kKitFormatBmp)) << img.GetLastError();
    EXPECT_EQ(Compare(img, Ref::Rich, 0), "");
}

// RLE4 and RLE8 streams written out by hand: runs, absolute runs with their
// padding, a delta, end of line and end of bitmap.
TEST(ReadBmp, RunLengthStreams) {
    struct Stream {
        uint16_t bpp;
        uint32_t compression;
        std::vector<uint8_t> data;
        std::vector<std::string> rows;  // top row first, one hex digit per pixel
    };
    const Stream streams[] = {
        // Bottom row: run 1 1 1, absolute 2 3 4 (and its pad byte), end of
        // line; top row: delta one to the right, run 5 5, end of bitmap.
        {8, 1, {3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 1, 0, 2, 5, 0, 1}, {"055000", "111234"}},
        // Bottom row: run 1 2 1 2, absolute 3 4 5, end of line; top row: run
        // 7 7, end of bitmap.
        {4, 2, {4, 0x12, 0, 3, 0x34, 0x50, 0, 0, 2, 0x77, 0, 1}, {"770000000", "121234500"}},
    };
    for (const Stream& s : streams) {
        uint32_t w = static_cast<uint32_t>(s.rows[0].size()),
                 h = static_cast<uint32_t>(s.rows.size());
        // The file header takes 14 bytes, the info header 40 and the palette 4 bytes per colour:
        // 1078 bytes for 8 bpp and 118 for 4 bpp.
        std::vector<uint8_t> file(14 + 40 + 4 * (1u << s.bpp), 0);
        file[0] = 'B';
        file[1] = 'M';
        // The pixel data begins right after the palette.
        uint32_t off = static_cast<uint32_t>(file.size());
        std::memcpy(&file[10], &off, 4);
        uint32_t v40 = 40;
        std::memcpy(&file[14], &v40, 4);
        std::memcpy(&file[18], &w, 4);
        std::memcpy(&file[22], &h, 4);
        file[26] = 1;
        file[28] = static_cast<uint8_t>(s.bpp);
        // Compression 1 is the BMP code for RLE8 and 2 for RLE4.
        std::memcpy(&file[30], &s.compression, 4);
        // Palette entry k is the grey k, k, k, so each pixel's index is also its colour.
        for (uint32_t k = 0; k < (1u << s.bpp); ++k)
            file[54 + 4 * k] = file[55 + 4 * k] = file[56 + 4 * k] = static_cast<uint8_t>(k);
        file.insert(file.end(), s.data.begin(), s.data.end());
        KitImage img(kKitFormatUnknown);
        // Format 0 makes the kit detect the BMP from the BM written at the start.
        ASSERT_TRUE(img.LoadMemory(file.data(), file.size(), 0)) << img.GetLastError();
        ASSERT_EQ(img.GetBpp(), s.bpp);
        std::vector<std::string> got;
        for (uint32_t y = 0; y < h; ++y) {
            std::string row;
            // Row y = 0 is compared with the first string, which is the top row, although the
            // stream codes the bottom row first.
            for (uint32_t x = 0; x < w; ++x) row += "0123456789abcdef"[img.GetPixelIndex(x, y)];
            got.push_back(row);
        }
        EXPECT_EQ(got, s.rows) << "bpp " << s.bpp;
    }
}

TEST(ReadTga, TopOriginGivesTheSamePicture) {
    std::vector<uint8_t> tga = ReadBytes(Committed("raw.tga"));
    // Bit 0x20 of byte 17 marks a top-left origin. It must be clear in the fixture for the flip
    // below to produce the same picture.
    ASSERT_EQ(tga[17] & 0x20, 0);
    // Pixels start after the 18-byte header and the image ID, whose length is byte 0. The rows are
    // taken as 3 bytes per pixel with no padding.
    size_t off = 18 + tga[0];
    std::vector<uint8_t> flipped(tga.begin(), tga.begin() + static_cast<long>(off));
    for (int r = kH - 1; r >= 0; --r)
        flipped.insert(flipped.end(), tga.begin() + static_cast<long>(off + r * kW * 3),
                       tga.begin() + static_cast<long>(off + (r + 1) * kW * 3));
    flipped[17] |= 0x20;
    KitImage img(kKitFormatUnknown);
    ASSERT_TRUE(img.LoadMemory(flipped.data(), flipped.size(), kKitFormatTga))
        << img.GetLastError();
    EXPECT_EQ(Compare(img, Ref::Rich, 0), "");
}

// pnmtorast drops the bits of a last partial byte, so the 1-bit files are
// cut to a width of 32.
TEST(ReadRas, BilevelPlainAndRunLength) {
    for (const char* name : {"ink32.ras", "ink32rle.ras"}) {
        KitImage img(Committed(name), kKitFormatRas);
        ASSERT_TRUE(img.IsValid()) << img.GetLastError();
        ASSERT_EQ(img.GetBpp(), 1);
        ASSERT_EQ(img.GetWidth(), 32u);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                Rgb c = ColourOf(img, x, y);
                // In these bilevel files a red value of 0 marks an ink pixel.
                ASSERT_EQ(c.r == 0, InkAt(x, y)) << name << " at " << x << "," << y;
            }
    }
}

// 16- and 32-bit TGA pixels, built by hand: 2 x 2, bottom-left origin,
// 32 bits with an alpha channel.
TEST(ReadTga, SixteenAndThirtyTwoBitPixels) {
    // Byte 2 = 2 marks uncompressed true colour; bytes 12 and 14 give 2 x 2, byte 16 the bit depth
    // and byte 17 the origin and alpha bits.
    std::vector<uint8_t> t16 = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 16, 0,
                                // bottom row: red, green; top row: blue, white (x1rrrrrgggggbbbbb)
                                0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F};
    // Pixels are stored blue, green, red, alpha: the bottom row is red at alpha 255 and green at
    // 128, and the top row is blue at 0 and white at 64. Byte 17 = 8 declares 8 alpha bits.
    std::vector<uint8_t> t32 = {0, 0, 2, 0,   0,   0, 0,   0, 0,   0,   0, 0, 2, 0,   2,   0,   32,
                                8, 0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 0, 255, 255, 255, 64};
    KitImage a(kKitFormatUnknown), b(kKitFormatUnknown);
    ASSERT_TRUE(a.LoadMemory(t16.data(), t16.size(), kKitFormatTga)) << a.GetLastError();
    ASSERT_TRUE(b.LoadMemory(t32.data(), t32.size(), kKitFormatTga)) << b.GetLastError();
    for (const KitImage* img : {&a, &b}) {
        // y = 1 is the bottom row, because the origin is bottom-left and the kit counts rows from
        // the top.
        EXPECT_EQ(ColourOf(*img, 0, 1), (Rgb{255, 0, 0}));
        EXPECT_EQ(ColourOf(*img, 1, 1), (Rgb{0, 255, 0}));
        EXPECT_EQ(ColourOf(*img, 0, 0), (Rgb{0, 0, 255}));
        EXPECT_EQ(ColourOf(*img, 1, 0), (Rgb{255, 255, 255}));
    }
    // The 16-bit file declares no alpha bits, so it has no alpha channel.
    EXPECT_FALSE(a.AlphaIsValid());
    ASSERT_TRUE(b.AlphaIsValid());
    EXPECT_EQ(b.GetAlphaRow(1)[0], 255);
    EXPECT_EQ(b.GetAlphaRow(1)[1], 128);
    EXPECT_EQ(b.GetAlphaRow(0)[0], 0);
    EXPECT_EQ(b.GetAlphaRow(0)[1], 64);
}

TEST(ReadTransparency, GifAndPngKeepTheirTransparentColour) {
    for (const char* name : {"transparent.gif", "transparent.png"}) {
        KitImage img(Committed(name), 0);
        ASSERT_TRUE(img.IsValid()) << img.GetLastError();
        // A non-negative index means the file names a transparent palette entry.
        ASSERT_GE(img.GetTransIndex(), 0) << name;
        KitRgbQuad t = img.GetTransColor();
        EXPECT_EQ(t.red, 255);
        EXPECT_EQ(t.green, 0);
        EXPECT_EQ(t.blue, 0);
        // Transparency does not change the colours that are read.
        EXPECT_EQ(Compare(img, Ref::Few, 0), "") << name;
        // Pixel (0,0) is red, hence transparent: it reduces to white.
        ASSERT_TRUE(img.DecreaseBpp(1, false));
        EXPECT_EQ(img.GetPixelIndex(0, 0), 1) << name;
        EXPECT_EQ(img.GetPixelIndex(5, 0), 1) << name;   // green: luminance 149
        EXPECT_EQ(img.GetPixelIndex(10, 0), 0) << name;  // blue: luminance 29
    }
}

TEST(ReadTransparency, PngAlphaChannelIsKeptApart) {
    KitImage img(Committed("richalpha.png"), kKitFormatPng);
    ASSERT_TRUE(img.IsValid()) << img.GetLastError();
    ASSERT_TRUE(img.AlphaIsValid());
    EXPECT_EQ(Compare(img, Ref::Rich, 0), "");
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) ASSERT_EQ(img.GetAlphaRow(y)[x], GreyAt(x, y));
    img.AlphaStrip();
    // After AlphaStrip the alpha channel is gone: the image reports no alpha and row 0 has no
    // alpha data.
    EXPECT_FALSE(img.AlphaIsValid());
    EXPECT_EQ(img.GetAlphaRow(0), nullptr);
}

struct ResolutionCase {
    const char* name;  // the file, committed in tests/data/kit
    const char* tool;
    const char* command;  // made from ink.pbm
    int32_t x, y;         // dpi; 0 for none
};

// Every case is made from ink.pbm, and each file records its x and y resolution separately.
const ResolutionCase kResolutionCases[] = {
    {"r.tif", "pnmtotiff", "pnmtotiff -g4 -xresolution 300 -yresolution 200 IN > OUT", 300, 200},
    // Dots per centimetre: 118.11 is 300 dpi, and 300 a centimetre 762 an inch.
    {"rcm.tif", "tiffset",
     "pnmtotiff -g4 -xresolution 300 -yresolution 300 IN > {dir}/rc0.tif && "
     "tiffset -s 296 3 {dir}/rc0.tif && tiffset -s 282 118.11 {dir}/rc0.tif && cp "
     "{dir}/rc0.tif OUT",
     300, 762},
    {"r.png", "convert", "convert IN -units PixelsPerInch -density 300x150 OUT", 300, 150},
    {"r.jpg", "pnmtojpeg", "pnmtojpeg -density=200x400dpi IN > OUT", 200, 400},
    {"r.bmp", "convert", "convert IN -units PixelsPerInch -density 600 BMP3:OUT", 600, 600},
    {"r.pcx", "convert", "convert IN -units PixelsPerInch -density 150 OUT", 150, 150},
    // Without a resolution in the file: 96, and none recorded.
    {"nores.png", "pnmtopng", "pnmtopng IN > OUT", 0, 0},
};

void CheckResolution(const ResolutionCase& c, const std::string& path) {
    KitImage img(path, 0);
    ASSERT_TRUE(img.IsValid()) << c.name << ": " << img.GetLastError();
    // A file without a resolution reports none, yet both DPI getters return 96.
    EXPECT_EQ(img.HasResolution(), c.x > 0) << c.name;
    EXPECT_EQ(img.GetXDPI(), c.x > 0 ? c.x : 96) << c.name;
    EXPECT_EQ(img.GetYDPI(), c.y > 0 ? c.y : 96) << c.name;
}

class ReadResolution : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(ReadResolution, FromTheCommittedFile) {
    CheckResolution(GetParam(), Committed(GetParam().name));
}

TEST_P(ReadResolution, FromAFileMadeNow) {
    const ResolutionCase& c = GetParam();
    if (!HaveTool(c.tool)) GTEST_SKIP() << c.tool << " is not installed";
    WriteRefs();
    std::string out = PathOf(c.name);
    // Unlike the read cases, every resolution command takes ink.pbm as IN.
    ASSERT_TRUE(Shell(ExpandCommand(c.command, PathOf("ink.pbm"), out, TempDir()))) << c.command;
    CheckResolution(c, out);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadResolution, ::testing::ValuesIn(kResolutionCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // These names hold only letters and one dot, so replacing the dot is
                             // enough: r.tif becomes r_tif.
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST(ReadTiff, EveryPageIsReachableByIndex) {
    if (!HaveTool("tiffcp") || !HaveTool("pnmtotiff"))
        GTEST_SKIP() << "tiffcp and pnmtotiff must be installed";
    WriteRefs();
    ASSERT_TRUE(Shell("pnmtotiff -g4 " + PathOf("ink.pbm") + " > " + PathOf("pg1.tif")));
    ASSERT_TRUE(Shell("pnmtotiff -truecolor " + PathOf("rich.ppm") + " > " + PathOf("pg2.tif")));
    ASSERT_TRUE(Shell("pnmtotiff " + PathOf("grey.pgm") + " > " + PathOf("pg3.tif")));
    // tiffcp joins the three files into one TIFF of 3 pages: ink, then rich, then grey.
    ASSERT_TRUE(Shell("tiffcp " + PathOf("pg1.tif") + " " + PathOf("pg2.tif") + " " +
                      PathOf("pg3.tif") + " " + PathOf("pages.tif")));
    KitImage img(PathOf("pages.tif"), kKitFormatTiff);
    ASSERT_TRUE(img.IsValid()) << img.GetLastError();
    EXPECT_EQ(img.GetNumPages(), 3);
    // A read without a page number gives page index 0, the ink page.
    EXPECT_EQ(Compare(img, Ref::Ink, 0), "");
    // Page numbers given to Load are zero-based, so 1 is the second page.
    ASSERT_TRUE(img.Load(PathOf("pages.tif").c_str(), kKitFormatTiff, 1)) << img.GetLastError();
    EXPECT_EQ(Compare(img, Ref::Rich, 0), "");
    ASSERT_TRUE(img.Load(PathOf("pages.tif").c_str(), 0, 2)) << img.GetLastError();
    EXPECT_EQ(Compare(img, Ref::Grey, 0), "");
    EXPECT_FALSE(img.Load(PathOf("pages.tif").c_str(), 0, 3));
    // The message counts pages from one, so index 3 is reported as page 4.
    EXPECT_STREQ(img.GetLastError(), "TIFF: page 4 does not exist (the file has 3 pages)");
    // A failed Load leaves the image invalid rather than keeping the page read before.
    EXPECT_FALSE(img.IsValid());
    // Single-page formats have page 0 only.
    EXPECT_FALSE(img.Load(PathOf("few.ppm").c_str(), 0, 1));
    EXPECT_NE(std::string(img.GetLastError()).find("does not exist"), std::string::npos);
}

TEST(ReadErrors, UnsupportedAndUnknownFormatsSaySo) {
    struct Bad {
        std::vector<uint8_t> bytes;
        int32_t format;
        const char* text;
    };
    // Zeros with the text PCD_IPI at offset 2048.
    std::vector<uint8_t> pcd(2048 + 16, 0);
    std::memcpy(&pcd[2048], "PCD_IPI", 7);
    std::vector<uint8_t> emf(64, 0);
    emf[0] = 1;
    std::memcpy(&emf[40], " EMF", 4);
    // The cases cover signature detection with format 0, an explicit format number that the data
    // does not fit, and empty input. Each case must give its exact message.
    const Bad cases[] = {
        {{0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0},
         0,
         "WMF: Windows metafiles (wmf, emf) are not supported on this platform"},
        {emf, kKitFormatWmf,
         "WMF: Windows metafiles (wmf, emf) are not supported on this platform"},
        {pcd, 0, "PCD: Kodak Photo CD images are not supported on this platform"},
        {{'h', 'e', 'l', 'l', 'o'},
         0,
         "unknown image format (no known signature at the start of the file)"},
        {{'h', 'e', 'l', 'l', 'o'}, kKitFormatPng, "PNG: not a PNG file"},
        {{}, 0, "the file is empty"},
    };
    for (const Bad& c : cases) {
        KitImage img(kKitFormatUnknown);
        EXPECT_FALSE(img.LoadMemory(c.bytes.data(), c.bytes.size(), c.format));
        EXPECT_STREQ(img.GetLastError(), c.text);
        EXPECT_FALSE(img.IsValid());
        // A refused load leaves no rows behind.
        EXPECT_EQ(img.GetHeight(), 0u);
    }
    KitImage missing(PathOf("no-such-file.png"), kKitFormatPng);
    EXPECT_FALSE(missing.IsValid());
    // A path that does not exist fails at opening, and the message says cannot open.
    EXPECT_NE(std::string(missing.GetLastError()).find("cannot open"), std::string::npos);
}

// The temporary folder's random name may contain "IN" or "OUT"; a path put in
// for one key must come out as it went in, not be expanded again.
TEST(FixtureCommands, PathsHoldingTheKeysAreTakenAsTheyAre) {
    EXPECT_EQ(
        ExpandCommand("pnmtopng -alpha=IN IN > OUT", "/t/aINb/r.pgm", "/t/OUTx/o.png", "/t/aINb"),
        "pnmtopng -alpha=/t/aINb/r.pgm /t/aINb/r.pgm > /t/OUTx/o.png");
    // Here the IN path itself holds {dir} and the folder holds both {dir} and IN, and each must
    // still come out unchanged.
    EXPECT_EQ(ExpandCommand("opj_compress -i IN -o {dir}/sp.j2k && cp {dir}/sp.j2k OUT",
                            "/IN/{dir}", "/OUT", "/d{dir}IN"),
              "opj_compress -i /IN/{dir} -o /d{dir}IN/sp.j2k && cp /d{dir}IN/sp.j2k /OUT");
    // A command without keys passes through untouched.
    EXPECT_EQ(ExpandCommand("no keys here", "a", "b", "c"), "no keys here");
}

}  // namespace
