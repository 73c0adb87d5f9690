#pragma once

#include "shell/commands/ProgressCmdDelegate.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace test {

/// A page host without a page: it writes down what the handlers and the
/// swipe ask of it. Its page counts from the bottom of a 100-point view, as
/// a newer page does, unless `legacy` is set.
class RecordingPageHost final : public ProgressCmdDelegate, public std::enable_shared_from_this<RecordingPageHost> {
public:
    struct Sent {
        std::int64_t cmd;
        std::int64_t subCmd;
        plat::Value data;
    };

    explicit RecordingPageHost(std::string name = "Host") : name_(std::move(name)) {}

    const std::string& hostName() const override { return name_; }
    std::weak_ptr<ProgressCmdDelegate> weakHost() override { return weak_from_this(); }
    std::shared_ptr<plat::View> hostView() override { return view_; }
    bool showsLegacyPage() const override { return legacy; }
    plat::Point changePoint(const plat::Point& point) const override {
        return {point.x, view_->frame().height() - point.y};
    }
    void setRectForView(std::string_view name, const plat::Rect& rect) override { rects.emplace_back(name, rect); }
    void clearAllViewRect() override {
        rects.clear();
        ++clears;
    }
    void viewState(const plat::Value& states) override { this->states.push_back(states); }
    void registerCommands(std::set<std::int64_t> commands) override { registered = std::move(commands); }
    void sendCommand(std::int64_t cmd, std::int64_t subCmd, const plat::Value& data) override {
        sent.push_back({cmd, subCmd, data});
    }

    bool legacy = false;
    std::vector<std::pair<std::string, plat::Rect>> rects;
    int clears = 0;
    std::vector<plat::Value> states;
    std::optional<std::set<std::int64_t>> registered;
    std::vector<Sent> sent;

private:
    const std::string name_;
    const std::shared_ptr<plat::View> view_ = std::make_shared<plat::View>(plat::Rect{0, 0, 200, 100});
};

}  // namespace test
