// Global memory blocks and critical sections of the kernel layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "kernel.h"

TEST(GlobalMemory, ZeroInitialisedBlockKeepsSizeAndLocksNest) {
    HGLOBAL block = GlobalAlloc(GHND, 100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 100u);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(bytes[i], 0);
    EXPECT_EQ(GlobalLock(block), bytes);
    EXPECT_NE(GlobalUnlock(block), 0);  // still locked once
    EXPECT_EQ(GlobalUnlock(block), 0);
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, BadHandlesAreRefused) {
    int notABlock[8] = {};
    EXPECT_EQ(GlobalAlloc(GHND, 0), nullptr);
    EXPECT_EQ(GlobalLock(nullptr), nullptr);
    EXPECT_EQ(GlobalSize(nullptr), 0u);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
    EXPECT_EQ(GlobalFree(notABlock), static_cast<HGLOBAL>(notABlock));
    EXPECT_EQ(GlobalSize(notABlock), 0u);
}

// Freeing twice, and every call on a freed handle, refuse the handle the way
// a handle that was never a block is refused; the sanitizer and valgrind runs
// show that none of them reads the freed bytes.
TEST(GlobalMemory, FreedHandlesAreRefusedWithoutTouchingTheFreedBytes) {
    for (uint32_t flags : {GMEM_FIXED, GMEM_MOVEABLE, GHND}) {
        HGLOBAL block = GlobalAlloc(flags, 64);
        ASSERT_NE(block, nullptr);
        ASSERT_NE(GlobalLock(block), nullptr);
        EXPECT_EQ(GlobalFree(block), nullptr) << "a locked block is freed too";
        EXPECT_EQ(GlobalFree(block), block);
        EXPECT_EQ(GlobalLock(block), nullptr);
        EXPECT_EQ(GlobalUnlock(block), 0);
        EXPECT_EQ(GlobalSize(block), 0u);
        EXPECT_EQ(GlobalFree(block), block);
    }
}

// A stale handle must not reach the blocks allocated right after it was
// freed: freeing it again leaves them alone.
TEST(GlobalMemory, StaleHandleDoesNotFreeANewerBlock) {
    HGLOBAL stale = GlobalAlloc(GHND, 16);
    ASSERT_EQ(GlobalFree(stale), nullptr);
    std::vector<HGLOBAL> newer;
    for (int i = 0; i < 100; ++i) {
        newer.push_back(GlobalAlloc(GHND, 16));
        ASSERT_NE(newer.back(), nullptr);
        EXPECT_NE(newer.back(), stale) << "after " << i << " allocations";
    }
    EXPECT_EQ(GlobalFree(stale), stale);
    for (HGLOBAL block : newer) {
        EXPECT_EQ(GlobalSize(block), 16u);
        EXPECT_EQ(GlobalFree(block), nullptr);
    }
}

// Threads allocating at once get distinct blocks; threads racing to free the
// same blocks free each exactly once, every other attempt gets the handle back.
TEST(GlobalMemory, ConcurrentAllocationsAndFreesKeepBlocksApart) {
    constexpr int kThreads = 3;
    constexpr int kPerThread = 700;
    std::vector<HGLOBAL> made[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kPerThread; ++i)
                made[t].push_back(GlobalAlloc(GMEM_MOVEABLE, 8 + i % 64));
        });
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    std::vector<HGLOBAL> blocks;
    for (const auto& list : made) blocks.insert(blocks.end(), list.begin(), list.end());
    EXPECT_EQ(std::set<HGLOBAL>(blocks.begin(), blocks.end()).size(), blocks.size());
    EXPECT_EQ(std::count(blocks.begin(), blocks.end(), nullptr), 0);

    std::atomic<int> freed{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&blocks, &freed] {
            for (HGLOBAL block : blocks) {
                HGLOBAL result = GlobalFree(block);
                if (result == nullptr)
                    ++freed;
                else
                    EXPECT_EQ(result, block);
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(freed.load(), static_cast<int>(blocks.size()));
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            EnterCriticalSection(&section);
            EnterCriticalSection(&section);
            ++counter;
            LeaveCriticalSection(&section);
            LeaveCriticalSection(&section);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
    DeleteCriticalSection(&section);
}
