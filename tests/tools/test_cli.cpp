// The vantik command on drawn 1-bit BMP pages: output bytes, output names,
// the zones JSON, refusals, errors and usage.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bmp_fixtures.h"
#include "cli_fixtures.h"
#include "drawing.h"
#include "page_run.h"

namespace fs = std::filesystem;
using bmpfix::Get32;
using bmpfix::ReadAll;
using bmpfix::WriteAll;
using drawing::StandardBmp;

using clifix::Listing;
using clifix::Outcome;
using clifix::SamplePage;

namespace {

class Cli : public clifix::CliTest {
  protected:
    // Shadows clifix::Listing with a version bound to this test's folder_.
    std::vector<std::string> Listing() { return clifix::Listing(folder_); }
};

}  // namespace

TEST_F(Cli, CorrectsASamplePageBesideTheInput) {
    drawing::Page page = SamplePage();
    for (bool topDown : {false, true}) {
        // 11811 pixels per metre is 300 dpi (300 / 0.0254 ≈ 11811), the value the zones line
        // reports below.
        std::vector<uint8_t> input = StandardBmp(page.image(), topDown, 11811);
        fs::path inputPath = folder_ / "sample.page.bmp";
        WriteAll(inputPath, input);
        Outcome outcome = Run(
            {inputPath.string(), "--mode", "exact", "--zones", (folder_ / "zones.jsonl").string()});
        EXPECT_EQ(outcome.exit, 0) << outcome.err;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "");
        // Only the last extension is replaced, so sample.page.bmp gives sample.page.vantik.bmp.
        fs::path outputPath = folder_ / "sample.page.vantik.bmp";
        ASSERT_TRUE(fs::exists(outputPath));

        // The output: 'BM' header and the engine's DIB, resolution and
        // orientation put back, byte for byte otherwise.
        bmpfix::DirectPage parsed = bmpfix::ReadDirect(input);
        ASSERT_EQ(parsed.reason, "");
        // RunPage on the input's own DIB gives what the engine makes of this page. That result is
        // the reference for the output bytes and the zone.
        PageResult result = RunPage(parsed.dib);
        ASSERT_EQ(result.status, 0);
        ASSERT_EQ(result.zones.size(), 1u);
        std::vector<uint8_t> output = ReadAll(outputPath);
        ASSERT_EQ(output.size(), 14 + result.dib.size());
        EXPECT_EQ(output[0], 'B');
        EXPECT_EQ(output[1], 'M');
        EXPECT_EQ(Get32(output, 2), static_cast<int32_t>(output.size()));
        EXPECT_EQ(Get32(output, 6), 0);
        EXPECT_EQ(Get32(output, 10), 62);
        // Offset 8 of the DIB is the height, whose sign follows the input's row order; offsets 24
        // and 28 hold the resolution in pixels per metre.
        EXPECT_EQ(Get32(output, 14 + 8), topDown ? -420 : 420);
        EXPECT_EQ(Get32(output, 14 + 24), 11811);
        EXPECT_EQ(Get32(output, 14 + 28), 11811);
        std::vector<uint8_t> engineBytes = result.dib;
        std::vector<uint8_t> outputDib(output.begin() + 14, output.end());
        // Copying those three fields from the engine's bytes leaves every other byte of the output
        // to be compared as it is.
        for (size_t at : {8u, 24u, 28u}) std::memcpy(&outputDib[at], &engineBytes[at], 4);
        EXPECT_EQ(outputDib, engineBytes);
        // The banner is now dark letters on light; the bar stays black.
        EXPECT_NE(std::vector<uint8_t>(output.begin() + 62, output.end()),
                  std::vector<uint8_t>(input.begin() + 62, input.end()));

        // The zones line: picture coordinates from the top-left, whatever the
        // row order of the file.
        std::vector<uint8_t> zones = ReadAll(folder_ / "zones.jsonl");
        std::string text(zones.begin(), zones.end());
        ASSERT_FALSE(text.empty());
        // The zones file holds one newline-ended JSON line per page, so parsing the whole text
        // reads that single line.
        EXPECT_EQ(text.back(), '\n');
        nlohmann::json line = nlohmann::json::parse(text);
        EXPECT_EQ(line["file"], inputPath.string());
        EXPECT_EQ(line["page"], 1);
        EXPECT_EQ(line["width"], 1300);
        EXPECT_EQ(line["height"], 420);
        EXPECT_EQ(line["dpi"], nlohmann::json::array({300, 300}));
        EXPECT_EQ(line["mode"], "exact");
        EXPECT_EQ(line["status"], "ok");
        ASSERT_EQ(line["zones"].size(), 1u);
        const KeptZone& kept = result.zones[0];
        nlohmann::json box = line["zones"][0];
        EXPECT_EQ(box["x0"], kept.left);
        EXPECT_EQ(box["x1"], kept.right);
        // kept's rows come from RunPage on the file's own DIB, so the conversion to top-left
        // picture rows depends on row order. For example, kept.top 300 in a top-down file gives y0
        // = 420 - 1 - 300 = 119.
        if (topDown) {
            EXPECT_EQ(box["y0"], 420 - 1 - kept.top);
            EXPECT_EQ(box["y1"], 420 - 1 - kept.bottom);
        } else {
            EXPECT_EQ(box["y0"], kept.bottom + 1);
            EXPECT_EQ(box["y1"], kept.top + 1);
        }
        // The banner occupies picture rows 110-199 either way.
        EXPECT_GT(box["y0"].get<int>(), 110);
        EXPECT_LT(box["y1"].get<int>(), 200);
        EXPECT_EQ(box["x0"], 100);
        EXPECT_EQ(box["x1"], 1200);
        // Both files are removed before the next row order, so the second pass does not meet an
        // existing output and stop with exit 3.
        fs::remove(outputPath);
        fs::remove(folder_ / "zones.jsonl");
    }
}

