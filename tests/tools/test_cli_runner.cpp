// The vantik command's batch runner as users drive it: lists from pipes and
// process substitution, devices and pipes as outputs, names in any
// encoding, folders as inputs, formats known by extension, books split
// over workers, zones without images, and the limits and name checks that
// keep hostile or mistaken runs from losing output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <tiffio.h>

#include "bmp_fixtures.h"
#include "cli_fixtures.h"
#include "kit_image.h"

namespace fs = std::filesystem;
using bmpfix::ReadAll;
using bmpfix::WriteAll;
using clifix::Decode;
using clifix::Ink;
using clifix::InkOfFile;
using clifix::JsonLines;
using clifix::Listing;
using clifix::Outcome;
using clifix::Quote;
using clifix::Text;
using clifix::VariantBmp;

namespace {

// An uncompressed 8-bit grey TGA of a page (top row first), which has no
// signature: only its extension tells it.
std::vector<uint8_t> GreyTga(const KitImage& page) {
    const uint32_t w = page.GetWidth(), h = page.GetHeight();
    // The 18-byte TGA header: image type 3 (uncompressed grey), width and height as little-endian
    // 16-bit pairs, 8 bits per pixel, and descriptor 0x20, which puts the first row at the top so
    // pixels can follow in Ink's row order.
    std::vector<uint8_t> bytes = {0,
                                  0,
                                  3,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  static_cast<uint8_t>(w),
                                  static_cast<uint8_t>(w >> 8),
                                  static_cast<uint8_t>(h),
                                  static_cast<uint8_t>(h >> 8),
                                  8,
                                  0x20};
    // Ink yields one value per pixel, row by row, and a nonzero value counts as dark, as in the
    // other writers here; dark becomes black 0 and paper white 255.
    for (uint8_t ink : Ink(page)) bytes.push_back(ink ? 0 : 255);
    return bytes;
}

// A WBMP (type 0) of a page: 1 is white, rows padded to whole bytes.
std::vector<uint8_t> Wbmp(const KitImage& page) {
    // WBMP multi-byte integers carry 7 bits per byte, most significant group first, with the high
    // bit set on every byte but the last; for example 300 splits into groups 0x2C then 0x02 and is
    // written 0x82, 0x2C.
    auto multiByte = [](uint32_t value, std::vector<uint8_t>* out) {
        std::vector<uint8_t> groups;
        do {
            groups.push_back(value & 0x7F);
            value >>= 7;
        } while (value != 0);
        // Groups were collected low first, so they are emitted from the end; only the final byte
        // written (i == 0) lacks the 0x80 continuation flag.
        for (size_t i = groups.size(); i-- > 0;) out->push_back(groups[i] | (i > 0 ? 0x80 : 0));
    };
    const uint32_t w = page.GetWidth(), h = page.GetHeight();
    // Type 0 followed by the fixed header byte, then width and height in the multi-byte form.
    std::vector<uint8_t> bytes = {0, 0};
    multiByte(w, &bytes);
    multiByte(h, &bytes);
    std::vector<uint8_t> ink = Ink(page);
    for (uint32_t y = 0; y < h; ++y) {
        // Each row is whole bytes: a width of 10 takes 2 bytes, and the 6 unused bits stay 0.
        std::vector<uint8_t> row((w + 7) / 8, 0);
        // Pixel x sets bit 7 - x % 8 of byte x / 8, leftmost pixel in the high bit; only paper
        // pixels are set, since 1 is white here and ink stays 0.
        for (uint32_t x = 0; x < w; ++x)
            if (!ink[y * w + x]) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return bytes;
}

// One page of a book written with libtiff: a variant page as one-bit, grey
// or colour pixels, in a compression, at twice its size when `doubled`.
struct BookPage {
    // Index handed to VariantBmp to pick the picture.
    int variant = 0;
    int bits = 1;  // 1, 8 (grey) or 24 (colour)
    // Any libtiff compression tag; the mixed book below uses group 3 and 4 fax, LZW, PackBits,
    // Deflate and none.
    uint16_t compression = COMPRESSION_CCITTFAX4;
    // Doubling maps each source pixel to a 2 by 2 block, so a page can exceed a pixel limit that
    // its undoubled form meets.
    bool doubled = false;
};

// ASSERT failures inside this void helper return from it only; the calling test goes on with
// whatever was written.
void WriteMixedBook(const fs::path& path, const std::vector<BookPage>& pages) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    for (size_t k = 0; k < pages.size(); ++k) {
        const BookPage& page = pages[k];
        const KitImage image = Decode(VariantBmp(page.variant));
        const std::vector<uint8_t> ink = Ink(image);
        // With scale 2, output pixel (x, y) reads source pixel (x / 2, y / 2) when the row is
        // filled below.
        const uint32_t scale = page.doubled ? 2 : 1;
        const uint32_t w = image.GetWidth() * scale, h = image.GetHeight() * scale;
        // Only 24-bit pages have three samples (RGB); one-bit and grey pages have one.
        const uint16_t samples = page.bits == 24 ? 3 : 1;
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // Page numbers are zero-based with the page count as total, the same pair the corrected
        // book is checked for later.
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(k),
                     static_cast<uint16_t>(pages.size()));
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, page.bits == 1 ? 1 : 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // MINISWHITE makes a set bit black, so one-bit ink is written as 1; grey pages use
        // MINISBLACK with dark 30 and light 230.
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                     page.bits == 1   ? PHOTOMETRIC_MINISWHITE
                     : page.bits == 8 ? PHOTOMETRIC_MINISBLACK
                                      : PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, page.compression);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        // Colour pages draw ink in a dark blue over a cream paper rather than pure black and
        // white.
        const uint8_t paper[3] = {250, 240, 200}, print[3] = {20, 40, 90};
        // One-bit rows are packed eight pixels per byte; grey and colour rows take one byte per
        // sample.
        std::vector<uint8_t> row(page.bits == 1 ? (w + 7) / 8 : w * samples);
        for (uint32_t y = 0; y < h; ++y) {
            // Clearing is needed every row because the one-bit branch only ORs bits in.
            std::fill(row.begin(), row.end(), 0);
            for (uint32_t x = 0; x < w; ++x) {
                // The ink index uses the source width, not the scaled w, since ink has one entry
                // per source pixel.
                const bool dark = ink[(y / scale) * image.GetWidth() + x / scale] != 0;
                if (page.bits == 1) {
                    if (dark) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                } else if (page.bits == 8) {
                    row[x] = dark ? 30 : 230;
                } else {
                    for (uint16_t c = 0; c < 3; ++c) row[x * 3 + c] = dark ? print[c] : paper[c];
                }
            }
            // TIFFWriteScanline returns -1 on failure.
            ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
        }
        // Ending the directory closes this page; the next loop's tags then start a new page in the
        // same file.
        ASSERT_TRUE(TIFFWriteDirectory(tif));
    }
    TIFFClose(tif);
}

