// Whole pages against the committed table tests/data/golden/pages.tsv: for
// every page its status, zone boxes (picture coordinates) and a hash of the
// corrected DIB. The drawn pages are made here and always compared; the
// pages of the shared corpus are compared in a test of their own, reported as
// skipped where the corpus is absent.
//
// The table is never written by a normal run. With VANTIK_UPDATE_GOLDEN=1
// (the update-golden target) the test writes what it computed instead of
// comparing; review the diff before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bmp_fixtures.h"
#include "golden_drawn_pages.h"
#include "page_run.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kHeader = "# input\tinput_fnv1a64\tstatus\tzones\toutput_fnv1a64";

struct Row {
    std::string input;
    std::string inputHash;
    std::string status;
    std::string zones;
    std::string outputHash;
};

std::string Hex(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof(text), "%016" PRIx64, value);
    return text;
}

std::string Hash(const std::vector<uint8_t>& bytes) {
    return Hex(bmpfix::Fnv1a64(bytes.data(), bytes.size()));
}

// The bytes of a global block.
std::vector<uint8_t> BlockBytes(HGLOBAL block) {
    const uint8_t* at = static_cast<const uint8_t*>(GlobalLock(block));
    std::vector<uint8_t> bytes(at, at + GlobalSize(block));
    GlobalUnlock(block);
    return bytes;
}

// Computes a row from a BMP file's bytes. With inPlace the engine corrects a
// block holding the page where it lies (as the command runs it) instead of a
// copy, and the row's output is that block afterwards.
Row Compute(const std::string& input, const std::vector<uint8_t>& file, bool inPlace = false) {
    Row row;
    row.input = input;
    row.inputHash = Hash(file);
    bmpfix::DirectPage page = bmpfix::ReadDirect(file);
    if (!page.reason.empty()) {
        row.status = "unreadable";
        row.zones = "-";
        row.outputHash = "-";
        return row;
    }
    PageResult result;
    if (inPlace) {
        HGLOBAL block = CopyToGlobal(page.dib);
        result = RunPageInPlace(block);
        std::vector<uint8_t> after = BlockBytes(block);
        GlobalFree(block);
        EXPECT_TRUE(result.dib.empty()) << input;
        if (result.status == 0)
            result.dib = after;
        else
            EXPECT_EQ(after, page.dib) << input << ": a failed run changed the page";
    } else {
        result = RunPage(page.dib);
    }
    row.status = std::to_string(result.status);
    std::string zones;
    for (const KeptZone& kept : result.zones) {
        PictureBox box = ToPictureBox(kept, page.height, page.topDown);
        if (!zones.empty()) zones += ";";
        zones += std::to_string(box.x0) + "," + std::to_string(box.y0) + "," +
                 std::to_string(box.x1) + "," + std::to_string(box.y1);
    }
    row.zones = zones.empty() ? "-" : zones;
    row.outputHash = result.dib.empty() ? "-" : Hash(result.dib);
    return row;
}

std::string Line(const Row& row) {
    return row.input + "\t" + row.inputHash + "\t" + row.status + "\t" + row.zones + "\t" +
           row.outputHash;
}

std::vector<Row> ReadTable(const std::string& path) {
    std::vector<Row> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Row row;
        std::getline(fields, row.input, '\t');
        std::getline(fields, row.inputHash, '\t');
        std::getline(fields, row.status, '\t');
        std::getline(fields, row.zones, '\t');
        std::getline(fields, row.outputHash, '\t');
        rows.push_back(row);
    }
    return rows;
}

// The corpus folder: VANTIK_SHARED_DIR from the environment, else the one
// the build was configured with.
fs::path CorpusFolder() {
    const char* fromEnvironment = std::getenv("VANTIK_SHARED_DIR");
    fs::path shared =
        fromEnvironment != nullptr ? fs::path(fromEnvironment) : fs::path(VANTIK_SHARED_DIR);
    return shared / "corpus" / "real" / "bmp";
}

bool Updating() {
    const char* flag = std::getenv("VANTIK_UPDATE_GOLDEN");
    return flag != nullptr && std::string(flag) == "1";
}

const std::string kRealPrefix = "real:";

bool IsReal(const std::string& input) {
    return input.rfind(kRealPrefix, 0) == 0;
}

