/*
 * Shows the portrait page's lyric in one of four arrangements and moves the title block, cover and
 * function buttons to suit. load() must come first, because the rest works on the views it stores;
 * startLyric() then makes the handler to which showLyricType() gives its line orders. layout() is
 * the centre: it takes a clamped font size, sets draw styles and a layer layout, remakes
 * constraints and, if asked, slides the lyric. Size and colour changes store their value and run
 * layout() again for the mode the overlay reports. Most views are held weakly, so a step is
 * skipped when its view has gone.
 */
#include "views/portrait/PortraitLyricPresenter.h"

#include "foundation/LogHelper.h"
#include "foundation/controls/FNHUD.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/controls/PolymCheckBox.h"
#include "foundation/conveniences/ColorConveniences.h"
#include "foundation/dispatch/ZQBlockObj.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/records/UserSetting.h"
#include "lyrics/draw/BaseLyricStyle.h"
#include "lyrics/draw/ColorLyricStyle.h"
#include "lyrics/draw/FontLyricStyle.h"
#include "lyrics/draw/ShadowLyricStyle.h"
#include "lyrics/lookup/LyricModel.h"
#include "lyrics/settings/LyricSettingPopover.h"
#include "lyrics/settings/LyricSettingView.h"
#include "lyrics/view/DoubleLayerLayout.h"
#include "lyrics/view/LyricView.h"
#include "lyrics/view/LyricViewLogicHandler.h"
#include "lyrics/view/VerScrollLayerLayout.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/view/AnimationContext.h"
#include "platform/view/Animator.h"
#include "platform/view/LayoutConstraint.h"
#include "player/controls/PlayerShell.h"
#include "player/playback/PlayingInfo.h"
#include "views/WeakPart.h"
#include "views/portrait/PortraitTitleLabel.h"
#include "views/portrait/PortraitView.h"
#include "views/portrait/PortraitViewLayout.h"
#include "views/portrait/SingerTextField.h"
#include "views/portrait/lyric/TransparentView.h"
#include "windows/CommonViewController.h"
#include "windows/ContentWindow.h"
#include "windows/WindowManager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kLogModule = "kLogTagOfPortraitViewController";

using A = plat::LayoutAttribute;
using C = plat::LayoutConstraint;

constexpr std::int64_t kDefaultFontSize = 16;
// The largest size the settings menu offers; a size in the thousands would
// make line images of hundreds of megabytes.
constexpr std::int64_t kLargestFontSize = 41;
// The casts keep float rounding: 0.2f widens to about 0.200000003, not to the double 0.2, so plain
// double literals would shift the results slightly.
constexpr double kZoomPerTime = static_cast<double>(0.2f);
constexpr double kColourAlpha = static_cast<double>(0.9f);
constexpr double kFullScreenFontGrowth = 10;
constexpr double kLyricColumnShare = static_cast<double>(0.277f);
// Divides the form's height to give the cover's side: a form 667 high gives about 260.
constexpr double kCoverDivisor = static_cast<double>(2.5650558f);
constexpr double kLyricColumnWidth = 337;
// Added to kSwitchEdge by resetLyricButtons(): the translation switch starts at 11 + 9 = 20 when
// alone, and at 11 + 39 = 50 when the pronunciation switch is shown too.
constexpr double kTranslateSpacingAlone = 9;
constexpr double kTranslateSpacingBeside = 39;
// The bar's switches: the pronunciation switch at the left edge, the
// translation switch `spacing` in from it.
constexpr double kSwitchEdge = 11;

// Used by playedColour() while fontColor_ holds no value.
const plat::Color kPlayedColour{76.0 / 255.0, 240.0 / 255.0, 1.0, 1.0};

// 0 and -3 become 16, 24 stays 24 and 100 becomes 41. Clamping twice changes nothing, so
// setFontSize() and getLyricFontSize() can both do it to the same value.
std::int64_t saneFontSize(std::int64_t size) {
    if (size <= 0) return kDefaultFontSize;
    return std::min(size, kLargestFontSize);
}

