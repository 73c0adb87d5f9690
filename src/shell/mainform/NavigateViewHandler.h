#pragma once

#include "platform/view/Event.h"
#include "shell/commands/ProgressCmdDelegate.h"
#include "shell/mainform/NavigateViewController.h"
#include "shell/web/TransparentWebView.h"

#include <memory>

/// Turns a horizontal two-finger scroll over the main form's page into a
/// back or forward swipe: it tracks the gesture while the page can go that
/// way, shows the arrow, and asks the page to go, through the page's host,
/// once the fingers went far enough and let go.
///
/// Thread contract: main thread only.
class NavigateViewHandler : public std::enable_shared_from_this<NavigateViewHandler> {
public:
    /// The gesture amount that counts as a full swipe.
    static constexpr double kFullProgressAmount = 0.3;
    /// Lock the direction once the gesture starts.
    static constexpr unsigned kTrackingOptions = 1;
    static constexpr double kDampenMin = -1;
    static constexpr double kDampenMax = 1;

    static std::shared_ptr<NavigateViewHandler> initWithWebView(const std::shared_ptr<TransparentPageView>& webView,
                                                                std::weak_ptr<ProgressCmdDelegate> page);

    /// A scroll event over the page; starts a swipe when it is the first
    /// horizontal event of a gesture the page can follow.
    void handleSwipeEvent(const plat::Event& event);
    /// Asks the page to go back or forward, as a finished swipe does.
    void swipe(bool back) const;

    std::shared_ptr<TransparentPageView> webView() const { return webView_.lock(); }
    bool scrollwheeling() const { return scrollwheeling_; }

private:
    NavigateViewHandler(const std::shared_ptr<TransparentPageView>& webView, std::weak_ptr<ProgressCmdDelegate> page)
        : webView_(webView), page_(std::move(page)) {}

    const std::weak_ptr<TransparentPageView> webView_;
    const std::weak_ptr<ProgressCmdDelegate> page_;
    bool scrollwheeling_ = false;
};
