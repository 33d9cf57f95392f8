// alloc.cpp - zero-filling allocation with failure injection, scratch lines.
//
// The analysis makes many small blocks and frees them soon after (a run array
// per row, six profile arrays per component), page after page. Blocks up to
// kLargestPooled bytes therefore come from a pool: size classes with free
// lists, carved from slabs that are kept for the next page, so a block is a
// pop and a memset instead of a trip through the C heap. Larger blocks, and
// every block in builds with AddressSanitizer (so that it still sees each
// block's bounds, use after free and leaks), go to calloc and free. A page
// far larger than usual leaves many slabs behind; TrimEnginePool gives the
// wholly free ones back after the run.

#include "alloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define VANTIK_POOL_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTIK_POOL_BLOCKS 0
#endif
#endif
#ifndef VANTIK_POOL_BLOCKS
#define VANTIK_POOL_BLOCKS 1
#endif

namespace {

int64_t gFailAt = 0;      // allocation number that fails; 0 = none
int64_t gAllocCount = 0;  // allocations since the last SetAllocationFailure

// Every block is preceded by a header of this size (which keeps the payload
// 16-byte aligned) holding its size class (kLargeClass for calloc'd blocks)
// and, for a pooled block, its slab at kSlabOffset.
constexpr size_t kHeaderBytes = 16;
constexpr size_t kSlabOffset = 8;
constexpr uint32_t kLargeClass = 0xFFFFFFFFu;

// Pooled sizes: multiples of 16 up to 256, then four classes per power of
// two up to kLargestPooled.
constexpr size_t kLargestPooled = 32768;
constexpr size_t kSlabBytes = 1 << 20;
constexpr int kClassCount = 16 + 4 * 7;  // 16..256 by 16; 320..32768

struct PoolBlock {
    PoolBlock* next;  // next free block of the class
};

struct Slab {
    Slab* next;    // earlier slab
    int64_t live;  // blocks of this slab handed out and not yet freed
};
static_assert(sizeof(Slab) <= 16, "a slab's record fits in the room before its first block");

// A spin lock: held for a few instructions, and almost never contended (the
// engine's own lock serialises the analysis; only Vantik_Init and
// Vantik_Done allocate outside it), where a mutex would cost more than the
// pool saves.
class SpinLock {
  public:
    void lock() {
        while (flag_.test_and_set(std::memory_order_acquire)) {
        }
    }
    void unlock() { flag_.clear(std::memory_order_release); }

