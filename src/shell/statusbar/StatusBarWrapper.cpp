/*
 * Ties the life of the menu-bar item and its controller to one setting. The stored value at
 * creation and later changes from the hub both end in apply(), which shows or hides. A held
 * controller_ marks the item as shown, so a repeated true does nothing.
 */
#include "shell/statusbar/StatusBarWrapper.h"

#include "foundation/config/DefaultConfig.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "platform/view/StatusBar.h"
#include "shell/statusbar/HubRelay.h"
#include "shell/statusbar/StatusBarController.h"
#include "windows/WindowManager.h"

namespace {

// Names both the section in the stored defaults and the key the hub reports changes under.
constexpr const char* kBaseSection = "Base";

}  // namespace

std::shared_ptr<StatusBarWrapper> StatusBarWrapper::create() {
    // The constructor is private, which rules out std::make_shared.
    std::shared_ptr<StatusBarWrapper> wrapper(new StatusBarWrapper());
    wrapper->hubRelay_ = std::make_shared<HubRelay>(*wrapper);
    AppNotifyCenter::shared().addNotifyWithDelegate(wrapper->hubRelay_);
    const plat::Value defaults = DefaultConfig::defaultConfig(DirectoryManager::configDirectory() / "config.plist");
    wrapper->apply(defaults[kBaseSection][kShowKey]);
    return wrapper;
}

StatusBarWrapper::~StatusBarWrapper() {
    if (statusItem_) plat::StatusBar::systemStatusBar().removeStatusItem(*statusItem_);
    AppNotifyCenter::shared().removeNotifyWithDelegate(hubRelay_);
}

void StatusBarWrapper::notifyConfig(const std::string& key, const plat::Value& value) {
    // A change to "Base" that does not carry the show key leaves the item as it is.
    if (key != kBaseSection || !value.isDictionary()) return;
    const plat::Value* show = value.dictionary().find(kShowKey);
    if (show) apply(*show);
}

void StatusBarWrapper::apply(const plat::Value& show) {
    if (!show.isBoolean() && !show.isNumber()) return;
    if (!show.toBool()) {
        _innerHideStatusBar();
    } else if (!controller_) {
        _innerShowStatusBar(true);
    }
}

void StatusBarWrapper::_innerShowStatusBar(bool create) {
    if (create) statusItem_ = plat::StatusBar::systemStatusBar().statusItem(plat::StatusItem::kVariableLength);
    controller_ = StatusBarController::getController();
    if (!controller_) return;
    // The item must be set first, since showing puts the view into it.
    controller_->setStatusItem(statusItem_);
    controller_->showWithHandler(nullptr);
}

void StatusBarWrapper::_innerHideStatusBar() {
    // Both guards let a repeated false pass without effect.
    if (statusItem_) plat::StatusBar::systemStatusBar().removeStatusItem(*statusItem_);
    statusItem_.reset();
    if (!controller_) return;
    // The controller was given its own reference to the item, so it can still take its view out
    // after the reset above.
    controller_->hideWithHandler(nullptr);
    WindowManager::shared().closeViewController(controller_);
    controller_.reset();
}
