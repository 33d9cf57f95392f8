// zones_json.cpp - the JSON line that describes one page's zones.

#include "zones_json.h"

#include <nlohmann/json.hpp>

std::string ZonesLine(const PageReport& report) {
    nlohmann::ordered_json line;
    line["file"] = report.file;
    line["page"] = report.page;
    if (report.width > 0) {
        line["width"] = report.width;
        line["height"] = report.height;
        if (report.dpiX > 0 && report.dpiY > 0)
            line["dpi"] = {report.dpiX, report.dpiY};
        else
            line["dpi"] = nullptr;
    }
    line["mode"] = RunModeName(report.mode);
    if (report.ok) {
        line["status"] = "ok";
        nlohmann::ordered_json zones = nlohmann::ordered_json::array();
        for (const PictureBox& box : report.zones)
            zones.push_back({{"x0", box.x0}, {"y0", box.y0}, {"x1", box.x1}, {"y1", box.y1}});
        line["zones"] = zones;
    } else {
        line["status"] = "error";
        line["reason"] = report.reason;
    }
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
