// The writers: every written format read back by the kit and by another
// program (libtiff's tools, pngcheck, netpbm), resolution preserved.

#include <cstring>

#include "kit_test_support.h"

using namespace kittest;

namespace {

// Writes the reference files first, then loads one as PNM. The result is returned even when it
// failed to load, so a bad reference shows up here and again in the caller's checks.
KitImage Loaded(const char* ref) {
    WriteRefs();
    KitImage img(PathOf(ref), kKitFormatPnm);
    EXPECT_TRUE(img.IsValid()) << img.GetLastError();
    return img;
}

// Compares size first, then each pixel through ColourOf, not raw bytes. So a 1-bit image and an
// 8-bit palette image with the same colours count as equal, whatever their depth.
bool SameColours(const KitImage& a, const KitImage& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
    for (uint32_t y = 0; y < a.GetHeight(); ++y)
        for (uint32_t x = 0; x < a.GetWidth(); ++x)
            if (!(ColourOf(a, x, y) == ColourOf(b, x, y))) return false;
    return true;
}

// A writable format and the extension used for its output file names and test names.
struct WriteCase {
    int32_t format;
    const char* extension;
};

// A palette image: the 8 colours of few.ppm in an 8-bit palette.
KitImage PaletteImage() {
    KitImage pal;
    EXPECT_TRUE(pal.Create(kW, kH, 8));
    std::vector<Rgb> colours;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            Rgb c = FewAt(x, y);
            // k becomes the index of the first earlier pixel with this colour. If none matched, k
            // equals colours.size() and a new entry is made.
            size_t k = 0;
            while (k < colours.size() && !(colours[k] == c)) ++k;
            // A new colour gets the next palette slot, so palette entry k and the colours list
            // stay aligned. The first pixel's colour becomes entry 0, the next distinct one entry
            // 1, and so on.
            if (k == colours.size()) {
                colours.push_back(c);
                pal.SetPaletteColor(static_cast<uint32_t>(k), c.r, c.g, c.b);
            }
            pal.GetRow(y)[x] = static_cast<uint8_t>(k);
        }
    return pal;
}

const WriteCase kFormats[] = {{kKitFormatBmp, "bmp"},
                              {kKitFormatPng, "png"},
                              {kKitFormatTiff, "tif"},
                              {kKitFormatPnm, "pnm"}};

TEST(Write, EveryDepthInEveryFormatReadsBack) {
    KitImage ink = Loaded("ink.pbm"), grey = Loaded("grey.pgm"), rich = Loaded("rich.ppm");
    KitImage pal = PaletteImage();
    const std::pair<const char*, KitImage*> images[] = {
        {"ink", &ink}, {"grey", &grey}, {"rich", &rich}, {"pal", &pal}};
    // Covers every format with every depth: 4 formats times 4 images gives 16 files.
    for (const WriteCase& f : kFormats)
        for (const auto& [name, img] : images) {
            // Resolution is set before each save, so every file carries 300 by 200 whatever was
            // loaded.
            img->SetXDPI(300);
            img->SetYDPI(200);
            std::string path = PathOf(std::string("w-") + name + "." + f.extension);
            ASSERT_TRUE(img->Save(path.c_str(), f.format)) << path << ": " << img->GetLastError();
            std::vector<uint8_t> memory;
            // Encoding to memory must give exactly the bytes Save put in the file.
            ASSERT_TRUE(img->Encode(&memory, f.format));
            EXPECT_EQ(memory, ReadBytes(path)) << path;
            KitImage back(path, 0);
            ASSERT_TRUE(back.IsValid()) << path << ": " << back.GetLastError();
            EXPECT_TRUE(SameColours(*img, back)) << path;
            // Only the bilevel image is held to a depth. The others are judged by colour alone.
            if (img == &ink) {
                EXPECT_EQ(back.GetBpp(), 1) << path;
            }
            // PNM files are exempt from the resolution check.
            if (f.format != kKitFormatPnm) {
                EXPECT_EQ(back.GetXDPI(), 300) << path;
                EXPECT_EQ(back.GetYDPI(), 200) << path;
            }
        }
}

// Another program reads what the kit writes: netpbm converts it to a PNM that
// equals the image.
class WriteCrossCheck : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteCrossCheck, NetpbmReadsEveryDepth) {
    const WriteCase& f = GetParam();
    // Picks the netpbm converter for the format. PNM, the last case, goes through pamtopnm.
    const char* tool = f.format == kKitFormatBmp    ? "bmptopnm"
                       : f.format == kKitFormatPng  ? "pngtopam"
                       : f.format == kKitFormatTiff ? "tifftopnm"
                                                    : "pamtopnm";
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    KitImage ink = Loaded("ink.pbm"), grey = Loaded("grey.pgm"), rich = Loaded("rich.ppm");
    KitImage pal = PaletteImage();
    const std::pair<const char*, KitImage*> images[] = {
        {"ink", &ink}, {"grey", &grey}, {"rich", &rich}, {"pal", &pal}};
    for (const auto& [name, img] : images) {
        std::string path = PathOf(std::string("x-") + name + "." + f.extension);
        ASSERT_TRUE(img->Save(path.c_str(), f.format)) << path << ": " << img->GetLastError();
        std::string pnm = path + ".pnm";
        // The converter's output is redirected to a .pnm file beside the written one. A failing
        // command fails the case.
        ASSERT_TRUE(Shell(std::string(tool) + " " + path + " > " + pnm)) << tool << " " << path;
        KitImage other(pnm, kKitFormatPnm);
        ASSERT_TRUE(other.IsValid()) << pnm << ": " << other.GetLastError();
        EXPECT_TRUE(SameColours(*img, other)) << tool << " " << path;
    }
}

