// kernel.cpp - global memory blocks and critical sections.
//
// A handle is the address of a BlockHeader; the caller's bytes follow it.
// The header's magic word tells a block from anything else, so GlobalFree
// and GlobalLock can refuse a handle that is not (or no longer) a block.

#include "kernel.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t kBlockMagic = 0x564b4e4c424c4f43ull;  // "VKNLBLOC"
constexpr uint64_t kFreedMagic = 0x4652454544424c4bull;

struct alignas(16) BlockHeader {
    uint64_t magic;      // kBlockMagic while the block is allocated
    size_t size;         // bytes asked for
    uint32_t lockCount;  // GlobalLock minus GlobalUnlock calls
    uint32_t flags;      // flags given to GlobalAlloc
};

BlockHeader* HeaderOf(HGLOBAL block) {
    if (block == nullptr) return nullptr;
    BlockHeader* header = static_cast<BlockHeader*>(block);
    return header->magic == kBlockMagic ? header : nullptr;
}

}  // namespace

extern "C" {

HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    void* memory = (flags & GMEM_ZEROINIT) ? std::calloc(1, sizeof(BlockHeader) + bytes)
                                           : std::malloc(sizeof(BlockHeader) + bytes);
    if (memory == nullptr) return nullptr;
    BlockHeader* header = static_cast<BlockHeader*>(memory);
    header->magic = kBlockMagic;
    header->size = bytes;
    header->lockCount = 0;
    header->flags = flags;
    return header;
}

void* GlobalLock(HGLOBAL block) {
    BlockHeader* header = HeaderOf(block);
    if (header == nullptr) return nullptr;
    header->lockCount++;
    return header + 1;
}

int GlobalUnlock(HGLOBAL block) {
    BlockHeader* header = HeaderOf(block);
    if (header == nullptr || header->lockCount == 0) return 0;
    header->lockCount--;
    return header->lockCount != 0;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    BlockHeader* header = HeaderOf(block);
    if (header == nullptr) return block;
    header->magic = kFreedMagic;
    std::free(header);
    return nullptr;
}

size_t GlobalSize(HGLOBAL block) {
    BlockHeader* header = HeaderOf(block);
    return header == nullptr ? 0 : header->size;
}

void InitializeCriticalSection(CRITICAL_SECTION* section) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    section->initialised = 1;
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
    if (!section->initialised) return;
    pthread_mutex_destroy(&section->mutex);
    section->initialised = 0;
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
    pthread_mutex_lock(&section->mutex);
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
    pthread_mutex_unlock(&section->mutex);
}

}  // extern "C"
