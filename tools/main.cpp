// main.cpp - the command-line tool `vantik`: corrects inverted text regions of
// one-bit BMP pages and reports the regions found.
//
//   vantik INPUT.bmp [-o OUTPUT.bmp] [--zones FILE|-] [--overwrite]
//
// Exit status: 0 success; 1 the input could not be read or corrected; 2 usage
// error; 3 the output could not be written or was refused; 130/143 when
// interrupted (no partial output is left).

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include "bmp_file.h"
#include "output_file.h"
#include "output_names.h"
#include "page_run.h"
#include "vantik.h"
#include "zones_json.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitInputFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitOutputFailed = 3;

void Complain(const std::string& file, const std::string& reason) {
    std::cerr << "vantik: " << file << ": " << reason << "\n";
}

std::string VersionText() {
    return std::string("vantik ") + VANTIK_TOOL_VERSION + "\nlibvantik " + VANTIK_VERSION_STRING;
}

// Same file, or the same path when the output does not exist yet.
bool IsSameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error)) return true;
    return std::filesystem::weakly_canonical(a, error) == std::filesystem::weakly_canonical(b, error);
}

// Why the output may not be written, or "".
std::string OutputRefusal(const std::string& input, const std::string& output, bool overwrite) {
    if (IsSameFile(input, output)) return "refusing to overwrite the input";
    std::error_code error;
    if (!overwrite && std::filesystem::exists(output, error))
        return "exists (use --overwrite to replace it)";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Turns inverted (white-on-black) text regions of a one-bit BMP page "
                 "black-on-white.",
                 "vantik"};
    std::string input;
    std::string output;
    std::string zonesPath;
    bool overwrite = false;
    app.add_option("INPUT", input, "1-bit BMP page")->required();
    app.add_option("-o,--output", output,
                   "output file, or a folder (existing, or ending with '/') to write into; "
                   "default NAME.vantik.bmp beside the input");
    app.add_option("--zones", zonesPath, "write the regions found as JSON lines to FILE ('-': stdout)");
    app.add_flag("--overwrite", overwrite, "replace an existing output (never the input)");
    app.set_version_flag("--version", VersionText());
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        int code = app.exit(error);
        return code == 0 ? kExitOk : kExitUsage;
    }
    if (output == "-") {
        Complain(input, "writing to standard output is not supported by this form of the tool");
        return kExitUsage;
    }
    RemoveTemporariesOnSignal();

    std::string outputPath = OutputPathFor(input, output, "bmp");
    if (!output.empty() && output.back() == '/') {
        std::error_code error;
        std::filesystem::create_directories(output, error);
        if (error) {
            Complain(output, error.message());
            return kExitOutputFailed;
        }
    }

    int exitStatus = kExitOk;
    PageReport report;
    report.file = input;
    std::string refusal = OutputRefusal(input, outputPath, overwrite);
    if (!refusal.empty()) {
        Complain(outputPath, refusal);
        exitStatus = kExitOutputFailed;
    } else {
        BmpPage page;
        std::string reason = ReadBmpFile(input, &page);
        if (reason.empty()) {
            report.width = page.width;
            report.height = page.height;
            report.dpiX = DotsPerInch(page.xPelsPerMeter);
            report.dpiY = DotsPerInch(page.yPelsPerMeter);
            PageResult result = RunPage(page.dib);
            if (result.status != 0) {
                reason = "the engine failed (status " + std::to_string(result.status) + ")";
            } else {
                report.ok = true;
                for (const KeptZone& zone : result.zones)
                    report.zones.push_back(ToPictureBox(zone, page.height, page.topDown));
                std::vector<uint8_t> file = MakeBmpFile(result.dib.data(), result.dib.size(), page);
                std::string writeError = WriteFileAtomically(outputPath, file);
                if (!writeError.empty()) {
                    Complain(outputPath, writeError);
                    exitStatus = kExitOutputFailed;
                }
            }
        }
        if (!reason.empty()) {
            Complain(input, reason);
            report.reason = reason;
            exitStatus = kExitInputFailed;
        }
    }

    if (!zonesPath.empty() && exitStatus != kExitOutputFailed) {
        std::string line = ZonesLine(report) + "\n";
        if (zonesPath == "-") {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fflush(stdout);
        } else {
            std::string writeError =
                WriteFileAtomically(zonesPath, std::vector<uint8_t>(line.begin(), line.end()));
            if (!writeError.empty()) {
                Complain(zonesPath, writeError);
                exitStatus = kExitOutputFailed;
            }
        }
    }
    return exitStatus;
}
