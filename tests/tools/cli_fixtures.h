// cli_fixtures.h - running the built vantik command in tests, and pages in
// every format it reads and writes.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bmp_fixtures.h"
#include "drawing.h"
#include "kit_image.h"

namespace clifix {

namespace fs = std::filesystem;

struct Outcome {
    int exit = -1;
    std::string out;
    std::string err;
};

inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A sample page: two lines of body text, a banner of light letters on a dark
// band, a solid bar.
inline drawing::Page SamplePage(int32_t width = 1300, int32_t rows = 420) {
    drawing::Page page(width, rows);
    drawing::DrawBody(page.get(), 60, 20, 2, 30, 3, "VANTIK SORTS TEXT");
    drawing::DrawBanner(page.get(), 100, 110, 1200, 200, "RESTORE VANTIK", 5, 27);
    drawing::Paint(page.get(), 100, 260, 1200, 300, true);
    drawing::DrawBody(page.get(), 60, 340, 2, 30, 3, "ONE KIN  OR ANOT ER");
    return page;
}

// The sample page with a second banner whose place depends on variant, so
// that pages of a batch differ.
inline std::vector<uint8_t> VariantBmp(int variant, int32_t pelsPerMeter = 11811) {
    drawing::Page page = SamplePage();
    int32_t x = 100 + 40 * (variant % 8);
    drawing::DrawBanner(page.get(), x, 310, x + 700, 400, "SORT", 5, 27);
    return drawing::StandardBmp(page.image(), false, pelsPerMeter);
}

// A kit image of a BMP file's bytes.
inline KitImage Decode(const std::vector<uint8_t>& bytes) {
    KitImage image;
    EXPECT_TRUE(image.LoadMemory(bytes.data(), bytes.size(), kKitFormatUnknown, 0))
        << image.GetLastError();
    return image;
}

// The image's bytes in a kit format.
inline std::vector<uint8_t> Encode(const KitImage& image, int32_t format) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(image.Encode(&bytes, format)) << image.GetLastError();
    return bytes;
}

// One byte per pixel, 1 where the pixel is dark, top row first: what a page
// shows, whatever its format and palette.
inline std::vector<uint8_t> Ink(const KitImage& image) {
    std::vector<uint8_t> ink;
    ink.reserve(static_cast<size_t>(image.GetWidth()) * image.GetHeight());
    for (uint32_t y = 0; y < image.GetHeight(); ++y)
        for (uint32_t x = 0; x < image.GetWidth(); ++x) {
            KitRgbQuad c = image.GetPixelColor(x, y);
            ink.push_back(299 * c.red + 587 * c.green + 114 * c.blue < 128000 ? 1 : 0);
        }
    return ink;
}

inline std::vector<uint8_t> InkOfFile(const fs::path& path, int32_t page = 0) {
    KitImage image;
    EXPECT_TRUE(image.Load(path.c_str(), kKitFormatUnknown, page))
        << path << ": " << image.GetLastError();
    return Ink(image);
}

// Files of a folder (hidden ones too), sorted.
inline std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string Text(const fs::path& path) {
    std::vector<uint8_t> bytes = bmpfix::ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

// Each line of text parsed as JSON.
inline std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// Each test gets a fresh folder, removed at its end.
class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = bmpfix::FreshFolder(
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Runs the tool with args (standard input from stdinPath when given, in
    // the folder cwd when given).
    Outcome Run(const std::vector<std::string>& args, const std::string& stdinPath = "",
                const std::string& cwd = "") {
        std::string command = cwd.empty() ? std::string() : "cd " + Quote(cwd) + " && ";
        command += Quote(VANTIK_TOOL_PATH);
        for (const std::string& arg : args) command += " " + Quote(arg);
        command += " <" + Quote(stdinPath.empty() ? std::string("/dev/null") : stdinPath);
        return Capture(command);
    }

    // Runs a bash script in the test's folder (for process substitution),
    // the tool's path in $V, standard input empty.
    Outcome Bash(const std::string& script) {
        return Capture("cd " + Quote(folder_.string()) + " && V=" + Quote(VANTIK_TOOL_PATH) +
                       " bash -c " + Quote(script) + " </dev/null");
    }

    // Writes n variant pages as 1-bit BMPs p00.bmp, p01.bmp, ... into folder
    // (made when missing). Returns their paths.
    std::vector<std::string> WritePages(const fs::path& folder, int n) {
        fs::create_directories(folder);
        std::vector<std::string> paths;
        for (int i = 0; i < n; ++i) {
            char name[16];
            std::snprintf(name, sizeof(name), "p%02d.bmp", i);
            paths.push_back((folder / name).string());
            bmpfix::WriteAll(paths.back(), VariantBmp(i));
        }
        return paths;
    }

    // Starts the tool with args, its output and messages going nowhere.
    // Returns its pid.
    pid_t Start(const std::vector<std::string>& args) {
        pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            std::string tool = VANTIK_TOOL_PATH;
            argv.push_back(tool.data());
            std::vector<std::string> copies = args;
            for (std::string& arg : copies) argv.push_back(arg.data());
            argv.push_back(nullptr);
            FILE* sink = std::freopen("/dev/null", "w", stdout);
            sink = std::freopen("/dev/null", "w", stderr);
            (void)sink;
            execv(tool.c_str(), argv.data());
            _exit(127);
        }
        return pid;
    }

    fs::path folder_;

  private:
    // Runs a shell command, its output and messages captured.
    Outcome Capture(std::string command) {
        fs::path out = folder_ / "..stdout", err = folder_ / "..stderr";
        command += " >" + Quote(out.string()) + " 2>" + Quote(err.string());
        int raw = std::system(command.c_str());
        Outcome outcome;
        outcome.exit = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        outcome.out = Text(out);
        outcome.err = Text(err);
        fs::remove(out);
        fs::remove(err);
        return outcome;
    }
};

}  // namespace clifix