/// The mode button's pictures of a lyric mode: "small<name>nor", "…hov",
/// "…dis" and "…cli".
const char* modePictureName(PortraitLyricLayout type) {
    switch (type) {
        case PortraitLyricLayout::kSide: return "small侧边";
        case PortraitLyricLayout::kCentred: return "small居中";
        case PortraitLyricLayout::kTwoLines: return "small双行";
        case PortraitLyricLayout::kBesideAlbum: break;
    }
    // Null tells showModePictures() to leave the button's pictures as they are, which is what
    // happens for kBesideAlbum.
    return nullptr;
}

/// The page's title block, its labels and the function buttons, every one there.
struct TitleBlock {
    // The member order matters: titleBlockOf() fills the struct by position and its users unpack
    // it by position. The first four share one type, as do song and album, so swapping two of
    // those still compiles but places the wrong view.
    std::shared_ptr<plat::View> page, title, buttons, subTitle;
    std::shared_ptr<PortraitTitleLabel> song;
    std::shared_ptr<SingerTextField> singer;
    std::shared_ptr<PortraitTitleLabel> album;
};

std::optional<TitleBlock> titleBlockOf(const PortraitLyricPresenter::Views& views) {
    // Locks all seven views and returns nothing if one has expired, so callers never place half a
    // block. The returned pointers also keep the views alive while their constraints are remade.
    TitleBlock block{views.page.lock(), views.title.lock(),  views.buttons.lock(), views.subTitle.lock(),
                     views.song.lock(), views.singer.lock(), views.album.lock()};
    const auto& [page, title, buttons, subTitle, song, singer, album] = block;
    if (!page || !title || !buttons || !subTitle || !song || !singer || !album) return std::nullopt;
    return block;
}

constexpr double kButtonsHeight = 40;
constexpr double kButtonsWidth = 300;

/// The function buttons centred above the page's bottom edge.
std::vector<C> buttonsAtTheBottom(const std::shared_ptr<plat::View>& page) {
    // A negative constant moves up from the bottom edge: on a page 700 high the buttons end at 700
    // - 96 = 604 and start at 564.
    return {C::equal(A::Bottom, page, A::Bottom, -96), C::equal(A::CenterX, page, A::CenterX),
            C::fixed(A::Height, kButtonsHeight), C::fixed(A::Width, kButtonsWidth)};
}

/// The song label across the title block, the singer and the album labels
/// side by side under it, each at most `halfWidth` wide; then the block is
/// laid out again.
void placeTitleLabels(const TitleBlock& block, double halfWidth, plat::TextAlignment songAlignment) {
    const auto& [page, title, buttons, subTitle, song, singer, album] = block;
    song->remakeLayoutConstraints({C::equal(A::Top, title, A::Top), C::equal(A::Left, title, A::Left),
                                   C::equal(A::Right, title, A::Right),
                                   C::fixed(A::Height, PortraitViewLayout::kSongNameHeight)});
    song->setAlignment(songAlignment);
    // The labels sit in the sub-block, so half the title's width is a number to them.
    const C halfTitle{A::Width, plat::LayoutRelation::LessThanOrEqual, {}, A::Width, 1, halfWidth, false};
    // The two labels form a chain: the singer starts at the sub-block's left and ends 10 before
    // the album, which ends at the sub-block's right. The sub-block has no fixed width, only an
    // upper limit, so the labels decide how wide it gets.
    singer->remakeLayoutConstraints({halfTitle, C::equal(A::Top, subTitle, A::Top),
                                     C::equal(A::Left, subTitle, A::Left), C::fixed(A::Height, 24),
                                     C::equal(A::Right, album, A::Left, -10)});
    singer->setAlignment(plat::TextAlignment::left);
    album->remakeLayoutConstraints({halfTitle, C::equal(A::Top, subTitle, A::Top),
                                    C::equal(A::Right, subTitle, A::Right), C::fixed(A::Height, 24)});
    album->setAlignment(plat::TextAlignment::left);
    for (const auto& changed : {page, title, subTitle}) changed->setNeedsLayout();
}

