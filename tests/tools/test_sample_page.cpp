// The bundled sample page in both modes against its committed results: the
// zones as JSON lines and a hash of the corrected page's pixels.
//
// The expected files are never written by a normal run. With
// VANTIK_UPDATE_GOLDEN=1 the test writes what the tool produced instead of
// comparing; review the diff before committing it.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bmp_fixtures.h"
#include "cli_fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSample = "samples/sample-page.tif";

bool Updating() {
    const char* flag = std::getenv("VANTIK_UPDATE_GOLDEN");
    return flag != nullptr && std::string(flag) == "1";
}

// "fnv1a64 HASH WIDTH HEIGHT" of a page's ink (one byte a pixel, 1 dark).
std::string PixelLine(const fs::path& path) {
    KitImage image;
    EXPECT_TRUE(image.Load(path.c_str(), kKitFormatUnknown, 0)) << image.GetLastError();
    std::vector<uint8_t> ink = clifix::Ink(image);
    char line[80];
    std::snprintf(line, sizeof(line), "fnv1a64 %016" PRIx64 " %u %u",
                  bmpfix::Fnv1a64(ink.data(), ink.size()), image.GetWidth(), image.GetHeight());
    return line;
}

class SamplePage : public clifix::CliTest {
  protected:
    // Runs the sample in one mode and compares with (or, updating, writes)
    // the committed zones and pixel hash of that mode.
    void CheckSample(const std::string& mode);
};

void SamplePage::CheckSample(const std::string& mode) {
    const fs::path& folder = folder_;
    const fs::path data = VANTIK_TEST_DATA_DIR;
    const fs::path zonesExpected = data / ("sample-page." + mode + ".zones.jsonl");
    const fs::path pixelsExpected = data / ("sample-page." + mode + ".pixels");
    const fs::path out = folder / ("sample-page." + mode + ".tif");
    const fs::path zones = folder / ("sample-page." + mode + ".zones.jsonl");
    clifix::Outcome outcome =
        Run({kSample, "--mode", mode, "-o", out.string(), "--zones", zones.string()}, "",
            VANTIK_SOURCE_DIR);
    ASSERT_EQ(outcome.exit, 0) << outcome.err;
    std::string zonesText = clifix::Text(zones);
    std::string pixels = PixelLine(out) + "\n";
    if (Updating()) {
        bmpfix::WriteAll(zonesExpected, std::vector<uint8_t>(zonesText.begin(), zonesText.end()));
        bmpfix::WriteAll(pixelsExpected, std::vector<uint8_t>(pixels.begin(), pixels.end()));
        std::printf("wrote %s and %s\n", zonesExpected.c_str(), pixelsExpected.c_str());
        return;
    }
    EXPECT_EQ(zonesText, clifix::Text(zonesExpected)) << mode;
    EXPECT_EQ(pixels, clifix::Text(pixelsExpected)) << mode;
}

TEST_F(SamplePage, ExactModeGivesTheCommittedResult) {
    CheckSample("exact");
}

TEST_F(SamplePage, CleanModeGivesTheCommittedResult) {
    CheckSample("clean");
}

TEST_F(SamplePage, CleanIsTheDefaultMode) {
    const fs::path zones = folder_ / "default.zones.jsonl";
    clifix::Outcome outcome =
        Run({kSample, "-o", (folder_ / "default.png").string(), "--zones", zones.string()}, "",
            VANTIK_SOURCE_DIR);
    ASSERT_EQ(outcome.exit, 0) << outcome.err;
    EXPECT_EQ(clifix::Text(zones),
              clifix::Text(fs::path(VANTIK_TEST_DATA_DIR) / "sample-page.clean.zones.jsonl"));
}

}  // namespace
