#include "shell/ShellReactionNeighbours.h"

#include "lyrics/desktop/DesktopViewController.h"
#include "player/keys/GlobalHotKey.h"
#include "player/keys/HotKey.h"
#include "shell/banners/NotifyCenter.h"
#include "shell/commands/PlayWebCmdHandler.h"

std::shared_ptr<PlayingBanners> ShellReactionNeighbours::makeNotifyCenter() { return std::make_shared<NotifyCenter>(); }

std::shared_ptr<HotKeySet> ShellReactionNeighbours::makeHotKey() { return std::make_shared<HotKey>(); }

std::shared_ptr<HotKeySet> ShellReactionNeighbours::makeGlobalHotKey() { return std::make_shared<GlobalHotKey>(); }

std::shared_ptr<DesktopLyricWindow> ShellReactionNeighbours::desktopViewController() {
    return DesktopViewController::getController();
}

void ShellReactionNeighbours::maxSizeCache(std::uint64_t size) { PlayWebCmdHandler::maxSizeCache(size); }
