#pragma once

#include "foundation/controls/ZQMacButton.h"
#include "foundation/hub/AppNotifyDelegate.h"
#include "platform/subscription/Subscription.h"
#include "shell/statusbar/StatusBarLayout.h"
#include "windows/CommonViewController.h"
#include "windows/ViewContext.h"

#include <memory>
#include <string>
#include <vector>

namespace plat {
class Menu;
class StatusItem;
}  // namespace plat
class HubRelay;
class LyricViewLogicHandler;
class PlayViewHandler;

/// The view of the menu-bar item: the logo, whose ring fills as the song
/// plays, and in full mode the one-line lyric and the play buttons. A click
/// on the logo brings the main window back, its right click opens the
/// item's menu. A desktop tray shows the logo as the item's icon, the lyric
/// line as its label and tool tip, and the menu this builds each time it
/// opens, which also carries the buttons.
///
/// Thread contract: main thread only, like the hub that calls it.
class StatusBarController final : public CommonViewController, public ZQNSObjectNibInterface, public AppNotifyDelegate {
public:
    static constexpr const char* kName = "StatusBarController";
    static constexpr double kReactivateDelay = 0.25;
    /// The lyric's line while no song plays: the product and its slogan.
    static constexpr const char* kIdleTitle = "Plimo音乐  听见好音乐";

    static std::string name() { return kName; }
    /// The interface "StatusBarController": the controller, its view laid
    /// out at the full width; the controllers work with `context`.
    static void registerClasses(const ViewContext& context);
    /// The registered controller, else a new one made as a view.
    static std::shared_ptr<StatusBarController> getController();

    explicit StatusBarController(const ViewContext& context);
    ~StatusBarController() override;

    void loadView() override;
    void viewDidLoad() override;
    void zqAwakeFromNibCallback(ZQMacButton& button) override;

    const std::shared_ptr<plat::StatusItem>& statusItem() const { return statusItem_; }
    void setStatusItem(std::shared_ptr<plat::StatusItem> item) { statusItem_ = std::move(item); }
    /// Puts the view into the item and applies the stored mode; the handler
    /// is not called.
    void showWithHandler(std::function<void()> handler) override;
    /// Takes the view out of the item; the handler is not called.
    void hideWithHandler(std::function<void()> handler) override;

    bool simpleMode() const { return simpleMode_; }
    /// Stores a changed mode in "Base" "StatusBarStatus" and applies it.
    void setSimpleMode(bool simple);
    bool needReactive() const { return bNeedReactive_; }

    void notifyPlay(const std::string& key, const plat::Value& value) override;
    void onChangeTheme();
    /// A window became main: reactivates a while later when a press asked for it.
    void windowBecameMain();
    void playClick();
    void preClick();
    void nextClick();
    void loveClick();
    void deleteClick();
    void statusBarModeClick();
    void statusBarModeRightClick();
    void modeClick();
    void exitClick();
    void showMain();

    /// The item's menu, built anew: the dock menu's items, in full mode like
    /// and delete, then the mode, About and quit.
    std::shared_ptr<plat::Menu> statusMenu();
    /// The line the lyric shows in full mode; empty in simple mode.
    std::string label() const;

    // The outlets.
    const StatusBarLayout& outlets() const { return outlets_; }

private:
    /// A press on the item: notes that the application was inactive while
    /// the main window was visible.
    void p_signReactiveState();
    void answerActions();
    void _innerChangeMode();
    void restyle();
    /// The label and tool tip after the lyric moved, once the drivers ran.
    void scheduleTextRefresh();
    void refreshTexts();
    std::shared_ptr<StatusBarController> self();

    const ViewContext context_;
    StatusBarLayout outlets_;
    std::shared_ptr<plat::StatusItem> statusItem_;
    bool simpleMode_ = false;
    bool bNeedReactive_ = false;
    bool textRefreshPending_ = false;
    std::unique_ptr<LyricViewLogicHandler> lyricHandler_;
    std::unique_ptr<PlayViewHandler> playViewHandler_;
    std::shared_ptr<HubRelay> hubRelay_;
    std::vector<plat::Subscription> observers_;
};