LyricStyleList coloured(const std::shared_ptr<BaseLyricStyle>& font, const plat::Color& colour) {
    // Each call builds a new list around the shared font style, so createDoubleLayout() can put a
    // shadow in front of one list without touching the other.
    return {font, std::make_shared<ColorLyricStyle>(std::vector{colour}, std::vector{colour})};
}

}  // namespace

void PortraitLyricPresenter::load(const std::weak_ptr<void>& owner, Views views) {
    owner_ = owner;
    views_ = std::move(views);
    // The user's colour, decided here once: the layouts from here on draw with it.
    colorHexString_ = LyricSettingView::hexColorOfSelected(context_.hub);
    fontColor_->set(LyricSettingView::colorOfSelected(context_.hub));
}

void PortraitLyricPresenter::setLyricTarget(const std::shared_ptr<plat::Responder>& target) {
    const auto& lyric = views_.lyric;
    if (!lyric) return;
    lyric->setTarget(target);
    lyric->setAction("actionForLyricDrag:");
    lyric->setActionOfPlay("actionToPlay");
}

void PortraitLyricPresenter::startLyric(const std::shared_ptr<LyricViewOwner>& owner) {
    const auto& lyric = views_.lyric;
    // Without a lyric view no handler is made; showLyricType() then still sets the switches but
    // changes no line orders.
    if (!lyric) return;
    lyric->setShowHint(true);
    lyric->setShowLyricInfo(false);
    lyric->setTransparentHitTest(false);
    handler_ = std::make_shared<LyricViewLogicHandler>(context_.hub, lyric, std::vector<std::int64_t>{0, 1, 2}, 3,
                                                       std::nullopt, owner, nullptr);
}

std::int64_t PortraitLyricPresenter::getLyricFontSize() {
    // Zero means "not fetched yet", so setLyricFontSize(0) makes the next call read the setting
    // again, while a negative size simply becomes 16. The clamp runs on every call because
    // setLyricFontSize() stores its argument unchecked.
    if (lyricFontSize_ == 0) lyricFontSize_ = LyricSettingView::fontSizeOfSelected(context_.hub);
    lyricFontSize_ = saneFontSize(lyricFontSize_);
    return lyricFontSize_;
}

void PortraitLyricPresenter::layout(PortraitLyricLayout type, bool changeFrame) {
    // The modes derive their own size from this one: 16 gives 12 in kSide, 16 in kCentred and 21
    // in kTwoLines; beside the album it gives 16, or 26 in full screen.
    const std::int64_t size = getLyricFontSize();
    lyricLayoutType_ = type;
    const auto overlay = views_.overlay.lock();
    const auto& lyric = views_.lyric;
    // shownLayout() reads the mode back from the overlay, so a later setFontSize() or
    // setColorHexString() would bring back the old arrangement if the overlay were not told here.
    if (overlay) overlay->setLyricType(type);
    // Taken before any constraint changes, because animateLyricFrame() builds its target from the
    // lyric's old size and vertical position.
    const plat::Rect before = lyric ? lyric->bounds() : plat::Rect{};
    for (const auto& shown : {views_.title.lock(), views_.buttons.lock()}) {
        if (shown) shown->setHidden(false);
    }
    switch (type) {
        case PortraitLyricLayout::kSide:
            showModePictures(type);
            placeTitleAndButtons(type);
            if (overlay) overlay->setLyricView(lyric);
            createVerScrollLayout(LineAlignment::Right, size - 4, 0.0);
            break;
        case PortraitLyricLayout::kCentred:
            showModePictures(type);
            centreTitleAndButtons();
            if (overlay) overlay->setLyricView(lyric);
            createVerScrollLayout(LineAlignment::Centre, size, kZoomPerTime);
            break;
        case PortraitLyricLayout::kTwoLines:
            showModePictures(type);
            // This mode takes the lyric view away from the overlay; the other three hand it over
            // again, so switching back restores it.
            if (overlay) overlay->setLyricView(nullptr);
            createDoubleLayout(static_cast<double>(size + 5));
            centreTitleAndButtons();
            break;
        case PortraitLyricLayout::kBesideAlbum:
            // rebuildAlbumMode() places the lyric and the cover, on which placeTitleAndButtons()
            // then hangs the title's edges and the buttons. Both run even when `changeFrame` is
            // false.
            rebuildAlbumMode(static_cast<double>(size));
            placeTitleAndButtons(type);
            break;
    }
    // Size and colour changes stop here, so restyling the text does not make the lyric slide.
    if (!changeFrame) return;
    // For kBesideAlbum the lyric already has its constraints from rebuildAlbumMode().
    if (type != PortraitLyricLayout::kBesideAlbum) placeLyricView(type);
    animateLyricFrame(before);
}

