// g4_reference.h - libtiff's decoding of one G4 strip, for checking the kit's
// own decoder against it (the decoder's tests and its fuzz target).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kit_tiff_stream.h"

namespace g4ref {

// What libtiff made of a strip: its rows (white 0, black 1, as its codec
// gives them) and whether it read them without an error or a warning.
struct Decoded {
    bool clean = false;
    std::vector<uint8_t> rows;  // rows x (width + 7) / 8 bytes, zero where the codec wrote nothing
};

struct Reports {
    bool any = false;
};

inline int Report(TIFF*, void* user, const char*, const char*, va_list) {
    static_cast<Reports*>(user)->any = true;
    return 1;
}

// Puts `data` as the one strip of a one-bit G4 TIFF of width x rows and has
// libtiff decode it.
inline Decoded DecodeWithLibtiff(const uint8_t* data, size_t size, uint32_t width, uint32_t rows) {
    Decoded result;
    std::vector<uint8_t> file;
    Reports reports;
    {
        KitTiffStream out;
        out.out = &file;
        TIFF* tif = KitTiffOpen(&out, "w", Report, Report, &reports, uint64_t{1} << 30);
        if (tif == nullptr) return result;
        KitTiffSetOneBitG4Fields(tif, width, rows, false, 0, 0);
        bool written = TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(data),
                                         static_cast<tmsize_t>(size)) >= 0 &&
                       TIFFWriteDirectory(tif) != 0;
        TIFFClose(tif);
        if (!written || reports.any) return result;
    }
    KitTiffStream in;
    in.data = file.data();
    in.size = file.size();
    TIFF* tif = KitTiffOpen(&in, "rm", Report, Report, &reports, uint64_t{1} << 30);
    if (tif == nullptr) return result;
    const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
    result.rows.assign(rowBytes * rows, 0);
    tmsize_t got =
        TIFFReadEncodedStrip(tif, 0, result.rows.data(), static_cast<tmsize_t>(result.rows.size()));
    TIFFClose(tif);
    result.clean = got >= 0 && !reports.any;
    return result;
}

}  // namespace g4ref
