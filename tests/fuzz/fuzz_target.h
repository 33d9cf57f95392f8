// fuzz_target.h - what every fuzz target of the project defines: the
// libFuzzer entry point. Built with libFuzzer in the fuzzing build
// (-DVANTIK_FUZZ=ON, clang), and with replay_main.cpp everywhere else, where
// CTest replays the target's seeds and regression inputs without libFuzzer.
#pragma once

#include <cstddef>
#include <cstdint>

// Runs one input. Never fails on bad data: a crash, a sanitizer report, a
// leak, a hang or a memory blow-up is the finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
