// alloc.cpp - zero-filling allocation with failure injection, scratch lines.

#include "alloc.h"

#include <cstdlib>

namespace {

int64_t gFailAt = 0;      // allocation number that fails; 0 = none
int64_t gAllocCount = 0;  // allocations since the last SetAllocationFailure

struct ScratchLine {
    int32_t* values;   // owned through EngineAlloc
    int64_t capacity;  // entries
};

ScratchLine gScratch[kScratchLineCount];

}  // namespace

void* EngineAlloc(size_t count, size_t size) {
    ++gAllocCount;
    if (gFailAt != 0 && gAllocCount == gFailAt) return nullptr;
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    size_t bytes = count * size;
    return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void EngineFree(void* block) {
    std::free(block);
}

void SetAllocationFailure(int64_t nth) {
    gFailAt = nth < 0 ? 0 : nth;
    gAllocCount = 0;
}

int64_t AllocationCount() {
    return gAllocCount;
}

int32_t* ScratchInts(ScratchId id, int64_t count) {
    if (id < 0 || id >= kScratchLineCount || count < 0) return nullptr;
    ScratchLine& line = gScratch[id];
    if (line.values != nullptr && line.capacity >= count) return line.values;
    // Grow to at least twice the old size so a run of growing requests
    // allocates only a few times.
    int64_t capacity = count < 8192 ? 8192 : count;
    if (capacity < line.capacity * 2) capacity = line.capacity * 2;
    int32_t* values = EngineAllocArray<int32_t>(capacity);
    if (values == nullptr) return nullptr;
    EngineFree(line.values);
    line.values = values;
    line.capacity = capacity;
    return values;
}

void ReleaseAllScratch() {
    for (ScratchLine& line : gScratch) {
        EngineFree(line.values);
        line.values = nullptr;
        line.capacity = 0;
    }
}
