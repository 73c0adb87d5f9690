#pragma once

#include <memory>
#include <string_view>

/// What the music-video view asks of the application shell, which sits
/// above it: the notices to the main page. The shell implements this and
/// installs it at start; a program without one (a tool, a test of the view
/// alone) sends no notices.
///
/// Thread contract: main thread only.
class MVViewShell {
public:
    /// The statuses of the notices.
    static constexpr std::string_view kHide = "hide";
    static constexpr std::string_view kEnd = "mv-end";

    virtual ~MVViewShell() = default;

    /// The installed shell; nullptr when none is.
    static MVViewShell* installed();
    /// nullptr removes the installed one.
    static void install(std::shared_ptr<MVViewShell> shell);

    /// {type: "mv-recommend", status} to the main page.
    virtual void notifyMainPage(std::string_view status) = 0;
};
