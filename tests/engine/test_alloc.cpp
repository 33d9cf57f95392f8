// The engine's allocation layer: zero-filled, aligned, distinct blocks however
// often the pool hands the same memory out again, a count of blocks in use
// that every stage brings back to where it was, and failure injection.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "alloc.h"
#include "components.h"
#include "engine_fixtures.h"

namespace {

TEST(EngineAlloc, BlocksComeZeroedAlignedAndApartEvenWhenReused) {
    std::mt19937 random(11);
    const size_t sizes[] = {1,   15,  16,   17,    255,   256,   257,
                            320, 321, 4000, 32767, 32768, 32769, 100000};
    for (int round = 0; round < 3; ++round) {
        std::vector<std::pair<uint8_t*, size_t>> blocks;
        for (int k = 0; k < 200; ++k) {
            size_t bytes = sizes[random() % (sizeof sizes / sizeof sizes[0])];
            auto* block = static_cast<uint8_t*>(EngineAlloc(bytes, 1));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
            for (size_t i = 0; i < bytes; ++i)
                ASSERT_EQ(block[i], 0) << bytes << " bytes, at " << i;
            blocks.push_back({block, bytes});
        }
        // Fill every block with its own mark; a block overlapping another
        // would lose it. Freed dirty, they come back zeroed next round.
        for (size_t k = 0; k < blocks.size(); ++k)
            std::memset(blocks[k].first, static_cast<int>(k % 250) + 1, blocks[k].second);
        for (size_t k = 0; k < blocks.size(); ++k)
            for (size_t i = 0; i < blocks[k].second; ++i)
                ASSERT_EQ(blocks[k].first[i], k % 250 + 1);
        for (auto& block : blocks) EngineFree(block.first);
    }
    EngineFree(nullptr);
    EXPECT_EQ(EngineAlloc(SIZE_MAX / 2, 4), nullptr);
}

TEST(EngineAlloc, AnExtractionGivesBackEveryBlock) {
    std::mt19937 random(12);
    BitImage image{};
    ASSERT_EQ(CreateBitImage(60, 90, WordStride(90), 1, &image), 0);
    for (int32_t y = 0; y < image.rows; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            if (random() % 3 == 0) FillSpan(image.firstRow, image.stride, x, x + 1, y, 0, 0);
    ReleaseAllScratch();  // scratch lines stay in use between extractions
    int64_t before = LiveBlocks();
    for (int32_t flags : {0x1010, 0x101110}) {
        ScanInfo info{};
        info.rows = image.rows;
        info.width = image.width;
        info.stride = image.stride;
        info.flags = flags;
        info.polarity = image.polarity;
        info.firstRow = image.firstRow;
        ComponentSet set{};
        ASSERT_EQ(ExtractComponents(&info, &set), 0);
        EXPECT_GT(LiveBlocks(), before);
        ReleaseRunTable(&info.runRowCount, &info.runRows);
        ReleaseComponents(&set);
        ReleaseAllScratch();
        EXPECT_EQ(LiveBlocks(), before) << "flags " << flags;
    }
    DestroyBitImage(&image);
}

TEST(EngineAlloc, TrimmingThePoolKeepsBlocksInUseAndServesLaterOnes) {
    // Many slabs' worth of small blocks; every 97th is kept, so some slabs
    // stay in use and the rest are wholly free when the pool is trimmed.
    std::vector<uint8_t*> blocks;
    for (int k = 0; k < 40000; ++k) blocks.push_back(static_cast<uint8_t*>(EngineAlloc(200, 1)));
    std::vector<uint8_t*> kept;
    for (size_t k = 0; k < blocks.size(); ++k) {
        if (k % 97 == 0 && k < blocks.size() / 2) {
            std::memset(blocks[k], 0x5A, 200);
            kept.push_back(blocks[k]);
        } else {
            EngineFree(blocks[k]);
        }
    }
    int64_t live = LiveBlocks();
    TrimEnginePool(size_t{64} << 20);  // under the limit: nothing to do
    TrimEnginePool(0);
    EXPECT_EQ(LiveBlocks(), live);
    for (uint8_t* block : kept)
        for (int i = 0; i < 200; ++i) ASSERT_EQ(block[i], 0x5A);
    // Blocks handed out after the trim are zeroed, apart from the kept ones
    // and from each other.
    std::vector<uint8_t*> fresh;
    for (int k = 0; k < 20000; ++k) {
        auto* block = static_cast<uint8_t*>(EngineAlloc(200, 1));
        ASSERT_NE(block, nullptr);
        for (int i = 0; i < 200; ++i) ASSERT_EQ(block[i], 0) << k;
        std::memset(block, 0xC3, 200);
        fresh.push_back(block);
    }
    for (uint8_t* block : kept)
        for (int i = 0; i < 200; ++i) ASSERT_EQ(block[i], 0x5A);
    for (uint8_t* block : kept) EngineFree(block);
    for (uint8_t* block : fresh) EngineFree(block);
    TrimEnginePool(0);
}

TEST(EngineAlloc, TheNthAllocationFailsOnce) {
    SetAllocationFailure(2);
    void* first = EngineAlloc(8, 1);
    void* second = EngineAlloc(8, 1);
    void* third = EngineAlloc(8, 1);
    SetAllocationFailure(0);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    EngineFree(first);
    EngineFree(third);
}

}  // namespace
