// The crafted files of tests/data/hostile/ (made by scripts/make-hostile-files.py):
// headers that declare far more than their data hold, impossible sample
// layouts, and streams a codec reports as corrupt. Each load runs in a child
// process so that its peak memory can be read back; every file must be
// refused with its reason, in well under a gigabyte. Files refused from
// their data alone are refused again with both limits raised far beyond the
// machine, which shows the check does not lean on the limits.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "kit_test_support.h"

using namespace kittest;

namespace {

struct Outcome {
    bool loaded = false;
    std::string error;
    long peakKiB = 0;
    double cpuSeconds = 0;
};

// Loads path in a child process with the given limits (0: the defaults).
Outcome LoadInChild(const std::string& path, uint64_t pixelLimit, uint64_t memoryLimit) {
    Outcome out;
    int fds[2];
    if (pipe(fds) != 0) return out;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        KitSetPixelLimit(pixelLimit);
        KitSetMemoryLimit(memoryLimit);
        KitImage img(0);
        bool ok = img.Load(path.c_str(), 0);
        std::string text = img.GetLastError();
        ssize_t ignored = write(fds[1], text.data(), text.size());
        (void)ignored;
        _exit(ok ? 1 : 0);
    }
    close(fds[1]);
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.error.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    out.loaded = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    out.peakKiB = usage.ru_maxrss;
    out.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return out;
}

struct Case {
    const char* file;
    const char* error;   // a part of the error text with the default limits
    const char* raised;  // the same with both limits at 2^40; null: not tried
};

// Files refused from their data alone are tried with raised limits too; the
// JPEG 2000 size patches can only be refused by the limits (a blank code
// stream of any size takes a few bytes).
const Case kCases[] = {
    {"tiff-spp-29697.tif", "TIFF: truncated or corrupt image data (16 bytes cannot hold",
     "TIFF: truncated or corrupt"},
    {"tiff-rgb16-30000-strip64.tif", "TIFF: truncated", "TIFF: truncated"},
    {"tiff-rgb16-30000-deflate.tif", "TIFF: truncated or corrupt image data (26 bytes cannot hold",
     "TIFF: truncated or corrupt"},
    {"tiff-grey-30000-packbits.tif", "TIFF: truncated or corrupt image data (64 bytes cannot hold",
     "TIFF: truncated or corrupt"},
    {"tiff-g4-40000-16bytes.tif",
     "TIFF: image is 40000 x 40000 pixels, above the limit of 1073741824 pixels",
     "TIFF: truncated or corrupt image data (16 bytes cannot hold"},
    {"tiff-tiles-20000.tif", "TIFF: truncated or corrupt image data (409600 bytes cannot hold",
     "TIFF: truncated"},
    {"tiff-bits-65535.tif", "TIFF: bad sample layout (1 samples of 65535 bits)",
     "TIFF: bad sample layout"},
    {"tiff-g4-cut.tif", "TIFF: corrupt image data (", "TIFF: corrupt image data ("},
    {"bmp-rle8-37x16777216.bmp",
     "BMP: truncated RLE data (458 bytes cannot describe 16777216 rows)", "BMP: truncated RLE"},
    {"png-30000-idat100.png", "PNG: truncated or corrupt image data (100 bytes cannot hold",
     "PNG: truncated"},
    {"png-rows-missing.png", "PNG: Not enough image data", "PNG: Not enough image data"},
    {"jpeg-frame-30000x20000.jpg", "JPEG: truncated or corrupt file (3382 bytes cannot hold",
     "JPEG: truncated"},
    {"jpeg-scan-cut.jpg", "JPEG: Corrupt JPEG data", "JPEG: Corrupt JPEG data"},
    {"jpeg-bad-markers.jpg", "JPEG: Corrupt JPEG data", "JPEG: Corrupt JPEG data"},
    {"j2k-siz-30000x30000.j2k",
     "J2K: reading the image needs 10800000000 bytes of memory, above the memory limit of",
     nullptr},
    {"j2k-siz-30000x30000.jp2",
     "JP2: reading the image needs 10800000000 bytes of memory, above the memory limit of",
     nullptr},
    {"j2k-cut.j2k", "J2K: cannot decode the image", "J2K: cannot decode the image"},
};

class HostileFile : public ::testing::TestWithParam<Case> {};

TEST_P(HostileFile, IsRefusedWithItsReasonInLittleMemory) {
    const Case& c = GetParam();
    std::string path = std::string(VANTIK_TEST_DATA_DIR) + "/hostile/" + c.file;
    ASSERT_FALSE(ReadBytes(path).empty())
        << path << " is missing (scripts/make-hostile-files.py makes it)";
    constexpr long kGigabyteKiB = 1L << 20;
    // Default limits, then (for data-bound refusals) limits of 2^40.
    for (int pass = 0; pass < (c.raised ? 2 : 1); ++pass) {
        uint64_t limit = pass == 0 ? 0 : uint64_t{1} << 40;
        Outcome o = LoadInChild(path, limit, limit);
        EXPECT_FALSE(o.loaded) << c.file << " pass " << pass;
        EXPECT_NE(o.error.find(pass == 0 ? c.error : c.raised), std::string::npos)
            << c.file << " pass " << pass << ": " << o.error;
        EXPECT_LT(o.peakKiB, kGigabyteKiB) << c.file << " pass " << pass;
        RecordProperty(std::string("peak_kib_") + std::to_string(pass), std::to_string(o.peakKiB));
        RecordProperty(std::string("cpu_s_") + std::to_string(pass), std::to_string(o.cpuSeconds));
    }
}

INSTANTIATE_TEST_SUITE_P(Data, HostileFile, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.file;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// The memory limit names itself and can be raised: a blank 1-bit page of
// 6000 x 6000 pixels needs some 9 MB to read back (rows and image); a
// limit of 2 MB refuses it with that figure, the default reads it.
TEST(MemoryLimit, RefusesWithTheFigureAndReadsWhenRaised) {
    KitImage page(0);
    ASSERT_TRUE(page.Create(6000, 6000, 1));
    std::vector<uint8_t> tiff;
    ASSERT_TRUE(page.Encode(&tiff, kKitFormatTiff)) << page.GetLastError();
    KitSetMemoryLimit(2u << 20);
    KitImage small(0);
    EXPECT_FALSE(small.LoadMemory(tiff.data(), tiff.size(), kKitFormatTiff));
    EXPECT_NE(std::string(small.GetLastError()).find("above the memory limit of 2097152 bytes"),
              std::string::npos)
        << small.GetLastError();
    KitImage wide(0);
    EXPECT_FALSE(wide.Create(6000, 6000, 24));
    EXPECT_NE(std::string(wide.GetLastError()).find("above the memory limit"), std::string::npos);
    KitSetMemoryLimit(0);
    EXPECT_EQ(KitGetMemoryLimit(), uint64_t{1} << 30);
    KitImage back(0);
    EXPECT_TRUE(back.LoadMemory(tiff.data(), tiff.size(), kKitFormatTiff)) << back.GetLastError();
    EXPECT_EQ(back.GetWidth(), 6000u);
}

}  // namespace
