// output_names.h - output formats and where the outputs of an input go.
#pragma once

#include <cstdint>
#include <string>

// text with ASCII letters in lower case.
std::string LowerCase(std::string text);

// The formats the tool writes.
enum class OutputFormat : int32_t {
    kNone = 0,  // not decided
    kBmp,
    kPng,
    kTiff,
    kPbm,
};

// The format named by a --format value (bmp, png, tiff, tif, pbm); kNone
// for anything else.
OutputFormat FormatFromName(const std::string& name);

// The format an extension (any case, without the dot) names among those the
// tool writes; kNone when it names none of them.
OutputFormat FormatFromExtension(const std::string& extension);

// True when the extension (any case) names an image format that the tool
// reads but cannot write (jpg, gif, ...): such an output name is a mistake.
bool ExtensionNamesUnwritableImage(const std::string& extension);

// The default output format of an input: its own format (judged by the
// extension of its path) when the tool writes it, else PNG.
OutputFormat DefaultFormatForInput(const std::string& inputPath);

// The extension an output of format gets: the input's own extension when it
// already names that format (keeping its case, "TIF" stays "TIF"), else the
// usual one (bmp, png, tif, pbm).
std::string OutputExtension(OutputFormat format, const std::string& inputPath);

// The output path of one input.
//   input   the input path as given ("-" for standard input, named "stdin")
//   output  the -o value, or "" when none was given
//   folder  true when the outputs go into the folder `output`
//   ext     the output's extension without the dot
// Without -o: NAME.vantik.EXT beside the input, NAME being the input's file
// name without its last extension. Into a folder: FOLDER/NAME.EXT, only the
// file name of the input being used. Otherwise -o itself.
std::string OutputPathFor(const std::string& input, const std::string& output, bool folder,
                          const std::string& ext);

// The output path of page `page` (from 1) when an input's pages go to
// separate files: "-NNNN" (four digits at least) before the extension of
// the single-page path ("a/b.png" -> "a/b-0002.png").
std::string PagePath(const std::string& singlePath, int32_t page);

// True when -o names a folder (an existing one, or a path ending with '/').
bool NamesFolder(const std::string& output);

// The file name an input goes by in messages and JSON ("stdin" for "-").
std::string DisplayName(const std::string& input);
