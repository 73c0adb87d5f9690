#pragma once

#include "platform/value/Value.h"

#include <string>

/// A listener of the state hub. Every method is optional; the key names the
/// kind of change ("playStatus", "playPosition", a settings section such as
/// "Lyric", …) and the value is the new state. Called on the main thread,
/// the only one the hub runs on.
class AppNotifyDelegate {
public:
    virtual ~AppNotifyDelegate() = default;

    virtual void notifyConfig(const std::string& /*key*/, const plat::Value& /*value*/) {}
    virtual void notifyPlay(const std::string& /*key*/, const plat::Value& /*value*/) {}
    virtual void notifyDownload(const std::string& /*key*/, const plat::Value& /*value*/) {}
    virtual void notifyNetWork(const std::string& /*key*/, const plat::Value& /*value*/) {}
    /// Declared for listeners; the hub itself never calls it.
    virtual void notifyGuessStatus(const plat::Value& /*value*/) {}

    /// True for the page bridge's per-page delegate, which hears settings
    /// updates only when they are meant for the pages.
    virtual bool isWebViewWebSuperCallDelegate() const { return false; }
};