TEST_F(Cli, OutputOptionFileFolderAndStdoutZones) {
    drawing::Page page = SamplePage();
    fs::path inputPath = folder_ / "in.bmp";
    WriteAll(inputPath, StandardBmp(page.image(), false, 0));
    // -o with a file name writes exactly there.
    Outcome named = Run({inputPath.string(), "-o", (folder_ / "named.bmp").string()});
    EXPECT_EQ(named.exit, 0) << named.err;
    EXPECT_TRUE(fs::exists(folder_ / "named.bmp"));

    // A trailing separator makes -o a folder, created when absent. The output there keeps the
    // input's name with no .vantik part, and "--zones -" sends the line to standard output.
    Outcome intoFolder =
        Run({inputPath.string(), "-o", (folder_ / "made" / "").string(), "--zones", "-"});
    EXPECT_EQ(intoFolder.exit, 0) << intoFolder.err;
    EXPECT_TRUE(fs::exists(folder_ / "made" / "in.bmp"));
    nlohmann::json line = nlohmann::json::parse(intoFolder.out);
    EXPECT_TRUE(line["dpi"].is_null());  // the input gives no resolution
    EXPECT_EQ(line["zones"].size(), 1u);
    // Both ways of naming the output give the same bytes.
    EXPECT_EQ(ReadAll(folder_ / "made" / "in.bmp"), ReadAll(folder_ / "named.bmp"));

    // Without the trailing separator an existing folder still takes the output. Because
    // made/in.bmp is already there, the run is refused with exit 3, and the listing shows nothing
    // was added.
    Outcome existingFolder = Run({inputPath.string(), "-o", (folder_ / "made").string()});
    EXPECT_EQ(existingFolder.exit, 3);  // made/in.bmp exists now
    EXPECT_EQ(Listing(), (std::vector<std::string>{"in.bmp", "made", "named.bmp"}));
}