// The committed rows, drawn or real.
std::vector<Row> TableRows(bool real) {
    std::vector<Row> rows;
    for (const Row& row : ReadTable(VANTIK_GOLDEN_TABLE))
        if (IsReal(row.input) == real) rows.push_back(row);
    return rows;
}

// Compares a computed row with the committed one.
void ExpectRow(const Row& row, const Row& want) {
    EXPECT_EQ(row.inputHash, want.inputHash) << row.input << ": the input page itself changed";
    EXPECT_EQ(row.status, want.status) << row.input;
    EXPECT_EQ(row.zones, want.zones) << row.input;
    EXPECT_EQ(row.outputHash, want.outputHash) << row.input;
}

// Rewrites the table: every drawn page, every BMP of the corpus, and the
// committed rows of corpus pages absent here (kept as they were).
void RewriteTable() {
    const std::string tablePath = VANTIK_GOLDEN_TABLE;
    std::map<std::string, std::function<std::vector<uint8_t>()>> drawn = goldenpages::DrawnPages();
    fs::path corpus = CorpusFolder();
    std::map<std::string, Row> committed;
    for (const Row& row : ReadTable(tablePath)) committed[row.input] = row;
    std::vector<std::string> inputs;
    for (const auto& [input, row] : committed) inputs.push_back(input);
    for (const auto& [name, make] : drawn) inputs.push_back(name);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(corpus, error))
        if (entry.path().extension() == ".bmp")
            inputs.push_back(kRealPrefix + entry.path().filename().string());
    std::sort(inputs.begin(), inputs.end());
    inputs.erase(std::unique(inputs.begin(), inputs.end()), inputs.end());

    std::vector<std::string> lines;
    for (const std::string& input : inputs) {
        if (IsReal(input)) {
            fs::path path = corpus / input.substr(kRealPrefix.size());
            if (fs::exists(path))
                lines.push_back(Line(Compute(input, bmpfix::ReadAll(path))));
            else if (committed.count(input))
                lines.push_back(Line(committed[input]));
            continue;
        }
        auto found = drawn.find(input);
        ASSERT_NE(found, drawn.end()) << "unknown drawn page " << input;
        lines.push_back(Line(Compute(input, found->second())));
    }
    fs::create_directories(fs::path(tablePath).parent_path());
    std::ofstream out(tablePath, std::ios::trunc);
    out << "# Whole pages through the engine: status, zone boxes in picture coordinates\n"
           "# (x0,y0,x1,y1 with x1/y1 exclusive, ';' between zones, '-' for none) and\n"
           "# FNV-1a 64 of the corrected DIB. Rewritten only by the update-golden target.\n"
        << kHeader << "\n";
    for (const std::string& line : lines) out << line << "\n";
    std::printf("wrote %s\n", tablePath.c_str());
}

}  // namespace

// The drawn pages are made here, so these rows are compared on every checkout.
// When updating, this test rewrites the whole table instead.
TEST(GoldenPages, DrawnPagesMatchTheCommittedTable) {
    if (Updating()) {
        RewriteTable();
        return;
    }
    std::vector<Row> rows = TableRows(false);
    ASSERT_FALSE(rows.empty()) << "no drawn rows in " << VANTIK_GOLDEN_TABLE;
    std::map<std::string, std::function<std::vector<uint8_t>()>> drawn = goldenpages::DrawnPages();
    for (const Row& want : rows) {
        auto found = drawn.find(want.input);
        ASSERT_NE(found, drawn.end()) << "unknown drawn page " << want.input;
        ExpectRow(Compute(want.input, found->second()), want);
    }
    // Every drawn page has its row.
    EXPECT_EQ(rows.size(), drawn.size());
}

