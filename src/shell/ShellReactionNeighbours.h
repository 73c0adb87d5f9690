#pragma once

#include "foundation/reactions/ReactionNeighbours.h"

/// What the settings reaction makes or asks of other parts: the banners, the
/// local and global hot keys, the desktop lyric window and the page's cache
/// size.
/// Main thread only.
class ShellReactionNeighbours final : public ReactionNeighbours {
public:
    std::shared_ptr<PlayingBanners> makeNotifyCenter() override;
    std::shared_ptr<HotKeySet> makeHotKey() override;
    std::shared_ptr<HotKeySet> makeGlobalHotKey() override;
    std::shared_ptr<DesktopLyricWindow> desktopViewController() override;
    void maxSizeCache(std::uint64_t size) override;
};
