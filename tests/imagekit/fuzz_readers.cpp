// fuzz_readers - a mutation fuzzer for the image kit's readers (a developer
// tool, built only with -DVANTIK_BUILD_FUZZ=ON, never run by CTest).
//
// It makes one fixture of every kind with the same programs the tests use,
// then feeds KitImage::LoadMemory with many truncated, bit-flipped,
// header-patched and garbage-tailed variants of each. Every input runs under a
// CPU-time limit: an input that exceeds it is written to the current folder
// (hang-NAME-N.bin) and the program stops with status 3. Inputs that take
// longer than a twentieth of the limit, or that raise the peak memory above
// 512 MiB, are written too (slow-/big-NAME-N.bin) and listed at the end.
//
//   fuzz_readers [inputs per fixture, default 2000] [seed, default 1] [limit in seconds, default 10]

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "kit_test_support.h"

using namespace kittest;

namespace {

using Bytes = std::vector<uint8_t>;

// One fixture to mutate: the file name it is made under in the temporary folder, the tool whose
// presence decides whether it is made at all, the command template that ExpandCommand fills (IN
// with the reference path, OUT with the fixture path, {dir} with the temporary folder), the
// reference picture it starts from and the format handed to LoadMemory.
struct Seed {
    const char* name;
    const char* tool;
    const char* command;
    const char* ref;
    int32_t format;
};

// Each entry is tried in order. An entry whose tool is missing or whose command fails is skipped
// with a message, and the run goes on.
const Seed kSeeds[] = {
    {"p1.bmp", "ppmtobmp", "ppmtobmp IN > OUT", "ink.pbm", kKitFormatBmp},
    {"p4.bmp", "ppmtobmp", "ppmtobmp -bpp 4 IN > OUT", "few.ppm", kKitFormatBmp},
    {"p24.bmp", "ppmtobmp", "ppmtobmp -bpp 24 IN > OUT", "rich.ppm", kKitFormatBmp},
    {"os2.bmp", "ppmtobmp", "ppmtobmp -os2 -bpp 8 IN > OUT", "few.ppm", kKitFormatBmp},
    {"rle8.bmp", "convert", "convert IN -type Palette -compress RLE BMP3:OUT", "few.ppm", kKitFormatBmp},
    {"argb32.bmp", "convert", "convert IN -alpha set BMP:OUT", "rich.ppm", kKitFormatBmp},
    {"few.gif", "pamtogif", "pamtogif IN > OUT", "few.ppm", kKitFormatGif},
    {"interlaced.gif", "pamtogif", "pamtogif -interlace IN > OUT", "few.ppm", kKitFormatGif},
    {"rich.jpg", "pnmtojpeg", "pnmtojpeg IN > OUT", "rich.ppm", kKitFormatJpeg},
    {"prog.jpg", "pnmtojpeg", "pnmtojpeg -progressive IN > OUT", "rich.ppm", kKitFormatJpeg},
    {"rich.png", "pnmtopng", "pnmtopng IN > OUT", "rich.ppm", kKitFormatPng},
    {"interlaced.png", "pnmtopng", "pnmtopng -interlace IN > OUT", "rich.ppm", kKitFormatPng},
    {"few.png", "pnmtopng", "pnmtopng IN > OUT", "few.ppm", kKitFormatPng},
    {"rich.ico", "pamtowinicon", "pamtowinicon IN > OUT", "rich.ppm", kKitFormatIco},
    {"png.ico", "pamtowinicon", "pamtowinicon -pngthreshold=1 IN > OUT", "rich.ppm", kKitFormatIco},
    {"g4.tif", "pnmtotiff", "pnmtotiff -g4 IN > OUT", "ink.pbm", kKitFormatTiff},
    {"g3.tif", "pnmtotiff", "pnmtotiff -g3 IN > OUT", "ink.pbm", kKitFormatTiff},
    {"packbits.tif", "pnmtotiff", "pnmtotiff -packbits -minisblack IN > OUT", "ink.pbm", kKitFormatTiff},
    {"lzw.tif", "pnmtotiff", "pnmtotiff -lzw -truecolor IN > OUT", "rich.ppm", kKitFormatTiff},
    {"flate.tif", "pnmtotiff", "pnmtotiff -flate IN > OUT", "grey.pgm", kKitFormatTiff},
    {"tiled.tif", "tiffcp", "pnmtotiff -truecolor IN > {dir}/t0.tif && tiffcp -t -w 16 -l 16 {dir}/t0.tif OUT",
     "rich.ppm", kKitFormatTiff},
    {"planar.tif", "tiffcp", "pnmtotiff -truecolor IN > {dir}/t1.tif && tiffcp -p separate {dir}/t1.tif OUT",
     "rich.ppm", kKitFormatTiff},
    {"jpeg.tif", "tiffcp", "pnmtotiff -truecolor IN > {dir}/t2.tif && tiffcp -c jpeg:r:95 {dir}/t2.tif OUT",
     "rich.ppm", kKitFormatTiff},
    {"raw.tga", "ppmtotga", "ppmtotga -rgb -norle IN > OUT", "rich.ppm", kKitFormatTga},
    {"rle.tga", "ppmtotga", "ppmtotga -rgb IN > OUT", "rich.ppm", kKitFormatTga},
    {"cmap.tga", "ppmtotga", "ppmtotga -cmap IN > OUT", "few.ppm", kKitFormatTga},
    {"rich.pcx", "ppmtopcx", "ppmtopcx -24bit IN > OUT", "rich.ppm", kKitFormatPcx},
    {"few.pcx", "ppmtopcx", "ppmtopcx -8bit IN > OUT", "few.ppm", kKitFormatPcx},
    {"planes.pcx", "ppmtopcx", "ppmtopcx -planes=3 IN > OUT", "few.ppm", kKitFormatPcx},
    {"ink.pcx", "ppmtopcx", "ppmtopcx IN > OUT", "ink.pbm", kKitFormatPcx},
    {"ink.wbmp", "pbmtowbmp", "pbmtowbmp IN > OUT", "ink.pbm", kKitFormatWbmp},
    {"rich.jp2", "opj_compress", "opj_compress -n 3 -i IN -o OUT", "rich.ppm", kKitFormatJp2},
    {"tiles.jp2", "opj_compress", "opj_compress -n 2 -t 16,16 -i IN -o OUT", "rich.ppm", kKitFormatJp2},
    {"grey.j2k", "opj_compress", "opj_compress -n 3 -i IN -o OUT", "grey.pgm", kKitFormatJpc},
    {"grey_0.pgx", "opj_decompress",
     "opj_compress -n 3 -i IN -o {dir}/pg.j2k && opj_decompress -i {dir}/pg.j2k -o {dir}/grey.pgx", "grey.pgm",
     kKitFormatPgx},
    {"plain.pbm", "pamtopnm", "pamtopnm -plain IN > OUT", "ink.pbm", kKitFormatPnm},
    {"plain.ppm", "pamtopnm", "pamtopnm -plain IN > OUT", "rich.ppm", kKitFormatPnm},
    {"raw.pbm", "pamtopnm", "pamtopnm IN > OUT", "ink.pbm", kKitFormatPnm},
    {"deep.ppm", "pamdepth", "pamdepth 65535 IN > OUT", "rich.ppm", kKitFormatPnm},
    {"rich.ras", "pnmtorast", "pnmtorast -standard IN > OUT", "rich.ppm", kKitFormatRas},
    {"few.ras", "pnmtorast", "pnmtorast -rle IN > OUT", "few.ppm", kKitFormatRas},
};

// The input being read, kept where the signal handler can write it out.
Bytes g_input;
// Filled before each input in a fixed buffer, so the signal handler needs no allocation. snprintf
// cuts a path longer than 255 characters.
char g_hangPath[256];

// Runs on SIGPROF when the CPU timer runs out. It uses only open, write, close and _exit, which
// are async-signal-safe, and never stdio or WriteBytes. g_input is not changed while LoadMemory
// runs, so the bytes saved are the bytes being read.
void OnTimeLimit(int) {
    int fd = open(g_hangPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        const uint8_t* p = g_input.data();
        size_t left = g_input.size();
        // write may take fewer bytes than asked, so the loop advances by what it took. An error or
        // zero-length write stops the saving, but the stop below still happens.
        while (left > 0) {
            ssize_t n = write(fd, p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<size_t>(n);
        }
        close(fd);
    }
    static const char kText[] = "\nfuzz_readers: time limit exceeded, input saved\n";
    // sizeof kText - 1 leaves out the terminating NUL.
    ssize_t ignored = write(2, kText, sizeof kText - 1);
    (void)ignored;
    _exit(3);
}

// ITIMER_PROF counts the process's user and system CPU time. With it_interval left zero the timer
// fires once, and a zero value disarms it. For example, 2.5 gives tv_sec 2 and tv_usec 500000.
void SetCpuLimit(double seconds) {
    itimerval t{};
    t.it_value.tv_sec = static_cast<time_t>(seconds);
    t.it_value.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(t.it_value.tv_sec)) * 1e6);
    setitimer(ITIMER_PROF, &t, nullptr);
}