// The command's way: the engine corrects the page read from the file where it
// lies, and the file is written from there. Same rows as the table in exact
// mode, and in clean mode the same page and zones as the copying run. The
// drawn pages, and the corpus pages that are present.
TEST(GoldenPages, PagesCorrectedInPlaceMatchTheCopyingRun) {
    if (Updating()) GTEST_SKIP() << "rewriting the table (DrawnPagesMatchTheCommittedTable does)";
    std::map<std::string, std::function<std::vector<uint8_t>()>> drawn = goldenpages::DrawnPages();
    std::vector<Row> rows = TableRows(false);
    for (const Row& row : TableRows(true))
        if (fs::exists(CorpusFolder() / row.input.substr(kRealPrefix.size()))) rows.push_back(row);
    for (const Row& want : rows) {
        std::vector<uint8_t> file;
        if (IsReal(want.input)) {
            file = bmpfix::ReadAll(CorpusFolder() / want.input.substr(kRealPrefix.size()));
        } else {
            auto found = drawn.find(want.input);
            ASSERT_NE(found, drawn.end()) << "unknown drawn page " << want.input;
            file = found->second();
        }
        ExpectRow(Compute(want.input, file, true), want);

        bmpfix::DirectPage page = bmpfix::ReadDirect(file);
        if (!page.reason.empty()) continue;
        PageResult copying = RunPage(page.dib, AnalysisMode::kClean);
        HGLOBAL block = CopyToGlobal(page.dib);
        PageResult inPlace = RunPageInPlace(block, AnalysisMode::kClean);
        EXPECT_EQ(inPlace.status, copying.status) << want.input;
        if (copying.status == 0) {
            EXPECT_EQ(BlockBytes(block), copying.dib) << want.input;
        }
        GlobalFree(block);
        ASSERT_EQ(inPlace.zones.size(), copying.zones.size()) << want.input;
        for (size_t k = 0; k < copying.zones.size(); ++k) {
            EXPECT_EQ(inPlace.zones[k].left, copying.zones[k].left) << want.input;
            EXPECT_EQ(inPlace.zones[k].top, copying.zones[k].top) << want.input;
            EXPECT_EQ(inPlace.zones[k].right, copying.zones[k].right) << want.input;
            EXPECT_EQ(inPlace.zones[k].bottom, copying.zones[k].bottom) << want.input;
        }
    }
}

// A page the engine refuses, or no page at all, fails the same way in place
// and leaves the block as it was.
TEST(GoldenPages, RefusedPageInPlaceIsLeftAsItWas) {
    std::vector<uint8_t> dib(48 + 4 * 2, 0);
    dib[0] = 40;
    dib[4] = 8;  // 8 x 2 pixels
    dib[8] = 2;
    dib[12] = 1;
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
        size_t size;
    };
    for (const Case& c :
         {Case{"eight bits a pixel", 14, 8, dib.size()},
          Case{"rows cut short", 14, 1, dib.size() - 1}, Case{"no width", 4, 0, dib.size()}}) {
        std::vector<uint8_t> bad(dib.begin(), dib.begin() + static_cast<std::ptrdiff_t>(c.size));
        bad[14] = 1;
        bad[c.at] = c.value;
        HGLOBAL block = CopyToGlobal(bad);
        PageResult result = RunPageInPlace(block, AnalysisMode::kClean);
        EXPECT_EQ(result.status, RunPage(bad, AnalysisMode::kClean).status) << c.name;
        EXPECT_EQ(result.status, 2) << c.name;
        EXPECT_TRUE(result.zones.empty()) << c.name;
        EXPECT_EQ(BlockBytes(block), bad) << c.name;
        GlobalFree(block);
    }
    EXPECT_EQ(RunPageInPlace(nullptr).status, -1);
}

// The pages of the shared corpus, read in place: reported as skipped, with
// the reason, where the corpus (or one of its pages) is absent.
TEST(GoldenPages, CorpusPagesMatchTheCommittedTable) {
    if (Updating()) GTEST_SKIP() << "rewriting the table (DrawnPagesMatchTheCommittedTable does)";
    std::vector<Row> rows = TableRows(true);
    ASSERT_FALSE(rows.empty()) << "no corpus rows in " << VANTIK_GOLDEN_TABLE;
    fs::path corpus = CorpusFolder();
    if (!fs::is_directory(corpus))
        GTEST_SKIP() << "the shared corpus is absent (" << corpus.string() << "): " << rows.size()
                     << " rows not compared";
    std::vector<std::string> absent;
    int withZones = 0;
    for (const Row& want : rows) {
        fs::path path = corpus / want.input.substr(kRealPrefix.size());
        if (!fs::exists(path)) {
            absent.push_back(want.input);
            continue;
        }
        Row row = Compute(want.input, bmpfix::ReadAll(path));
        if (row.zones != "-") ++withZones;
        ExpectRow(row, want);
    }
    std::printf("%zu corpus pages compared, %d with zones\n", rows.size() - absent.size(),
                withZones);
    if (!absent.empty()) {
        std::string names;
        for (const std::string& name : absent) names += " " + name;
        GTEST_SKIP() << absent.size() << " of " << rows.size() << " corpus pages absent from "
                     << corpus.string() << ":" << names;
    }
}