// Fixture over clifix::CliTest, which supplies folder_, Run, Bash, Start and WritePages used by
// every test below.
class Runner : public clifix::CliTest {
  protected:
    // A TIFF of n variant pages.
    fs::path WriteBook(const fs::path& path, int n) {
        // All pages are decoded before any pointer is taken, so growth of the pages vector cannot
        // leave a pointer dangling.
        std::vector<KitImage> pages;
        for (int i = 0; i < n; ++i) pages.push_back(Decode(VariantBmp(i)));
        std::vector<const KitImage*> pointers;
        for (const KitImage& page : pages) pointers.push_back(&page);
        std::string error;
        // EXPECT rather than ASSERT: the path is returned even when saving fails, and the failure
        // shows with libtiff's message.
        EXPECT_TRUE(KitSaveTiffPages(pointers.data(), pointers.size(), path.c_str(), &error))
            << error;
        return path;
    }

    // The bytes the tool writes for one input on its own.
    std::vector<uint8_t> AloneOutput(const std::string& input, const std::string& format) {
        // The extension of the output name carries the format; the file is removed after reading
        // so later folder listings do not see it.
        fs::path out = folder_ / ("alone." + format);
        Outcome outcome = Run({input, "-o", out.string(), "-q"});
        EXPECT_EQ(outcome.exit, 0) << outcome.err;
        std::vector<uint8_t> bytes = ReadAll(out);
        fs::remove(out);
        return bytes;
    }
};

// Each case is a shell script; the relative in/ and out/ paths refer to the pages written under
// folder_.
TEST_F(Runner, ListsAreReadOnceFromPipesAndAListOfNothingIsAnError) {
    WritePages(folder_ / "in", 3);
    struct Case {
        const char* name;
        std::string script;
        int exit;
        size_t outputs;
    };
    // The blank-lines case shows an empty line, a spaces-only line and a CRLF ending are all
    // tolerated: two names give two outputs.
    const Case cases[] = {
        {"process substitution", "$V --list <(ls in/*.bmp) -o out/ -j 2", 0, 3},
        {"named pipe", "mkfifo list && (ls in/*.bmp > list &) && $V --list list -o out/ -j 2", 0,
         3},
        {"standard input", "ls in/*.bmp | $V --list - -o out/", 0, 3},
        {"list with blank lines",
         "printf 'in/p00.bmp\\n\\n  \\nin/p02.bmp\\r\\n' > l.txt && $V --list l.txt -o out/", 0, 2},
        {"empty process substitution", "$V --list <(true) -o out/", 2, 0},
        {"blank list file", "printf '\\n \\n' > l.txt && $V --list l.txt -o out/", 2, 0},
        {"a device with no lines", "$V --list /dev/zero -o out/", 2, 0},
    };
    // Exit 2 is expected for every list that names no input, with a message on standard error and
    // no outputs made.
    for (const Case& c : cases) {
        Outcome outcome = Bash(c.script);
        EXPECT_EQ(outcome.exit, c.exit) << c.name << ": " << outcome.err;
        EXPECT_EQ(Listing(folder_ / "out").size(), c.outputs) << c.name;
        if (c.exit == 2) {
            EXPECT_NE(outcome.err, "") << c.name;
        }
        // Cleanup lets each case start with no out/ folder and no fifo, since mkfifo fails on an
        // existing name.
        fs::remove_all(folder_ / "out");
        fs::remove(folder_ / "list");
    }
}

