#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

/// The forwarder of native state to one page: it knows the page's name and
/// the native-to-page commands the page registered for (11/2).
///
/// Thread contract: main thread only.
class WebViewWebSuperCallDelegate {
public:
    static std::shared_ptr<WebViewWebSuperCallDelegate> initWithName(std::string name) {
        return std::make_shared<WebViewWebSuperCallDelegate>(std::move(name));
    }
    explicit WebViewWebSuperCallDelegate(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    /// Replaces the whole registered set.
    void setRegisterStrings(std::set<std::int64_t> commands) { registerStrings_ = std::move(commands); }
    const std::optional<std::set<std::int64_t>>& registerStrings() const { return registerStrings_; }
    /// True exactly when a set was registered and holds the command.
    bool _innerIsRegisterNotify(std::int64_t command) const {
        return registerStrings_ && registerStrings_->contains(command);
    }

private:
    const std::string name_;
    std::optional<std::set<std::int64_t>> registerStrings_;
};
