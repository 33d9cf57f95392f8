// Whole pages against the committed table tests/data/golden/pages.tsv: for
// every page its status, zone boxes (picture coordinates) and a hash of the
// corrected DIB. Pages of the shared corpus are read when present (a missing
// one is skipped); the drawn pages are made here.
//
// The table is never written by a normal run. With VANTIK_UPDATE_GOLDEN=1
// (the update-golden target) the test writes what it computed instead of
// comparing; review the diff before committing it.
#include <gtest/gtest.h>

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

// Computes a row from a BMP file's bytes.
Row Compute(const std::string& input, const std::vector<uint8_t>& file) {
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
    PageResult result = RunPage(page.dib);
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

}  // namespace

TEST(GoldenPages, MatchTheCommittedTable) {
    const std::string tablePath = VANTIK_GOLDEN_TABLE;
    std::vector<Row> table = ReadTable(tablePath);
    std::map<std::string, std::function<std::vector<uint8_t>()>> drawn = goldenpages::DrawnPages();
    fs::path corpus = CorpusFolder();
    const std::string realPrefix = "real:";

    // The pages to compute: every row of the table, and when updating every
    // drawn page and every BMP of the corpus as well.
    std::vector<std::string> inputs;
    for (const Row& row : table) inputs.push_back(row.input);
    if (Updating()) {
        for (const auto& [name, make] : drawn) inputs.push_back(name);
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(corpus, error))
            if (entry.path().extension() == ".bmp")
                inputs.push_back(realPrefix + entry.path().filename().string());
        std::sort(inputs.begin(), inputs.end());
        inputs.erase(std::unique(inputs.begin(), inputs.end()), inputs.end());
    }
    ASSERT_FALSE(inputs.empty()) << "empty table " << tablePath;

    std::map<std::string, Row> expected;
    for (const Row& row : table) expected[row.input] = row;
    std::vector<std::string> lines;
    int skipped = 0, compared = 0, realWithZones = 0, real = 0;
    for (const std::string& input : inputs) {
        std::vector<uint8_t> bytes;
        if (input.rfind(realPrefix, 0) == 0) {
            fs::path path = corpus / input.substr(realPrefix.size());
            if (!fs::exists(path)) {
                ++skipped;
                if (expected.count(input)) lines.push_back(Line(expected[input]));
                continue;
            }
            bytes = bmpfix::ReadAll(path);
        } else {
            auto found = drawn.find(input);
            ASSERT_NE(found, drawn.end()) << "unknown drawn page " << input;
            bytes = found->second();
        }
        Row row = Compute(input, bytes);
        lines.push_back(Line(row));
        if (input.rfind(realPrefix, 0) == 0) {
            ++real;
            if (row.zones != "-") ++realWithZones;
        }
        if (Updating()) continue;
        const Row& want = expected[input];
        ++compared;
        EXPECT_EQ(row.inputHash, want.inputHash) << input << ": the input page itself changed";
        EXPECT_EQ(row.status, want.status) << input;
        EXPECT_EQ(row.zones, want.zones) << input;
        EXPECT_EQ(row.outputHash, want.outputHash) << input;
    }
    std::printf("%d pages compared, %d skipped (absent), %d of %d real pages with zones\n",
                compared, skipped, realWithZones, real);

    if (Updating()) {
        fs::create_directories(fs::path(tablePath).parent_path());
        std::ofstream out(tablePath, std::ios::trunc);
        out << "# Whole pages through the engine: status, zone boxes in picture coordinates\n"
               "# (x0,y0,x1,y1 with x1/y1 exclusive, ';' between zones, '-' for none) and\n"
               "# FNV-1a 64 of the corrected DIB. Rewritten only by the update-golden target.\n"
            << kHeader << "\n";
        for (const std::string& line : lines) out << line << "\n";
        std::printf("wrote %s\n", tablePath.c_str());
    }
}
