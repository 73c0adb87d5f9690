#pragma once

#include "platform/value/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the settings reactions ask of parts that sit above the foundation:
// the playing-song banners, the hot keys, the desktop lyric window and the
// page. The shell hands the reactions an implementation; parts not built
// yet are served by stand-ins that log that they are absent.

/// The playing-song banners (`NotifyCenter`): they show while the object lives.
class PlayingBanners {
public:
    virtual ~PlayingBanners() = default;
};

/// A set of hot keys of one settings section, served by `HotKey` ("LocalHotKey")
/// and `GlobalHotKey` ("GlobalHotKey"). A hot key is [virtual key code,
/// modifier flags].
class HotKeySet : public plat::Object {
public:
    /// Applies every key of the section.
    virtual void registerHotKey() = 0;
    virtual void unRegisterHotKey() = 0;
    virtual bool hasRegisterHotKey(const plat::Array& key) const = 0;
    /// True when the action now uses the key; false on a conflict.
    virtual bool changeHotKey(const plat::Array& key, const std::string& name) = 0;
    /// The setting keys whose combinations another program holds.
    virtual std::vector<std::string> heldElsewhere() const { return {}; }
};

/// The desktop lyric window (`DesktopViewController`).
class DesktopLyricWindow {
public:
    virtual ~DesktopLyricWindow() = default;
    /// Shows the window; the handler, when given, once it is shown.
    virtual void showWithHandler(std::function<void()> handler) = 0;
};

/// Thread contract: main thread.
class ReactionNeighbours {
public:
    virtual ~ReactionNeighbours() = default;
    /// A new `NotifyCenter`.
    virtual std::shared_ptr<PlayingBanners> makeNotifyCenter() = 0;
    /// A new `HotKey`.
    virtual std::shared_ptr<HotKeySet> makeHotKey() = 0;
    /// A new `GlobalHotKey`.
    virtual std::shared_ptr<HotKeySet> makeGlobalHotKey() = 0;
    /// `DesktopViewController` `getController`: the window, made when missing;
    /// nullptr while it cannot be made.
    virtual std::shared_ptr<DesktopLyricWindow> desktopViewController() = 0;
    /// `PlayWebCmdHandler` `maxSizeCache`: tells the page the cache has
    /// reached its limit, with its size in MiB.
    virtual void maxSizeCache(std::uint64_t size) = 0;
};
