#pragma once

#include "foundation/hub/AppNotifyDelegate.h"
#include "foundation/records/UserSetting.h"
#include "lyrics/float/PortraitLyricActions.h"
#include "lyrics/view/LyricViewOwner.h"
#include "platform/notify/Observable.h"
#include "platform/subscription/Subscription.h"
#include "views/portrait/PortraitFunctionButtons.h"
#include "views/portrait/PortraitLyricPresenter.h"
#include "views/portrait/PortraitSongTexts.h"
#include "views/portrait/PortraitView.h"
#include "views/portrait/SingerListPopover.h"
#include "views/portrait/SingerPhotoChooser.h"
#include "views/portrait/background/PortraitBackdrop.h"
#include "views/portrait/photos/PortraitViewModel.h"
#include "windows/CommonViewController.h"
#include "windows/ViewContext.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {
class Image;
class Popover;
}
class BadgeView;
class PhotoImageHandler;
class PlayViewHandler;
class PolymButton;
class PolymCheckBox;
class LyricSettingPopover;
class PortraitTitleLabel;
class SingerTextField;
class TransparentView;

/// The now-playing page: slides up over the main window's page and away
/// again, and shows the song, its singers and album over the blurred cover
/// or the singer photos, with the lyric and the song's function buttons.
/// The registry keeps it under "PortraitView" until the program ends; its
/// view goes into the main form's main view.
///
/// Thread contract: main thread only.
class PortraitViewController : public CommonViewController,
                               public PortraitViewDelegate,
                               public AppNotifyDelegate,
                               public PortraitLyricActions,
                               public PortraitViewModelDelegate,
                               public LyricViewOwner {
public:
    static constexpr const char* kName = "PortraitView";
    /// The short control bar that sits on the page in maximised mode. It
    /// lives in a folder above the page, which reaches it by these names.
    static constexpr const char* kShortBarName = "FullView";
    static constexpr const char* kShortBarClass = "FullViewController";
    static constexpr double kSlideDuration = 0.5;
    static constexpr double kSlideSettle = 0.1;
    static std::string name() { return kName; }

    /// The interface "PortraitView" and the native class
    /// "PortraitViewController", whose pages work with `context`.
    static void registerClasses(const ViewContext& context);
    /// The registered page, else a new one embedded as a view.
    static std::shared_ptr<PortraitViewController> getController();
    /// The registered page, never made: what the full-screen presentation
    /// asks of a page that may be gone.
    static std::shared_ptr<PortraitViewController> registered();

    explicit PortraitViewController(const ViewContext& context);
    ~PortraitViewController() override;

    std::shared_ptr<PortraitView> portraitView() const;
    /// What the page works with, for the views it lays out.
    const ViewContext& context() const { return context_; }
    std::string ownerClassName() const override { return "PortraitViewController"; }

    // ---- Outlets, set by the interface ----
    std::weak_ptr<PortraitTitleLabel> labelOfSongName;
    std::weak_ptr<SingerTextField> labelOfSingerName;
    std::weak_ptr<PortraitTitleLabel> labelOfAlbumName;
    std::weak_ptr<plat::View> viewOfTitleView;
    std::weak_ptr<plat::View> subViewOfTitleView;
    std::weak_ptr<plat::View> viewOfButtonsView;
    std::weak_ptr<PolymCheckBox> buttonOfConcern;
    std::weak_ptr<PolymButton> buttonOfDownload, buttonOfShare, buttonOfComment;
    std::weak_ptr<BadgeView> commentBadgeView;
    std::weak_ptr<plat::View> albumImage;
    std::weak_ptr<PolymCheckBox> buttonOfTranslate, buttonOfPronunciation, buttonOfShowLyricSetting;
    std::weak_ptr<PolymButton> buttonOfLyricModeSelectEntrance;
    std::weak_ptr<plat::View> singerPhotoContainer;
    std::weak_ptr<SingerPhotoView> singerPhotoView;
    std::weak_ptr<PolymButton> singerPhotoButton;
    std::weak_ptr<PolymCheckBox> checkAllButton;
    std::weak_ptr<TransparentView> transparentView;

    // ---- State ----
    bool useAnimation() const { return useAnimation_; }
    void setUseAnimation(bool use) { useAnimation_ = use; }
    bool enableFunction() const { return functionButtons_.enabled(); }
    const std::string& buttonOfCommentImageName() const { return functionButtons_.commentImageName(); }
    /// The played lyric's colour: the user's at α 0.9, else the product's cyan.
    plat::Color fontColor() const { return lyric_.playedColour(); }
    using FontColorProperty = PortraitLyricPresenter::FontColorProperty;
    const std::shared_ptr<FontColorProperty>& fontColorProperty() const { return lyric_.fontColorProperty(); }
    const std::shared_ptr<plat::Image>& defaultAlbumImage() const { return backdrop_.defaultCover(); }
    bool hasSingerPhoto() const { return backdrop_.hasSingerPhoto(); }
    const std::shared_ptr<plat::Image>& currentImage() const { return backdrop_.currentImage(); }
    const std::shared_ptr<PhotoImageHandler>& photoImageHandler() const { return backdrop_.photoImageHandler(); }
    const std::unique_ptr<PlayViewHandler>& playViewHandler() const { return functionButtons_.playViewHandler(); }
    plat::Observable<LyricDisplayMode>& lyricType() { return lyric_.lyricType(); }
    /// The background mode last set.
    plat::Observable<PortraitBackground>& portraitViewMode() { return portraitViewMode_; }

    // ---- Life cycle ----
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void loadControllerCompleted() override;
    bool canShow() const override;
    bool canHide() const override;
    void showWithHandler(std::function<void()> handler) override;
    void hideWithHandler(std::function<void()> handler) override;
    void didControllerShow(const FinishHandler& handler) override;
    void didControllerHide(const FinishHandler& handler) override;
    void portraitViewHide() override;

    // ---- Maximised mode ----
    void setFullMode(bool full);
    void showShortController(bool show);

    // ---- Hub ----
    void notifyPlay(const std::string& key, const plat::Value& value) override;
    void notifyConfig(const std::string& key, const plat::Value& value) override;

    /// Page command 21/3 with the lyric and background modes.
    void notifyLyricModeAndPortraitMode();
    /// The title block and the buttons centred on the page.
    void functionButtonAlignmentCenter();
    /// The singer names of the records, one space apart; "未知歌手" for none.
    void setSingers(const plat::Value& singers);
    /// The page's background from a cover; see `::accelerateBlurWithImage`.
    static std::shared_ptr<plat::Image> accelerateBlurWithImage(const std::shared_ptr<plat::Image>& picture);

    void updateCommentCount(std::int64_t count);
    void updateFuncKeys(std::int64_t status);
    void _resetLyricButton();
    void setColorHexString(const std::string& hex);
    void setFontSize(std::int64_t size);
    /// Asks for the playing song's singer photos and cover.
    void loadSongPictures();
    /// The still bar that stands in the main view during a slide: the
    /// lowest points of the background under black at 0.5, up to `height`.
    void showCopyBar(std::int64_t height);
    const std::shared_ptr<plat::View>& barView() const { return backdrop_.copyBarView(); }
    void setLyricMode(PortraitLyricLayout mode) override;
    void setOffset(int milliseconds) override;
    void setPortraitViewMode(PortraitBackground mode) override;
    plat::Observable<PortraitBackground>& portraitViewModeChanges() override { return portraitViewMode_; }
    PortraitBackground storedBackgroundType() const override;

    // ---- Lyric presentation, shown by the lyric presenter ----
    /// The lyric font size, fetched from the settings menu on first use;
    /// ≤ 0 counts as 16 and anything above the menu's largest, 41, as 41.
    std::int64_t getLyricFontSize() { return lyric_.getLyricFontSize(); }
    void setLyricFontSize(std::int64_t size) { lyric_.setLyricFontSize(size); }
    /// Opens the lyric settings in a popover from the settings button.
    void lyricsettingButtonDidClicked();
    const std::shared_ptr<LyricSettingPopover>& settingPopover() const { return lyric_.settingPopover(); }
    void translateClick();
    void pronunciationClick();
    void actionForLyricDrag(std::int64_t position);
    void actionToPlay();
    /// The translation switch's distance in from the bar's edge: 9, or 39
    /// beside the pronunciation switch.
    double constraintOfTranslateBtnHorizontalSpace() const { return lyric_.translateSpacing(); }
    const std::string& colorHexString() const { return lyric_.colorHexString(); }

    // ---- Function buttons ----
    /// The comment badge: "", n, "999+" (1000 to 9999 and any negative),
    /// n ÷ 10000 + "w", or "99w+" above 999999.
    static std::string commentBadgeText(std::int64_t count) { return PortraitFunctionButtons::commentBadgeText(count); }

    // ---- Backgrounds, shown by the backdrop ----
    PortraitLyricLayout lyricLayoutType() const { return lyric_.lyricLayoutType(); }
    void imageDidTake(const std::shared_ptr<PortraitViewModel>& viewModel, int index) override;
    void changeImage();
    /// Cross-fades the background to the picture in half a second, unless
    /// it is the very picture shown.
    void setPortraitWithImage(const std::shared_ptr<plat::Image>& picture);
    const std::shared_ptr<PortraitViewModel>& viewModel() const { return backdrop_.viewModel(); }

    // ---- Singer photo choice, made by the chooser ----
    /// The chooser when the song has photos, else the tip "暂无写真" for 5 s.
    void singerPhotoClick();
    /// Opens the chooser with an item for each photo filed so far; nothing
    /// while it is open.
    void showPreviewSingerPhotos();
    /// Adds a photo to the chooser's strip, ticked when it takes part in the rotation.
    void updateSingerItemWithImage(const std::shared_ptr<plat::Image>& image, const std::string& singerName, int index,
                                   bool check);
    /// True with no items or every item ticked.
    bool isSelectAll() const;
    /// Inverts the select-all box and gives every item its state.
    void selectAllClick();
    /// Stores the ticks as the photos' hidden flags, then closes the chooser.
    void singerOkClick();
    /// Closes the chooser; its ticks are dropped.
    void singerCancelClick();
    /// The singer list in a popover beside the singer line; with the lyric
    /// settings open, only closes them.
    void singersDidClicked(PortraitTitleLabel& sender);
    const std::shared_ptr<plat::Popover>& popoverControllerOfSingers() const { return singerList_.popover(); }

private:
    // What the page logs under.
    static constexpr const char* kLogModule = "kLogTagOfPortraitViewController";

    void onPlayerStatus(std::uint64_t status);
    void onFrameChange();
    void settleShown(const std::shared_ptr<plat::View>& clip, const std::shared_ptr<plat::View>& parent);
    void answerLyricActions();
    void answerFunctionActions();
    void answerSingerPhotoActions();
    void _innerInitLyric(PortraitBackground backgroundMode);
    /// Album: the cover and its blur; singer photos: the photo cycle.
    /// `init` (at set-up) neither blurs nor starts the cycle.
    void _innerViewMode(PortraitBackground mode, bool init);

    const ViewContext context_;
    bool useAnimation_ = true;
    plat::Observable<PortraitBackground> portraitViewMode_{PortraitBackground::kAlbum};
    PortraitBackdrop backdrop_{context_};
    PortraitLyricPresenter lyric_{context_};
    SingerPhotoChooser photoChooser_{backdrop_};
    SingerListPopover singerList_{context_.song};
    PortraitSongTexts texts_{context_.song};
    PortraitFunctionButtons functionButtons_;
    std::vector<plat::Subscription> observations_;
};
