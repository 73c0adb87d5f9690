#pragma once

/// The hot-key actions, served by `HotKeyHandler`: 1 play or pause, 2
/// previous song, 3 next song, 4 volume up, 5 volume down, 6 like, 7 desktop
/// lyric on or off, 8 window mode. Other numbers do nothing. The main menu's
/// control items pass their tags.
///
/// Threads: main thread.
class HotKeyActions {
public:
    virtual ~HotKeyActions() = default;
    virtual void hotKeyHandler(int action) = 0;
};