void PortraitLyricPresenter::showModePictures(PortraitLyricLayout type) {
    const char* base = modePictureName(type);
    if (!base) return;
    const std::weak_ptr<PolymButton> weakButton = views_.modeButton;
    // The block may run after this call has returned, so it owns a copy of the name and holds the
    // button weakly; a button that has gone by then is skipped.
    ZQDispatch::main(ZQBlockObj::blockObj([weakButton, name = std::string(base)] {
        const auto button = weakButton.lock();
        if (!button) return;
        button->normalImage = plat::Image::named(name + "nor");
        button->hoverImage = plat::Image::named(name + "hov");
        button->disableImage = plat::Image::named(name + "dis");
        button->downImage = plat::Image::named(name + "cli");
        button->update();
    }));
}

void PortraitLyricPresenter::createVerScrollLayout(LineAlignment lineLayout, std::int64_t fontSize,
                                                   double zoomPerTime) {
    const auto& lyric = views_.lyric;
    if (!lyric) return;
    lyric->setTransparentHitTest(false);
    const auto font = std::make_shared<FontLyricStyle>(plat::Font::systemFont(static_cast<double>(fontSize)));
    lyric->setDrawStyles(coloured(font, plat::Color::white()), "nodraw");
    lyric->setDrawStyles(coloured(font, playedColour()), "draw");
    // These names must match the ones given to setDrawStyles() above: "nodraw" carries the white
    // style, "draw" the played colour.
    lyric->setStyleNames({"nodraw", "draw"});
    auto layout = std::make_shared<VerScrollLayerLayout>();
    layout->setLineLayoutType(lineLayout);
    layout->setDrawType(0);
    layout->setZoomPerTime(zoomPerTime);
    // A step of 0.2 gives a smallest zoom of 0.8; kSide passes 0, which gives 1 and so no zoom at
    // all.
    layout->setMinZoom(1 - zoomPerTime);
    layout->setRowSpace(21);
    layout->setLineSpace(5);
    lyric->setLayerLayout(std::move(layout));
    // createDoubleLayout() turns this off again. Each of the two sets the flag itself, so it is
    // right whichever mode came before.
    if (const auto page = views_.page.lock()) page->setEnableGradientLayer(true);
}

