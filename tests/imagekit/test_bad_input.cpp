// Every reader against bad input: truncated files at several cut points,
// headers declaring enormous or zero dimensions, garbage after a valid
// signature, and random corruption. Each must give a clear error (or, for
// corruption that leaves a readable file, a valid image) without crashing,
// reading outside its buffer or leaking (the sanitizer build checks those).

#include <cstring>
#include <functional>
#include <random>

#include "kit_test_support.h"
#include "largest_new.h"

using namespace kittest;

namespace {

using Bytes = std::vector<uint8_t>;
using Patch = std::function<bool(Bytes&, uint32_t width, uint32_t height)>;

void Le16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Le32(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}
void Be16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
void Be32(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}
uint32_t GetLe32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// Replaces the text header of a PNM or PGX file (up to its last header line).
bool NewTextHeader(Bytes& b, size_t lines, const std::string& header) {
    size_t at = 0;
    for (size_t k = 0; k < lines; ++k) {
        while (at < b.size() && b[at] != '\n') ++at;
        ++at;
    }
    if (at > b.size()) return false;
    b.erase(b.begin(), b.begin() + static_cast<long>(at));
    b.insert(b.begin(), header.begin(), header.end());
    return true;
}

// Offset of the first image descriptor of a GIF.
size_t GifImageDescriptor(const Bytes& b) {
    size_t at = 13;
    if (b[10] & 0x80) at += 3u * (2u << (b[10] & 7));
    while (at < b.size() && b[at] == 0x21) {
        at += 2;
        while (at < b.size() && b[at] != 0) at += b[at] + 1u;
        ++at;
    }
    return at < b.size() && b[at] == 0x2C ? at : 0;
}

// First TIFF directory (classic little-endian): sets ImageWidth/ImageLength.
bool TiffDims(Bytes& b, uint32_t w, uint32_t h) {
    if (b[0] != 'I') return false;
    uint32_t ifd = GetLe32(b, 4);
    uint32_t count = b[ifd] | b[ifd + 1] << 8;
    for (uint32_t k = 0; k < count; ++k) {
        size_t e = ifd + 2 + 12 * k;
        uint32_t tag = b[e] | b[e + 1] << 8;
        if (tag == 256 || tag == 257) {
            Le16(b, e + 2, 4);  // LONG
            Le32(b, e + 4, 1);
            Le32(b, e + 8, tag == 256 ? w : h);
        }
    }
    return true;
}

struct Sample {
    const char* name;
    const char* tool;
    const char* command;  // IN reference, OUT file
    const char* ref;
    int32_t format;
    uint32_t maxDim;  // largest dimension the header can hold
    Patch patch;      // sets width and height in the header
};

std::vector<Sample> Samples() {
    return {
        {"s.bmp", "ppmtobmp", "ppmtobmp -bpp 8 IN > OUT", "few.ppm", kKitFormatBmp, 2000000000,
         [](Bytes& b, uint32_t w, uint32_t h) {
             Le32(b, 18, w), Le32(b, 22, h);
             return true;
         }},
        {"s.gif", "pamtogif", "pamtogif IN > OUT", "few.ppm", kKitFormatGif, 65535,
         [](Bytes& b, uint32_t w, uint32_t h) {
             size_t d = GifImageDescriptor(b);
             if (d == 0) return false;
             Le16(b, 6, w), Le16(b, 8, h), Le16(b, d + 5, w), Le16(b, d + 7, h);
             return true;
         }},
        {"s.jpg", "pnmtojpeg", "pnmtojpeg IN > OUT", "rich.ppm", kKitFormatJpeg, 65535,
         [](Bytes& b, uint32_t w, uint32_t h) {
             for (size_t k = 2; k + 9 < b.size(); ++k)
                 if (b[k] == 0xFF && (b[k + 1] == 0xC0 || b[k + 1] == 0xC1 || b[k + 1] == 0xC2)) {
                     Be16(b, k + 5, h), Be16(b, k + 7, w);
                     return true;
                 }
             return false;
         }},
        {"s.png", "pnmtopng", "pnmtopng IN > OUT", "rich.ppm", kKitFormatPng, 2000000000,
         [](Bytes& b, uint32_t w, uint32_t h) {
             Be32(b, 16, w), Be32(b, 20, h), Be32(b, 29, Crc32(&b[12], 17));
             return true;
         }},
        {"s.ico", "pamtowinicon", "pamtowinicon IN > OUT", "rich.ppm", kKitFormatIco, 2000000000,
         [](Bytes& b, uint32_t w, uint32_t h) {
             uint32_t at = GetLe32(b, 18);
             Le32(b, at + 4, w), Le32(b, at + 8, 2 * h);
             return true;
         }},
        {"s.tif", "pnmtotiff", "pnmtotiff -g4 IN > OUT", "ink.pbm", kKitFormatTiff, 2000000000,
         TiffDims},
        {"s2.tif", "pnmtotiff", "pnmtotiff -lzw -truecolor IN > OUT", "rich.ppm", kKitFormatTiff,
         2000000000, TiffDims},
        {"s.tga", "ppmtotga", "ppmtotga -rgb IN > OUT", "rich.ppm", kKitFormatTga, 65535,
         [](Bytes& b, uint32_t w, uint32_t h) {
             Le16(b, 12, w), Le16(b, 14, h);
             return true;
         }},
        {"s.pcx", "ppmtopcx", "ppmtopcx -8bit IN > OUT", "few.ppm", kKitFormatPcx, 65536,
         [](Bytes& b, uint32_t w, uint32_t h) {
             if (w == 0 || h == 0) {  // a maximum below the minimum
                 Le16(b, 4, 5), Le16(b, 8, 4);
                 return true;
             }
             Le16(b, 4, 0), Le16(b, 6, 0), Le16(b, 8, w - 1), Le16(b, 10, h - 1);
             Le16(b, 66, (w + 1) / 2 * 2);
             return true;
         }},
        {"s.wbmp", "pbmtowbmp", "pbmtowbmp IN > OUT", "ink.pbm", kKitFormatWbmp, 2000000000,
         [](Bytes& b, uint32_t w, uint32_t h) {
             Bytes head = {0, 0};
             for (uint32_t v : {w, h}) {
                 Bytes m;
                 do
                     m.insert(m.begin(), static_cast<uint8_t>((v & 0x7F) | (m.empty() ? 0 : 0x80))),
                         v >>= 7;
                 while (v);
                 head.insert(head.end(), m.begin(), m.end());
             }
             b.erase(b.begin(), b.begin() + 4);  // 0, 0, 37, 23
             b.insert(b.begin(), head.begin(), head.end());
             return true;
         }},
        {"s.jp2", "opj_compress", "opj_compress -n 3 -i IN -o OUT", "rich.ppm", kKitFormatJp2,
         2000000000,
         [](Bytes& b, uint32_t w, uint32_t h) {
             for (size_t k = 0; k + 14 < b.size(); ++k)
                 if (b[k] == 0xFF && b[k + 1] == 0x51) {
                     Be32(b, k + 6, w), Be32(b, k + 10, h);
                     return true;
                 }
             return false;
         }},
        {"s.j2k", "opj_compress", "opj_compress -n 3 -i IN -o OUT", "grey.pgm", kKitFormatJpc,
         2000000000,
         [](Bytes& b, uint32_t w, uint32_t h) {
             Be32(b, 8, w), Be32(b, 12, h);
             return true;
         }},
        {"s_0.pgx", "opj_decompress",
         "opj_compress -n 3 -i IN -o {dir}/sp.j2k && opj_decompress -i {dir}/sp.j2k -o {dir}/s.pgx",
         "grey.pgm", kKitFormatPgx, 2000000000,
         [](Bytes& b, uint32_t w, uint32_t h) {
             return NewTextHeader(
                 b, 1, "PG ML + 8 " + std::to_string(w) + " " + std::to_string(h) + "\n");
         }},
        {"s.ppm", "pamtopnm", "pamtopnm IN > OUT", "rich.ppm", kKitFormatPnm, 2000000000,
         [](Bytes& b, uint32_t w, uint32_t h) {
             return NewTextHeader(b, 3,
                                  "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n");
         }},
        {"s.pbm", "pamtopnm", "pamtopnm -plain IN > OUT", "ink.pbm", kKitFormatPnm, 2000000000,
         [](Bytes& b, uint32_t w, uint32_t h) {
             return NewTextHeader(b, 2,
                                  "P1\n" + std::to_string(w) + " " + std::to_string(h) + "\n");
         }},
        {"s.ras", "pnmtorast", "pnmtorast -rle IN > OUT", "few.ppm", kKitFormatRas, 2000000000,
         [](Bytes& b, uint32_t w, uint32_t h) {
             Be32(b, 4, w), Be32(b, 8, h);
             return true;
         }},
    };
}

// Makes the sample's file and returns its bytes (empty when the tool is missing).
Bytes Make(const Sample& s) {
    if (!HaveTool(s.tool)) return {};
    WriteRefs();
    std::string out = PathOf(s.name);
    std::string command = ExpandCommand(s.command, PathOf(s.ref), out, TempDir());
    EXPECT_TRUE(Shell(command)) << command;
    return ReadBytes(out);
}

// The loaded state agrees with the result, and a failure explains itself
// with the format's name or the kit's own words.
void CheckOutcome(const KitImage& img, bool ok, const std::string& what) {
    EXPECT_EQ(img.IsValid(), ok) << what;
    if (ok) {
        EXPECT_GT(img.GetWidth(), 0u) << what;
        return;
    }
    std::string e = img.GetLastError();
    EXPECT_FALSE(e.empty()) << what;
    EXPECT_EQ(img.GetHeight(), 0u) << what;
    EXPECT_TRUE(e.find(": ") != std::string::npos || e.rfind("unknown image format", 0) == 0 ||
                e == "the file is empty")
        << what << ": " << e;
}

class BadInput : public ::testing::TestWithParam<size_t> {
  protected:
    void SetUp() override {
        sample_ = Samples()[GetParam()];
        bytes_ = Make(sample_);
        if (bytes_.empty()) GTEST_SKIP() << sample_.tool << " is not installed";
        KitImage img(0);
        ASSERT_TRUE(img.LoadMemory(bytes_.data(), bytes_.size(), sample_.format))
            << img.GetLastError();
    }
    Sample sample_;
    Bytes bytes_;
};

TEST_P(BadInput, TruncatedFilesGiveAnError) {
    size_t n = bytes_.size();
    for (size_t cut :
         {size_t{1}, size_t{2}, size_t{7}, size_t{16}, n / 4, n / 2, 3 * n / 4, n - 2}) {
        // A heap copy of exactly the cut length, so any read past it is caught.
        Bytes part(bytes_.begin(), bytes_.begin() + static_cast<long>(cut));
        KitImage img(0);
        bool ok = img.LoadMemory(part.data(), part.size(), sample_.format);
        // The last bytes may be optional (an icon's mask when it has alpha,
        // the end of a TIFF directory chain); a cut there may still read.
        if (cut != n - 2) {
            EXPECT_FALSE(ok) << sample_.name << " cut at " << cut << " of " << n;
        }
        CheckOutcome(img, ok, std::string(sample_.name) + " cut at " + std::to_string(cut));
    }
}

TEST_P(BadInput, EnormousDimensionsAreRefusedBeforeAllocation) {
    // Above the limit of one gigapixel, within what every header can hold.
    uint32_t big = sample_.maxDim > 100000 ? 100000 : 60000;
    Bytes b = bytes_;
    ASSERT_TRUE(sample_.patch(b, big, big));
    KitImage img(0);
    bool ok = img.LoadMemory(b.data(), b.size(), sample_.format);
    EXPECT_FALSE(ok);
    CheckOutcome(img, ok, sample_.name);
    std::string e = img.GetLastError();
    EXPECT_NE(e.find("above the limit of 1073741824 pixels"), std::string::npos)
        << sample_.name << ": " << e;

    // A lower limit refuses even the real picture.
    KitSetPixelLimit(500);
    KitImage small(0);
    ok = small.LoadMemory(bytes_.data(), bytes_.size(), sample_.format);
    KitSetPixelLimit(0);
    EXPECT_FALSE(ok);
    EXPECT_NE(std::string(small.GetLastError()).find("above the limit of 500 pixels"),
              std::string::npos)
        << sample_.name << ": " << small.GetLastError();
    EXPECT_EQ(KitGetPixelLimit(), 1073741824u);
}

TEST_P(BadInput, ZeroDimensionsGiveAnError) {
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{0, 23}, {37, 0}}) {
        Bytes b = bytes_;
        ASSERT_TRUE(sample_.patch(b, w, h));
        KitImage img(0);
        bool ok = img.LoadMemory(b.data(), b.size(), sample_.format);
        EXPECT_FALSE(ok) << sample_.name << " " << w << " x " << h;
        CheckOutcome(img, ok, sample_.name);
    }
}

