#pragma once

#include "foundation/hub/AppNotifyDelegate.h"
#include "platform/value/Value.h"
#include "player/controls/ViewNotifyObserver.h"
#include "shell/commands/PageCommands.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

/// The forwarder of native state to one page: it hears the state hub and the
/// window registry and sends the page the native-to-page commands it
/// registered for (11/2): 22/1 play status, 22/2 position (during a song's
/// first second, then once per whole second), 22/3 cache progress (at 0 %
/// and once per whole percent), 23/1 downloads, 23/2 uploads and 21/3
/// settings and view changes. Every message goes to the page controller
/// registered under `name`.
///
/// It registers with the hub and the registry when made and leaves both
/// when destroyed.
///
/// Thread contract: main thread only, like the hub and the registry that
/// call it.
class WebViewWebSuperCallDelegate final : public AppNotifyDelegate, public ViewNotifyObserver {
public:
    static constexpr const char* kLogModule = "WebViewWebSuperCallDelegateTag";

    static std::shared_ptr<WebViewWebSuperCallDelegate> initWithName(std::string name);
    explicit WebViewWebSuperCallDelegate(std::string name);
    ~WebViewWebSuperCallDelegate() override;
    WebViewWebSuperCallDelegate(const WebViewWebSuperCallDelegate&) = delete;
    WebViewWebSuperCallDelegate& operator=(const WebViewWebSuperCallDelegate&) = delete;

    const std::string& name() const { return name_; }
    /// Replaces the whole registered set.
    void setRegisterStrings(std::set<std::int64_t> commands) { registerStrings_ = std::move(commands); }
    const std::optional<std::set<std::int64_t>>& registerStrings() const { return registerStrings_; }
    /// View name to page key.
    const std::map<std::string, std::string, std::less<>>& dicWebNames() const { return dicWebNames_; }
    std::int64_t playProgressDelta() const { return playProgressDelta_; }
    std::int64_t cacheProgressDelta() const { return cacheProgressDelta_; }

    /// Sends any native-to-page command to this page, registered or not.
    void sendCommand(std::int64_t cmd, std::int64_t subCmd, const plat::Value& data) const;

    // AppNotifyDelegate
    void notifyPlay(const std::string& key, const plat::Value& value) override;
    void notifyDownload(const std::string& key, const plat::Value& value) override;
    void notifyConfig(const std::string& key, const plat::Value& value) override;
    bool isWebViewWebSuperCallDelegate() const override { return true; }

    // ViewNotifyObserver
    void viewNotifyObserver(const std::string& name, const plat::Value& status) override;

private:
    /// True exactly when a set was registered and holds the command.
    bool _innerIsRegisterNotify(WebCmd command) const {
        return registerStrings_ && registerStrings_->contains(commandNumber(command));
    }
    /// The play-status name sent to the page; "" for any number outside 3 to 10.
    static std::string_view _innerChangeNumberToString(std::int64_t status);
    void _innerSendCommand(std::int64_t cmd, std::int64_t subCmd, const plat::Value& data) const;
    void _innerPlayStatus(const plat::Value& value);
    void _innerPlayPosition(const plat::Value& value);
    void _innerPlayCache(const plat::Value& value);

    const std::string name_;
    std::optional<std::set<std::int64_t>> registerStrings_;
    std::int64_t playProgressDelta_ = 0;
    std::int64_t cacheProgressDelta_ = 0;
    std::map<std::string, std::string, std::less<>> dicWebNames_;
    // The hub and the registry hold their listeners weakly. They hold this
    // object through pointers that share the lifetime of `registration_`, so
    // the destructor can still name it to them while taking it out.
    const std::shared_ptr<const bool> registration_ = std::make_shared<const bool>(true);
    const std::shared_ptr<AppNotifyDelegate> hubListener_;
    const std::shared_ptr<ViewNotifyObserver> viewObserver_;
};
