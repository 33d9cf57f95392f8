// output_names.h - where the output of an input goes.
#pragma once

#include <string>

// The output path of one input.
//   input   the input path as given
//   output  the -o value, or "" when none was given
//   ext     the output's extension without the dot ("bmp")
// Without -o: NAME.vantik.EXT beside the input, NAME being the input's file
// name without its last extension. With -o naming an existing folder, or
// ending with '/': FOLDER/NAME.EXT. Otherwise -o itself.
std::string OutputPathFor(const std::string& input, const std::string& output,
                          const std::string& ext);

// True when -o names a folder (an existing one, or a path ending with '/').
bool NamesFolder(const std::string& output);