TEST_P(BadInput, GarbageAfterTheSignature) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        size_t keep = 2 + rng() % 14;
        Bytes b(bytes_.begin(), bytes_.begin() + static_cast<long>(keep));
        b.resize(keep + 64 + rng() % 400);
        for (size_t k = keep; k < b.size(); ++k) b[k] = static_cast<uint8_t>(rng());
        KitImage img(0);
        bool ok = img.LoadMemory(b.data(), b.size(), sample_.format);
        CheckOutcome(img, ok, std::string(sample_.name) + " seed " + std::to_string(seed));
    }
}

TEST_P(BadInput, RandomCorruption) {
    std::mt19937 rng(1234 + static_cast<uint32_t>(GetParam()));
    for (int round = 0; round < 60; ++round) {
        Bytes b = bytes_;
        int flips = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < flips; ++k) b[rng() % b.size()] = static_cast<uint8_t>(rng());
        KitImage img(0);
        bool ok = img.LoadMemory(b.data(), b.size(), sample_.format);
        CheckOutcome(img, ok, std::string(sample_.name) + " round " + std::to_string(round));
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, BadInput, ::testing::Range(size_t{0}, Samples().size()),
                         [](const auto& info) {
                             std::string name = Samples()[info.param].name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Tiny files whose headers declare large images within the pixel limit, with
// data that cannot hold them. Each reader must refuse from the data it has,
// before allocating the image (reading them used to allocate and fill
// hundreds of megabytes, or set up tens of thousands of tiles, first).
Bytes SmallRle8Bmp(uint32_t width, uint32_t height, const Bytes& stream) {
    Bytes b(14 + 40 + 8, 0);
    b[0] = 'B', b[1] = 'M';
    Le32(b, 10, static_cast<uint32_t>(b.size()));
    Le32(b, 14, 40), Le32(b, 18, width), Le32(b, 22, height);
    Le16(b, 26, 1), Le16(b, 28, 8), Le32(b, 30, 1);  // one plane, 8 bits, RLE8
    Le32(b, 46, 2);                                  // two colours
    b[54 + 2] = 0xFF;                                // colour 0 red, colour 1 black
    b.insert(b.end(), stream.begin(), stream.end());
    Le32(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

// A GIF without a global colour table whose one frame (two colours: red,
// green; two-bit LZW codes) of fw x fh sits at left, top on a screen of
// sw x sh, background 1; lzw holds the data sub-blocks and what follows.
Bytes SmallGif(uint32_t sw, uint32_t sh, uint32_t left, uint32_t top, uint32_t fw, uint32_t fh,
               const Bytes& lzw) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a', 0, 0,    0,    0, 0x00, 1, 0,    0x2C, 0,
               0,   0,   0,   0,   0,   0,   0, 0x80, 0xFF, 0, 0,    0, 0xFF, 0,    2};
    Le16(b, 6, sw), Le16(b, 8, sh), Le16(b, 14, left), Le16(b, 16, top), Le16(b, 18, fw),
        Le16(b, 20, fh);
    b.insert(b.end(), lzw.begin(), lzw.end());
    return b;
}

// A JPEG 2000 code stream of one 8-bit component: its main header (image
// and tile size, reversible coding without decomposition) and the start of
// its first tile, whose data are 200 bytes of nothing.
Bytes SmallJ2k(uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileHeight) {
    Bytes b(2 + 2 + 41, 0);
    b[0] = 0xFF, b[1] = 0x4F, b[2] = 0xFF, b[3] = 0x51;
    Be16(b, 4, 41), Be32(b, 8, width), Be32(b, 12, height), Be32(b, 24, tileWidth),
        Be32(b, 28, tileHeight);
    Be16(b, 40, 1), b[42] = 7, b[43] = 1, b[44] = 1;
    const Bytes rest = {
        0xFF, 0x52, 0, 12, 0,    0,    0, 1, 0, 0, 4, 4, 0, 1,  // COD
        0xFF, 0x5C, 0, 4,  0x40, 0x48,                          // QCD
        0xFF, 0x90, 0, 10, 0,    0,    0, 0, 0, 0, 0, 1,        // SOT of tile 0
        0xFF, 0x93,                                             // SOD
    };
    b.insert(b.end(), rest.begin(), rest.end());
    b.resize(b.size() + 200, 0);
    return b;
}

TEST(BadInputSizes, TinyFilesDeclaringLargeImagesAreRefusedBeforeAllocating) {
    Bytes j2k = SmallJ2k(37, 986944, 37, 23);  // 42911 tiles of 37 x 23
    Bytes jp2 = {0,    0,    0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A,
                 0x87, 0x0A, 0, 0,  0,   0,   'j', 'p', '2',  'c'};
    Be32(jp2, 12, static_cast<uint32_t>(8 + j2k.size()));
    jp2.insert(jp2.end(), j2k.begin(), j2k.end());
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t format;
        const char* error;
    };
    const Case cases[] = {
        // 37 x 4000000 pixels: runs and line ends that stop before the last row.
        {"RLE8 bitmap", SmallRle8Bmp(37, 4000000, {5, 1, 0, 0, 3, 0, 0, 0, 0, 2, 3, 200}),
         kKitFormatBmp, "BMP: truncated RLE data"},
        // A 37 x 23 frame 30000 pixels out on both axes (a screen of 900
        // million pixels) whose data end after a few codes.
        {"GIF frame far out", SmallGif(37, 23, 30000, 30000, 37, 23, {3, 0x44, 0x01}),
         kKitFormatGif, "GIF: truncated file"},
        {"GIF frame with bad codes",
         SmallGif(37, 23, 30000, 30000, 37, 23, {3, 0xFF, 0xFF, 0xFF, 0, 0x3B}), kKitFormatGif,
         "GIF: "},
        {"J2K tiles", j2k, kKitFormatJpc,
         "J2K: truncated code stream (42911 tiles cannot fit in 279 bytes)"},
        {"JP2 tiles", jp2, kKitFormatJp2,
         "JP2: truncated code stream (42911 tiles cannot fit in 299 bytes)"},
        // One tile of 37 x 4294901783 pixels: refused from its header alone.
        {"J2K one huge tile", SmallJ2k(37, 0xFFFF0017u, 37, 0xFFFFFFFEu), kKitFormatJpc,
         "J2K: image is 37 x 4294901783 pixels, above the limit of 1073741824 pixels"},
    };
    for (const Case& c : cases) {
        KitImage img(0);
        ResetLargestNew();
        EXPECT_FALSE(img.LoadMemory(c.bytes.data(), c.bytes.size(), c.format)) << c.what;
        EXPECT_LT(LargestNew(), size_t{1} << 20) << c.what;
        EXPECT_EQ(std::string(img.GetLastError()).rfind(c.error, 0), 0u)
            << c.what << ": " << img.GetLastError();
        CheckOutcome(img, false, c.what);
    }
}

// A frame smaller than the screen still lands at its place on a screen of
// the background colour; one covering the screen fills it.
TEST(BadInputSizes, GifFramesInsideAndCoveringTheScreenStillRead) {
    // Clear (4), index 0, end (5) in three-bit codes.
    const Bytes onePixel = {2, 0x44, 0x01, 0, 0x3B};
    Bytes placed = SmallGif(4, 3, 2, 1, 1, 1, onePixel);
    KitImage img(0);
    ASSERT_TRUE(img.LoadMemory(placed.data(), placed.size(), kKitFormatGif)) << img.GetLastError();
    ASSERT_EQ(img.GetWidth(), 4u);
    ASSERT_EQ(img.GetHeight(), 3u);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(ColourOf(img, x, y), (x == 2 && y == 1 ? Rgb{255, 0, 0} : Rgb{0, 255, 0}))
                << x << "," << y;
    Bytes whole = SmallGif(1, 1, 0, 0, 1, 1, onePixel);
    ASSERT_TRUE(img.LoadMemory(whole.data(), whole.size(), kKitFormatGif)) << img.GetLastError();
    EXPECT_EQ(ColourOf(img, 0, 0), (Rgb{255, 0, 0}));
}

}  // namespace