void PortraitLyricPresenter::createDoubleLayout(double fontSize) {
    const auto& lyric = views_.lyric;
    if (!lyric) return;
    lyric->setTransparentHitTest(true);
    auto layout = std::make_shared<DoubleLayerLayout>();
    layout->setType(DoubleLayerLayout::RowAlignment::SecondRight);
    layout->setDrawType(0);
    layout->setVerType(DoubleLayerLayout::RowPlacement::NearBottom);
    layout->setRowSpace(23);
    layout->setLineSpace(2);
    // Has to happen before the layout is moved into the lyric view below, after which `layout`
    // must not be used.
    layout->setLyricView(lyric);
    lyric->setLayerLayout(std::move(layout));
    if (const auto page = views_.page.lock()) page->setEnableGradientLayer(false);
    const auto shadow = std::make_shared<ShadowLyricStyle>(plat::Color::black(), 6, plat::Size{0, 0});
    const auto font = std::make_shared<FontLyricStyle>(plat::Font::systemFont(fontSize));
    auto unplayed = coloured(font, plat::Color::white());
    auto played = coloured(font, playedColour());
    // Both lists end up as shadow, font, colour. They share the same shadow and font objects and
    // differ only in the colour.
    unplayed.insert(unplayed.begin(), shadow);
    played.insert(played.begin(), shadow);
    lyric->setDrawStyles(std::move(unplayed), "nodraw");
    lyric->setDrawStyles(std::move(played), "draw");
    lyric->setStyleNames({"nodraw", "draw"});
}

plat::Color PortraitLyricPresenter::playedColour() const { return fontColor_->get().value_or(kPlayedColour); }

PortraitLyricLayout PortraitLyricPresenter::shownLayout() const {
    const auto overlay = views_.overlay.lock();
    return overlay ? overlay->lyricType() : lyricLayoutType_;
}

void PortraitLyricPresenter::setFontSize(std::int64_t size) {
    // Clamped before it is stored, so 0 passed here becomes 16 at once and, unlike
    // setLyricFontSize(0), does not cause a new fetch from the setting.
    lyricFontSize_ = saneFontSize(size);
    layout(shownLayout(), false);
}

void PortraitLyricPresenter::setColorHexString(const std::string& hex) {
    // Stored before the comparison, so colorHexString() returns the last text given even when the
    // colour itself is unchanged.
    colorHexString_ = hex;
    const plat::Color colour = colorFromHexString(hex, kColourAlpha);
    // Choosing the same colour again ends here: the property is not set and no layout is queued.
    if (fontColor_->get() == colour) return;
    fontColor_->set(colour);
    // Waits for an idle main thread and does nothing once the owner has gone. The mode is read
    // when the block runs, not when it is queued, so a mode change in between is respected.
    ZQDispatch::mainWhenIdle(ZQBlockObj::blockObj([me = weakPart(owner_, this)] {
        if (const auto self = me.lock()) self->layout(self->shownLayout(), false);
    }));
}

void PortraitLyricPresenter::setOffset(int milliseconds) {
    const auto lyric = std::dynamic_pointer_cast<LyricModel>(context_.song->getCurrentLyric());
    if (!lyric) {
        PLIMO_LOG_INFO(kLogModule, "%s", "lyric is null");
        return;
    }
    std::string message = "已重置";
    std::int64_t offset = 0;
    // Steps add up, but the message names only the step: with an offset of 500, a step of 500
    // saves 1000 and reports 0.5 seconds, while -1500 saves -1000 and reports 1.5. The sign is
    // dropped from the number because the wording carries the direction. Zero skips this branch
    // and saves 0.
    if (milliseconds != 0) {
        offset = lyric->offset() + milliseconds;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f",
                      static_cast<double>(static_cast<float>(std::abs(milliseconds)) / 1000.0f));
        message = std::string(milliseconds > 0 ? "已提前" : "已延后") + seconds;
    }
    context_.song->saveOffset(offset);
    FNHUD::showMessage(message, views_.page.lock());
}