TEST_F(Runner, DevicesAndPipesAreWrittenToAndNeverReplaced) {
    const std::string in = WritePages(folder_, 1)[0];
    // Reference bytes from a plain file output, compared below with what a pipe reader receives.
    const std::vector<uint8_t> expected = AloneOutput(in, "png");
    const fs::path pipe = folder_ / "pipe.png";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // bind creates a socket entry at this path: not a regular file, pipe or device, so the tool
    // must refuse it.
    const fs::path socketPath = folder_ / "socket.png";
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socketPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    // Both passes expect the same results, so --overwrite never makes the tool replace a device,
    // pipe or socket.
    for (bool overwrite : {false, true}) {
        std::vector<std::string> extra = {"--format", "png"};
        if (overwrite) extra.push_back("--overwrite");
        auto args = [&](const std::string& output) {
            std::vector<std::string> all = {in, "-o", output};
            all.insert(all.end(), extra.begin(), extra.end());
            return all;
        };
        // After writing to /dev/null it must still be a character device, not a file renamed over
        // it.
        Outcome toNull = Run(args("/dev/null"));
        EXPECT_EQ(toNull.exit, 0) << toNull.err;
        struct stat info {};
        ASSERT_EQ(stat("/dev/null", &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode));

        // A pipe: its reader gets the image, the pipe stays a pipe.
        auto reader = std::async(std::launch::async, [&] { return ReadAll(pipe); });
        // The reader thread was started first because opening a fifo for writing blocks until a
        // reader opens it; reader.get() returns everything written before the tool closed its end.
        Outcome toPipe = Run(args(pipe.string()));
        EXPECT_EQ(toPipe.exit, 0) << toPipe.err;
        EXPECT_EQ(reader.get(), expected) << overwrite;
        ASSERT_EQ(stat(pipe.c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));

        // Anything else that is not a regular file is refused and kept.
        Outcome toSocket = Run(args(socketPath.string()));
        // Exit 3 marks a refused output; the socket entry must survive the attempt.
        EXPECT_EQ(toSocket.exit, 3);
        EXPECT_NE(toSocket.err.find("not a regular file"), std::string::npos) << toSocket.err;
        ASSERT_EQ(stat(socketPath.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
    }
    close(sock);
    // The zones may go to a device too.
    Outcome zones = Run({in, "--zones-only", "--zones", "/dev/null"});
    EXPECT_EQ(zones.exit, 0) << zones.err;
}

TEST_F(Runner, AnyFileNameGoesThroughWorkers) {
    // Names holding a Latin-1 byte that is not valid UTF-8, a newline, a tab and quotes must pass
    // unchanged between workers.
    const std::vector<std::string> names = {"caf\xe9.bmp", "new\nline.bmp", "tab\tand 'quote'.bmp"};
    fs::create_directories(folder_ / "in");
    std::vector<std::string> args;
    for (size_t i = 0; i < names.size(); ++i) {
        args.push_back((folder_ / "in" / names[i]).string());
        WriteAll(args.back(), VariantBmp(static_cast<int>(i)));
    }
    // A bad input with a Latin-1 name: its message carries the name as it is.
    const std::string bad = (folder_ / "in" / "d\xe9j\xe0.bmp").string();
    // A two-byte file that cannot be decoded, so the run ends with exit 1 and one error line.
    WriteAll(bad, {'n', 'o'});
    args.push_back(bad);
    const fs::path zones = folder_ / "zones.jsonl";
    args.insert(args.end(),
                {"-o", (folder_ / "out").string(), "-j", "2", "--zones", zones.string()});
    Outcome outcome = Run(args);
    EXPECT_EQ(outcome.exit, 1) << outcome.err;
    // rfind at position 0 tests that the message starts with the prefix and the name bytes exactly
    // as given.
    EXPECT_EQ(outcome.err.rfind("vantik: " + bad + ": ", 0), 0u) << outcome.err;
    std::vector<nlohmann::json> lines;
    std::istringstream in(Text(zones));
    // One JSON record per line holds even for the newline name, which the JSON escapes.
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    // Four lines in input order: the three good files first, then the bad one.
    ASSERT_EQ(lines.size(), 4u);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_TRUE(fs::exists(folder_ / "out" / names[i])) << i;
        EXPECT_EQ(lines[i]["status"], "ok") << i;
    }
    // JSON is UTF-8: a name that is not keeps its bytes in "file_hex".
    EXPECT_EQ(lines[0]["file_hex"].get<std::string>().size(), 2 * args[0].size());
    EXPECT_NE(lines[0]["file_hex"].get<std::string>().find("e9"), std::string::npos);
    // The newline name is valid UTF-8, so only "file" carries it.
    EXPECT_FALSE(lines[1].contains("file_hex"));
    EXPECT_EQ(lines[1]["file"], args[1]);
    EXPECT_EQ(lines[3]["status"], "error");
}

TEST_F(Runner, AFolderStandsForItsImagesInNameOrder) {
    WritePages(folder_ / "scans", 2);
    WritePages(folder_ / "scans" / "more", 1);
    WriteAll(folder_ / "scans" / "notes.txt", {'h', 'i'});
    // Hidden files, non-images and a file with the tool's own output suffix are all planted here
    // to check they are skipped.
    WriteAll(folder_ / "scans" / ".hidden.bmp", VariantBmp(0));
    WriteAll(folder_ / "scans" / "p00.vantik.bmp", VariantBmp(0));
    fs::create_directories(folder_ / "empty");
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::vector<std::string> files;  // "file" of each zones line
    };
    const std::string scans = (folder_ / "scans").string();
    // Without -r only top-level images count; with -r the subfolder's page sorts first, since
    // "more/" orders before "p00.bmp".
    const Case cases[] = {
        {{scans}, 0, {scans + "/p00.bmp", scans + "/p01.bmp"}},
        {{scans, "-r"}, 0, {scans + "/more/p00.bmp", scans + "/p00.bmp", scans + "/p01.bmp"}},
        {{(folder_ / "empty").string()}, 2, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // --zones - sends zones lines to standard output, read back through JsonLines.
        args.insert(args.end(), {"--zones-only", "--zones", "-", "-j", "2"});
        Outcome outcome = Run(args);
        EXPECT_EQ(outcome.exit, c.exit) << outcome.err;
        std::vector<std::string> files;
        // An empty folder gives exit 2 and no lines.
        for (const nlohmann::json& line : JsonLines(outcome.out)) files.push_back(line["file"]);
        EXPECT_EQ(files, c.files);
    }
    // Beside each input, as for files named one by one; earlier outputs are
    // not taken for inputs.
    Outcome outcome = Run({scans, "-q", "--overwrite"});
    EXPECT_EQ(outcome.exit, 0) << outcome.err;
    EXPECT_TRUE(fs::exists(folder_ / "scans" / "p01.vantik.bmp"));
    // A ".vantik.vantik" name would show the earlier output had been processed as an input.
    EXPECT_FALSE(fs::exists(folder_ / "scans" / "p00.vantik.vantik.bmp"));
}

TEST_F(Runner, FormatsWithoutASignatureAreKnownByTheirExtension) {
    const KitImage page = Decode(VariantBmp(2));
    const std::string bmp = (folder_ / "page.bmp").string();
    WriteAll(bmp, VariantBmp(2));
    // Expected ink comes from the BMP of the same page, so each extension-read format must decode
    // to the same picture.
    const std::vector<uint8_t> expected = Ink(Decode(AloneOutput(bmp, "png")));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {{"page.tga", GreyTga(page)}, {"page.wbmp", Wbmp(page)}};
    for (const Case& c : cases) {
        fs::path in = folder_ / c.name;
        WriteAll(in, c.bytes);
        fs::path out = folder_ / "out.png";
        // No --format: the output format comes from out.png and the input format from the .tga or
        // .wbmp extension alone.
        Outcome outcome = Run({in.string(), "-o", out.string()});
        ASSERT_EQ(outcome.exit, 0) << c.name << ": " << outcome.err;
        EXPECT_EQ(InkOfFile(out), expected) << c.name;
        fs::remove(out);
    }
}

TEST_F(Runner, ABookIsSpreadOverWorkersAndComesBackTheSame) {
    const fs::path book = WriteBook(folder_ / "book.tif", 12);
    const fs::path bad = folder_ / "bad.tif";
    // Eight bytes the run is expected to reject, adding one error line and making the exit 1.
    WriteAll(bad, {'I', 'I', 42, 0, 8, 0, 0, 0});
    WritePages(folder_ / "loose", 2);
    // Per run: its outcome, its zones text and every output file's bytes by name, so one and three
    // workers can be compared whole.
    struct Run1 {
        Outcome outcome;
        std::string zones;
        std::map<std::string, std::vector<uint8_t>> files;
    };
    // For each output format, runs with one and three workers must match in exit, messages, zones
    // and output bytes.
    for (const char* format : {"tiff", "png"}) {
        std::map<std::string, Run1> runs;
        for (const char* jobs : {"1", "3"}) {
            fs::path out = folder_ / ("out-" + std::string(jobs));
            fs::path zones = folder_ / ("zones-" + std::string(jobs) + ".jsonl");
            Run1 run;
            // Order is loose page, book, bad file, loose page; the trailing slash makes -o a
            // folder.
            run.outcome =
                Run({(folder_ / "loose" / "p00.bmp").string(), book.string(), bad.string(),
                     (folder_ / "loose" / "p01.bmp").string(), "-o", out.string() + "/", "--format",
                     format, "-j", jobs, "--zones", zones.string()});
            run.zones = Text(zones);
            for (const std::string& name : Listing(out)) run.files[name] = ReadAll(out / name);
            runs[jobs] = run;
            fs::remove_all(out);
            fs::remove(zones);
        }
        const Run1& one = runs["1"];
        const Run1& three = runs["3"];
        EXPECT_EQ(one.outcome.exit, 1) << one.outcome.err;
        EXPECT_EQ(three.outcome.exit, one.outcome.exit);
        EXPECT_EQ(three.outcome.err, one.outcome.err);
        EXPECT_EQ(three.zones, one.zones);
        EXPECT_EQ(three.files, one.files) << format;
        std::vector<nlohmann::json> lines = JsonLines(one.zones);
        // 15 lines: one per loose page, twelve for the book's pages and one for the bad file, in
        // input order.
        ASSERT_EQ(lines.size(), 15u);
        // The book's lines follow the first loose page, with pages numbered from 1.
        for (int page = 0; page < 12; ++page) EXPECT_EQ(lines[1 + page]["page"], page + 1);
        if (std::string(format) == "tiff") {
            // A TIFF output keeps the book in one file, so three outputs: two loose pages and
            // book.tif; the bad input writes nothing.
            ASSERT_EQ(one.files.size(), 3u);
            KitImage first;
            const std::vector<uint8_t>& bytes = one.files.at("book.tif");
            ASSERT_TRUE(first.LoadMemory(bytes.data(), bytes.size(), kKitFormatTiff, 0));
            EXPECT_EQ(first.GetNumPages(), 12);
            KitImage last;
            // The last argument of LoadMemory picks the page, zero-based: 11 is the twelfth,
            // compared with variant 11 corrected alone.
            ASSERT_TRUE(last.LoadMemory(bytes.data(), bytes.size(), kKitFormatTiff, 11));
            const fs::path alone = folder_ / "p11.bmp";
            WriteAll(alone, VariantBmp(11));
            EXPECT_EQ(Ink(last), Ink(Decode(AloneOutput(alone.string(), "png"))));
        } else {
            // PNG splits the book into one file per page named with a four-digit page number from
            // 1, plus the two loose pages: 14 files.
            EXPECT_EQ(one.files.size(), 14u);
            EXPECT_TRUE(one.files.count("book-0012.png"));
        }
    }
}

TEST_F(Runner, BooksOfEveryKindAreTheSameWhereverTheyGo) {
    // Pages of every kind and compression; page 4 is above the pixel limit
    // given below, so it fails and the book holds the others.
    const std::vector<BookPage> kinds = {
        {0, 1, COMPRESSION_CCITTFAX4},     {1, 1, COMPRESSION_CCITTFAX3},
        {2, 1, COMPRESSION_LZW},           {3, 1, COMPRESSION_PACKBITS},
        {4, 1, COMPRESSION_NONE, true},    {5, 8, COMPRESSION_LZW},
        {6, 8, COMPRESSION_ADOBE_DEFLATE}, {7, 24, COMPRESSION_ADOBE_DEFLATE},
        {0, 24, COMPRESSION_NONE}};
    const fs::path book = folder_ / "mixed.tif";
    WriteMixedBook(book, kinds);
    // --max-pixels 1000000 is set so that only the doubled page fails.
    const std::vector<std::string> common = {book.string(),  "--format", "tiff",
                                             "--max-pixels", "1000000",  "-q"};
    auto run = [&](const std::vector<std::string>& more) {
        std::vector<std::string> args = common;
        args.insert(args.end(), more.begin(), more.end());
        return Run(args);
    };
    // The one-worker output is the reference for every later run.
    const fs::path reference = folder_ / "one.tif";
    const Outcome one =
        run({"-o", reference.string(), "-j", "1", "--zones", (folder_ / "one.jsonl").string()});
    EXPECT_EQ(one.exit, 1) << one.err;
    // The failure names the doubled page as "page 5", counting from 1.
    EXPECT_NE(one.err.find("page 5: "), std::string::npos) << one.err;
    const std::vector<uint8_t> expected = ReadAll(reference);

    // The book holds the pages that were corrected, in order, and says so.
    TIFF* tif = TIFFOpen(reference.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // Eight of nine pages survive, renumbered 0 to 7 with total 8, with no gap where the failed
    // page was.
    EXPECT_EQ(TIFFNumberOfDirectories(tif), kinds.size() - 1);
    uint16_t index = 0, total = 0;
    for (uint16_t k = 0; k + 1u < kinds.size(); ++k) {
        ASSERT_TRUE(TIFFSetDirectory(tif, k));
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_PAGENUMBER, &index, &total));
        EXPECT_EQ(index, k);
        EXPECT_EQ(total, kinds.size() - 1);
    }
    TIFFClose(tif);
    // Page by page, the same pictures as the pages written one file each.
    const fs::path pages = folder_ / "pages";
    // Per-page PNGs are listed in name order, which matches page order because the numbers are
    // zero-padded.
    const Outcome perPage = Run({book.string(), "-o", pages.string() + "/", "--format", "png",
                                 "--max-pixels", "1000000", "-q", "-j", "2"});
    EXPECT_EQ(perPage.exit, 1) << perPage.err;
    std::vector<std::string> pngs = Listing(pages);
    ASSERT_EQ(pngs.size(), kinds.size() - 1);
    for (size_t k = 0; k < pngs.size(); ++k)
        EXPECT_EQ(InkOfFile(reference, static_cast<int32_t>(k)), InkOfFile(pages / pngs[k]))
            << pngs[k];

    // Any number of workers, to a file, standard output or a pipe: the same
    // bytes, messages and zones.
    const fs::path pipe = folder_ / "pipe.tif";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Multi-worker runs to a file, standard output and a pipe must all equal the one-worker bytes,
    // errors and zones.
    for (const char* jobs : {"2", "3"}) {
        const fs::path zones = folder_ / "zones.jsonl";
        const fs::path file = folder_ / "many.tif";
        Outcome many = run({"-o", file.string(), "-j", jobs, "--zones", zones.string()});
        EXPECT_EQ(many.exit, 1) << many.err;
        EXPECT_EQ(many.err, one.err);
        EXPECT_EQ(ReadAll(file), expected) << jobs;
        EXPECT_EQ(Text(zones), Text(folder_ / "one.jsonl"));
        fs::remove(file);
        fs::remove(zones);

        // "-o -" writes the TIFF to standard output, captured as text and compared byte for byte.
        Outcome toStdout = run({"-o", "-", "-j", jobs});
        EXPECT_EQ(toStdout.exit, 1) << toStdout.err;
        EXPECT_EQ(std::vector<uint8_t>(toStdout.out.begin(), toStdout.out.end()), expected) << jobs;

        // As before, the reader must be running before the tool opens the fifo.
        auto reader = std::async(std::launch::async, [&] { return ReadAll(pipe); });
        Outcome toPipe = run({"-o", pipe.string(), "-j", jobs});
        EXPECT_EQ(toPipe.exit, 1) << toPipe.err;
        EXPECT_EQ(reader.get(), expected) << jobs;
    }
}