// ru_maxrss is the peak resident size of the whole run, in KiB on Linux. It never falls, so a rise
// can only be seen by comparing a reading before an input with one after it.
long PeakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Values at and next to the 8-, 16- and 32-bit edges, plus a few others, written over header
// fields.
const uint32_t kInteresting[] = {0,     1,      2,      7,      8,          0x7F,       0x80,      0xFF,
                                 0x100, 0x7FFF, 0x8000, 0xFFFF, 0x10000,    30000,      32767,     40000,
                                 65535, 100000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 1000000, 20000};

// Copies the seed and applies one of seven kinds of change. Kinds 2 and 3 share a case, so a
// header patch is twice as likely as the others. pick(n) returns 0 for n == 0 so that no modulo by
// zero happens.
Bytes Mutate(const Bytes& seed, std::mt19937& rng) {
    Bytes b = seed;
    auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
    int kind = static_cast<int>(rng() % 7);
    switch (kind) {
        case 0:  // truncation
            // The new size is between 0 and size - 1, so the input is always shorter. An empty
            // seed stays empty.
            b.resize(pick(b.size()));
            break;
        case 1: {  // flips anywhere
            int n = 1 + static_cast<int>(rng() % 8);
            // The XOR value is 1 to 255, so every flip changes its byte.
            for (int k = 0; k < n && !b.empty(); ++k) b[pick(b.size())] ^= static_cast<uint8_t>(1 + rng() % 255);
            break;
        }
        case 2:
        case 3: {  // a header field set to an interesting value
            int n = 1 + static_cast<int>(rng() % 3);
            for (int k = 0; k < n; ++k) {
                // The field is 1, 2 or 4 bytes wide and lies within the first 160 bytes. With 100
                // bytes and width 4, at ranges over 0..96. The optional nudge adds -2..+2 with
                // unsigned wrap, so 0 can become 0xFFFFFFFE.
                size_t width = size_t{1} << (rng() % 3);
                size_t span = std::min<size_t>(b.size(), 160);
                if (span < width) break;
                size_t at = pick(span - width + 1);
                uint32_t v = kInteresting[rng() % (sizeof kInteresting / sizeof kInteresting[0])];
                if (rng() & 1) v += static_cast<uint32_t>(rng() % 5) - 2;
                bool big = rng() & 1;
                for (size_t j = 0; j < width; ++j) {
                    size_t shift = 8 * (big ? width - 1 - j : j);
                    b[at + j] = static_cast<uint8_t>(shift < 32 ? v >> shift : 0);
                }
            }
            break;
        }
        case 4: {  // garbage after the signature
            // Keeps 2 to 31 leading bytes (fewer if the seed is shorter), then appends 0 to 1999
            // random bytes.
            size_t keep = std::min(b.size(), 2 + pick(30));
            b.resize(keep + pick(2000));
            for (size_t k = keep; k < b.size(); ++k) b[k] = static_cast<uint8_t>(rng());
            break;
        }
        case 5: {  // a piece repeated or removed
            if (b.size() < 4) break;
            // from is below size and len is 1..min(size - from, 256), so the piece always lies
            // inside the input. The insert position is picked from the old size and is therefore
            // valid.
            size_t from = pick(b.size()), len = 1 + pick(std::min<size_t>(b.size() - from, 256));
            if (rng() & 1) {
                Bytes piece(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + len));
                size_t to = pick(b.size());
                b.insert(b.begin() + static_cast<long>(to), piece.begin(), piece.end());
            } else {
                b.erase(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + len));
            }
            break;
        }
        default: {  // header patch and a cut together
            // A 4-byte value is written within the first 64 bytes. Each byte picks its own byte
            // order, so the value may come out scrambled. Then up to half the input is cut from
            // the end: from 100 bytes, pick(51) removes 0 to 50.
            size_t span = std::min<size_t>(b.size(), 64);
            if (span >= 4) {
                size_t at = pick(span - 3);
                uint32_t v = kInteresting[rng() % (sizeof kInteresting / sizeof kInteresting[0])];
                for (int j = 0; j < 4; ++j) b[at + j] = static_cast<uint8_t>(v >> (8 * ((rng() & 1) ? j : 3 - j)));
            }
            b.resize(b.size() - pick(b.size() / 2 + 1));
            break;
        }
    }
    return b;
}

