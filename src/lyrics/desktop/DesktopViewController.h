#pragma once

#include "foundation/hub/AppNotifyDelegate.h"
#include "foundation/reactions/ReactionNeighbours.h"
#include "foundation/records/UserSetting.h"
#include "lyrics/view/LyricViewOwner.h"
#include "platform/graphics/Color.h"
#include "platform/subscription/Subscription.h"
#include "windows/CommonViewController.h"
#include "windows/ViewContext.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DesktopLyricAnimations;
class LyricSettingPopover;
class DesktopView;
class LyricView;
class LyricViewLogicHandler;

/// The desktop lyric window: the playing song's line above other windows,
/// in one or two rows, wiped in the chosen colour. The window registry
/// keeps it under "DesktopView"; the play controls' lyric button toggles it
/// and the start reopens it when it was open at the last exit. Its content
/// view carries the hover buttons and the lock; its settings button opens
/// the lyric settings panel.
///
/// Thread contract: main thread only, like the hub; `notifyConfig` hands
/// its work to the main queue, so it runs after the writer's call returns.
class DesktopViewController : public CommonViewController, public DesktopLyricWindow, public LyricViewOwner {
public:
    static constexpr const char* kName = "DesktopView";
    static constexpr const char* kClassName = "DesktopViewController";
    static constexpr const char* kStatusKey = "status";
    static constexpr const char* kEnterFullModeNotification = "Notification_MVViewController_WillEnterFullMode";
    // Spelt as the maximised mode posts it.
    static constexpr const char* kExitFullModeNotification = "Notification_MVViewController_WillExiteFullMode";

    static std::string name() { return kName; }
    /// The interface "DesktopView" (a window controller with a content
    /// window) and the native class "DesktopViewController" that pages, the
    /// play controls and the start open the window by: its instance is the
    /// controller the context's registry keeps, else a new one in a window
    /// of its own. The controllers keep their settings in the context's hub
    /// and show its song's lyric.
    static void registerClasses(const ViewContext& context);

    explicit DesktopViewController(const ViewContext& context);
    ~DesktopViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;
    void loadControllerCompleted() override;
    void showWithHandler(std::function<void()> handler) override;
    void hideWithHandler(std::function<void()> handler) override;
    void windowDidResize(plat::Window& window) override;

    std::string ownerClassName() const override { return kClassName; }

    void notifyConfig(const std::string& key, const plat::Value& value);
    void openSetting();
    void closeClick();

    std::shared_ptr<DesktopView> desktopView() const;
    std::shared_ptr<LyricView> lyricView() const { return lyricView_.lock(); }
    const std::unique_ptr<LyricViewLogicHandler>& lyricHandler() const { return lyricHandler_; }
    const std::shared_ptr<LyricSettingPopover>& settingPopover() const { return settingPopover_; }
    const std::shared_ptr<DesktopLyricAnimations>& animations() const { return animations_; }
    bool loaded() const { return loaded_; }
    std::int64_t currentLyricCount() const { return currentLyricCount_; }
    std::int64_t currentViewHeight() const { return currentViewHeight_; }
    std::int64_t fontSize() const { return fontSize_; }
    void setFontSize(std::int64_t size);
    const std::string& fontName() const { return fontName_; }
    void setFontName(std::string name);
    const std::optional<plat::Color>& fontColor() const { return fontColor_; }
    LyricDisplayMode lyricType() const { return lyricType_; }
    void setLyricType(LyricDisplayMode type);
    /// The point size the last style update drew with.
    std::int64_t pointSize() const { return pointSize_; }

    /// Once per run the window is first hung below the application's first
    /// window; tests start a new run.
    static void resetFirstPlacement();

private:
    void setUpWindow(plat::Window& window);
    void idleSetUp();
    void placeFirstTime(plat::Window& window);
    void readSettings();
    void _innerLyricChange(std::uint64_t count);
    void scheduleUpdate();
    void _innerUpdateLyricInfo();
    std::weak_ptr<DesktopViewController> weakSelf();

    const ViewContext context_;
    std::weak_ptr<LyricView> lyricView_;
    std::unique_ptr<LyricViewLogicHandler> lyricHandler_;
    std::shared_ptr<LyricSettingPopover> settingPopover_;
    std::shared_ptr<DesktopLyricAnimations> animations_;
    std::shared_ptr<AppNotifyDelegate> hubListener_;
    std::vector<plat::Subscription> observations_;
    bool loaded_ = false;
    bool updateQueued_ = false;
    std::int64_t currentLyricCount_ = 1;
    std::int64_t currentViewHeight_ = 0;
    std::optional<plat::Color> fontColor_;
    std::string fontName_;
    std::int64_t fontSize_ = 16;
    LyricDisplayMode lyricType_ = LyricDisplayMode::kWithPronunciation;
    std::int64_t pointSize_ = 0;
};
