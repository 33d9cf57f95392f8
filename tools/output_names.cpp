// output_names.cpp - where the output of an input goes.

#include "output_names.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

bool NamesFolder(const std::string& output) {
    if (output.empty()) return false;
    if (output.back() == '/') return true;
    std::error_code error;
    return fs::is_directory(output, error);
}

std::string OutputPathFor(const std::string& input, const std::string& output,
                          const std::string& ext) {
    fs::path in(input);
    std::string name = in.filename().stem().string();
    if (output.empty()) return (in.parent_path() / (name + ".vantik." + ext)).string();
    if (NamesFolder(output)) return (fs::path(output) / (name + "." + ext)).string();
    return output;
}
