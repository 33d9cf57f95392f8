// kernel.cpp - global memory blocks and critical sections.
//
// A handle is the address of a BlockSlot, a small record that says whether
// the block is live and where its bytes are. Slots come from chunks that are
// never given back to the heap; a freed block's slot is marked dead and
// queued for reuse behind every other dead slot, so a stale handle names a
// new block as late as possible. Every operation can thus check a handle
// that was freed (even twice, even by another module) without reading freed
// memory: the bytes are freed, the slot that described them is not. A
// handle that was never a block is told apart by the slot's magic word.
//
// Each module (library or program) that contains this layer has its own slot
// pool; a slot records its pool, so a block made by one module can be locked
// and freed by another and its slot goes back to the pool it came from.

#include "kernel.h"

#include <cstdlib>

namespace {

constexpr uint64_t kSlotMagic = 0x564b4e4c534c4f54ull;  // "VKNLSLOT"
constexpr int kSlotsPerChunk = 256;

struct SlotPool;

struct alignas(16) BlockSlot {
    uint64_t magic;       // kSlotMagic from the slot's creation on; never changes
    uint32_t live;        // 1 from GlobalAlloc to GlobalFree, 0 while queued
    uint32_t lockCount;   // GlobalLock minus GlobalUnlock calls
    uint32_t flags;       // flags given to GlobalAlloc
    size_t size;          // bytes asked for
    void* bytes;          // the caller's bytes (C run-time heap); null when dead
    SlotPool* owner;      // the pool the slot belongs to; guards the fields above
    BlockSlot* nextFree;  // next dead slot in the pool's reuse queue
};

struct SlotChunk {
    SlotChunk* next;                  // chunks of the pool, newest first
    BlockSlot slots[kSlotsPerChunk];  // slots handed out from this chunk
};

// The process-wide state of one module, kept in one place because a handle
// must stay checkable for as long as a caller may hold it: constant-
// initialised so that blocks can be made before any constructor runs, never
// destroyed. Empty form: no chunks, an empty queue.
struct SlotPool {
    pthread_mutex_t mutex;  // guards every field and every slot of the pool
    SlotChunk* chunks;      // every chunk allocated, kept reachable
    BlockSlot* firstFree;   // dead slots ready for reuse, oldest first
    BlockSlot* lastFree;    // the newest dead slot; null when the queue is empty
};

SlotPool gPool = {PTHREAD_MUTEX_INITIALIZER, nullptr, nullptr, nullptr};

// Puts a dead slot at the end of its pool's reuse queue. Caller holds the
// pool's mutex.
void QueueSlot(SlotPool* pool, BlockSlot* slot) {
    slot->nextFree = nullptr;
    if (pool->lastFree == nullptr)
        pool->firstFree = slot;
    else
        pool->lastFree->nextFree = slot;
    pool->lastFree = slot;
}

// The oldest dead slot of the pool, after a new chunk when none is queued;
// null when memory runs out. Caller holds the pool's mutex.
BlockSlot* TakeSlot(SlotPool* pool) {
    if (pool->firstFree == nullptr) {
        auto* chunk = static_cast<SlotChunk*>(std::calloc(1, sizeof(SlotChunk)));
        if (chunk == nullptr) return nullptr;
        chunk->next = pool->chunks;
        pool->chunks = chunk;
        for (BlockSlot& slot : chunk->slots) {
            slot.magic = kSlotMagic;
            slot.owner = pool;
            QueueSlot(pool, &slot);
        }
    }
    BlockSlot* slot = pool->firstFree;
    pool->firstFree = slot->nextFree;
    if (pool->firstFree == nullptr) pool->lastFree = nullptr;
    slot->nextFree = nullptr;
    return slot;
}

// The slot behind a handle with its pool's mutex held, or null (nothing
// held) when the handle is null, misaligned or not a slot. Dead slots are
// returned too: the caller checks live.
BlockSlot* LockSlot(HGLOBAL block) {
    if (block == nullptr || reinterpret_cast<uintptr_t>(block) % alignof(BlockSlot) != 0)
        return nullptr;
    auto* slot = static_cast<BlockSlot*>(block);
    if (slot->magic != kSlotMagic) return nullptr;
    pthread_mutex_lock(&slot->owner->mutex);
    return slot;
}

void UnlockSlot(BlockSlot* slot) {
    pthread_mutex_unlock(&slot->owner->mutex);
}

}  // namespace

extern "C" {

HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes) {
    if (bytes == 0) return nullptr;
    void* memory = (flags & GMEM_ZEROINIT) ? std::calloc(1, bytes) : std::malloc(bytes);
    if (memory == nullptr) return nullptr;
    pthread_mutex_lock(&gPool.mutex);
    BlockSlot* slot = TakeSlot(&gPool);
    if (slot != nullptr) {
        slot->live = 1;
        slot->lockCount = 0;
        slot->flags = flags;
        slot->size = bytes;
        slot->bytes = memory;
    }
    pthread_mutex_unlock(&gPool.mutex);
    if (slot == nullptr) std::free(memory);
    return slot;
}

void* GlobalLock(HGLOBAL block) {
    BlockSlot* slot = LockSlot(block);
    if (slot == nullptr) return nullptr;
    void* bytes = nullptr;
    if (slot->live) {
        slot->lockCount++;
        bytes = slot->bytes;
    }
    UnlockSlot(slot);
    return bytes;
}

int GlobalUnlock(HGLOBAL block) {
    BlockSlot* slot = LockSlot(block);
    if (slot == nullptr) return 0;
    int stillLocked = 0;
    if (slot->live && slot->lockCount != 0) {
        slot->lockCount--;
        stillLocked = slot->lockCount != 0;
    }
    UnlockSlot(slot);
    return stillLocked;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    BlockSlot* slot = LockSlot(block);
    if (slot == nullptr) return block;
    if (!slot->live) {
        UnlockSlot(slot);
        return block;
    }
    void* bytes = slot->bytes;
    slot->live = 0;
    slot->lockCount = 0;
    slot->size = 0;
    slot->bytes = nullptr;
    QueueSlot(slot->owner, slot);
    UnlockSlot(slot);
    std::free(bytes);
    return nullptr;
}

size_t GlobalSize(HGLOBAL block) {
    BlockSlot* slot = LockSlot(block);
    if (slot == nullptr) return 0;
    size_t size = slot->live ? slot->size : 0;
    UnlockSlot(slot);
    return size;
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
