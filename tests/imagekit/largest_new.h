// largest_new.h - the largest single request made through operator new since
// the last reset, in the image kit's test program (whose operator new is
// replaced in largest_new.cpp). The kit's pixel buffers are vectors, so tests
// use it to check that a reader refused a file before allocating for it.
#pragma once

#include <cstddef>

namespace kittest {

void ResetLargestNew();
std::size_t LargestNew();

}  // namespace kittest
