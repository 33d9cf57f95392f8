// bmp_fixtures.h - BMP files read through the direct path in tests, and small
// file helpers (the files themselves are drawn by drawing.h).
#pragma once

#include <unistd.h>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "drawing.h"
#include "kit_image.h"

namespace bmpfix {

inline void Put32(std::vector<uint8_t>* bytes, size_t at, int32_t value) {
    std::memcpy(&(*bytes)[at], &value, 4);
}

inline int32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
    int32_t value;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}

inline std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A file read by the 1-bit BMP direct path, as the tests look at it.
struct DirectPage {
    std::string reason;        // "" when read; else the kit's reason
    bool taken = false;        // the direct path took the file (a 1-bit BMP)
    std::vector<uint8_t> dib;  // the packed DIB the engine gets
    int32_t width = 0;
    int32_t height = 0;  // rows (positive)
    bool topDown = false;
    KitBmpDirect record;  // the kit's record (its dib already freed)
};

inline DirectPage ReadDirect(const std::vector<uint8_t>& file) {
    DirectPage page;
    KitDirectResult result =
        KitReadBmp1Direct(file.data(), file.size(), &page.record, &page.reason);
    page.taken = result != kKitDirectNotBmp1;
    if (result != kKitDirectDone) {
        if (page.reason.empty()) page.reason = "not a 1-bit BMP";
        return page;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(GlobalLock(page.record.dib));
    page.dib.assign(bytes, bytes + GlobalSize(page.record.dib));
    GlobalUnlock(page.record.dib);
    GlobalFree(page.record.dib);
    page.record.dib = nullptr;
    page.width = Get32(page.dib, 4);
    page.height = Get32(page.dib, 8) < 0 ? -Get32(page.dib, 8) : Get32(page.dib, 8);
    page.topDown = page.record.topDown;
    return page;
}

// FNV-1a, 64 bits.
inline uint64_t Fnv1a64(const uint8_t* bytes, size_t count) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// A fresh empty folder under the system's temporary folder.
inline std::filesystem::path FreshFolder(const std::string& name) {
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("vantik-test-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace bmpfix