void PortraitLyricPresenter::resetLyricButtons() {
    const plat::Value lyric = context_.hub.dataForKey("playLyric", HubValueKind::PlayAttribute);
    const auto models = lyric.isDictionary() ? lyric["lyricModels"] : plat::Value{};
    // Only the first model counts. A missing dictionary, an empty array or an object of another
    // type leaves `lines` null, which hides both switches.
    const auto model = models.isArray() && !models.array().empty() && models.array().front().isObject()
                           ? std::dynamic_pointer_cast<LyricModel>(models.array().front().object())
                           : nullptr;
    const auto lines = model ? model->lyricDic() : nullptr;
    const bool translation = lines && !lines->translation.empty();
    const bool pronunciation = lines && !lines->pronunciation.empty();
    const auto translate = views_.translate.lock();
    const auto pronounce = views_.pronunciation.lock();
    if (translate) translate->setHidden(!translation);
    if (pronounce) pronounce->setHidden(!pronunciation);
    // With no translation the switch is hidden, so its position and translateSpacing_ keep their
    // last values.
    if (!translation) return;
    translateSpacing_ = pronunciation ? kTranslateSpacingBeside : kTranslateSpacingAlone;
    if (translate) translate->setFrameOrigin({kSwitchEdge + translateSpacing_, translate->frame().minY()});
}

void PortraitLyricPresenter::openSettings() {
    // Built on the first call and reused afterwards. views_.settings is read only at that moment,
    // so load() has to have run before it.
    if (!settingPopover_) {
        // The settings, without the font row, open against the whole button:
        // below or above it, never over it. The pointer is checked often, and
        // coming back keeps them.
        settingPopover_ = std::make_shared<LyricSettingPopover>(
            views_.settings,
            LyricSettingPopover::Behaviour{.logModule = kLogModule,
                                           .showsFontFamily = false,
                                           .activatesApplication = true,
                                           .closesWhenApplicationResignsActive = false,
                                           .anchor = [](const plat::View& button) { return button.bounds(); },
                                           .checkInterval = 0.05,
                                           .hideDelay = 0.1,
                                           .buttonMargin = {0, 2},
                                           .panelMargin = {2, 0},
                                           .pointerBackKeepsIt = true});
    }
    settingPopover_->open();
}

void PortraitLyricPresenter::translateClick() {
    using enum LyricDisplayMode;
    const LyricDisplayMode type = lyricType_.get() == kWithPronunciation ? kLyricOnly : kWithPronunciation;
    lyricType_.set(type);
    UserSetting::setLyricDisplayMode(static_cast<std::int64_t>(type));
}

void PortraitLyricPresenter::pronunciationClick() {
    using enum LyricDisplayMode;
    const LyricDisplayMode type = lyricType_.get() == kWithTranslation ? kLyricOnly : kWithTranslation;
    lyricType_.set(type);
    UserSetting::setLyricDisplayMode(static_cast<std::int64_t>(type));
}

void PortraitLyricPresenter::showLyricType(LyricDisplayMode type) {
    // The handler's orders: 0 the key lines, 1 the translation, 2 the pronunciation.
    std::vector<std::int64_t> orders{0};
    // The key lines are always included, and at most one extra kind joins them: kWithTranslation
    // gives {0, 1}, kWithPronunciation {0, 2} and kLyricOnly {0}.
    const bool translation = type == LyricDisplayMode::kWithTranslation;
    const bool pronunciation = type == LyricDisplayMode::kWithPronunciation;
    if (translation) orders.push_back(1);
    if (pronunciation) orders.push_back(2);
    if (handler_) handler_->changeOrders(orders);
    if (const auto box = views_.translate.lock())
        box->setState(translation ? plat::Button::kStateOn : plat::Button::kStateOff);
    if (const auto box = views_.pronunciation.lock()) {
        box->setState(pronunciation ? plat::Button::kStateOn : plat::Button::kStateOff);
    }
    // Comes after changeOrders(), so the refresh works with the new orders.
    if (views_.lyric) views_.lyric->refreshLyric();
}

// ---- Geometry per lyric layout ----

