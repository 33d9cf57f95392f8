// cluster_fixtures.h - components and run tables written by hand for the
// clustering tests.
//
// TextPage labels a page drawn as text ('#' ink) with a plain 8-connected
// flood fill, numbering components by their first pixel in row order, and
// builds the run table as the extraction hands it back. BoxCluster holds
// components given only by their boxes, one link each, for the member
// splitting, which reads nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "alloc.h"
#include "drawing.h"
#include "layout/clustering.h"
#include "records.h"

class TextPage {
  public:
    explicit TextPage(const std::vector<std::string>& text) {
        int32_t rows = static_cast<int32_t>(text.size());
        std::vector<std::vector<int32_t>> label(static_cast<size_t>(rows));
        for (int32_t y = 0; y < rows; ++y) label[y].assign(text[y].size(), -1);
        for (int32_t y = 0; y < rows; ++y) {
            for (int32_t x = 0; x < static_cast<int32_t>(text[y].size()); ++x) {
                if (text[y][x] != '#' || label[y][x] >= 0) continue;
                Component c{x,       x + 1,   y,       y,       -1,      -1,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
                int32_t number = static_cast<int32_t>(items_.size());
                std::vector<std::pair<int32_t, int32_t>> stack{{x, y}};
                label[y][x] = number;
                while (!stack.empty()) {
                    auto [px, py] = stack.back();
                    stack.pop_back();
                    if (px < c.left) c.left = px;
                    if (px + 1 > c.right) c.right = px + 1;
                    if (py < c.top) c.top = py;
                    if (py > c.bottom) c.bottom = py;
                    for (int32_t ny = py - 1; ny <= py + 1; ++ny) {
                        if (ny < 0 || ny >= rows) continue;
                        for (int32_t nx = px - 1; nx <= px + 1; ++nx) {
                            if (nx < 0 || nx >= static_cast<int32_t>(text[ny].size())) continue;
                            if (text[ny][nx] != '#' || label[ny][nx] >= 0) continue;
                            label[ny][nx] = number;
                            stack.push_back({nx, ny});
                        }
                    }
                }
                items_.push_back(c);
            }
        }
        runs_.resize(static_cast<size_t>(rows));
        for (int32_t y = 0; y < rows; ++y) {
            int32_t width = static_cast<int32_t>(text[y].size());
            for (int32_t x = 0; x < width;) {
                if (text[y][x] != '#') {
                    ++x;
                    continue;
                }
                int32_t start = x;
                while (x < width && text[y][x] == '#') ++x;
                runs_[y].push_back(Run{start, x, 0, label[y][start]});
            }
        }
        for (auto& row : runs_)
            rows_.push_back(
                RunRow{static_cast<int32_t>(row.size()), row.empty() ? nullptr : row.data()});
        set_ = ComponentSet{static_cast<int32_t>(items_.size()), items_.data()};
        info_ = ScanInfo{rows, text.empty() ? 0 : static_cast<int32_t>(text[0].size()),
                         0,    0x1010,
                         1,    nullptr,
                         rows, rows_.data()};
    }
    TextPage(const TextPage&) = delete;
    TextPage& operator=(const TextPage&) = delete;

    ComponentSet* Components() { return &set_; }
    const ScanInfo* Info() const { return &info_; }
    const Component& At(int32_t c) const { return items_[c]; }
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }

  private:
    std::vector<Component> items_;
    std::vector<std::vector<Run>> runs_;
    std::vector<RunRow> rows_;
    ComponentSet set_{};
    ScanInfo info_{};
};

// Rectangles, and text rows with rectangles painted in, from the drawing kit.
using drawing::PaintRects;
using drawing::Rect;

// Components given by their boxes, link i naming component i, and one
// cluster group holding the links in the order given.
class BoxCluster {
  public:
    explicit BoxCluster(const std::vector<Rect>& boxes) {
        for (const Rect& b : boxes)
            items_.push_back(Component{b.left, b.right, b.top, b.bottom, -1, -1, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr});
        for (size_t i = 0; i < boxes.size(); ++i) {
            ComponentLink link{};
            link.rows = boxes[i].bottom - boxes[i].top + 1;
            link.component = static_cast<int32_t>(i);
            link.neighbour = -1;
            link.target = static_cast<int32_t>(i);
            links_.push_back(link);
        }
        set_ = ComponentSet{static_cast<int32_t>(items_.size()), items_.data()};
        list_ = ComponentLinkList{static_cast<int32_t>(links_.size()), links_.data()};
    }
    BoxCluster(const BoxCluster&) = delete;
    BoxCluster& operator=(const BoxCluster&) = delete;

    // A cluster group over the given link order, its link array allocated
    // through the engine (the splitting releases it on failure). Returns
    // false when that allocation fails.
    bool MakeGroup(const std::vector<int32_t>& order, ComponentGroup* group) const {
        *group = ComponentGroup{};
        group->links = EngineAllocArray<int32_t>(static_cast<int64_t>(order.size()));
        if (group->links == nullptr) return false;
        for (size_t i = 0; i < order.size(); ++i) group->links[i] = order[i];
        group->linkCount = static_cast<int32_t>(order.size());
        return true;
    }
    // The group over links 0, 1, ... in order.
    bool MakeGroup(ComponentGroup* group) const {
        std::vector<int32_t> order;
        for (size_t i = 0; i < links_.size(); ++i) order.push_back(static_cast<int32_t>(i));
        return MakeGroup(order, group);
    }

    ComponentSet* Components() { return &set_; }
    const ComponentLinkList* Links() const { return &list_; }
    const Component& At(int32_t c) const { return items_[c]; }

  private:
    std::vector<Component> items_;
    std::vector<ComponentLink> links_;
    ComponentSet set_{};
    ComponentLinkList list_{};
};

// Releases a group's arrays (after a successful split).
inline void ReleaseGroup(ComponentGroup* group) {
    EngineFree(group->links);
    EngineFree(group->memberBoxes);
    *group = ComponentGroup{};
}
