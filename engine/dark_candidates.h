// dark_candidates.h - proposes dark bands of a page that may hold inverted text.
#pragma once

#include <cstdint>

#include "records.h"

struct DarkCandidate {
    int32_t left;      // first column of the band's box
    int32_t right;     // one past the last column
    int32_t top;       // first row of the band
    int32_t bottom;    // one past the last row
    int32_t darkness;  // ink per mille of the box (BoxDarkness)
};

// Empty: count 0, items null.
struct DarkCandidateList {
    int32_t count;
    DarkCandidate* items;  // owned
};

void ReleaseDarkCandidates(DarkCandidateList* list);

int32_t FindDarkCandidates(const BitImage* page, int32_t minDarkRowWidth,
                           DarkCandidateList* candidates);
int32_t BandCandidates(const Component* component, DarkCandidateList* list, int32_t minRowWidth,
                       int32_t level);
// Writes up to n/2 (s, e) pairs into bands (2 * n entries suffice); returns the count.
int32_t FindBands(const int32_t* values, int32_t n, int32_t level, int32_t minLength,
                  int32_t* bands);
int32_t BoxDarkness(const BitImage* page, DarkCandidate* candidate);
