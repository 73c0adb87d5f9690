#include "shell/ShellReactionNeighbours.h"

#include "lyrics/desktop/DesktopViewController.h"
#include "player/keys/GlobalHotKey.h"
#include "player/keys/HotKey.h"
#include "shell/banners/NotifyCenter.h"
#include "shell/commands/PlayWebCmdHandler.h"
#include "windows/NativeControllerClass.h"

std::shared_ptr<PlayingBanners> ShellReactionNeighbours::makeNotifyCenter() { return std::make_shared<NotifyCenter>(); }

std::shared_ptr<HotKeySet> ShellReactionNeighbours::makeHotKey() { return std::make_shared<HotKey>(); }

std::shared_ptr<HotKeySet> ShellReactionNeighbours::makeGlobalHotKey() { return std::make_shared<GlobalHotKey>(); }

std::shared_ptr<DesktopLyricWindow> ShellReactionNeighbours::desktopViewController() {
    // By its class name, as the play controls and the pages open it: the
    // registration holds the registry that keeps it.
    return std::dynamic_pointer_cast<DesktopLyricWindow>(nativeController(DesktopViewController::kClassName));
}

void ShellReactionNeighbours::maxSizeCache(std::uint64_t size) { PlayWebCmdHandler::maxSizeCache(size); }
