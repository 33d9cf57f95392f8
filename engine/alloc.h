// alloc.h - the engine's one allocation layer and its process-wide scratch.
//
// Every engine allocation goes through EngineAlloc: zero-filled, with the
// size computed without overflow. A test can make the n-th allocation from
// now fail (SetAllocationFailure) to prove that each failure path returns
// status 1 and releases everything.
//
// Scratch lines are process-wide int32 arrays that the stages reuse (coded
// lines, label and gap arrays). They grow to the largest request and are
// kept; the engine's lock serialises every user.
#pragma once

#include <cstddef>
#include <cstdint>

// Zero-filled block of count * size bytes (at least one byte), 16-byte
// aligned, or null when the product overflows, memory runs out, or an
// injected failure falls due. Small blocks come from a pool kept across
// pages (not in AddressSanitizer builds); any thread may call it.
void* EngineAlloc(size_t count, size_t size);

// As EngineAlloc, counted and failing alike, but the bytes are left as they
// come: for arrays the caller writes in full before reading any of them.
void* EngineAllocUninitialized(size_t count, size_t size);

// Releases a block from EngineAlloc (and from nothing else); null does nothing.
void EngineFree(void* block);

// Number of blocks from EngineAlloc not yet released (tests: a finished
// operation leaves this where it was).
int64_t LiveBlocks();

// Typed form: count elements of T, zero-filled. count < 0 gives null.
template <typename T>
T* EngineAllocArray(int64_t count) {
    if (count < 0) return nullptr;
    return static_cast<T*>(EngineAlloc(static_cast<size_t>(count), sizeof(T)));
}

// Typed form of EngineAllocUninitialized.
template <typename T>
T* EngineAllocArrayUninitialized(int64_t count) {
    if (count < 0) return nullptr;
    return static_cast<T*>(EngineAllocUninitialized(static_cast<size_t>(count), sizeof(T)));
}

// Test hook: the nth allocation from now fails (once); 0 switches failures off.
void SetAllocationFailure(int64_t nth);

// Number of EngineAlloc calls since the last SetAllocationFailure.
int64_t AllocationCount();

// Process-wide scratch lines, one per user so that nested users never share.
enum ScratchId : int32_t {
    kScratchBands = 0,        // band table of the dark-candidate finder
    kScratchZoneContent,      // column coding of the zone classifier
    kScratchMemberLabels,     // member splitting: labels
    kScratchMemberGaps,       // member splitting: gaps of a piece
    kScratchMemberWidths,     // member splitting: widths of a piece
    kScratchMemberNewLabels,  // member splitting: new labels of a piece
    kScratchMemberHistogram,  // member splitting: gap histogram
    kScratchRowExtents,       // exact detection: each candidate row's ink extent
    kScratchSpare2,
    kScratchSpare3,
    kScratchLineCount
};

// The scratch line id with room for at least count int32, or null when it
// cannot grow (out of memory). Its contents are unspecified.
int32_t* ScratchInts(ScratchId id, int64_t count);

// Releases every scratch line (library unload, tests), and the pool's memory
// when no block is in use.
void ReleaseAllScratch();

// Gives the pool's wholly unused slabs back to the C heap when the pool holds
// more than keepBytes (after a page far larger than usual); below that the
// pool is kept for the next page. Blocks in use are not touched.
void TrimEnginePool(size_t keepBytes);
