#pragma once

#include "mv/player/MvQuality.h"
#include "platform/geometry/Geometry.h"
#include "platform/subscription/Subscription.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

/// What the music-video view asks of the application shell, which sits
/// above it: the notices to the main page, the page's child areas, and the
/// registered video page's play and quality. The shell implements this and
/// installs it at start; a program without one (a tool, a test of the view
/// alone) sends no notices and follows no page.
///
/// Thread contract: main thread only.
class MVViewShell {
public:
    /// The statuses of the notices.
    static constexpr std::string_view kHide = "hide";
    static constexpr std::string_view kEnd = "mv-end";
    static constexpr std::string_view kClick = "mv-click";
    /// The video could not be loaded.
    static constexpr std::string_view kFailed = "mv-error";

    virtual ~MVViewShell() = default;

    /// The installed shell; nullptr when none is.
    static MVViewShell* installed();
    /// nullptr removes the installed one.
    static void install(std::shared_ptr<MVViewShell> shell);

    /// {type: "mv-recommend", status} to the main page.
    virtual void notifyMainPage(std::string_view status) = 0;

    /// The page's child areas, named and in the main window's coordinates,
    /// until the subscription ends; a zero rectangle when they are cleared.
    using ChildViewFollower = std::function<void(const std::string& child, const plat::Rect& rect)>;
    virtual plat::Subscription followPageChildViews(ChildViewFollower follower) = 0;

    // Only a registered video page acts: one made now would be a page
    // nobody sees, and would take the play hot key from the songs.
    virtual void playOrPauseRegisteredPage() = 0;
    virtual void changeQualityOfRegisteredPage(MvQuality quality) = 0;
    /// The registered page's video could not be loaded: the page goes, as
    /// its back control takes it, and gives the songs their controls back.
    virtual void leaveFailedRegisteredPage() = 0;
};