TEST_F(Runner, AnInterruptedBookLeavesNoPartOfItAndIsDoneOnTheRerun) {
    // The output of the first input is a pipe nobody reads: one worker waits
    // there while the other does the book page by page.
    const fs::path in = folder_ / "in";
    const std::string first = WritePages(in, 1)[0];
    const fs::path book = WriteBook(in / "book.tif", 40);
    const fs::path out = folder_ / "out", zones = folder_ / "zones.jsonl";
    fs::create_directories(out);
    // The first input's output is a fifo with no reader, so the worker writing it blocks and the
    // run cannot finish by itself.
    ASSERT_EQ(mkfifo((out / "p00.bmp").c_str(), 0600), 0);
    const std::vector<std::string> args = {first, book.string(), "-o",      out.string(),
                                           "-j",  "2",           "--zones", zones.string()};
    // Start leaves the tool running in the background and returns its pid.
    pid_t pid = Start(args);
    // Interrupt as soon as the book has begun (or, on a fast machine, is done).
    auto begun = [&] {
        // Any name other than the fifo, such as a temporary for the book, shows the book has
        // begun.
        for (const std::string& name : Listing(out))
            if (name != "p00.bmp") return true;
        return false;
    };
    // Polls at most 20000 times, 0.5 ms apart, about ten seconds in all.
    for (int tries = 0; tries < 20000 && !begun(); ++tries)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    ASSERT_TRUE(begun());
    // SIGTERM must make the tool exit normally with 143 (128 plus the signal's number 15), not be
    // killed by the signal.
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status;

    // No temporary file; the book whole or not at all, with its zones lines
    // when whole.
    std::vector<std::string> left = Listing(out);
    // Two entries mean the book finished before the signal; one means nothing of it may remain.
    const bool whole = left.size() == 2;
    EXPECT_EQ(left, whole ? (std::vector<std::string>{"book.tif", "p00.bmp"})
                          : std::vector<std::string>{"p00.bmp"});
    // Zones lines are written for the whole book or not at all: 40 or 0.
    EXPECT_EQ(JsonLines(Text(zones)).size(), whole ? 40u : 0u);

    // The rerun does what is left; the book is the one an uninterrupted run
    // writes.
    fs::remove(out / "p00.bmp");
    // --skip-existing keeps a whole book from the first run; the comparison below then requires it
    // to equal an uninterrupted run.
    Outcome rerun =
        Run({first, book.string(), "-o", out.string(), "-j", "2", "--skip-existing", "-q"});
    EXPECT_EQ(rerun.exit, 0) << rerun.err;
    Outcome clean = Run({book.string(), "-o", (folder_ / "clean.tif").string(), "-q"});
    EXPECT_EQ(clean.exit, 0) << clean.err;
    EXPECT_EQ(ReadAll(out / "book.tif"), ReadAll(folder_ / "clean.tif"));
    EXPECT_EQ(Listing(out), (std::vector<std::string>{"book.tif", "p00.bmp"}));
}