  private:
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

// Holds a spin lock for a scope.
class Hold {
  public:
    explicit Hold(SpinLock& lock) : lock_(lock) { lock_.lock(); }
    ~Hold() { lock_.unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

  private:
    SpinLock& lock_;
};

struct Pool {
    SpinLock lock;  // Vantik_Init and Vantik_Done allocate outside the engine's lock
    PoolBlock* free[kClassCount] = {};  // free blocks per class
    Slab* slabs = nullptr;              // every slab, newest first
    uint8_t* bump = nullptr;            // unused part of the newest slab
    size_t bumpLeft = 0;
    size_t slabCount = 0;  // slabs held
    int64_t live = 0;      // blocks handed out and not yet freed
};

Pool gPool;

// Payload bytes of class c.
size_t ClassBytes(int c) {
    if (c < 16) return static_cast<size_t>(c + 1) * 16;
    int step = (c - 16) / 4, quarter = (c - 16) % 4;  // 256 * 2^step * (1 + (quarter + 1) / 4)
    return (static_cast<size_t>(256) << step) / 4 * static_cast<size_t>(5 + quarter);
}

// The smallest class holding bytes (1 .. kLargestPooled), looked up by
// bytes rounded up to 16.
struct ClassTable {
    uint8_t byUnits[kLargestPooled / 16 + 1];
    ClassTable() : byUnits{} {
        int c = 0;
        for (size_t units = 1; units <= kLargestPooled / 16; ++units) {
            while (ClassBytes(c) < units * 16) ++c;
            byUnits[units] = static_cast<uint8_t>(c);
        }
    }
};

int ClassOf(size_t bytes) {
    static const ClassTable table;
    return table.byUnits[(bytes + 15) / 16];
}

// A block of class c from the free list or the slab; null when out of memory.
// Called with the pool's lock held.
uint8_t* TakePooled(int c) {
    if (gPool.free[c] != nullptr) {
        PoolBlock* block = gPool.free[c];
        gPool.free[c] = block->next;
        return reinterpret_cast<uint8_t*>(block) - kHeaderBytes;
    }
    size_t need = kHeaderBytes + ClassBytes(c);
    if (gPool.bumpLeft < need) {
        // The rest of the old slab is left unused; it is small next to a slab.
        auto* slab = static_cast<uint8_t*>(std::malloc(kSlabBytes));
        if (slab == nullptr) return nullptr;
        auto* record = reinterpret_cast<Slab*>(slab);
        record->next = gPool.slabs;
        record->live = 0;
        gPool.slabs = record;
        ++gPool.slabCount;
        gPool.bump = slab + kHeaderBytes;
        gPool.bumpLeft = kSlabBytes - kHeaderBytes;
    }
    uint8_t* header = gPool.bump;
    gPool.bump += need;
    gPool.bumpLeft -= need;
    Slab* slab = gPool.slabs;
    std::memcpy(header + kSlabOffset, &slab, sizeof slab);
    return header;
}

// The slab a pooled block's header belongs to.
Slab* SlabOf(const uint8_t* header) {
    Slab* slab;
    std::memcpy(&slab, header + kSlabOffset, sizeof slab);
    return slab;
}

struct ScratchLine {
    int32_t* values;   // owned through EngineAlloc
    int64_t capacity;  // entries
};

ScratchLine gScratch[kScratchLineCount];

}  // namespace

namespace {

// EngineAlloc and EngineAllocUninitialized: zero says whether the payload is
// cleared.
void* Allocate(size_t count, size_t size, bool zero) {
    ++gAllocCount;
    if (gFailAt != 0 && gAllocCount == gFailAt) return nullptr;
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    size_t bytes = count * size;
    if (bytes == 0) bytes = 1;
    if (!VANTIK_POOL_BLOCKS || bytes > kLargestPooled) {
        if (bytes > SIZE_MAX - kHeaderBytes) return nullptr;
        auto* header = static_cast<uint8_t*>(zero ? std::calloc(kHeaderBytes + bytes, 1)
                                                  : std::malloc(kHeaderBytes + bytes));
        if (header == nullptr) return nullptr;
        std::memcpy(header, &kLargeClass, sizeof kLargeClass);
        Hold hold(gPool.lock);
        ++gPool.live;
        return header + kHeaderBytes;
    }
    int c = ClassOf(bytes);
    uint8_t* header;
    {
        Hold hold(gPool.lock);
        header = TakePooled(c);
        if (header == nullptr) return nullptr;
        ++gPool.live;
        ++SlabOf(header)->live;
    }
    uint32_t sizeClass = static_cast<uint32_t>(c);
    std::memcpy(header, &sizeClass, sizeof sizeClass);
    if (zero) std::memset(header + kHeaderBytes, 0, bytes);
    return header + kHeaderBytes;
}

}  // namespace

void* EngineAlloc(size_t count, size_t size) {
    return Allocate(count, size, true);
}

void* EngineAllocUninitialized(size_t count, size_t size) {
    return Allocate(count, size, false);
}

void EngineFree(void* block) {
    if (block == nullptr) return;
    uint8_t* header = static_cast<uint8_t*>(block) - kHeaderBytes;
    uint32_t sizeClass;
    std::memcpy(&sizeClass, header, sizeof sizeClass);
    Hold hold(gPool.lock);
    --gPool.live;
    if (sizeClass == kLargeClass) {
        std::free(header);
        return;
    }
    --SlabOf(header)->live;
    auto* free = static_cast<PoolBlock*>(block);
    free->next = gPool.free[sizeClass];
    gPool.free[sizeClass] = free;
}

int64_t LiveBlocks() {
    Hold hold(gPool.lock);
    return gPool.live;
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
    // Its contents are unspecified: no filling.
    int32_t* values = EngineAllocArrayUninitialized<int32_t>(capacity);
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
    // The pool's slabs go too, once no block of them is in use.
    Hold hold(gPool.lock);
    if (gPool.live != 0) return;
    while (gPool.slabs != nullptr) {
        Slab* slab = gPool.slabs;
        gPool.slabs = slab->next;
        std::free(slab);
    }
    for (PoolBlock*& list : gPool.free) list = nullptr;
    gPool.bump = nullptr;
    gPool.bumpLeft = 0;
    gPool.slabCount = 0;
}

void TrimEnginePool(size_t keepBytes) {
    Hold hold(gPool.lock);
    if (gPool.slabCount * kSlabBytes <= keepBytes) return;
    // Unlink the free blocks of every slab none of whose blocks is in use,
    // then free those slabs (the newest too: its unused rest goes with it).
    for (PoolBlock*& list : gPool.free) {
        PoolBlock** link = &list;
        while (*link != nullptr) {
            const uint8_t* header = reinterpret_cast<const uint8_t*>(*link) - kHeaderBytes;
            if (SlabOf(header)->live == 0)
                *link = (*link)->next;
            else
                link = &(*link)->next;
        }
    }
    Slab** link = &gPool.slabs;
    bool newest = true;
    while (*link != nullptr) {
        Slab* slab = *link;
        if (slab->live == 0) {
            if (newest) {
                gPool.bump = nullptr;
                gPool.bumpLeft = 0;
            }
            *link = slab->next;
            std::free(slab);
            --gPool.slabCount;
        } else {
            link = &slab->next;
        }
        newest = false;
    }
}
