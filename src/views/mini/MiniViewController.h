#pragma once

#include "windows/CommonViewController.h"
#include "windows/ViewContext.h"

#include <memory>
#include <string>

class MiniView;

/// The mini player: a small undecorated window above the others that
/// stands in for the main window. Opening it closes the main window; the
/// restore button brings the main window back and closes it; its close
/// button leaves no window open. The main window is reached only through
/// the registry ("MainForm") and the player shell.
///
/// Thread contract: main thread only.
class MiniViewController : public CommonViewController {
public:
    static constexpr const char* kName = "MiniView";
    static std::string name() { return kName; }

    /// The interface "MiniView" (the controller with its view tree) and the
    /// native class "MiniViewController" that pages and the play controls
    /// open the window by: its instance is the mini player the context's
    /// registry keeps, else a new one in a window of its own. The
    /// controllers read the context's hub and host pages as its registry does.
    static void registerClasses(const ViewContext& context);

    MiniViewController(AppNotifyCenter& hub, WindowManager& windows) : hub_(hub), windows_(windows) {}

    unsigned mode() const { return mode_; }
    bool showList() const { return showList_; }
    const plat::Size& showSize() const { return showSize_; }
    std::shared_ptr<plat::View> playContainer() const { return playContainer_.lock(); }
    std::shared_ptr<plat::View> playListContainer() const { return playListContainer_.lock(); }
    std::shared_ptr<MiniView> miniView();

    void loadView() override;
    void viewDidLoad() override;
    void loadControllerCompleted() override;
    void showWithHandler(std::function<void()> handler) override;
    void hideWithHandler(std::function<void()> handler) override;
    void didControllerShow(const FinishHandler& handler) override;
    void loadwithParam(const plat::Value& params) override;

    void preClick();
    void playClick();
    void nextClick();
    void playModeClick();
    void lyricClick();
    void likeButtonDidClicked();
    void deleteClick();
    void restoreClick();
    void closeClick();

private:
    AppNotifyCenter& hub_;
    WindowManager& windows_;

    void answerButtons();
    void setUpWindow(plat::Window& window);
    void applyInitialHeight(plat::Window& window);
    void addPageHost();

    unsigned mode_ = 0;
    bool showList_ = false;
    plat::Size showSize_;
    std::weak_ptr<plat::View> playContainer_;
    std::weak_ptr<plat::View> playListContainer_;
};