TEST_F(Runner, ZonesOnlyWritesNoImage) {
    const std::vector<std::string> inputs = WritePages(folder_ / "in", 2);
    const fs::path zones = folder_ / "zones.jsonl";
    // Without -o and with --zones-only, nothing may be written beside the inputs: the folder still
    // holds only the two pages.
    Outcome outcome =
        Run({inputs[0], inputs[1], "--zones-only", "--zones", zones.string(), "-j", "2"});
    EXPECT_EQ(outcome.exit, 0) << outcome.err;
    EXPECT_EQ(Listing(folder_ / "in").size(), 2u);
    std::vector<nlohmann::json> lines = JsonLines(Text(zones));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(lines[0]["zones"].empty());

    // Reading order on request: top to bottom, the engine's place kept.
    outcome = Run({inputs[0], "--zones-only", "--zones", "-", "--zones-order", "reading"});
    std::vector<nlohmann::json> read = JsonLines(outcome.out);
    ASSERT_EQ(read.size(), 1u);
    const nlohmann::json& boxes = read[0]["zones"];
    ASSERT_EQ(boxes.size(), lines[0]["zones"].size());
    for (size_t i = 1; i < boxes.size(); ++i) EXPECT_LE(boxes[i - 1]["y0"], boxes[i]["y0"]);
    for (const nlohmann::json& box : boxes) {
        // The box's engine_index must find a box at the same place in the engine-order line.
        const nlohmann::json& engine = lines[0]["zones"][box["engine_index"].get<size_t>()];
        EXPECT_EQ(engine["y0"], box["y0"]);
        EXPECT_EQ(engine["x0"], box["x0"]);
    }

    // --zones-only without --zones, or together with -o, is a usage error: exit 2.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{inputs[0], "--zones-only"},
          std::vector<std::string>{inputs[0], "--zones-only", "--zones", "-", "-o", "x.png"}}) {
        Outcome refused = Run(wrong);
        EXPECT_EQ(refused.exit, 2) << refused.err;
    }
}

