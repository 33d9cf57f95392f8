// write_drawn_pages DIR - writes the golden table's drawn pages into DIR as
// one-bit BMP files named after the pages ("drawn:banner" as banner.bmp), for
// programs outside the test suite (the Windows check) to run.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "golden_drawn_pages.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_drawn_pages DIR\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    int written = 0;
    for (const auto& [name, make] : goldenpages::DrawnPages()) {
        std::string file = name.substr(name.find(':') + 1) + ".bmp";
        std::vector<uint8_t> bytes = make();
        std::ofstream out(folder / file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "write_drawn_pages: %s: cannot write\n",
                         (folder / file).string().c_str());
            return 1;
        }
        ++written;
    }
    std::printf("%d drawn pages written to %s\n", written, folder.string().c_str());
    return 0;
}