void PortraitLyricPresenter::placeTitleAndButtons(PortraitLyricLayout type) {
    const auto block = titleBlockOf(views_);
    const auto cover = views_.cover.lock();
    const auto& lyric = views_.lyric;
    // The lyric is required because the title takes its left and right edges from it. If anything
    // is missing, all existing constraints stay untouched.
    if (!block || !lyric) return;
    const auto& [page, title, buttons, subTitle, song, singer, album] = *block;
    // layout() calls this for kSide and kBesideAlbum only, so one flag tells them apart; the other
    // two modes use centreTitleAndButtons().
    const bool side = type != PortraitLyricLayout::kBesideAlbum;
    title->remakeLayoutConstraints({C::equal(A::Top, page, A::Top, 73), C::equal(A::Left, lyric, A::Left),
                                    C::equal(A::Right, lyric, A::Right),
                                    C::fixed(A::Height, (side ? 55 : 92) + PortraitViewLayout::kSongNameRoom)});
    // Without a cover there is nothing to hang the buttons on, so album mode falls back to the
    // page's bottom edge.
    if (side || !cover) {
        buttons->remakeLayoutConstraints(buttonsAtTheBottom(page));
    } else {
        buttons->remakeLayoutConstraints({C::equal(A::Top, cover, A::Bottom, 54),
                                          C::equal(A::CenterX, cover, A::CenterX), C::fixed(A::Height, kButtonsHeight),
                                          C::fixed(A::Width, kButtonsWidth)});
    }
    // Only one side edge is pinned, right for kSide and left beside the album; the width then
    // follows the labels up to the title's width.
    subTitle->remakeLayoutConstraints({C::equal(A::Top, song, A::Bottom, 8),
                                       side ? C::equal(A::Right, title, A::Right) : C::equal(A::Left, title, A::Left),
                                       C::atMost(A::Width, title, A::Width), C::equal(A::Bottom, title, A::Bottom)});
    // The half width is a plain number read from the title's frame at this call, so a later change
    // of the title's width reaches the labels only when this runs again.
    placeTitleLabels(*block, title->frame().width() * 0.5,
                     side ? plat::TextAlignment::right : plat::TextAlignment::left);
}

void PortraitLyricPresenter::centreTitleAndButtons() {
    const auto block = titleBlockOf(views_);
    if (!block) return;
    const auto& [page, title, buttons, subTitle, song, singer, album] = *block;
    // The fixed width makes this independent of the lyric view and limits the singer and album
    // labels to 337 * 0.5 = 168.5 each.
    constexpr double kTitleWidth = 337;
    title->remakeLayoutConstraints({C::equal(A::Top, page, A::Top, 73), C::fixed(A::Width, kTitleWidth),
                                    C::equal(A::CenterX, page, A::CenterX),
                                    C::fixed(A::Height, 58 + PortraitViewLayout::kSongNameRoom)});
    buttons->remakeLayoutConstraints(buttonsAtTheBottom(page));
    subTitle->remakeLayoutConstraints({C::equal(A::Top, song, A::Bottom, 8), C::equal(A::CenterX, title, A::CenterX),
                                       C::atMost(A::Width, title, A::Width), C::equal(A::Bottom, title, A::Bottom)});
    placeTitleLabels(*block, kTitleWidth * 0.5, plat::TextAlignment::center);
}

void PortraitLyricPresenter::placeLyricView(PortraitLyricLayout type) {
    const std::shared_ptr<plat::View> page = views_.page.lock();
    const auto& lyric = views_.lyric;
    if (!page || !lyric) return;
    switch (type) {
        case PortraitLyricLayout::kSide:
            // On a page 1000 by 700 the lyric spans x = 623 to 960 and is 700 - 116 - 112 = 472
            // high.
            lyric->remakeLayoutConstraints(
                {C::equal(A::Right, page, A::Right, -40), C::equal(A::Bottom, page, A::Bottom, -112),
                 C::equal(A::Top, page, A::Top, 116), C::fixed(A::Width, kLyricColumnWidth)});
            break;
        case PortraitLyricLayout::kCentred:
            lyric->remakeLayoutConstraints(
                {C::equal(A::CenterX, page, A::CenterX), C::equal(A::Bottom, page, A::Bottom, -112),
                 C::equal(A::Top, page, A::Top, 116), C::fixed(A::Width, kLyricColumnWidth)});
            break;
        case PortraitLyricLayout::kTwoLines:
            // The width follows the page while the height is fixed: a page 1000 wide gives 1000 -
            // 75 - 75 = 850 by 300.
            lyric->remakeLayoutConstraints({C::equal(A::Bottom, page, A::Bottom, -120), C::fixed(A::Height, 300),
                                            C::equal(A::Left, page, A::Left, 75),
                                            C::equal(A::Right, page, A::Right, -75)});
            break;
        // rebuildAlbumMode() owns this placement, so nothing changes here and no layout is
        // requested.
        case PortraitLyricLayout::kBesideAlbum: return;
    }
    page->setNeedsLayout();
}

