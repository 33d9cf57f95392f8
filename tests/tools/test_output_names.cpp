// Output names of the command: the format of an output, its extension, its
// path beside the input or in a folder, page-numbered paths, and the name
// keys that tell two spellings of one output apart from two outputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "batch_plan.h"
#include "output_names.h"

namespace fs = std::filesystem;

namespace {

const char* Name(OutputFormat format) {
    switch (format) {
        case OutputFormat::kBmp:
            return "bmp";
        case OutputFormat::kPng:
            return "png";
        case OutputFormat::kTiff:
            return "tiff";
        case OutputFormat::kPbm:
            return "pbm";
        default:
            return "none";
    }
}

TEST(OutputNames, FormatsNamedByValuesAndExtensions) {
    struct Case {
        const char* text;
        const char* byName;       // FormatFromName (--format)
        const char* byExtension;  // FormatFromExtension (-o NAME.EXT)
        bool unwritable;          // ExtensionNamesUnwritableImage
    };
    const Case cases[] = {
        {"bmp", "bmp", "bmp", false},    {"PNG", "png", "png", false},
        {"tif", "tiff", "tiff", false},  {"TiFF", "tiff", "tiff", false},
        {"pbm", "pbm", "pbm", false},    {"pnm", "none", "pbm", false},  // an extension only
        {"PNM", "none", "pbm", false},   {"pgm", "none", "none", true},  // read, not written
        {"jpg", "none", "none", true},   {"JPEG", "none", "none", true},
        {"gif", "none", "none", true},   {"jp2", "none", "none", true},
        {"tga", "none", "none", true},   {"txt", "none", "none", false},
        {"pcd", "none", "none", false},  {"", "none", "none", false},
        {".png", "none", "none", false}, {"png ", "none", "none", false},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(Name(FormatFromName(c.text)), c.byName) << c.text;
        EXPECT_STREQ(Name(FormatFromExtension(c.text)), c.byExtension) << c.text;
        EXPECT_EQ(ExtensionNamesUnwritableImage(c.text), c.unwritable) << c.text;
    }
}

TEST(OutputNames, DefaultFormatAndExtensionOfAnInput) {
    struct Case {
        const char* input;
        const char* format;     // DefaultFormatForInput
        const char* extension;  // OutputExtension of that format
    };
    const Case cases[] = {
        {"scan.bmp", "bmp", "bmp"},
        {"scan.BMP", "bmp", "BMP"},  // the input's spelling is kept
        {"scan.tif", "tiff", "tif"},
        {"scan.TIFF", "tiff", "TIFF"},
        {"scan.pbm", "pbm", "pbm"},
        {"scan.pnm", "pbm", "pnm"},
        {"scan.pgm", "pbm", "pbm"},  // grey pages become one-bit PBM
        {"scan.ppm", "pbm", "pbm"},
        {"scan.png", "png", "png"},
        {"scan.jpg", "png", "png"},  // read, not written: PNG
        {"scan.gif", "png", "png"},
        {"scan", "png", "png"},
        {"-", "png", "png"},
        {"scans.tif/page", "png", "png"},  // the folder's extension does not count
        {".tif", "png", "png"},            // a hidden file, not an extension
        {"a.tif.png", "png", "png"},
    };
    for (const Case& c : cases) {
        OutputFormat format = DefaultFormatForInput(c.input);
        EXPECT_STREQ(Name(format), c.format) << c.input;
        EXPECT_EQ(OutputExtension(format, c.input), c.extension) << c.input;
    }
    // A format other than the input's gets its usual extension.
    const std::tuple<OutputFormat, const char*, const char*> chosen[] = {
        {OutputFormat::kTiff, "scan.png", "tif"}, {OutputFormat::kBmp, "scan.jpg", "bmp"},
        {OutputFormat::kPbm, "scan.tif", "pbm"},  {OutputFormat::kPng, "scan.BMP", "png"},
        {OutputFormat::kNone, "scan.png", "png"},
    };
    for (const auto& [format, input, extension] : chosen)
        EXPECT_EQ(OutputExtension(format, input), extension) << input;
}

TEST(OutputNames, PathsBesideTheInputInAFolderOrAsGiven) {
    struct Case {
        const char* input;
        const char* output;
        bool folder;
        const char* extension;
        const char* path;
    };
    const Case cases[] = {
        {"scan.tif", "", false, "tif", "scan.vantik.tif"},
        {"in/scan.TIF", "", false, "TIF", "in/scan.vantik.TIF"},
        {"/abs/in/p.png", "", false, "png", "/abs/in/p.vantik.png"},
        {"a.b.c.png", "", false, "png", "a.b.c.vantik.png"},  // only the last extension goes
        {"noext", "", false, "png", "noext.vantik.png"},
        {"dir.d/page", "", false, "png", "dir.d/page.vantik.png"},
        {".hidden", "", false, "png", ".hidden.vantik.png"},
        {"my scan (1).png", "", false, "png", "my scan (1).vantik.png"},
        {"-p.png", "", false, "png", "-p.vantik.png"},
        {"-", "", false, "png", "stdin.vantik.png"},
        {"in/x.png", "out", true, "png", "out/x.png"},
        {"in/x.png", "out/", true, "png", "out/x.png"},
        {"in/x.tif", "out", true, "png", "out/x.png"},
        {"-", "out", true, "pbm", "out/stdin.pbm"},
        {"in/x.png", "result.bmp", false, "bmp", "result.bmp"},  // -o as given
        {"in/x.png", "-", false, "png", "-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutputPathFor(c.input, c.output, c.folder, c.extension), c.path)
            << c.input << " -o '" << c.output << "'";

    const std::tuple<const char*, int32_t, const char*> paged[] = {
        {"a/b.png", 2, "a/b-0002.png"},
        {"b.png", 1, "b-0001.png"},
        {"b.png", 12345, "b-12345.png"},  // four digits at least
        {"x.vantik.tif", 10, "x.vantik-0010.tif"},
        {"noext", 3, "noext-0003"},
        {"dir.d/noext", 3, "dir.d/noext-0003"},
    };
    for (const auto& [single, page, path] : paged) EXPECT_EQ(PagePath(single, page), path);
    EXPECT_EQ(DisplayName("-"), "stdin");
    EXPECT_EQ(DisplayName("in/x.png"), "in/x.png");
}

// Different inputs can name one output; the plan refuses such a run by the
// outputs' name keys, so the keys must join spellings of one path and only
// those.
TEST(OutputNames, CollidingOutputsShareANameKey) {
    EXPECT_EQ(OutputPathFor("a.png", "", false, "png"), OutputPathFor("a.tif", "", false, "png"));
    EXPECT_EQ(OutputPathFor("one/x.png", "out", true, "png"),
              OutputPathFor("two/x.tif", "out", true, "png"));
    // A page-numbered output can be another input's single output.
    EXPECT_EQ(PagePath(OutputPathFor("x.tif", "out", true, "tif"), 2),
              OutputPathFor("x-0002.tif", "out", true, "tif"));

    const std::string here = fs::current_path().string();
    const char* same[] = {"out/./x.png", "out//x.png", "out/sub/../x.png", "./out/x.png"};
    for (const char* spelling : same)
        EXPECT_EQ(PathKey(spelling), PathKey("out/x.png")) << spelling;
    EXPECT_EQ(PathKey(here + "/out/x.png"), PathKey("out/x.png"));
    const char* other[] = {"out/X.png", "out/x.png.png", "out/x", "x.png", "out/x.png/"};
    for (const char* spelling : other)
        EXPECT_NE(PathKey(spelling), PathKey("out/x.png")) << spelling;
}

TEST(OutputNames, FolderOutputs) {
    const fs::path dir = fs::temp_directory_path() / ("vantik-names-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "file.png";
    std::ofstream(file) << "x";
    EXPECT_TRUE(NamesFolder(dir.string()));
    EXPECT_TRUE(NamesFolder("not-there-yet/"));  // made when the run starts
    EXPECT_FALSE(NamesFolder(file.string()));
    EXPECT_FALSE(NamesFolder((dir / "not-there").string()));
    EXPECT_FALSE(NamesFolder(""));
    EXPECT_FALSE(NamesFolder("-"));
    fs::remove_all(dir);
}

}  // namespace
