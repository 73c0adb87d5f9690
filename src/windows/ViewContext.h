#pragma once

#include <memory>

class AppNotifyCenter;
class PlayingInfo;
class WindowManager;
class ZQAudioPlayer;

/// What the view controllers work with beyond their own views: the hub, the
/// current song, the window registry and the player. The composition root
/// hands in the program's own; a test hands in its own where it wants them
/// apart from the program's.
///
/// Thread contract: main thread only, like the controllers that hold it.
struct ViewContext {
    AppNotifyCenter& hub;
    std::shared_ptr<PlayingInfo> song;
    WindowManager& windows;
    std::shared_ptr<ZQAudioPlayer> player;
};