TEST_F(Cli, ExistingOutputsAndTheInputAreProtected) {
    drawing::Page page = SamplePage();
    fs::path inputPath = folder_ / "page.bmp";
    std::vector<uint8_t> input = StandardBmp(page.image());
    WriteAll(inputPath, input);
    fs::path outputPath = folder_ / "page.vantik.bmp";
    WriteAll(outputPath, {'o', 'l', 'd'});

    Outcome refused = Run({inputPath.string()});
    EXPECT_EQ(refused.exit, 3);
    // rfind at position 0 tests that standard error starts with this text.
    EXPECT_EQ(refused.err.rfind("vantik: " + outputPath.string() + ": exists", 0), 0u)
        << refused.err;
    EXPECT_EQ(ReadAll(outputPath), (std::vector<uint8_t>{'o', 'l', 'd'}));

    Outcome replaced = Run({inputPath.string(), "--overwrite"});
    EXPECT_EQ(replaced.exit, 0) << replaced.err;
    // The replaced output is a full page, not the three old bytes.
    EXPECT_EQ(ReadAll(outputPath).size(), input.size());

    // The input, named directly or through a "." component, is refused with exit 3 even under
    // --overwrite, and the message mentions the input.
    for (const std::string& same : {inputPath.string(), (folder_ / "." / "page.bmp").string()}) {
        Outcome self = Run({inputPath.string(), "-o", same, "--overwrite"});
        EXPECT_EQ(self.exit, 3);
        EXPECT_NE(self.err.find("input"), std::string::npos) << self.err;
    }
    EXPECT_EQ(ReadAll(inputPath), input);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"page.bmp", "page.vantik.bmp"}));
}

TEST_F(Cli, UnreadableInputsFailWithAReasonAndLeaveNothing) {
    drawing::Page page = SamplePage();
    std::vector<uint8_t> good = StandardBmp(page.image());
    std::vector<uint8_t> eightBit = good;
    eightBit[28] = 8;  // says 8 bits per pixel, holds a 1-bit page's rows
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;  // absent.bmp is left absent
        std::string reason;
    };
    const Case cases[] = {
        {"absent.bmp", {}, "No such file or directory"},
        {"short.bmp", std::vector<uint8_t>(good.begin(), good.end() - 100),
         "BMP: truncated pixel data"},
        {"text.bmp", {'h', 'e', 'l', 'l', 'o'}, "unknown image format"},
        {"deep.bmp", eightBit, "BMP: truncated pixel data"},
        {"empty.png", {}, "empty file"},
    };
    for (const Case& c : cases) {
        fs::path inputPath = folder_ / c.name;
        // absent.bmp is never written, so opening it fails.
        if (std::string(c.name) != "absent.bmp") WriteAll(inputPath, c.bytes);
        fs::path zonesPath = folder_ / "zones.jsonl";
        Outcome outcome = Run({inputPath.string(), "--zones", zonesPath.string()});
        EXPECT_EQ(outcome.exit, 1) << c.name;
        EXPECT_EQ(outcome.err.rfind("vantik: " + inputPath.string() + ": " + c.reason, 0), 0u)
            << outcome.err;
        // stem drops the extension, so short.bmp is checked as short.vantik.bmp.
        std::string stem = fs::path(c.name).stem();
        EXPECT_FALSE(fs::exists(folder_ / (stem + ".vantik.bmp"))) << c.name;
        // A failed input still gets a zones line, with status error, a reason and no zones key.
        std::vector<uint8_t> zones = ReadAll(zonesPath);
        nlohmann::json line = nlohmann::json::parse(std::string(zones.begin(), zones.end()));
        EXPECT_EQ(line["status"], "error");
        EXPECT_EQ(line["reason"].get<std::string>().rfind(c.reason, 0), 0u);
        EXPECT_FALSE(line.contains("zones"));
        // Removing both files leaves the folder empty for the last check.
        fs::remove(zonesPath);
        fs::remove(inputPath);
    }
    EXPECT_TRUE(Listing().empty());  // no temporary file left behind either
}

