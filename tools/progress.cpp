// progress.cpp - a progress line on a terminal.

#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace {

// Redraws are spaced at least this far apart, so a fast run prints about four lines a second.
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);

}  // namespace

// Rounds to the nearest whole second, turns a negative value into zero and never wraps the hours;
// for example 3725.6 s becomes 3726 and prints "1:02:06".
std::string FormatDuration(double seconds) {
    if (seconds < 0) seconds = 0;
    long total = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof(text), "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    return text;
}

// Whether standard error is a terminal is checked once, here, so a run whose output is redirected
// never draws.
Progress::Progress(int64_t totalInputs, bool enabled)
    : totalInputs_(totalInputs),
      enabled_(enabled && isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_ - kRedrawInterval) {}

void Progress::Update(int64_t inputsDone, int64_t pagesDone) {
    inputsDone_ = inputsDone;
    pagesDone_ = pagesDone;
    // The counts are stored before the checks so that a later Draw shows current numbers; a run of
    // at most one input and one page never draws.
    if (!enabled_ || (totalInputs_ <= 1 && pagesDone_ <= 1)) return;
    auto now = std::chrono::steady_clock::now();
    // The first draw, and the first after Clear, are immediate because shown_ is false.
    if (shown_ && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    Draw();
}

void Progress::Draw() {
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    double rate = elapsed > 0 ? static_cast<double>(pagesDone_) / elapsed : 0;
    std::string left = "?";
    // Time left is the mean time per finished input times the inputs still to do: 30 s for 3 of 10
    // gives 10 × 7 = 70 s, "0:01:10"; it stays "?" until an input is done or when the total is
    // unknown.
    if (inputsDone_ > 0 && totalInputs_ > 0)
        left = FormatDuration(elapsed / static_cast<double>(inputsDone_) *
                              static_cast<double>(totalInputs_ - inputsDone_));
    // "\r" returns to the start of the line and "\033[K" erases what is left of the previous,
    // longer line.
    std::fprintf(stderr, "\rvantik: %lld/%lld files, %lld pages, %.1f pages/s, %s left\033[K",
                 static_cast<long long>(inputsDone_), static_cast<long long>(totalInputs_),
                 static_cast<long long>(pagesDone_), rate, left.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void Progress::Clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
}

void Progress::Finish() {
    Clear();
    // Update still records counts after this but never draws again.
    enabled_ = false;
}