TEST_F(Runner, InputsMustBeFilesOrStreamsUnderTheSizeLimit) {
    const std::string page = WritePages(folder_, 1)[0];
    fs::path out = folder_ / "out.png";
    struct Case {
        const char* name;
        std::string script;
        int exit;
        const char* says;
    };
    // A says of "" always matches, since find("") returns 0; those cases only check the exit and
    // the output.
    const Case cases[] = {
        {"a device", "$V /dev/zero -o out.png", 1, "not a regular file"},
        {"standard input without end", "$V - -o out.png --max-input-size 1M < /dev/zero", 1,
         "--max-input-size"},
        {"a file above the limit", "$V p00.bmp -o out.png --max-input-size 1k", 1,
         "--max-input-size"},
        {"a named pipe, read as a stream",
         "mkfifo feed && (cat p00.bmp > feed &) && $V feed -o out.png --format png", 0, ""},
        {"process substitution", "$V <(cat p00.bmp) -o out.png --format png", 0, ""},
        {"a page above the pixel limit", "$V p00.bmp -o out.png --max-pixels 1000", 1,
         "--max-pixels"},
        {"a bad size", "$V p00.bmp -o out.png --max-pixels 12x", 2, "--max-pixels"},
        {"a page above the memory limit",
         "$V p00.bmp -o small.png --format png && $V small.png -o out.png --max-memory 1000", 1,
         "--max-memory"},
    };
    for (const Case& c : cases) {
        Outcome outcome = Bash(c.script);
        EXPECT_EQ(outcome.exit, c.exit) << c.name << ": " << outcome.err;
        // Messages name the option whose limit was hit, so a user knows which flag to raise.
        EXPECT_NE(outcome.err.find(c.says), std::string::npos) << c.name << ": " << outcome.err;
        // The output must exist exactly when the run succeeds; failed runs leave no partial file.
        EXPECT_EQ(fs::exists(out), c.exit == 0) << c.name;
        fs::remove(out);
        // Removing the fifo lets the named-pipe case be rerun; for other cases nothing is there to
        // remove.
        fs::remove(folder_ / "feed");
    }
}

