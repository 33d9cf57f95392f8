// output_file.h - files written whole or not at all.
//
// Bytes go to a temporary file in the target's folder, which is renamed onto
// the target once complete, so a reader never sees half a file and a failure
// or an interruption leaves nothing behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes bytes to path through a temporary file in the same folder. Returns
// "" on success, else the reason (no temporary file is left).
std::string WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

// Makes SIGINT and SIGTERM remove any temporary file being written and end
// the process with status 130 or 143.
void RemoveTemporariesOnSignal();
