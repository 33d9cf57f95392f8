// kit_test_support.h - what the image kit's tests share: a temporary folder
// for fixtures made at test time by other programs (netpbm, ImageMagick,
// libtiff's tools, OpenJPEG's tools), the reference pictures those fixtures
// are made from, and file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kit_image.h"

namespace kittest {

// A temporary folder removed when the test program ends.
inline const std::string& TempDir() {
    struct Holder {
        std::string path;
        Holder() {
            std::string base =
                std::filesystem::temp_directory_path().string() + "/vantik-kit-XXXXXX";
            std::vector<char> name(base.begin(), base.end());
            name.push_back('\0');
            if (mkdtemp(name.data()) != nullptr) path = name.data();
        }
        ~Holder() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
    };
    static Holder holder;
    return holder.path;
}

inline std::string PathOf(const std::string& name) {
    return TempDir() + "/" + name;
}

// Fixture programs run single-threaded: several test processes run at once,
// and a multi-threaded image program spinning against them can take minutes.
constexpr const char* kOneThread = "export MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1; ";

// Runs a shell command with its output silenced; true when it exits 0.
inline bool Shell(const std::string& command) {
    std::string full = std::string(kOneThread) + "(" + command + ") >/dev/null 2>&1";
    return std::system(full.c_str()) == 0;
}

// Runs a command and returns its standard output.
inline std::string Capture(const std::string& command) {
    std::string text;
    FILE* p = popen((kOneThread + command + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
    return text;
}

// Fills a fixture command template: every IN, OUT and {dir} in the template
// becomes the given input file, output file and the temporary folder. One
// pass over the template only: the paths put in are never searched again, as
// they may themselves contain "IN" or "OUT" (mkdtemp picks upper-case letters
// too), and searching them again would replace without end.
inline std::string ExpandCommand(const std::string& text, const std::string& in,
                                 const std::string& out, const std::string& dir) {
    const std::pair<std::string, const std::string*> keys[] = {
        {"IN", &in}, {"OUT", &out}, {"{dir}", &dir}};
    std::string result;
    for (size_t at = 0; at < text.size();) {
        bool matched = false;
        for (const auto& [key, value] : keys)
            if (text.compare(at, key.size(), key) == 0) {
                result += *value;
                at += key.size();
                matched = true;
                break;
            }
        if (!matched) result += text[at++];
    }
    return result;
}

inline bool HaveTool(const std::string& name) {
    static std::map<std::string, bool> known;
    auto it = known.find(name);
    if (it == known.end()) it = known.emplace(name, Shell("command -v " + name)).first;
    return it->second;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Reference pictures (37 x 23, odd sizes so that rows need padding).
constexpr uint32_t kW = 37;
constexpr uint32_t kH = 23;

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Many colours: for truecolour formats.
inline Rgb RichAt(uint32_t x, uint32_t y) {
    return Rgb{static_cast<uint8_t>(x * 255 / (kW - 1)), static_cast<uint8_t>(y * 255 / (kH - 1)),
               static_cast<uint8_t>((x * 13 + y * 29) & 255)};
}

// Eight colours: for palette formats.
inline Rgb FewAt(uint32_t x, uint32_t y) {
    static const Rgb kColours[8] = {{255, 0, 0},   {0, 255, 0},     {0, 0, 255}, {255, 255, 0},
                                    {0, 255, 255}, {255, 255, 255}, {0, 0, 0},   {128, 64, 32}};
    return kColours[(x / 5 + y / 3) % 8];
}

inline uint8_t GreyAt(uint32_t x, uint32_t y) {
    return static_cast<uint8_t>((x * 7 + y * 11) & 255);
}

// true = black.
inline bool InkAt(uint32_t x, uint32_t y) {
    return (x * x + y * 3) % 7 < 3;
}

inline void WriteRefs() {
    static bool done = false;
    if (done) return;
    done = true;
    std::string head6 = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
    std::vector<uint8_t> rich(head6.begin(), head6.end()), few(head6.begin(), head6.end());
    std::string head5 = "P5\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
    std::vector<uint8_t> grey(head5.begin(), head5.end());
    std::string head4 = "P4\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n";
    std::vector<uint8_t> bits(head4.begin(), head4.end());
    for (uint32_t y = 0; y < kH; ++y) {
        std::vector<uint8_t> row((kW + 7) / 8, 0);
        for (uint32_t x = 0; x < kW; ++x) {
            Rgb a = RichAt(x, y), b = FewAt(x, y);
            rich.insert(rich.end(), {a.r, a.g, a.b});
            few.insert(few.end(), {b.r, b.g, b.b});
            grey.push_back(GreyAt(x, y));
            if (InkAt(x, y)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        bits.insert(bits.end(), row.begin(), row.end());
    }
    WriteBytes(PathOf("rich.ppm"), rich);
    WriteBytes(PathOf("few.ppm"), few);
    WriteBytes(PathOf("grey.pgm"), grey);
    WriteBytes(PathOf("ink.pbm"), bits);
}

inline Rgb ColourOf(const KitImage& img, uint32_t x, uint32_t y) {
    KitRgbQuad q = img.GetPixelColor(x, y);
    return Rgb{q.red, q.green, q.blue};
}

}  // namespace kittest
