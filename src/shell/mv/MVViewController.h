#pragma once

#include "foundation/hub/AppNotifyDelegate.h"
#include "mv/player/MvPlayerController.h"
#include "shell/commands/MVVideoController.h"
#include "windows/CommonViewController.h"
#include "windows/ViewContext.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class MVView;

/// The music-video page: a view of the main form's main view under the
/// registry name "MVView", which slides in and out, owns the video's player
/// and view, picks the quality to play among those the page offers, and
/// answers the view's controls, the page's commands and the play hot key.
///
/// Thread contract: main thread only; the delayed steps of the slides run
/// on the main queue.
class MVViewController : public CommonViewController, public AppNotifyDelegate, public MVVideoController {
public:
    static constexpr FrameType kFrameType = FrameType::View;
    static constexpr const char* kParentName = "MainForm";
    static constexpr ShowType kShowType = ShowType::Child;
    static constexpr const char* kClassName = "MVViewController";
    static constexpr double kSlideDuration = 0.5;
    /// Between the end of a slide and the step that follows it.
    static constexpr double kSlideStepDelay = 0.1;
    /// The main window's standard buttons while the page shows, and otherwise.
    static constexpr std::uint64_t kShowingButtons = 0;
    static constexpr std::uint64_t kHiddenButtons = 14;
    /// The quality that plays with the download's speed-up.
    static constexpr MvQuality kSpeedUpQuality = MvQuality::kBlue;

    /// The player's neighbours, asked for when a page's view loads.
    using NeighboursMaker = std::function<MvPlayerController::Neighbours()>;

    static const char* name() { return "MVView"; }
    /// Registers the interface "MVView" and the native counterpart
    /// "MVViewController" that the show-view command reaches, whose pages
    /// and their views work with `context`.
    static void registerClasses(const ViewContext& context);
    /// Until one is installed a page's view plays nothing.
    static void installPlayerNeighbours(NeighboursMaker maker);
    /// The registered page, else a new one made by the shared registry.
    static std::shared_ptr<MVViewController> getController();

    /// Answers the actions of the view's controls.
    explicit MVViewController(const ViewContext& context);
    ~MVViewController() override;

    void showWithHandler(std::function<void()> handler) override;
    /// Closes the volume popover, files the player's pending record and
    /// stops it, then closes through the registry.
    void hideWithHandler(std::function<void()> handler) override;

    // ---- MVVideoController ----
    void showUnlessShowing() override;
    void setMVHashes(const Hashes& hashes, const std::string& name) override;
    void playHashQuality(MvQuality quality) override;
    void changeHashQuality(MvQuality quality) override;
    void playOrPause() override;
    void exitFullMode() override;

    // ---- The view's controls ----
    void playPauseClick() { playOrPause(); }
    void replayClick() { _innerPlay(); }
    void pausingClick();
    void titleClick();
    void screenModeClick();

    // ---- Settings hub ----
    void notifyPlay(const std::string& key, const plat::Value& value) override;

    // ---- CommonViewController ----
    void loadView() override;
    void viewDidLoad() override;
    void completeConnectViewController() override;
    void didControllerShow(const FinishHandler& handler) override;
    void didControllerHide(const FinishHandler& handler) override;

    bool exited() const { return exited_; }
    const std::shared_ptr<MvPlayerController>& mvPlayerController() const { return mvPlayerController_; }
    const std::shared_ptr<MVView>& mvView() const { return mvView_; }
    const std::string& playingHash() const { return playingHash_; }
    const std::string& playingName() const { return playingName_; }
    MvQuality playingQuality() const { return playingQuality_; }
    /// What the page and its view work with.
    const ViewContext& context() const { return context_; }
    const Hashes& mvHashes() const { return mvHashes_; }

private:
    class Listener;

    void _innerPlay();
    void _innerUpdateWindowStatusBar(bool hiding);
    std::shared_ptr<MVViewController> self();

    const ViewContext context_;
    bool exited_ = false;
    std::shared_ptr<MvPlayerController> mvPlayerController_;
    std::shared_ptr<MVView> mvView_;
    std::string playingHash_;
    /// The user's own video file; empty for a service video.
    std::string playingPath_;
    std::string playingName_;
    MvQuality playingQuality_ = MvQuality::kBase;
    Hashes mvHashes_;
    std::shared_ptr<Listener> listener_;
};