void Save(const std::string& path, const Bytes& b) { WriteBytes(path, b); }

}  // namespace

// Arguments are read with atoi and atof. The handler is installed before any timer is armed, and
// WriteRefs makes the reference pictures that the fixture commands read.
int main(int argc, char** argv) {
    int perSeed = argc > 1 ? std::atoi(argv[1]) : 2000;
    uint32_t seedValue = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 1;
    double limit = argc > 3 ? std::atof(argv[3]) : 10.0;
    signal(SIGPROF, OnTimeLimit);
    WriteRefs();

    std::vector<std::string> reports;
    long inputs = 0;
    for (const Seed& s : kSeeds) {
        if (!HaveTool(s.tool)) {
            std::fprintf(stderr, "%s: %s missing, skipped\n", s.name, s.tool);
            continue;
        }
        std::string out = PathOf(s.name);
        if (!Shell(ExpandCommand(s.command, PathOf(s.ref), out, TempDir()))) {
            std::fprintf(stderr, "%s: fixture command failed\n", s.name);
            continue;
        }
        Bytes seed = ReadBytes(out);
        // The stream depends on the command-line seed, the name's length and its first letter, so
        // a run can be repeated exactly. Names that share both, such as rich.jpg and rich.png, get
        // the same stream.
        std::mt19937 rng(seedValue * 7919u + static_cast<uint32_t>(std::strlen(s.name)) * 31u +
                         static_cast<uint32_t>(s.name[0]));
        auto start = std::chrono::steady_clock::now();
        double worst = 0;
        for (int i = 0; i < perSeed; ++i) {
            // g_input and g_hangPath are set before the timer is armed, so a hang saves exactly
            // this input under its own name.
            g_input = Mutate(seed, rng);
            std::snprintf(g_hangPath, sizeof g_hangPath, "hang-%s-%d.bin", s.name, i);
            // About one input in eight passes kKitFormatUnknown instead of the fixture's format.
            int32_t format = (rng() % 8 == 0) ? kKitFormatUnknown : s.format;
            long before = PeakKiB();
            auto t0 = std::chrono::steady_clock::now();
            SetCpuLimit(limit);
            bool ok;
            uint64_t pixels;
            {
                KitImage img(0);
                ok = img.LoadMemory(g_input.data(), g_input.size(), format);
                pixels = static_cast<uint64_t>(img.GetWidth()) * img.GetHeight();
            }
            // Disarms the timer so that saving, reporting and the next fixture's tool runs are
            // never cut off by the handler.
            SetCpuLimit(0);
            double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            worst = std::max(worst, took);
            ++inputs;
            long after = PeakKiB();
            std::string tag;
            // The slow test measures elapsed time against a CPU-time limit: with the default 10 s,
            // anything over 0.5 s is tagged. Slow takes precedence over big. 512 * 1024 KiB is 512
            // MiB, and because the peak never falls, only an input that pushes it higher is tagged
            // big.
            if (took > limit / 20) tag = "slow";
            else if (after > 512 * 1024 && after > before) tag = "big";
            if (!tag.empty()) {
                std::string path = tag + "-" + s.name + "-" + std::to_string(i) + ".bin";
                Save(path, g_input);
                reports.push_back(path + ": " + std::to_string(took) + " s, peak " + std::to_string(after / 1024) +
                                  " MiB, " + std::to_string(g_input.size()) + " bytes, " +
                                  (ok ? "read " + std::to_string(pixels) + " pixels" : "refused"));
            }
        }
        // Elapsed time for all of this fixture's inputs, including mutation and saving.
        double all = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "%-16s %d inputs in %.2f s, slowest %.3f s\n", s.name, perSeed, all, worst);
    }
    for (const std::string& r : reports) std::fprintf(stderr, "%s\n", r.c_str());
    std::fprintf(stderr, "%ld inputs, %zu reported, peak %ld MiB\n", inputs, reports.size(), PeakKiB() / 1024);
    // Status 1 when anything was reported and 0 otherwise. A hang never gets here, because the
    // handler exits with 3.
    return reports.empty() ? 0 : 1;
}
