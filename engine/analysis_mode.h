// analysis_mode.h - how a page is analysed and written back: the one mode
// of the engine's runs and of the command.
//
//   AnalysisMode          exact or clean, valued as VANTIK_MODE_EXACT/_CLEAN
//   kDefaultAnalysisMode  what the command runs when no mode is asked for
//   AnalysisModeName      the mode's name in options and JSON
#pragma once

#include <cstdint>

#include "vantik.h"

// How a run analyses a page and what it writes back into its working copy.
// The values are those of the C interface's VANTIK_MODE_* and are written as
// they are between the command's processes.
enum class AnalysisMode : int32_t {
    kExact = VANTIK_MODE_EXACT,  // DetectInvertedZones, bit for bit (Vantik_Run)
    kClean = VANTIK_MODE_CLEAN,  // DetectCleanZones: whole verified blocks (Vantik_RunClean)
};

// The mode of a run nobody chose one for: the command's --mode default and a
// fresh ToolOptions.
constexpr AnalysisMode kDefaultAnalysisMode = AnalysisMode::kClean;

// "exact" or "clean"; any value other than kClean reads as "exact".
inline const char* AnalysisModeName(AnalysisMode mode) {
    return mode == AnalysisMode::kClean ? "clean" : "exact";
}
