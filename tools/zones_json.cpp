// zones_json.cpp - the JSON line that describes one page's zones, and where
// the lines go.

#include "zones_json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <numeric>

#include "output_file.h"

namespace {

// nlohmann's default strict handler throws when it serialises invalid UTF-8, so a successful dump
// means the text is valid; the dumped string itself is thrown away.
bool IsUtf8(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

// Each byte gives two lowercase digits, high half first; byte 0xC3 gives "c3".
std::string Hex(const std::string& text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

}  // namespace

// ordered_json keeps keys in insertion order, so the fields appear on the line in the order they
// are set below.
std::string ZonesLine(const PageReport& report) {
    nlohmann::ordered_json line;
    line["file"] = report.file;
    if (!IsUtf8(report.file)) line["file_hex"] = Hex(report.file);
    line["page"] = report.page;
    // Size and dpi are written only for a page whose width is known; dpi is null unless both axes
    // are positive.
    if (report.width > 0) {
        line["width"] = report.width;
        line["height"] = report.height;
        if (report.dpiX > 0 && report.dpiY > 0)
            line["dpi"] = {report.dpiX, report.dpiY};
        else
            line["dpi"] = nullptr;
    }
    line["mode"] = AnalysisModeName(report.mode);
    if (report.ok) {
        line["status"] = "ok";
        // order starts as 0..n-1. With readingOrder it is stable-sorted by y0, then x0, so boxes
        // at the same place keep the engine's order. For example, boxes 0 (y0 50, x0 10), 1 (20,
        // 300) and 2 (20, 5) are listed as 2, 1, 0, and that is their engine_index.
        std::vector<size_t> order(report.zones.size());
        std::iota(order.begin(), order.end(), size_t{0});
        if (report.readingOrder)
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                const PictureBox& p = report.zones[a];
                const PictureBox& q = report.zones[b];
                return p.y0 != q.y0 ? p.y0 < q.y0 : p.x0 < q.x0;
            });
        nlohmann::ordered_json zones = nlohmann::ordered_json::array();
        for (size_t index : order) {
            const PictureBox& box = report.zones[index];
            nlohmann::ordered_json zone = {
                {"x0", box.x0}, {"y0", box.y0}, {"x1", box.x1}, {"y1", box.y1}};
            if (report.readingOrder) zone["engine_index"] = index;
            zones.push_back(zone);
        }
        line["zones"] = zones;
    } else {
        line["status"] = "error";
        line["reason"] = report.reason;
    }
    // The line is dumped on one line with non-ASCII bytes kept as they are, and the replace
    // handler puts U+FFFD in place of invalid UTF-8 instead of throwing. The exact bytes of such a
    // name survive in file_hex.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

ZonesWriter::~ZonesWriter() {
    Close();
}

// Any earlier file is closed first, and the failure of the earlier run is forgotten.
std::string ZonesWriter::Open(const std::string& path, bool replace) {
    Close();
    failure_.clear();
    // Standard output is not owned, so Close leaves it open.
    if (path == "-") {
        fd_ = STDOUT_FILENO;
        own_ = false;
        return "";
    }
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        // Devices and pipes are opened for writing only, with no create, truncate or append.
        if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
            fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        } else if (!S_ISREG(info.st_mode)) {
            return std::string(S_ISDIR(info.st_mode) ? "is a folder" : "is not a regular file") +
                   " (refused)";
        } else if (replace) {
            // An empty file renamed into place at once: the old one is
            // replaced whole, and the lines go to the new one as they come.
            std::string target = std::filesystem::canonical(path).string();
            std::string reason = WriteFileAtomically(target, {}, true);
            if (!reason.empty()) return reason;
            // No O_CREAT here: the file must be the empty one that was just put in place.
            fd_ = open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
        } else {
            return "exists (use --overwrite to replace it)";
        }
    } else {
        // O_EXCL makes this fail if the path appeared after stat found nothing.
        fd_ =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
        // The path appeared between stat and open. The retry finds it with stat and replaces it.
        if (fd_ < 0 && errno == EEXIST && replace) return Open(path, replace);
        if (fd_ < 0 && errno == EEXIST) return "exists (use --overwrite to replace it)";
    }
    // errno still holds the reason from the open that failed.
    if (fd_ < 0) return std::strerror(errno);
    own_ = true;
    return "";
}

bool ZonesWriter::Write(const std::string& line) {
    if (fd_ < 0) return false;
    std::string text = line + "\n";
    const char* at = text.data();
    size_t left = text.size();
    // Partial writes are continued from where they stopped, and EINTR is retried. The first error
    // is kept in failure_ so that Close reports it.
    while (left > 0) {
        ssize_t written = write(fd_, at, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (failure_.empty()) failure_ = std::strerror(errno);
            return false;
        }
        at += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

std::string ZonesWriter::Close() {
    // Only an owned descriptor is closed. A close error is recorded only when no write failed
    // before it. failure_ is returned until the next Open clears it.
    if (fd_ >= 0 && own_ && close(fd_) != 0 && failure_.empty()) failure_ = std::strerror(errno);
    fd_ = -1;
    own_ = false;
    return failure_;
}