TEST_F(Cli, UsageErrorsGiveTwoAndRunNothing) {
    drawing::Page page = SamplePage();
    WriteAll(folder_ / "a.bmp", StandardBmp(page.image()));
    WriteAll(folder_ / "b.bmp", StandardBmp(page.image()));
    fs::create_directories(folder_ / "x");
    fs::create_directories(folder_ / "y");
    WriteAll(folder_ / "x" / "same.bmp", StandardBmp(page.image()));
    WriteAll(folder_ / "y" / "same.bmp", StandardBmp(page.image()));
    const std::string a = (folder_ / "a.bmp").string(), b = (folder_ / "b.bmp").string();
    const std::string out = (folder_ / "out").string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;  // part of standard error
    };
    // An empty message is found in any text, so those cases check only the exit status and that
    // nothing was written.
    const std::vector<Case> cases = {
        {"no input", {}, "no input"},
        {"unknown option", {a, "--no-such-option"}, ""},
        {"option without value", {a, "-o"}, ""},
        {"unknown format", {a, "--format", "jpeg"}, ""},
        {"unknown mode", {a, "--mode", "fast"}, ""},
        {"no jobs", {a, "-j", "0"}, ""},
        {"zero dpi", {a, "--dpi", "0"}, ""},
        {"overwrite and skip", {a, "--overwrite", "--skip-existing"}, ""},
        {"bad shard", {a, "--shard", "3/3"}, "--shard 3/3"},
        {"shard text", {a, "--shard", "one/two"}, "--shard"},
        {"stdout without format", {a, "-o", "-"}, "needs --format"},
        {"stdout for two", {a, b, "-o", "-", "--format", "png"}, "one input"},
        {"stdout twice", {a, "-o", "-", "--format", "png", "--zones", "-"}, "cannot share"},
        {"stdin twice", {"-", "-", "-o", out + "/"}, "only once"},
        {"stdin without -o", {"-"}, "needs -o"},
        {"unwritable extension", {a, "-o", (folder_ / "a.jpg").string()}, "use --format"},
        {"file for two", {a, b, "-o", a}, "not a folder"},
        {"same output name",
         {(folder_ / "x" / "same.bmp").string(), (folder_ / "y" / "same.bmp").string(), "-o", out},
         "output of both"},
        {"absent list", {"--list", (folder_ / "absent.txt").string()}, "absent.txt"},
    };
    // The listing before the runs holds a.bmp, b.bmp, x and y; any new entry, such as out, fails
    // the check.
    std::vector<std::string> before = Listing();
    for (const Case& c : cases) {
        Outcome outcome = Run(c.args);
        // Exit 2 is for usage errors; the other tests expect 1 for a bad input and 3 for a refused
        // output.
        EXPECT_EQ(outcome.exit, 2) << c.name << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.name << ": " << outcome.err;
        EXPECT_EQ(Listing(), before) << c.name;  // nothing written
    }
}

TEST_F(Cli, HelpAndVersion) {
    Outcome help = Run({"--help"});
    EXPECT_EQ(help.exit, 0);
    // Help must mention these options, the exit statuses including 130, and the text NAME-0001.
    for (const char* part :
         {"--zones", "--shard", "--skip-existing", "Exit status", "130", "NAME-0001"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    Outcome version = Run({"--version"});
    EXPECT_EQ(version.exit, 0);
    // Version output names the tool, libvantik, libtiff and libpng.
    EXPECT_NE(version.out.find("vantik 1.0.0"), std::string::npos) << version.out;
    EXPECT_NE(version.out.find("libvantik 1.0.0"), std::string::npos) << version.out;
    EXPECT_NE(version.out.find("libtiff"), std::string::npos) << version.out;
    EXPECT_NE(version.out.find("libpng"), std::string::npos) << version.out;
}
