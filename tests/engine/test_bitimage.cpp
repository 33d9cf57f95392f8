// Bilevel image records and bit-row primitives.
#include <gtest/gtest.h>

#include <vector>

#include "bitimage.h"
#include "engine_fixtures.h"

TEST(FindRootCompress, PointsThePathAtTheRootButNotTheStart) {
    std::vector<int32_t> parents = {1, 2, 3, 3};
    EXPECT_EQ(FindRootCompress(parents.data(), 0), 3);
    EXPECT_EQ(parents, (std::vector<int32_t>{1, 3, 3, 3}));
}

TEST(FindRootCompress, LongChainDoesNotExhaustTheStack) {
    const int32_t n = 5'000'000;
    std::vector<int32_t> parents(n);
    for (int32_t i = 0; i < n - 1; ++i) parents[i] = i + 1;
    parents[n - 1] = n - 1;
    EXPECT_EQ(FindRootCompress(parents.data(), 0), n - 1);
    EXPECT_EQ(parents[0], 1);
    EXPECT_EQ(parents[1], n - 1);
    EXPECT_EQ(parents[n - 2], n - 1);
}

TEST(FillSpan, MasksAtBothEnds) {
    struct Case {
        int32_t x0, x1;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {3, 5, {0x18, 0x00, 0x00}},
        {3, 21, {0x1F, 0xFF, 0xF8}},
        {5, 5, {0x00, 0x00, 0x00}},
        {6, 2, {0x00, 0x00, 0x00}},
        {0, 24, {0xFF, 0xFF, 0xFF}},
        {8, 16, {0x00, 0xFF, 0x00}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> row(3, 0);
        FillSpan(row.data(), 0, c.x0, c.x1, 0, 1, 0);
        EXPECT_EQ(row, c.expected) << c.x0 << ".." << c.x1;
        std::vector<uint8_t> cleared(3, 0xFF);
        FillSpan(cleared.data(), 0, c.x0, c.x1, 0, 0, 0);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(cleared[i], static_cast<uint8_t>(~c.expected[i]));
    }
}

TEST(CodeRow, DocumentedLines) {
    std::vector<int32_t> out(40);
    uint8_t allInk[2] = {0xFF, 0xFF};
    EXPECT_EQ(CodeRow(allInk, 13, 0, out.data()), 6);
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 6),
              (std::vector<int32_t>{0, 0, 13, 13, 13, 13}));
    EXPECT_EQ(CodeRow(allInk, 13, 255, out.data()), 5);
    uint8_t last[2] = {0x00, 0x08};  // pixel 12 of 13
    EXPECT_EQ(CodeRow(last, 13, 0, out.data()), 6);
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 6),
              (std::vector<int32_t>{0, 12, 13, 13, 13, 13}));
}

TEST(BitImage, CreateFillsByPolarityAndCropKeepsOrientation) {
    BitImage image{};
    ASSERT_EQ(CreateBitImage(3, 10, -4, 1, &image), 0);
    EXPECT_EQ(image.bottomUp, 1);
    EXPECT_EQ(image.byteCount, 12);
    EXPECT_EQ(image.firstRow, image.buffer + 8);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(image.buffer[i], 0xFF);
    DestroyBitImage(&image);
    ASSERT_EQ(CreateBitImage(3, 10, 4, 2, &image), 0);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(image.buffer[i], 0x00);
    DestroyBitImage(&image);

    BitImage page = DrawImage({"..........", "...##.....", "....#####."}, 1, true);
    BitImage crop{};
    ASSERT_EQ(CropBitImage(&page, &crop, 3, 1, 6, 2), 0);
    EXPECT_LT(crop.stride, 0);
    EXPECT_EQ(ImageText(crop), (std::vector<std::string>{"##....", ".#####"}));
    DestroyBitImage(&crop);
    DestroyBitImage(&page);
}
