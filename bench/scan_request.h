// scan_request.h - the extraction request for a whole page, shared by the
// benchmarks that time ExtractComponents.
#ifndef VANTIK_BENCH_SCAN_REQUEST_H
#define VANTIK_BENCH_SCAN_REQUEST_H

#include <cstdint>

#include "bitimage.h"
#include "records.h"

// A request for every row of page with the given scan flags; the tables
// ExtractComponents hands back are the caller's to release.
inline ScanInfo ScanRequestFor(const BitImage& page, int32_t flags) {
    ScanInfo info{};
    info.rows = page.rows;
    info.width = page.width;
    info.stride = page.stride;
    info.flags = flags;
    info.polarity = page.polarity;
    info.firstRow = page.firstRow;
    return info;
}

#endif  // VANTIK_BENCH_SCAN_REQUEST_H
