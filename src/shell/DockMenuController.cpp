/*
 * Builds the dock icon's menu from the player's state at the moment of the request and forwards
 * each choice to PlayControllerHandler. Items and handlers meet through the action names: create()
 * registers an answer for each, and rootMenu() puts the same names on the items.
 */
#include "shell/DockMenuController.h"

#include "foundation/TypeConversion.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "platform/view/Menu.h"
#include "player/controls/PlayControllerHandler.h"
#include "player/playback/PlayingInfo.h"

#include <mutex>

namespace {

bool songIsPlaying() {
    const auto& info = PlayingInfo::shared();
    // The lock covers this single read, so the status may already have changed when the caller
    // uses the answer.
    std::lock_guard lock(*info);
    return info->playStatus == PlayingInfo::kStatusPlaying;
}

// Only a "preState" the page set to -1 says there is no previous song; an
// absent one leaves the item enabled.
bool hasNoPreviousSong() {
    const auto preState = AppNotifyCenter::shared().dataForKey("preState", HubValueKind::PlayAttribute);
    // Null counts like absent, and both tests come first so that asInteger is given only a real
    // value.
    return !preState.isAbsent() && !preState.isNull() && asInteger(preState) == -1;
}

}  // namespace

std::shared_ptr<DockMenuController> DockMenuController::create() {
    // The constructor is private, which rules out make_shared; rootMenu() needs the shared
    // ownership set up here for shared_from_this().
    std::shared_ptr<DockMenuController> controller(new DockMenuController());
    // The handlers capture nothing, so the controller does not keep itself alive through them.
    controller->answerAction(kPlayAction, [](const plat::Object*) { playClick(); });
    controller->answerAction(kPreviousAction, [](const plat::Object*) { preClick(); });
    controller->answerAction(kNextAction, [](const plat::Object*) { nextClick(); });
    return controller;
}

std::shared_ptr<plat::Menu> DockMenuController::rootMenu() {
    auto menu = std::make_shared<plat::Menu>("rootMenu");
    // The states set by hand below must stand.
    menu->setAutoenablesItems(false);
    const auto self = shared_from_this();
    const auto add = [&](const char* title, const char* action, bool enabled) {
        auto item = std::make_shared<plat::MenuItem>(title);
        item->setAction(action);
        item->setEnabled(enabled);
        if (enabled) item->setTarget(self);
        menu->addItem(std::move(item));
    };
    add(songIsPlaying() ? "暂停" : "播放", kPlayAction, true);
    add("上一首", kPreviousAction, !hasNoPreviousSong());
    add("下一首", kNextAction, true);
    return menu;
}

void DockMenuController::playClick() { PlayControllerHandler::playClick(); }

void DockMenuController::preClick() { PlayControllerHandler::preClick(); }

void DockMenuController::nextClick() { PlayControllerHandler::nextClick(); }
