// largest_new.cpp - replaces the program's operator new and delete to record
// the largest request (see largest_new.h). Kept in a file of its own so that
// nothing allocating is compiled beside the replacement.

#include "largest_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> g_largest{0};
}  // namespace

namespace kittest {

void ResetLargestNew() {
    g_largest.store(0, std::memory_order_relaxed);
}
std::size_t LargestNew() {
    return g_largest.load(std::memory_order_relaxed);
}

}  // namespace kittest

void* operator new(std::size_t n) {
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    while (n > seen && !g_largest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
    }
    if (void* p = std::malloc(n != 0 ? n : 1)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
