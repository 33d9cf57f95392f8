// The plain-buffer entry point against the DIB entry points on every page of
// the whole-page table (tests/data/golden/pages.tsv), in both modes and both
// ink conventions: the page goes in as packed rows top row first and must
// come back with the pixels and zones that Vantik_Run / Vantik_RunClean give
// for the DIB the command builds of the same page (rows bottom row first,
// palette entry 0 black for a 0 ink bit, white for a 1 ink bit). Pages of the
// shared corpus are read when present (absent ones are reported skipped). One test per
// page of the table.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "bmp_fixtures.h"
#include "golden_drawn_pages.h"
#include "page_run.h"
#include "vantik.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kDibPixelOffset = 48;
#if defined(VANTIK_SANITIZED)
constexpr int64_t kSanitizedPixels = 2000000;
#endif

struct TableRow {
    std::string input;
    std::string status;
    std::string zones;
};

std::vector<TableRow> ReadTable(const std::string& path) {
    std::vector<TableRow> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        TableRow row;
        std::string inputHash;
        std::getline(fields, row.input, '\t');
        std::getline(fields, inputHash, '\t');
        std::getline(fields, row.status, '\t');
        std::getline(fields, row.zones, '\t');
        rows.push_back(row);
    }
    return rows;
}

void PrintTo(const TableRow& row, std::ostream* out) {
    *out << row.input;
}

fs::path CorpusFolder() {
    const char* fromEnvironment = std::getenv("VANTIK_SHARED_DIR");
    fs::path shared =
        fromEnvironment != nullptr ? fs::path(fromEnvironment) : fs::path(VANTIK_SHARED_DIR);
    return shared / "corpus" / "real" / "bmp";
}

// Boxes as the table writes them.
std::string BoxText(const std::vector<PictureBox>& boxes) {
    std::string text;
    for (const PictureBox& box : boxes) {
        if (!text.empty()) text += ";";
        text += std::to_string(box.x0) + "," + std::to_string(box.y0) + "," +
                std::to_string(box.x1) + "," + std::to_string(box.y1);
    }
    return text.empty() ? "-" : text;
}

size_t DibStride(int32_t width) {
    return ((static_cast<size_t>(width) + 31) / 8) & ~size_t{3};
}

// A bottom-up DIB of the page, each byte complemented and the palette
// entries swapped when complement is set (the same picture, the other way of
// storing ink).
std::vector<uint8_t> BottomUpDib(const bmpfix::DirectPage& page, bool complement) {
    std::vector<uint8_t> dib = page.dib;
    bmpfix::Put32(&dib, 8, page.height);
    size_t stride = DibStride(page.width);
    for (int32_t y = 0; y < page.height; ++y) {
        size_t from = static_cast<size_t>(page.topDown ? y : page.height - 1 - y);
        size_t to = static_cast<size_t>(page.height - 1 - y);
        std::memcpy(&dib[kDibPixelOffset + to * stride], &page.dib[kDibPixelOffset + from * stride],
                    stride);
    }
    if (complement) {
        for (size_t i = 0; i < 4; ++i) std::swap(dib[40 + i], dib[44 + i]);
        for (size_t i = kDibPixelOffset; i < dib.size(); ++i)
            dib[i] = static_cast<uint8_t>(~dib[i]);
    }
    return dib;
}

// The packed rows (top row first, stride bytes apart) of a bottom-up DIB's
// picture, every bit past width and every byte past the pixels holding a
// pattern of the row's own.
std::vector<uint8_t> PackedRows(const std::vector<uint8_t>& dib, int32_t width, int32_t height,
                                int32_t stride) {
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * static_cast<size_t>(height));
    size_t dibStride = DibStride(width);
    size_t pixelBytes = (static_cast<size_t>(width) + 7) / 8;
    uint8_t pastWidth = width % 8 == 0 ? 0 : static_cast<uint8_t>(0xFF >> (width % 8));
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = &rows[static_cast<size_t>(y) * static_cast<size_t>(stride)];
        for (int32_t i = 0; i < stride; ++i) row[i] = static_cast<uint8_t>(0xA5 ^ (y + 7 * i));
        const uint8_t* source =
            &dib[kDibPixelOffset + static_cast<size_t>(height - 1 - y) * dibStride];
        std::memcpy(row, source, pixelBytes);
        if (pastWidth != 0)
            row[pixelBytes - 1] = static_cast<uint8_t>(
                (source[pixelBytes - 1] & ~pastWidth) |
                ((0xA5 ^ (y + 7 * static_cast<int32_t>(pixelBytes - 1))) & pastWidth));
    }
    return rows;
}

