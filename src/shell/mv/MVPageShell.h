#pragma once

#include "mv/MVViewShell.h"

/// The main page as the video view reaches it: its notices go to the page
/// of the main form, whose child areas it follows, and the registered video
/// page answers the view's clicks.
///
/// Thread contract: main thread only.
class MVPageShell final : public MVViewShell {
public:
    static constexpr const char* kNoticeType = "mv-recommend";

    void notifyMainPage(std::string_view status) override;
    plat::Subscription followPageChildViews(ChildViewFollower follower) override;
    void playOrPauseRegisteredPage() override;
    void changeQualityOfRegisteredPage(MvQuality quality) override;
    void leaveFailedRegisteredPage() override;
};
