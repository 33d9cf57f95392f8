// progress.h - a progress line on a terminal: inputs and pages done, pages
// per second, time left. Nothing is shown unless standard error is a
// terminal, and nothing before there is more than one page to speak of.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class Progress {
  public:
    // totalInputs: the inputs this run will process (0 when unknown).
    // enabled false: the line is never shown (-q).
    Progress(int64_t totalInputs, bool enabled);
    // Records work done and redraws the line at most a few times a second.
    void Update(int64_t inputsDone, int64_t pagesDone);
    // Removes the line so that a message can be printed; the next Update
    // draws it again.
    void Clear();
    // Removes the line for good.
    void Finish();

  private:
    void Draw();

    int64_t totalInputs_;
    bool enabled_;
    bool shown_ = false;
    int64_t inputsDone_ = 0;
    int64_t pagesDone_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

// "h:mm:ss" of a number of seconds.
std::string FormatDuration(double seconds);
