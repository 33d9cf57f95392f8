// A multi-page TIFF put together from coded strips must be the very file the
// packed writer makes of the same pages in one go, in memory and on disk, and
// must never claim pages it does not hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <tiffio.h>

#include "kit_packed.h"
#include "kit_tiff_book.h"

namespace {

// A packed one-bit DIB of random pixels (palette black, white).
std::vector<uint8_t> RandomDib(int32_t width, int32_t height, bool topDown, uint32_t seed) {
    std::mt19937 random(seed);
    // Rows of a one-bit DIB are padded to whole 32-bit words, so the stride in bytes is the width
    // rounded up to 32 bits and divided by 8: a width of 17 gives 4 bytes and a width of 57 gives
    // 8.
    const size_t stride = static_cast<size_t>(width + 31) / 32 * 4;
    // The 48 bytes before the pixels are the 40-byte info header and two 4-byte palette entries.
    // The vector starts zeroed, so palette entry 0 is black and every header field not set below
    // is 0.
    std::vector<uint8_t> dib(48 + stride * static_cast<size_t>(height), 0);
    // These are the first three 32-bit header fields: header size, width and height. A negative
    // height marks rows stored top to bottom.
    const int32_t header[] = {40, width, topDown ? -height : height};
    std::memcpy(dib.data(), header, sizeof header);
    // Byte 12 is the low byte of the plane count and byte 14 the low byte of the bit count, so the
    // file has one plane at one bit per pixel.
    dib[12] = 1;
    dib[14] = 1;
    // Palette entry 1 starts at byte 44; its blue, green and red bytes become 255, which makes it
    // white, and its fourth byte stays 0.
    std::memset(&dib[44], 255, 3);
    // ANDing two draws sets each bit with odd one in four, so most pixels take index 0 (black).
    // Padding bits at the end of each row are random too.
    for (size_t k = 48; k < dib.size(); ++k) dib[k] = static_cast<uint8_t>(random() & random());
    return dib;
}

struct Page {
    std::vector<uint8_t> dib;
    int32_t dpi = 0;
    // The output points into dib and does not own it, so the Page must outlive the returned value.
    // The one dpi value is passed for both resolution fields.
    KitPackedOutput Output() const { return {dib.data(), dib.size(), dpi, dpi}; }
};

std::vector<Page> SomePages(size_t count) {
    std::vector<Page> pages;
    // Page k is 17 + 40k pixels wide and 9 + 3k high, is top-down only when k is odd, and has 150
    // + 50k dpi, except page 1, which has 0. For example, k = 2 gives 97 x 15, bottom-up, at 250
    // dpi. None of these widths is a multiple of 32, so every page has row padding.
    for (size_t k = 0; k < count; ++k)
        pages.push_back(
            {RandomDib(17 + 40 * static_cast<int32_t>(k), 9 + 3 * static_cast<int32_t>(k),
                       k % 2 == 1, static_cast<uint32_t>(k)),
             k == 1 ? 0 : 150 + 50 * static_cast<int32_t>(k)});
    return pages;
}

// The strip page of one page, through a one-page file as a worker makes it.
KitTiffStripPage StripOf(const Page& page) {
    // Failures here use EXPECT rather than ASSERT because ASSERT macros work only in functions
    // that return void. On failure the test is marked failed and the strip is still returned.
    KitPackedOutput output = page.Output();
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_EQ(KitEncodePackedTiff(&output, 1, &file, &error), kKitPackedWritten) << error;
    KitTiffStripPage strip;
    EXPECT_TRUE(KitTakeTiffStripPage(file.data(), file.size(), &strip, &error)) << error;
    return strip;
}

// Encodes every page in a single call to get the reference bytes that each assembled book must
// equal byte for byte.
std::vector<uint8_t> OneGo(const std::vector<Page>& pages) {
    std::vector<KitPackedOutput> outputs;
    for (const Page& page : pages) outputs.push_back(page.Output());
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_EQ(KitEncodePackedTiff(outputs.data(), outputs.size(), &bytes, &error),
              kKitPackedWritten)
        << error;
    return bytes;
}

// A temporary file that removes itself.
struct TempFile {
    std::string path;
    int fd = -1;
    TempFile() {
        char name[] = "/tmp/kit_tiff_book_XXXXXX";
        // mkstemp replaces the XXXXXX in name in place and opens the file. It returns -1 on
        // failure, which the tests check before using fd.
        fd = mkstemp(name);
        path = name;
    }
    ~TempFile() {
        // The file is unlinked even when opening failed, since path still holds the name mkstemp
        // left.
        if (fd >= 0) close(fd);
        unlink(path.c_str());
    }
    std::vector<uint8_t> Bytes() const {
        // lseek to the end gives the file's size. pread then reads from offset 0 without depending
        // on where lseek left the file offset.
        std::vector<uint8_t> bytes(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
        EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        return bytes;
    }
};

TEST(KitTiffBook, WritesWhatThePackedWriterWritesInOneGo) {
    // Each count builds a fresh set of pages and compares both a memory book and a disk book with
    // the one-go file.
    for (size_t count : {2u, 3u, 5u}) {
        SCOPED_TRACE(count);
        std::vector<Page> pages = SomePages(count);
        const std::vector<uint8_t> expected = OneGo(pages);
        std::vector<uint8_t> memory;
        TempFile disk;
        ASSERT_GE(disk.fd, 0);
        KitTiffBook inMemory, onDisk;
        std::string error;
        // The announced page count is passed as 16 bits and here equals the number of pages
        // appended.
        ASSERT_TRUE(inMemory.OpenMemory(&memory, static_cast<uint16_t>(count), &error)) << error;
        ASSERT_TRUE(onDisk.OpenFile(disk.fd, static_cast<uint16_t>(count), &error)) << error;
        for (const Page& page : pages) {
            // Both books get the same strip, taken from a one-page file of that page.
            KitTiffStripPage strip = StripOf(page);
            ASSERT_TRUE(inMemory.Append(strip, &error)) << error;
            ASSERT_TRUE(onDisk.Append(strip, &error)) << error;
        }
        // The books are compared only after Finish, since the file is complete only then.
        ASSERT_TRUE(inMemory.Finish(&error)) << error;
        ASSERT_TRUE(onDisk.Finish(&error)) << error;
        EXPECT_EQ(memory, expected);
        EXPECT_EQ(disk.Bytes(), expected);
    }
}

TEST(KitTiffBook, CountsOnlyThePagesItHolds) {
    std::vector<Page> pages = SomePages(3);
    std::vector<uint8_t> memory;
    KitTiffBook book;
    std::string error;
    // Announces 7 pages but appends only 3, to check that the finished file counts only the pages
    // that were appended.
    ASSERT_TRUE(book.OpenMemory(&memory, 7, &error)) << error;
    for (const Page& page : pages) ASSERT_TRUE(book.Append(StripOf(page), &error)) << error;
    ASSERT_TRUE(book.Finish(&error)) << error;
    // Announced 7, held 3: the file says 3 and is otherwise the one-go file.
    EXPECT_EQ(memory, OneGo(pages));

    TempFile disk;
    // libtiff opens files by path here, so the book's bytes are written to a temporary file first.
    ASSERT_EQ(write(disk.fd, memory.data(), memory.size()), static_cast<ssize_t>(memory.size()));
    TIFF* tif = TIFFOpen(disk.path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint16_t index = 0, total = 0, expectedIndex = 0;
    do {
        // The page number tag holds two 16-bit values: this page's zero-based index and the total
        // page count.
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_PAGENUMBER, &index, &total));
        EXPECT_EQ(index, expectedIndex++);
        EXPECT_EQ(total, 3);
    } while (TIFFReadDirectory(tif));
    EXPECT_EQ(expectedIndex, 3);
    TIFFClose(tif);
}

TEST(KitTiffBook, RefusesWhatItCannotWrite) {
    std::vector<uint8_t> memory;
    KitTiffBook book;
    std::string error;
    // A book announced with only one page is refused. The Append after it, on the book that failed
    // to open, must also fail.
    EXPECT_FALSE(book.OpenMemory(&memory, 1, &error));
    EXPECT_FALSE(book.Append(StripOf(SomePages(1)[0]), &error));
    ASSERT_TRUE(book.OpenMemory(&memory, 2, &error)) << error;
    // A default-constructed strip page is refused, so nothing is appended and the Finish that
    // follows fails.
    EXPECT_FALSE(book.Append(KitTiffStripPage{}, &error));
    EXPECT_FALSE(book.Finish(&error));  // nothing appended

    // A separate book with no Append and no earlier error shows the exact message for finishing
    // with no pages.
    KitTiffBook empty;
    ASSERT_TRUE(empty.OpenMemory(&memory, 2, &error)) << error;
    EXPECT_FALSE(empty.Finish(&error));
    EXPECT_EQ(error, "TIFF: no page to write");
}

TEST(KitTakeTiffStripPage, TakesOnlyAOnePageFileOfTheKit) {
    std::vector<Page> pages = SomePages(2);
    const std::vector<uint8_t> twoPages = OneGo(pages);
    // One page of the kit's, but coded with LZW by libtiff.
    TempFile lzw;
    {
        // Writes an 8 x 2 one-bit file. Each row is one byte, so the same byte is written as rows
        // 0 and 1.
        TIFF* tif = TIFFOpen(lzw.path.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
        uint8_t row = 0x5A;
        TIFFWriteScanline(tif, &row, 0, 0);
        TIFFWriteScanline(tif, &row, 1, 0);
        TIFFClose(tif);
    }
    const std::vector<uint8_t> lzwBytes = lzw.Bytes();
    const std::vector<uint8_t> garbage(64, 0x49);
    struct Case {
        const char* what;
        const std::vector<uint8_t>* bytes;
    } cases[] = {{"two pages", &twoPages}, {"LZW", &lzwBytes}, {"not a TIFF", &garbage}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KitTiffStripPage strip;
        // The width is set beforehand so the checks below show that a refused input resets the
        // strip page rather than leaving old contents.
        strip.width = 3;
        std::string error;
        EXPECT_FALSE(KitTakeTiffStripPage(c.bytes->data(), c.bytes->size(), &strip, &error));
        EXPECT_EQ(strip.width, 0u);
        EXPECT_TRUE(strip.strip.empty());
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
