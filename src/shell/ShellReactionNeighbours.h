#pragma once

#include "foundation/reactions/ReactionNeighbours.h"

/// What the settings reaction makes or asks of other parts: the banners, the
/// local and global hot keys and the page's cache size are real; the desktop
/// lyric window is an absent stand-in until it is built.
/// Main thread only.
class ShellReactionNeighbours final : public ReactionNeighbours {
public:
    std::shared_ptr<PlayingBanners> makeNotifyCenter() override;
    std::shared_ptr<HotKeySet> makeHotKey() override;
    std::shared_ptr<HotKeySet> makeGlobalHotKey() override;
    std::shared_ptr<DesktopLyricWindow> desktopViewController() override;
    void maxSizeCache(std::uint64_t size) override;
};