void PortraitLyricPresenter::animateLyricFrame(const plat::Rect& before) {
    const std::shared_ptr<plat::View> page = views_.page.lock();
    const auto& lyric = views_.lyric;
    if (!page || !lyric) return;
    // Only x changes. With a page 1000 wide and a lyric 337 wide the slide ends at 1000 - 337 + 40
    // = 703, whereas the kSide constraints put the lyric at 623.
    const plat::Rect target{page->bounds().width() - before.width() + 40, before.minY(), before.width(),
                            before.height()};
    // The slide writes its last frame after the window's layout passes of
    // its time have run, so the page is laid out once more: the layout's
    // place, not the slide's, is where the lyric stays.
    const std::weak_ptr<plat::View> weakPage = page;
    plat::AnimationContext::runAnimationGroup(
        [&](plat::AnimationContext&) { plat::animator(std::static_pointer_cast<plat::View>(lyric)).setFrame(target); },
        [weakPage] {
            if (const auto laidOut = weakPage.lock()) laidOut->setNeedsLayout();
        });
}

void PortraitLyricPresenter::rebuildAlbumMode(double fontSize) {
    const std::shared_ptr<plat::View> page = views_.page.lock();
    const auto& lyric = views_.lyric;
    const auto window = page ? std::dynamic_pointer_cast<ContentWindow>(page->window()) : nullptr;
    // The full-screen growth is added here, so callers must pass the plain size; one already grown
    // would gain 10 twice.
    if (window && window->isFullScreen()) fontSize += kFullScreenFontGrowth;
    if (const auto overlay = views_.overlay.lock()) overlay->setLyricView(lyric);
    createVerScrollLayout(LineAlignment::Left, static_cast<std::int64_t>(fontSize), kZoomPerTime);
    if (!lyric || !page) return;
    lyric->setTransparentHitTest(false);
    // Sizes come from the main form's view; the page stands in when no such controller is found.
    const auto mainForm = context_.windows.getViewController(PlayerShell::kMainForm);
    const auto formView = mainForm ? mainForm->view() : page;
    const plat::Size size = formView->frame().size;
    // A form of 1000 by 667 gives a column of 277 and a cover side of about 260. Both go into the
    // constraints as fixed numbers, so this has to run again to follow a new form size.
    const double column = kLyricColumnShare * size.width;
    const double side = size.height / kCoverDivisor;
    lyric->remakeLayoutConstraints({C::fixed(A::Width, column), C::equal(A::Bottom, page, A::Bottom, -112),
                                    C::equal(A::Top, page, A::Top, 130), C::equal(A::Right, page, A::Right, -168)});
    if (const auto cover = views_.cover.lock()) {
        // The left offset centres the cover in the width that remains beside the column, less 108:
        // (1000 - 277 - 108 - 260) / 2 = 177.5. The negative vertical constant lifts it 52 above
        // the page's centre.
        cover->remakeLayoutConstraints({C::fixed(A::Width, side), C::fixed(A::Height, side),
                                        C::equal(A::Left, page, A::Left, ((size.width - column - 108) - side) * 0.5),
                                        C::equal(A::CenterY, page, A::CenterY, -52)});
    }
    page->setNeedsLayout();
}
