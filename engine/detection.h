// detection.h - finds inverted text regions of a page and turns them in place.
#pragma once

#include <cstdint>

#include "records.h"

void ReleaseZoneRecords(ZoneRecordList* list);

// Returns 0, or 1 out of memory (regions confirmed so far stay corrected;
// zones stays empty).
int32_t DetectInvertedZones(BitImage* page, ZoneRecordList* zones, int32_t minDarkRowWidth,
                            int32_t param301);

// firstStart/lastEnd: owned arrays of rows entries (released with EngineFree).
int32_t FirstLastInk(const BitImage* image, int32_t** firstStart, int32_t** lastEnd);
int32_t CleanRowMargins(BitImage* image);
int32_t InkPermille(const BitImage* image, int32_t* permille);
int32_t WriteBackInverted(const BitImage* untouched, BitImage* page, int32_t top, int32_t left);