// Compares one page handed over both ways, in one mode and one ink.
void ComparePage(const std::string& name, const bmpfix::DirectPage& page, AnalysisMode mode,
                 bool complement, const TableRow* golden) {
    SCOPED_TRACE(name + " " + AnalysisModeName(mode) + (complement ? " ink one" : " ink zero"));
    std::vector<uint8_t> dib = BottomUpDib(page, complement);
    bool blackFirst = dib[40] == 0 && dib[41] == 0 && dib[42] == 0;
    int32_t ink = blackFirst ? VANTIK_INK_ZERO : VANTIK_INK_ONE;

    PageResult reference = RunPage(dib, mode);
    std::vector<PictureBox> referenceBoxes;
    for (const KeptZone& kept : reference.zones)
        referenceBoxes.push_back(ToPictureBox(kept, page.height, false));
    if (golden != nullptr) {
        // The bottom-up file itself in exact mode: the table's own row.
        EXPECT_EQ(std::to_string(reference.status), golden->status);
        EXPECT_EQ(BoxText(referenceBoxes), golden->zones);
    }

    int32_t stride = (page.width + 7) / 8 + 3;
    std::vector<uint8_t> rows = PackedRows(dib, page.width, page.height, stride);
    std::vector<int32_t> boxes(4 * (referenceBoxes.size() + 2), -1);
    int32_t count = -1;
    EngineContext* context = Vantik_Init();
    ASSERT_NE(context, nullptr);
    int32_t status =
        Vantik_RunPacked(context, rows.data(), page.width, page.height, stride, ink,
                         mode == AnalysisMode::kClean ? VANTIK_MODE_CLEAN : VANTIK_MODE_EXACT,
                         boxes.data(), static_cast<int32_t>(boxes.size() / 4), &count);
    Vantik_Done(context);
    ASSERT_EQ(status, reference.status);
    ASSERT_EQ(count, static_cast<int32_t>(referenceBoxes.size()));
    std::vector<PictureBox> packedBoxes;
    for (int32_t i = 0; i < count; ++i)
        packedBoxes.push_back({boxes[4 * i], boxes[4 * i + 1], boxes[4 * i + 2], boxes[4 * i + 3]});
    EXPECT_EQ(BoxText(packedBoxes), BoxText(referenceBoxes));
    EXPECT_EQ(boxes[4 * count], -1) << "a box written past the count";

    // The reference's corrected picture in the same packed layout: pixels
    // from its result, padding as handed in (it must be left alone).
    ASSERT_EQ(reference.dib.size(), dib.size());
    std::vector<uint8_t> expected = PackedRows(reference.dib, page.width, page.height, stride);
    EXPECT_TRUE(rows == expected) << "the corrected rows differ";
}

// One test per page of the table.
class PackedPages : public ::testing::TestWithParam<TableRow> {};

TEST_P(PackedPages, SameAsTheDibEntryPoints) {
    const TableRow& row = GetParam();
    std::vector<uint8_t> bytes;
    const std::string realPrefix = "real:";
    if (row.input.rfind(realPrefix, 0) == 0) {
        fs::path path = CorpusFolder() / row.input.substr(realPrefix.size());
        if (!fs::exists(path))
            GTEST_SKIP() << "the shared corpus page is absent: " << path.string();
        bytes = bmpfix::ReadAll(path);
    } else {
        auto drawn = goldenpages::DrawnPages();
        auto found = drawn.find(row.input);
        ASSERT_NE(found, drawn.end()) << "unknown drawn page " << row.input;
        bytes = found->second();
    }
    bmpfix::DirectPage page = bmpfix::ReadDirect(bytes);
    if (!page.reason.empty()) GTEST_SKIP() << "unreadable: no page to hand over";
#if defined(VANTIK_SANITIZED)
    // Eight runs of a whole scanned page are minutes under the sanitizers;
    // the arithmetic is compared in the plain build, the memory use here on
    // the smaller pages.
    if (static_cast<int64_t>(page.width) * page.height > kSanitizedPixels)
        GTEST_SKIP() << "sanitizer build: pages over " << kSanitizedPixels
                     << " pixels are compared in the plain build only";
#endif
    for (AnalysisMode mode : {AnalysisMode::kExact, AnalysisMode::kClean}) {
        for (bool complement : {false, true}) {
            bool fileAsIs = !page.topDown && !complement && mode == AnalysisMode::kExact;
            ComparePage(row.input, page, mode, complement, fileAsIs ? &row : nullptr);
        }
    }
}

std::string TestName(const ::testing::TestParamInfo<TableRow>& info) {
    std::string name;
    for (char c : info.param.input) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Table, PackedPages, ::testing::ValuesIn(ReadTable(VANTIK_GOLDEN_TABLE)),
                         TestName);
