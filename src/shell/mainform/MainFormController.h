#pragma once

#include "platform/geometry/Geometry.h"
#include "shell/mainform/MaxShowController.h"
#include "shell/mainform/NavigateViewHandler.h"
#include "shell/web/WebViewController.h"
#include "windows/ContentWindow.h"

#include <cstdint>
#include <functional>
#include <memory>

/// The main window: the page host of the service's start page in a fixed
/// 1000 × 690 content window, with a layer for native views behind the
/// page. It posts the two start-up notifications, turns swipes into back
/// and forward, tells the full-screen presentation of each transition and
/// brings the window back from the mini player or full screen.
///
/// Thread contract: main thread only.
class MainFormController : public WebViewController {
public:
    static constexpr const char* kClassName = "MainFormController";
    static constexpr const char* kName = "MainForm";
    static constexpr FrameType kFrameType = FrameType::ContentWindow;
    static constexpr ShowType kShowType = ShowType::Child;
    static constexpr plat::Size kMaxSize{1000, 690};
    /// The window can be the primary window of a full-screen space.
    static constexpr unsigned kCollectionBehavior = 128;
    /// Close, minimise and zoom.
    static constexpr std::uint64_t kStandButtons = 14;
    /// The controllers whose views, while showing, take the swipes from the page.
    static constexpr const char* kPortraitViewName = "PortraitView";
    static constexpr const char* kMVViewName = "MVView";

    /// Makes the class known to the registry under `kClassName`.
    static void registerClass();
    /// The registered main form, made through the shared registry when
    /// missing; nullptr when it cannot be made.
    static std::shared_ptr<MainFormController> getController();

    void loadView() override;
    void viewDidLoad() override;
    void loadControllerCompleted() override;
    void completeConnectViewController() override;
    /// Loads like any page; the first call of the run posts "kFrameIsReady".
    void loadwithParam(const plat::Value& params) override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewDidLayout() override;

    void showWithHandler(std::function<void()> handler) override;
    void hideWithHandler(std::function<void()> handler) override;
    bool isFullScreen() const;
    std::shared_ptr<plat::View> mainView() override { return backView_; }
    /// Brings the main window back; with `leaveFullScreen` a window in full
    /// screen only leaves it.
    void restoreShow(bool leaveFullScreen);
    /// Brings the main window back as it was at start: out of full screen,
    /// without the player views and the mini player.
    void restoreToStartShowWindow();

    // ---- Events ----
    void swipeWithEvent(const plat::Event& event) override;
    void scrollWheel(const plat::Event& event) override;

    // ---- Window delegate ----
    void windowWillClose(plat::Window& window) override;
    void windowWillEnterFullScreen(plat::Window& window) override;
    void windowDidEnterFullScreen(plat::Window& window) override;
    void windowWillExitFullScreen(plat::Window& window) override;
    void windowDidExitFullScreen(plat::Window& window) override;

    bool resetFrame() const { return resetFrame_; }
    std::shared_ptr<ContentWindow> contentWindow() const { return contentWindow_.lock(); }
    const std::shared_ptr<plat::View>& backView() const { return backView_; }
    const std::shared_ptr<NavigateViewHandler>& navigateViewHandler() const { return navigateViewHandler_; }
    const std::shared_ptr<MaxShowController>& maxShowController() const { return maxShowController_; }
    /// The window's maximum size before the main form fixed it: the
    /// maximum while in full screen.
    const plat::Size& maxSize() const { return maxSize_; }

private:
    /// The portrait or video view shows over the page.
    bool anotherViewShowing() const;
    void hidePlayerViews() const;
    void hideMiniPlayer() const;
    void activateAndShow();

    bool resetFrame_ = false;
    std::weak_ptr<ContentWindow> contentWindow_;
    std::shared_ptr<plat::View> backView_;
    std::shared_ptr<NavigateViewHandler> navigateViewHandler_;
    std::shared_ptr<MaxShowController> maxShowController_;
    plat::Size maxSize_;
    bool frameIsReadyPosted_ = false;
    bool homePageIsReadyPosted_ = false;
    bool laidOut_ = false;
};
