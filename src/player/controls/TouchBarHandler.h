#pragma once

#include "foundation/hub/AppNotifyDelegate.h"
#include "platform/touchbar/TouchBar.h"
#include "player/controls/ViewNotifyObserver.h"

#include <map>
#include <memory>
#include <string>

/// Builds the application's touch bar (previous/play-pause/next, search,
/// like, desktop lyric, window mode) and keeps its images in step with the
/// play attributes of the hub and the window notices of the registry.
/// Clicks go to `PlayControllerHandler`.
///
/// Thread contract: main thread only.
class TouchBarHandler final : public plat::TouchBarDelegate, public AppNotifyDelegate, public ViewNotifyObserver {
public:
    static constexpr const char* kBarIdentifier = "plimo.bar.delegatebar";
    static constexpr const char* kGroupItem = "plimo.control.groupitem";
    static constexpr const char* kSearchItem = "plimo.web.searchitem";
    static constexpr const char* kLikeItem = "plimo.control.likeitem";
    static constexpr const char* kLyricItem = "plimo.control.lyricitem";
    static constexpr const char* kModeItem = "plimo.control.modeitem";

    /// Registers with the window registry and the hub and makes the items
    /// with their first states. The responder the bar belongs to is taken
    /// as the caller names it; nothing here needs to reach it.
    explicit TouchBarHandler(std::weak_ptr<const void> responder);
    ~TouchBarHandler() override;
    TouchBarHandler(const TouchBarHandler&) = delete;
    TouchBarHandler& operator=(const TouchBarHandler&) = delete;

    /// Made at the first call, then the same bar.
    const std::shared_ptr<plat::TouchBar>& getTouchBar();
    std::shared_ptr<plat::TouchBarItem> makeItemForIdentifier(const std::string& identifier) override;

    void notifyPlay(const std::string& key, const plat::Value& value) override;
    void viewNotifyObserver(const std::string& name, const plat::Value& status) override;

private:
    template <class View>
    std::shared_ptr<View> viewOf(const char* identifier) const;
    void setPlaying(bool playing);
    void setLike(const plat::Value& like);
    void setLyricShown(bool shown);
    void setMiniShown(bool shown);

    std::shared_ptr<plat::TouchBar> bar_;
    std::map<std::string, std::shared_ptr<plat::TouchBarItem>> controlItems_;
    // The bar, the hub and the registry hold this object weakly, through
    // pointers that share the lifetime of `registration_`, so the destructor
    // can still name it to them while taking it out.
    const std::shared_ptr<const bool> registration_ = std::make_shared<const bool>(true);
    const std::shared_ptr<plat::TouchBarDelegate> barDelegate_;
    const std::shared_ptr<AppNotifyDelegate> hubListener_;
    const std::shared_ptr<ViewNotifyObserver> viewObserver_;
};
