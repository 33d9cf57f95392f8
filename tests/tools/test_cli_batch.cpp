// The vantik command on batches: every input and output format, multi-page
// TIFF, standard input and output, worker processes, shards of a list,
// resuming, bad inputs among good ones, and interrupted runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bmp_fixtures.h"
#include "cli_fixtures.h"
#include "kit_image.h"

namespace fs = std::filesystem;
using bmpfix::ReadAll;
using bmpfix::WriteAll;
using clifix::Decode;
using clifix::Encode;
using clifix::Ink;
using clifix::InkOfFile;
using clifix::JsonLines;
using clifix::Listing;
using clifix::Outcome;
using clifix::Text;
using clifix::VariantBmp;

namespace {

// The same page at 8 bits of grey (black 0, white 255).
KitImage Grey(const KitImage& bilevel) {
    KitImage grey;
    EXPECT_TRUE(grey.Create(bilevel.GetWidth(), bilevel.GetHeight(), 8));
    for (uint32_t y = 0; y < bilevel.GetHeight(); ++y)
        for (uint32_t x = 0; x < bilevel.GetWidth(); ++x)
            grey.GetRow(y)[x] = bilevel.GetPixelColor(x, y).red == 0 ? 0 : 255;
    // The resolution goes along so the outputs can be checked for 300 dpi.
    grey.SetXDPI(bilevel.GetXDPI());
    grey.SetYDPI(bilevel.GetYDPI());
    return grey;
}

// The same page in colour: dark blue ink on pale yellow.
KitImage Colour(const KitImage& bilevel) {
    KitImage colour;
    EXPECT_TRUE(colour.Create(bilevel.GetWidth(), bilevel.GetHeight(), 24));
    for (uint32_t y = 0; y < bilevel.GetHeight(); ++y)
        for (uint32_t x = 0; x < bilevel.GetWidth(); ++x) {
            bool ink = bilevel.GetPixelColor(x, y).red == 0;
            uint8_t* at = colour.GetRow(y) + 3 * x;
            at[0] = ink ? 120 : 190;  // blue, green, red
            at[1] = ink ? 20 : 250;
            at[2] = ink ? 10 : 255;
        }
    colour.SetXDPI(bilevel.GetXDPI());
    colour.SetYDPI(bilevel.GetYDPI());
    return colour;
}

class Batch : public clifix::CliTest {
  protected:
    // The corrected ink of a variant page, from the 1-bit BMP direct path.
    std::vector<uint8_t> ExpectedInk(int variant) {
        // The reference is the variant run alone through the 1-bit BMP direct path in exact mode.
        // Its files are removed so later folder listings do not see them.
        fs::path in = folder_ / ("expected-" + std::to_string(variant) + ".bmp");
        fs::path out = folder_ / ("expected-" + std::to_string(variant) + ".out.bmp");
        WriteAll(in, VariantBmp(variant));
        Outcome outcome = Run({in.string(), "-o", out.string(), "--mode", "exact"});
        EXPECT_EQ(outcome.exit, 0) << outcome.err;
        std::vector<uint8_t> ink = InkOfFile(out);
        fs::remove(in);
        fs::remove(out);
        return ink;
    }
};

TEST_F(Batch, EveryInputFormatToEveryOutputFormat) {
    std::vector<uint8_t> bmp1 = VariantBmp(1);
    // Decoding the 1-bit BMP gives the page that the grey, colour, TIFF and PBM inputs are made
    // from, so every input draws the same ink.
    KitImage bilevel = Decode(bmp1);
    const std::vector<uint8_t> expected = ExpectedInk(1);
    fs::path in = folder_ / "in";
    fs::create_directories(in);
    // png-data.dat holds a PNG under another extension, so its format must come from its contents;
    // colour.bmp is a 24-bit BMP.
    std::vector<std::string> inputs = {
        (in / "direct.bmp").string(),   (in / "grey.png").string(),
        (in / "colour.bmp").string(),   (in / "tiff-page.tif").string(),
        (in / "pbm-page.pbm").string(), (in / "png-data.dat").string()};
    WriteAll(inputs[0], bmp1);
    WriteAll(inputs[1], Encode(Grey(bilevel), kKitFormatPng));
    WriteAll(inputs[2], Encode(Colour(bilevel), kKitFormatBmp));
    WriteAll(inputs[3], Encode(bilevel, kKitFormatTiff));
    WriteAll(inputs[4], Encode(bilevel, kKitFormatPnm));
    WriteAll(inputs[5], Encode(Grey(bilevel), kKitFormatPng));

    // Each format asked for: every input gives the same corrected page, and
    // the resolution comes along where the format can hold it.
    for (const std::string format : {"bmp", "png", "tiff", "pbm"}) {
        fs::path out = folder_ / ("out-" + format);
        std::vector<std::string> args = inputs;
        // Empty strings hold the places of the -o and --format values, filled next. With six
        // inputs they are args[7] and args[9].
        for (const char* extra : {"-o", "", "--format", "", "--mode", "exact", "-j", "2"})
            args.push_back(extra);
        args[inputs.size() + 1] = out.string();
        args[inputs.size() + 3] = format;
        Outcome outcome = Run(args);
        ASSERT_EQ(outcome.exit, 0) << format << ": " << outcome.err;
        // The tiff format writes the .tif extension.
        std::string ext = format == "tiff" ? "tif" : format;
        for (const std::string& input : inputs) {
            // In a folder each output keeps its input's stem; for example, tiff-page.tif gives
            // tiff-page.png under png.
            fs::path output = out / (fs::path(input).stem().string() + "." + ext);
            ASSERT_TRUE(fs::exists(output)) << output;
            KitImage image;
            ASSERT_TRUE(image.Load(output.c_str(), kKitFormatUnknown, 0)) << image.GetLastError();
            EXPECT_EQ(image.GetBpp(), 1) << output;
            // Grey and colour inputs must come out 1-bit with the same ink as the direct path.
            EXPECT_EQ(Ink(image), expected) << output;
            // A PBM has no resolution to give or to keep.
            bool resolution = format != "pbm" && fs::path(input).extension() != ".pbm";
            EXPECT_EQ(image.HasResolution(), resolution) << output;
            if (resolution) {
                EXPECT_EQ(image.GetXDPI(), 300) << output;
            }
        }
    }

    // No format asked for: each input keeps its own when it can be written.
    fs::path out = folder_ / "out-default";
    std::vector<std::string> args = inputs;
    args.insert(args.end(), {"-o", out.string(), "--mode", "exact"});
    Outcome outcome = Run(args);
    ASSERT_EQ(outcome.exit, 0) << outcome.err;
    // Without --format each output keeps its input's format, and png-data.dat is written as
    // png-data.png after its contents.
    EXPECT_EQ(Listing(out),
              (std::vector<std::string>{"colour.bmp", "direct.bmp", "grey.png", "pbm-page.pbm",
                                        "png-data.png", "tiff-page.tif"}));
    KitImage tiffOut;
    ASSERT_TRUE(tiffOut.Load((out / "tiff-page.tif").c_str(), kKitFormatTiff, 0));
    EXPECT_EQ(Ink(tiffOut), expected);
}

TEST_F(Batch, ResolutionIsKeptAndNeverInvented) {
    // VariantBmp(2, 0) gives a page with resolution 0, which the command treats as no resolution.
    fs::path none = folder_ / "none.bmp";
    WriteAll(none, VariantBmp(2, 0));
    struct Case {
        std::vector<std::string> extra;
        bool has;
        int dpi;
    };
    // Without --dpi no format may gain a resolution and the zones line gives null; --dpi 200 sets
    // both axes.
    const Case cases[] = {{{}, false, 0}, {{"--dpi", "200"}, true, 200}};
    for (const Case& c : cases) {
        for (const char* format : {"png", "tiff", "bmp"}) {
            fs::path out = folder_ / (std::string("out.") + format);
            std::vector<std::string> args = {none.string(), "-o", out.string(), "--zones", "-"};
            args.insert(args.end(), c.extra.begin(), c.extra.end());
            Outcome outcome = Run(args);
            ASSERT_EQ(outcome.exit, 0) << outcome.err;
            KitImage image;
            ASSERT_TRUE(image.Load(out.c_str(), kKitFormatUnknown, 0));
            EXPECT_EQ(image.HasResolution(), c.has) << format;
            if (c.has) {
                EXPECT_EQ(image.GetYDPI(), c.dpi) << format;
            }
            nlohmann::json line = nlohmann::json::parse(outcome.out);
            if (c.has) {
                EXPECT_EQ(line["dpi"], nlohmann::json::array({c.dpi, c.dpi}));
            } else {
                EXPECT_TRUE(line["dpi"].is_null());
            }
            // The output is removed so the --dpi case, which uses the same names, is not refused.
            fs::remove(out);
        }
    }
}

TEST_F(Batch, MultiPageTiffKeepsItsPagesOrSplitsThem) {
    std::vector<KitImage> pages;
    std::vector<std::vector<uint8_t>> expected;
    // Variants 3, 4 and 5 give the three pages and the ink each gets on its own.
    for (int variant : {3, 4, 5}) {
        pages.push_back(Decode(VariantBmp(variant)));
        expected.push_back(ExpectedInk(variant));
    }
    std::vector<const KitImage*> pointers = {&pages[0], &pages[1], &pages[2]};
    fs::path book = folder_ / "book.tif";
    std::string error;
    // The three pages go into one TIFF in this order.
    ASSERT_TRUE(KitSaveTiffPages(pointers.data(), pointers.size(), book.c_str(), &error)) << error;

    fs::path zones = folder_ / "book.jsonl";
    // With no -o, a TIFF input gives a multi-page .vantik.tif holding every page.
    Outcome outcome = Run({book.string(), "--zones", zones.string(), "--mode", "exact"});
    ASSERT_EQ(outcome.exit, 0) << outcome.err;
    fs::path tiff = folder_ / "book.vantik.tif";
    KitImage first;
    ASSERT_TRUE(first.Load(tiff.c_str(), kKitFormatTiff, 0));
    EXPECT_EQ(first.GetNumPages(), 3);
    for (int page = 0; page < 3; ++page) EXPECT_EQ(InkOfFile(tiff, page), expected[page]) << page;
    // There is one zones line per page, numbered from 1.
    std::vector<nlohmann::json> lines = JsonLines(Text(zones));
    ASSERT_EQ(lines.size(), 3u);
    for (int page = 0; page < 3; ++page) {
        EXPECT_EQ(lines[page]["page"], page + 1);
        EXPECT_EQ(lines[page]["status"], "ok");
        EXPECT_FALSE(lines[page]["zones"].empty());
    }

    // Another format: a file per page, numbered from 1.
    outcome = Run({book.string(), "-o", (folder_ / "split" / "").string(), "--format", "png", "-q",
                   "--mode", "exact"});
    ASSERT_EQ(outcome.exit, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(Listing(folder_ / "split"),
              (std::vector<std::string>{"book-0001.png", "book-0002.png", "book-0003.png"}));
    for (int page = 0; page < 3; ++page) {
        char name[32];
        std::snprintf(name, sizeof(name), "book-%04d.png", page + 1);
        EXPECT_EQ(InkOfFile(folder_ / "split" / name), expected[page]) << name;
    }
    // Several pages cannot go to standard output as one PNG.
    outcome = Run({book.string(), "-o", "-", "--format", "png"});
    // The run exits 3, as for a refused output, and writes nothing to standard output.
    EXPECT_EQ(outcome.exit, 3);
    EXPECT_EQ(outcome.out, "");
}

TEST_F(Batch, StandardInputToStandardOutput) {
    fs::path in = folder_ / "page.bmp";
    WriteAll(in, VariantBmp(6));
    const std::vector<uint8_t> expected = ExpectedInk(6);
    for (const char* format : {"png", "tiff", "bmp", "pbm"}) {
        // "-" reads the page from standard input, here the contents of in. "-o -" writes the
        // encoded page to standard output, which is decoded back below for every format.
        Outcome outcome = Run({"-", "-o", "-", "--format", format, "--mode", "exact"}, in.string());
        ASSERT_EQ(outcome.exit, 0) << format << ": " << outcome.err;
        EXPECT_EQ(outcome.err, "");
        std::vector<uint8_t> bytes(outcome.out.begin(), outcome.out.end());
        EXPECT_EQ(Ink(Decode(bytes)), expected) << format;
    }
    // Into a file, with the zones on standard output under the name "stdin".
    fs::path out = folder_ / "from-stdin.png";
    Outcome outcome =
        Run({"-", "-o", out.string(), "--zones", "-", "--mode", "exact"}, in.string());
    ASSERT_EQ(outcome.exit, 0) << outcome.err;
    EXPECT_EQ(InkOfFile(out), expected);
    nlohmann::json line = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(line["file"], "stdin");
    EXPECT_EQ(line["mode"], "exact");
}

TEST_F(Batch, WorkersGiveTheSameRunAsOneProcess) {
    // Seven pages plus a PNG that stops two bytes after its signature. Inserted at index 3, it
    // makes eight inputs with the fourth unreadable.
    std::vector<std::string> inputs = WritePages(folder_ / "in", 7);
    WriteAll(folder_ / "in" / "broken.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0});
    inputs.insert(inputs.begin() + 3, (folder_ / "in" / "broken.png").string());
    std::map<std::string, Outcome> outcomes;
    for (const std::string jobs : {"1", "2", "3"}) {
        std::vector<std::string> args = inputs;
        args.insert(args.end(), {"-o", (folder_ / ("out" + jobs)).string(), "-j", jobs, "--zones",
                                 (folder_ / ("zones" + jobs + ".jsonl")).string()});
        outcomes[jobs] = Run(args);
        // The broken input makes every run exit 1.
        EXPECT_EQ(outcomes[jobs].exit, 1) << outcomes[jobs].err;
    }
    for (const std::string jobs : {"2", "3"}) {
        // With two or three workers, standard error, the zones file and every output byte must
        // match the single-process run, so messages and lines come in input order.
        EXPECT_EQ(outcomes[jobs].err, outcomes["1"].err);
        EXPECT_EQ(Text(folder_ / ("zones" + jobs + ".jsonl")), Text(folder_ / "zones1.jsonl"));
        std::vector<std::string> names = Listing(folder_ / ("out" + jobs));
        EXPECT_EQ(names, Listing(folder_ / "out1"));
        EXPECT_EQ(names.size(), 7u);
        for (const std::string& name : names)
            EXPECT_EQ(ReadAll(folder_ / ("out" + jobs) / name), ReadAll(folder_ / "out1" / name))
                << name;
    }
    // There are eight lines, one for each input, the broken one included.
    EXPECT_EQ(JsonLines(Text(folder_ / "zones1.jsonl")).size(), 8u);
}

TEST_F(Batch, ShardsOfAListShareItWithNothingLostOrDoneTwice) {
    // A folder name with a space checks that list lines are taken whole.
    std::vector<std::string> inputs = WritePages(folder_ / "in dir", 7);
    fs::path list = folder_ / "list.txt";
    {
        std::ofstream out(list, std::ios::binary);
        for (size_t i = 0; i < inputs.size(); ++i) {
            // The third entry ends in CRLF, and entries 0, 3 and 6 are followed by an empty line
            // and a line of spaces. Blank lines must not count as entries, or the shard split
            // would shift.
            out << inputs[i] << (i == 2 ? "\r\n" : "\n");
            if (i % 3 == 0) out << "\n   \n";
        }
    }
    std::multiset<std::string> seen;
    for (int shard = 0; shard < 3; ++shard) {
        fs::path zones = folder_ / ("zones" + std::to_string(shard));
        // --shard K/3 takes entries K, K + 3, ... of the list, so shard 1 gets inputs 1 and 4.
        Outcome outcome = Run({"--list", list.string(), "--shard", std::to_string(shard) + "/3",
                               "-o", (folder_ / "out").string(), "--zones", zones.string()});
        ASSERT_EQ(outcome.exit, 0) << outcome.err;
        std::vector<nlohmann::json> lines = JsonLines(Text(zones));
        for (const nlohmann::json& line : lines) seen.insert(line["file"].get<std::string>());
        // Shard K holds inputs K, K + 3, ...
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0]["file"], inputs[static_cast<size_t>(shard)]);
    }
    // The multiset catches a page done twice as well as one left out.
    EXPECT_EQ(seen, std::multiset<std::string>(inputs.begin(), inputs.end()));
    EXPECT_EQ(Listing(folder_ / "out").size(), 7u);
}

TEST_F(Batch, ExistingOutputsAreRefusedOrSkipped) {
    std::vector<std::string> inputs = WritePages(folder_ / "in", 4);
    fs::path out = folder_ / "out";
    fs::create_directories(out);
    WriteAll(out / "p01.bmp", {'o', 'l', 'd'});
    std::vector<std::string> args = inputs;
    args.insert(args.end(), {"-o", out.string(), "--zones", (folder_ / "zones.jsonl").string()});

    // Refused: named, kept, the others still written.
    Outcome refused = Run(args);
    // The run exits 3 and names the kept file. The three other pages are still written and get
    // zones lines; the refused one gets none.
    EXPECT_EQ(refused.exit, 3);
    EXPECT_NE(refused.err.find("vantik: " + (out / "p01.bmp").string() + ": exists"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadAll(out / "p01.bmp"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(Listing(out).size(), 4u);
    EXPECT_EQ(JsonLines(Text(folder_ / "zones.jsonl")).size(), 3u);

    // Skipped: nothing said, only the missing one done.
    fs::remove(out / "p02.bmp");
    // --skip-existing passes over p00, p01 and p03 silently; only p02, removed above, is made.
    args.push_back("--skip-existing");
    Outcome skipped = Run(args);
    EXPECT_EQ(skipped.exit, 0) << skipped.err;
    EXPECT_EQ(skipped.err, "");
    EXPECT_EQ(ReadAll(out / "p01.bmp"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // The zones file is written anew by each run, so it holds only this run's single line.
    std::vector<nlohmann::json> lines = JsonLines(Text(folder_ / "zones.jsonl"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["file"], inputs[2]);
}

TEST_F(Batch, ABadInputIsNamedAndTheOthersAreWritten) {
    std::vector<std::string> inputs = WritePages(folder_ / "in", 3);
    std::vector<uint8_t> cut = ReadAll(inputs[1]);
    // Half of p01's BMP stays: the header is there but the rows fall short.
    cut.resize(cut.size() / 2);
    WriteAll(inputs[1], cut);
    // The fourth input does not exist.
    inputs.push_back((folder_ / "in" / "absent.png").string());
    std::vector<std::string> args = inputs;
    args.insert(args.end(), {"-o", (folder_ / "out").string(), "--zones", "-", "-j", "2"});
    Outcome outcome = Run(args);
    EXPECT_EQ(outcome.exit, 1);
    EXPECT_NE(outcome.err.find("vantik: " + inputs[1] + ": BMP: truncated pixel data"),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("vantik: " + inputs[3] + ": No such file or directory"),
              std::string::npos)
        << outcome.err;
    // Only the two good inputs give outputs.
    EXPECT_EQ(Listing(folder_ / "out"), (std::vector<std::string>{"p00.bmp", "p02.bmp"}));
    std::vector<nlohmann::json> lines = JsonLines(outcome.out);
    // Even with two workers the lines follow input order, one per input whether it failed or not.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0]["status"], "ok");
    EXPECT_EQ(lines[1]["status"], "error");
    EXPECT_FALSE(lines[1].contains("zones"));
    EXPECT_EQ(lines[2]["status"], "ok");
    EXPECT_EQ(lines[3]["status"], "error");

    // Again: the outputs now exist. A refused output outranks a bad input.
    outcome = Run(args);
    EXPECT_EQ(outcome.exit, 3);
    EXPECT_NE(outcome.err.find(": exists"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("No such file or directory"), std::string::npos) << outcome.err;
}

// Waits for a process for up to ten seconds; kills it and returns -1 when it
// does not end.
int WaitFor(pid_t pid) {
    // 1000 tries 10 ms apart make the ten seconds. -2 is returned for a process that ended without
    // exiting, such as one killed by a signal.
    for (int tries = 0; tries < 1000; ++tries) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Waiting after SIGKILL reaps the process, so no zombie is left.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

TEST_F(Batch, AnInterruptedRunLeavesNoPartialFileKeepsItsZonesAndResumes) {
    struct Case {
        int signal;
        const char* jobs;
        int exit;
    };
    // The exit statuses are 128 plus the signal: 143 for SIGTERM (15) with two workers, and 130
    // for SIGINT (2) in one process.
    for (const Case& c : {Case{SIGTERM, "2", 143}, Case{SIGINT, "1", 130}}) {
        fs::path run = folder_ / ("run-" + std::string(c.jobs));
        std::vector<std::string> inputs = WritePages(run / "in", 6);
        // The output of input 3 is a pipe nobody reads: the page written
        // there waits, mid-batch.
        fs::path out = run / "out", zones = run / "zones.jsonl";
        fs::create_directories(out);
        ASSERT_EQ(mkfifo((out / "p03.bmp").c_str(), 0600), 0);
        std::vector<std::string> args = inputs;
        args.insert(args.end(), {"-o", out.string(), "-j", c.jobs, "--zones", zones.string()});
        pid_t pid = Start(args);
        // Wait until the pages before the pipe are written (with workers, the
        // pages after it too), then interrupt.
        const std::string last = c.jobs == std::string("1") ? "p02.bmp" : "p05.bmp";
        for (int tries = 0; tries < 1000 && !fs::exists(out / last); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(out / last));
        // A short pause after the last file appears and before the signal; the zones check below
        // expects a line for each written page.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid, c.signal);
        EXPECT_EQ(WaitFor(pid), c.exit);

        // Complete outputs only, no temporary files; the zones file has a
        // line for each page written, in input order.
        std::vector<std::string> written;
        for (const std::string& name : Listing(out)) {
            // No name may start with a dot, so no temporary file is left over.
            ASSERT_NE(name[0], '.') << name;
            if (name == "p03.bmp") continue;
            written.push_back(name);
            fs::path single = run / "single.bmp";
            // Each kept output must equal what a single run makes of its input, so no written file
            // is partial.
            Outcome one = Run({(run / "in" / name).string(), "-o", single.string()});
            EXPECT_EQ(ReadAll(out / name), ReadAll(single)) << name;
            fs::remove(single);
        }
        // Three pages (p00 to p02) in one process, and five (all but p03) with workers.
        EXPECT_EQ(written.size(), c.jobs == std::string("1") ? 3u : 5u)
            << ::testing::PrintToString(written);
        // The run folder holds nothing besides in, out and the zones file.
        EXPECT_EQ(Listing(run), (std::vector<std::string>{"in", "out", "zones.jsonl"}));
        std::vector<nlohmann::json> kept = JsonLines(Text(zones));
        ASSERT_EQ(kept.size(), written.size());
        for (size_t i = 0; i < kept.size(); ++i) {
            // The listing follows input order, so the kept zones lines pair with written by index.
            EXPECT_EQ(kept[i]["file"], (run / "in" / written[i]).string());
            EXPECT_EQ(kept[i]["status"], "ok");
        }

        // The pipe goes; the rerun does what is left, its zones file its own.
        fs::remove(out / "p03.bmp");
        fs::path rest = run / "rest.jsonl";
        // --skip-existing leaves the written pages alone. The new zones file lists only what is
        // done now, starting at input 3.
        std::vector<std::string> again = inputs;
        again.insert(again.end(), {"-o", out.string(), "-j", c.jobs, "--zones", rest.string(),
                                   "--skip-existing"});
        Outcome resumed = Run(again);
        EXPECT_EQ(resumed.exit, 0) << resumed.err;
        EXPECT_EQ(Listing(out).size(), 6u);
        std::vector<nlohmann::json> lines = JsonLines(Text(rest));
        EXPECT_EQ(lines.size(), 6u - written.size());
        EXPECT_EQ(lines[0]["file"], inputs[3]);
    }
}

}  // namespace

namespace {

// The child process of pid that has path open; -1 when none has.
pid_t ChildHolding(pid_t pid, const fs::path& path) {
    // Reads the Linux /proc children list of pid's main thread. When that list cannot be read, the
    // loop finds no child and -1 comes back.
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                           "/children");
    pid_t child;
    while (children >> child) {
        std::error_code error;
        // An error opening a child's fd folder, such as for a child that has already ended, ends
        // that child's scan without throwing.
        for (const auto& fd :
             fs::directory_iterator("/proc/" + std::to_string(child) + "/fd", error)) {
            std::error_code readError;
            // Each entry is a symlink to what the descriptor refers to, so a match with path
            // identifies the child.
            if (fs::read_symlink(fd.path(), readError) == path) return child;
        }
    }
    return -1;
}

TEST_F(Batch, AWorkerThatDiesLosesOnlyItsPage) {
    std::vector<std::string> inputs = WritePages(folder_ / "in", 5);
    fs::path out = folder_ / "out";
    fs::create_directories(out);
    // The output of input 1 is a pipe that we read nothing from: the worker
    // writing it fills the pipe and waits there, holding it open.
    const fs::path pipe = out / "p01.bmp";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Opening the read end without blocking lets the worker's open for writing succeed, so it
    // fills the pipe and blocks in write. O_CLOEXEC keeps this end out of the programs the test
    // starts.
    int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::vector<std::string> args = inputs;
    args.insert(args.end(),
                {"-o", out.string(), "-j", "2", "--zones", (folder_ / "zones.jsonl").string()});
    pid_t pid = Start(args);
    pid_t worker = -1;
    // Waits up to ten seconds for the worker holding the pipe to show and for p04.bmp to be
    // written.
    for (int tries = 0; tries < 1000 && (worker < 0 || !fs::exists(out / "p04.bmp")); ++tries) {
        worker = ChildHolding(pid, pipe);
        if (worker < 0 || !fs::exists(out / "p04.bmp"))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Without /proc children the worker cannot be found, so the run is stopped and the test
    // skipped.
    if (worker < 0) {
        kill(pid, SIGTERM);
        WaitFor(pid);
        close(reader);
        GTEST_SKIP() << "cannot see the tool's worker processes here";
    }
    // Only the worker is killed with SIGKILL. The run exits 1 with the other four pages written
    // and p01.bmp still the FIFO.
    kill(worker, SIGKILL);
    EXPECT_EQ(WaitFor(pid), 1);
    close(reader);
    EXPECT_EQ(Listing(out),
              (std::vector<std::string>{"p00.bmp", "p01.bmp", "p02.bmp", "p03.bmp", "p04.bmp"}));
    EXPECT_FALSE(fs::is_regular_file(pipe));  // still the pipe
    std::vector<nlohmann::json> lines = JsonLines(Text(folder_ / "zones.jsonl"));
    ASSERT_EQ(lines.size(), 5u);
    // The killed worker's page gets an error line whose reason names signal 9.
    EXPECT_EQ(lines[1]["status"], "error");
    EXPECT_NE(lines[1]["reason"].get<std::string>().find("signal 9"), std::string::npos)
        << lines[1];
}

}  // namespace