TEST_F(Runner, NoOutputIsLostToAnotherOfTheSameName) {
    // A two-page book named p, whose PNG pages become p-0001.png and p-0002.png.
    fs::path book = WriteBook(folder_ / "p.tif", 2);
    WriteAll(folder_ / "p-0001.bmp", VariantBmp(5));
    WriteAll(folder_ / "q.bmp", VariantBmp(6));
    const std::string out = (folder_ / "out").string() + "/";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit;
        const char* says;
    };
    // Exit 2 cases are refused before anything is written, so the out folder must not exist; the
    // zones-on-input case is exit 3.
    const Case cases[] = {
        {"page-numbered name meets another input's",
         {book.string(), (folder_ / "p-0001.bmp").string(), "-o", out, "--format", "png",
          "--overwrite"},
         2,
         "p-0001.png: would be the output of both"},
        {"a TIFF output keeps its pages in one file: no clash",
         {book.string(), (folder_ / "p-0001.bmp").string(), "-o", out, "--format", "tiff"},
         0,
         ""},
        {"zones file is the image output",
         {(folder_ / "q.bmp").string(), "-o", (folder_ / "o.png").string(), "--zones",
          (folder_ / "o.png").string(), "--overwrite"},
         2,
         "is also the image output"},
        {"zones file is a page's output",
         {book.string(), "-o", out, "--format", "png", "--zones", out + "p-0002.png"},
         2,
         "is also the image output"},
        {"zones file is an input",
         {(folder_ / "q.bmp").string(), "-o", out, "--zones", (folder_ / "q.bmp").string(),
          "--overwrite"},
         3,
         "would overwrite an input"},
    };
    for (const Case& c : cases) {
        Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.exit, c.exit) << c.name << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.says), std::string::npos) << c.name << ": " << outcome.err;
        if (c.exit == 2) {
            EXPECT_FALSE(fs::exists(out)) << c.name;
        }
        fs::remove_all(out);
    }
    // The zones file that would have been the input q.bmp must not have touched it.
    EXPECT_EQ(ReadAll(folder_ / "q.bmp"), VariantBmp(6));
}