// Names each instance by its extension, for example
// Formats/WriteCrossCheck.NetpbmReadsEveryDepth/png.
INSTANTIATE_TEST_SUITE_P(Formats, WriteCrossCheck, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.extension); });

TEST(Write, BilevelTiffIsG4MinIsWhiteWithResolution) {
    if (!HaveTool("tiffinfo")) GTEST_SKIP() << "tiffinfo is not installed";
    KitImage ink = Loaded("ink.pbm");
    ink.SetXDPI(300);
    ink.SetYDPI(300);
    std::string path = PathOf("g4.tif");
    ASSERT_TRUE(ink.Save(path.c_str(), kKitFormatTiff));
    // The checks below look for fixed phrases in tiffinfo's text output.
    std::string info = Capture("tiffinfo " + path);
    EXPECT_NE(info.find("CCITT Group 4"), std::string::npos) << info;
    EXPECT_NE(info.find("min-is-white"), std::string::npos) << info;
    EXPECT_NE(info.find("Resolution: 300, 300 pixels/inch"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 1"), std::string::npos) << info;
}

TEST(Write, PngCarriesPhysOnlyWhenGiven) {
    if (!HaveTool("pngcheck")) GTEST_SKIP() << "pngcheck is not installed";
    KitImage ink = Loaded("ink.pbm");
    std::string plain = PathOf("plain.png"), res = PathOf("res.png");
    ASSERT_TRUE(ink.Save(plain.c_str(), kKitFormatPng));
    ink.SetXDPI(300);
    ink.SetYDPI(300);
    // The same image is saved twice, before and after a resolution is given, so the two files
    // differ only in that.
    ASSERT_TRUE(ink.Save(res.c_str(), kKitFormatPng));
    std::string a = Capture("pngcheck -v " + plain), b = Capture("pngcheck -v " + res);
    EXPECT_NE(a.find("No errors"), std::string::npos) << a;
    EXPECT_EQ(a.find("pHYs"), std::string::npos) << a;
    EXPECT_NE(b.find("pHYs"), std::string::npos) << b;
    // 300 dpi written as pixels per metre: 300 / 0.0254 = 11811.02, stored as 11811.
    EXPECT_NE(b.find("11811"), std::string::npos) << b;
    // The bilevel image is expected to be written as a 1-bit palette PNG.
    EXPECT_NE(b.find("1-bit palette"), std::string::npos) << b;
    KitImage back(plain, kKitFormatPng);
    // A PNG written without a resolution must not report one when read back.
    EXPECT_FALSE(back.HasResolution());
}

TEST(Write, SeveralPagesInOneTiff) {
    KitImage ink = Loaded("ink.pbm"), rich = Loaded("rich.ppm");
    // Only the first page gets an X resolution. The second page, rich, has none, which the checks
    // after loading page 1 rely on.
    ink.SetXDPI(200);
    const KitImage* pages[] = {&ink, &rich, &ink};
    std::string path = PathOf("pages-out.tif"), error;
    ASSERT_TRUE(KitSaveTiffPages(pages, 3, path.c_str(), &error)) << error;
    KitImage back(path, kKitFormatTiff);
    ASSERT_TRUE(back.IsValid()) << back.GetLastError();
    EXPECT_EQ(back.GetNumPages(), 3);
    EXPECT_EQ(back.GetXDPI(), 200);
    // Loads page index 1, the second page, which must equal rich.
    ASSERT_TRUE(back.Load(path.c_str(), kKitFormatTiff, 1));
    EXPECT_TRUE(SameColours(back, rich));
    EXPECT_FALSE(back.HasResolution());
    std::vector<uint8_t> bytes;
    // Zero pages are refused.
    EXPECT_FALSE(KitEncodeTiffPages(pages, 0, &bytes, &error));
}

TEST(Write, LibtiffToolsTakeSeveralPages) {
    for (const char* tool : {"tiffinfo", "tiffcp"})
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    KitImage ink = Loaded("ink.pbm"), rich = Loaded("rich.ppm");
    const KitImage* pages[] = {&ink, &rich, &ink};
    std::string path = PathOf("pages-tools.tif"), error;
    ASSERT_TRUE(KitSaveTiffPages(pages, 3, path.c_str(), &error)) << error;
    std::string info = Capture("tiffinfo " + path);
    size_t count = 0;
    // Counts the directories tiffinfo lists, one per page. Each search starts one past the last
    // hit so the same heading is not counted twice.
    for (size_t at = info.find("TIFF Directory"); at != std::string::npos;
         at = info.find("TIFF Directory", at + 1))
        ++count;
    EXPECT_EQ(count, 3u) << info;
    // tiffcp must copy the multi-page file without error.
    EXPECT_TRUE(Shell("tiffcp " + path + " " + PathOf("copied.tif")));
}

TEST(Write, RefusesFormatsItCannotWriteAndEmptyImages) {
    KitImage rich = Loaded("rich.ppm"), empty;
    std::vector<uint8_t> bytes;
    // JPEG is a format the kit reads but refuses to encode, and the refusal must leave a non-empty
    // error.
    EXPECT_FALSE(rich.Encode(&bytes, kKitFormatJpeg));
    EXPECT_STRNE(rich.GetLastError(), "");
    EXPECT_FALSE(empty.Encode(&bytes, kKitFormatPng));
    // The missing folder makes the file impossible to create, and the error text must say so.
    EXPECT_FALSE(rich.Save(PathOf("no-such-folder/x.png").c_str(), kKitFormatPng));
    EXPECT_NE(std::string(rich.GetLastError()).find("cannot create"), std::string::npos);
}

}  // namespace
