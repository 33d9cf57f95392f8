// output_names.cpp - output formats and where the outputs of an input go.

#include "output_names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "kit_image.h"

namespace fs = std::filesystem;

std::string LowerCase(std::string text) {
    // The lambda takes unsigned char so that bytes above 127 never reach std::tolower as negative
    // values, which would be undefined.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

OutputFormat FormatFromName(const std::string& name) {
    std::string lower = LowerCase(name);
    if (lower == "bmp") return OutputFormat::kBmp;
    if (lower == "png") return OutputFormat::kPng;
    // Both spellings give kTiff, so "tif" is accepted wherever the tool reads a format name.
    if (lower == "tiff" || lower == "tif") return OutputFormat::kTiff;
    if (lower == "pbm") return OutputFormat::kPbm;
    return OutputFormat::kNone;
}

OutputFormat FormatFromExtension(const std::string& extension) {
    std::string lower = LowerCase(extension);
    // "pnm" is accepted here as an extension but not by FormatFromName, so a --format value of
    // "pnm" gives kNone.
    if (lower == "pnm") return OutputFormat::kPbm;
    return FormatFromName(lower);
}

bool ExtensionNamesUnwritableImage(const std::string& extension) {
    return FormatFromExtension(extension) == OutputFormat::kNone &&
           (ImageTypeFromExtension(extension) != kKitFormatUnknown ||
            LowerCase(extension) == "pbm");
}

OutputFormat DefaultFormatForInput(const std::string& inputPath) {
    std::string lower = LowerCase(ExtensionOf(inputPath));
    // pgm and ppm are not among the names FormatFromExtension knows, so without this line they
    // would fall through to PNG rather than the portable anymap the tool writes.
    if (lower == "pgm" || lower == "ppm") return OutputFormat::kPbm;
    OutputFormat format = FormatFromExtension(lower);
    return format == OutputFormat::kNone ? OutputFormat::kPng : format;
}

std::string OutputExtension(OutputFormat format, const std::string& inputPath) {
    std::string own = ExtensionOf(inputPath);
    // The input's spelling wins when it already names the format: "scan.TIF" with kTiff gives
    // "TIF", and "x.pnm" with kPbm gives "pnm".
    if (format != OutputFormat::kNone && FormatFromExtension(own) == format) return own;
    switch (format) {
        case OutputFormat::kBmp:
            return "bmp";
        case OutputFormat::kTiff:
            return "tif";
        case OutputFormat::kPbm:
            return "pbm";
        // Both kPng and kNone end here, so an undecided format gets "png".
        default:
            return "png";
    }
}

bool NamesFolder(const std::string& output) {
    if (output.empty() || output == "-") return false;
    // A trailing '/' counts even when the folder does not exist yet; the error_code form of
    // is_directory returns false instead of throwing when the path cannot be examined.
    if (output.back() == '/') return true;
    std::error_code error;
    return fs::is_directory(output, error);
}

std::string DisplayName(const std::string& input) {
    return input == "-" ? "stdin" : input;
}

std::string OutputPathFor(const std::string& input, const std::string& output, bool folder,
                          const std::string& ext) {
    fs::path in(input == "-" ? std::string("stdin") : input);
    std::string name = in.filename().stem().string();
    // Without -o, input "scans/p.tif" with ext "png" gives "scans/p.vantik.png"; standard input
    // has no parent, so it gives "stdin.vantik.png" in the current folder.
    if (output.empty()) return (in.parent_path() / (name + ".vantik." + ext)).string();
    // Only the stem of the input's file name is used, so inputs with the same stem in different
    // folders map to the same output in the folder.
    if (folder) return (fs::path(output) / (name + "." + ext)).string();
    return output;
}

std::string PagePath(const std::string& singlePath, int32_t page) {
    fs::path path(singlePath);
    char number[16];
    // %04d pads to four digits but never truncates: page 12345 gives "-12345", and 16 bytes hold
    // any int with its sign.
    std::snprintf(number, sizeof(number), "-%04d", static_cast<int>(page));
    fs::path name = path.filename();
    // "a/b.png" with page 2 gives "a/b-0002.png"; a name without an extension gets only the
    // suffix, "a/b" giving "a/b-0002".
    std::string renamed = name.stem().string() + number + name.extension().string();
    return (path.parent_path() / renamed).string();
}
