#pragma once

#include "shell/web/TransparentWebView.h"

#include <cstdint>
#include <functional>
#include <memory>

/// What the main window shows while it is in full screen: the video page in
/// its full mode when a video is on screen as full screen begins, otherwise
/// the now-playing page over a hidden web page, with the short control bar
/// at its bottom edge. The main form tells it each step of a transition;
/// the choice made on entering holds until the exit has ended, which runs
/// the exit callback when one is set.
///
/// Thread contract: main thread only.
class MaxShowController : public std::enable_shared_from_this<MaxShowController> {
public:
    using ExitMaxCallback = std::function<void()>;
    using Maker =
        std::function<std::shared_ptr<MaxShowController>(const std::shared_ptr<TransparentPageView>& webView)>;

    /// What full screen shows; the numbers are the original mode values.
    enum class ModeType : std::int64_t {
        None = -1,
        MusicVideo = 0,
        Portrait = 1,
    };

    static constexpr const char* kMVViewName = "MVView";

    explicit MaxShowController(const std::shared_ptr<TransparentPageView>& webView) : webView_(webView) {}
    virtual ~MaxShowController() = default;
    MaxShowController(const MaxShowController&) = delete;
    MaxShowController& operator=(const MaxShowController&) = delete;

    /// One for the main form's page, made by the installed maker, else the
    /// program's own.
    static std::shared_ptr<MaxShowController> initWithWebView(const std::shared_ptr<TransparentPageView>& webView);
    /// Installs the maker of later presentations; nullptr goes back to the program's own.
    static void setMaker(Maker maker);

    virtual void WillEnterMaxMode();
    virtual void EnterMaxMode();
    virtual void WillExitMaxMode();
    virtual void ExitMaxMode();
    virtual void setExitMaxCallback(ExitMaxCallback callback) { exitMaxCallback_ = std::move(callback); }

    ModeType modeType() const { return modeType_; }
    bool enterFullStatusIsShowingPortrait() const { return enterFullStatusIsShowingPortrait_; }

protected:
    /// For presentations that stand in for this one in tests.
    MaxShowController() = default;

private:
    /// Shows the page without a slide once the slide away that refused the
    /// show has ended, while full screen still wants it.
    void showPortraitAfterSlide();

    std::weak_ptr<TransparentPageView> webView_;
    ModeType modeType_ = ModeType::None;
    bool enterFullStatusIsShowingPortrait_ = false;
    ExitMaxCallback exitMaxCallback_;
};
