#pragma once

/// The hot-key actions. The numbers are the global hot keys' ids and the
/// tags of the main menu's control items.
enum class HotKeyAction : int {
    PlayOrPause = 1,
    Previous = 2,
    Next = 3,
    VolumeUp = 4,
    VolumeDown = 5,
    Like = 6,
    /// The desktop lyric on or off.
    DesktopLyric = 7,
    /// The mini player, or the main window back from it.
    WindowMode = 8,
};

/// The number of an action as ids and tags carry it.
constexpr int hotKeyActionNumber(HotKeyAction action) { return static_cast<int>(action); }

/// The action a carried number stands for. A number outside the list keeps
/// its value and so equals no named action.
constexpr HotKeyAction hotKeyActionFromNumber(int number) { return static_cast<HotKeyAction>(number); }

/// The hot-key actions, served by `HotKeyHandler`. Other numbers do nothing.
/// The main menu's control items pass their tags.
///
/// Threads: main thread.
class HotKeyActions {
public:
    virtual ~HotKeyActions() = default;
    virtual void hotKeyHandler(HotKeyAction action) = 0;
};