TEST_F(Runner, RunsThatOverlapSkipEachOthersOutputs) {
    std::vector<std::string> inputs = WritePages(folder_ / "in", 12);
    const std::string out = (folder_ / "out").string() + "/";
    // Runs through std::system so the two copies are separate processes sharing only the output
    // folder.
    auto run = [&](const std::string& zones) {
        std::vector<std::string> args = inputs;
        args.insert(args.end(), {"-o", out, "--skip-existing", "-j", "2", "--zones", zones});
        // Every argument is shell-quoted, the tool path included; standard output is dropped and
        // standard error goes to a file beside the zones file.
        std::string command = Quote(VANTIK_TOOL_PATH);
        for (const std::string& arg : args) command += " " + Quote(arg);
        command += " >/dev/null 2>" + Quote(zones + ".err");
        int raw = std::system(command.c_str());
        // Returns -1 when the shell did not exit normally.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    const std::string a = (folder_ / "a.jsonl").string(), b = (folder_ / "b.jsonl").string();
    // Both runs start at once over the same twelve inputs, each with its own zones file.
    auto first = std::async(std::launch::async, run, a);
    auto second = std::async(std::launch::async, run, b);
    EXPECT_EQ(first.get(), 0) << Text(a + ".err");
    EXPECT_EQ(second.get(), 0) << Text(b + ".err");
    EXPECT_EQ(Listing(folder_ / "out").size(), 12u);
    // Each run's zones file holds its own pages: together, every page once or
    // (written by both) twice, never lost.
    std::map<std::string, int> seen;
    for (const std::string& zones : {a, b})
        for (const nlohmann::json& line : JsonLines(Text(zones)))
            ++seen[line["file"].get<std::string>()];
    // Each of the 12 pages must appear in at least one zones file; a page written by both runs is
    // counted twice under one key.
    EXPECT_EQ(seen.size(), 12u);
}

TEST_F(Runner, TemporaryNamesFitWheneverTheOutputNameDoes) {
    // 250 bytes: an output name that fits, a temporary ".NAME.XXXXXX" that
    // would not.
    const std::string name = std::string(246, 'n') + ".bmp";
    // 246 n's plus ".bmp" is 250 bytes; the ".NAME.XXXXXX" form adds 8, giving 258, past the
    // 255-byte name limit of common filesystems.
    fs::path in = folder_ / "in" / name;
    fs::create_directories(in.parent_path());
    WriteAll(in, VariantBmp(1));
    Outcome outcome = Run({in.string(), "-o", (folder_ / "out").string() + "/"});
    EXPECT_EQ(outcome.exit, 0) << outcome.err;
    // The listing must hold just the output name: no temporary may be left behind.
    EXPECT_EQ(Listing(folder_ / "out"), std::vector<std::string>{name});
}

}  // namespace
