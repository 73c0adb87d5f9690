/*
 * Lays out the lyric settings panel and turns its buttons into stored settings or calls on the
 * portrait page. create() builds the views and queues _innerInit, which reads the stored colour,
 * size and family and starts listening to the hub. Colour and size presses change the panel's own
 * copies first and then go through store(); hub changes arrive in notifyConfig and are shown from
 * the main queue. Hovering over the font button opens a second popover with the font list, which a
 * repeating pointer check and a delayed hide close again.
 */
#include "lyrics/settings/LyricSettingView.h"

#include "foundation/controls/PolymButton.h"
#include "foundation/controls/ZQBackgroundView.h"
#include "foundation/conveniences/ColorConveniences.h"
#include "foundation/dispatch/BlockTimer.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "lyrics/float/PortraitLyricActions.h"
#include "lyrics/settings/FontFamilies.h"
#include "lyrics/settings/FontSelectingView.h"
#include "platform/app/ClassRegistry.h"
#include "platform/controls/ImageView.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/Pointer.h"
#include "platform/view/Popover.h"
#include "platform/view/ViewController.h"
#include "platform/view/Window.h"

namespace {

constexpr double kPanelWidth = 200;
// Swatch colours per state.
constexpr double kNormalAlpha = 0.9;
constexpr double kHoverAlpha = 1.0;
constexpr double kDownAlpha = 0.9;
constexpr double kDisabledAlpha = 0.3;
constexpr double kPlayedAlpha = 0.9;
// The sizes the buttons keep to: 15 to 41.
constexpr std::int64_t kLargestBeforeUp = 40;
// The limits are tested before the step: at 40 a press still gives 41, and at 16 it still gives
// 15; the next press the same way does nothing.
constexpr std::int64_t kSmallestBeforeDown = 16;
// The portrait lyric's timing step.
constexpr int kOffsetStep = 500;
// Where the font list opens, beside the panel: from the panel's bounds in
// the font button's space, moved right by half the list and this much, and
// down by half the panel and this much.
constexpr double kListGapX = 6;
constexpr double kListDropY = 45;
// The margins around the font button that keep the list, and around the list.
constexpr double kButtonMarginLeft = 10;
constexpr double kButtonMarginRight = 22;
constexpr double kButtonMarginY = 8;
constexpr double kListMargin = 1;

std::shared_ptr<PolymButton> textButton(const plat::Rect& frame, const std::string& title, const std::string& action,
                                        const std::shared_ptr<plat::Responder>& target) {
    auto button = PolymButton::create(frame);
    button->normalTextColor = plat::Color::white().withAlpha(0.7);
    button->hoverTextColor = plat::Color::white();
    button->downTextColor = plat::Color::white();
    button->disableTextColor = plat::Color::white().withAlpha(0.3);
    button->setTitleText(title);
    if (!action.empty()) {
        button->setTarget(target);
        button->setAction(action);
    }
    return button;
}

/// The panel's registration with the hub, which the panel removes when it
/// goes: the hub holds its listeners weakly but keeps their entries.
class HubListener final : public AppNotifyDelegate {
public:
    // The panel is held weakly, so a registration still in the hub does not keep it alive, and a
    // notification after it is gone does nothing.
    explicit HubListener(std::weak_ptr<LyricSettingView> panel) : panel_(std::move(panel)) {}
    void notifyConfig(const std::string& key, const plat::Value& value) override {
        if (const auto panel = panel_.lock()) panel->notifyConfig(key, value);
    }

private:
    std::weak_ptr<LyricSettingView> panel_;
};

class LyricSettingInterface final : public plat::InterfaceBuilder {
public:
    LyricSettingInterface(AppNotifyCenter& hub, WindowManager& windows) : hub_(hub), windows_(windows) {}
    std::vector<plat::ObjectRef> build(const plat::ObjectRef& /*owner*/) override {
        auto controller = std::make_shared<plat::ViewController>();
        controller->setView(
            LyricSettingView::create(hub_, windows_, {0, 0, kPanelWidth, LyricSettingView::kHeightWithoutFontRow}));
        return {controller};
    }

private:
    AppNotifyCenter& hub_;
    WindowManager& windows_;
};

}  // namespace

LyricSettingView::LyricSettingView(AppNotifyCenter& hub, WindowManager& windows, const plat::Rect& frame)
    : FloatMenuView(frame), hub_(hub), windows_(windows) {
    name = kInterfaceName;
    // These names are the strings that create() gives the buttons, so a name has to be changed in
    // both places. The blocks use the bare this, since no shared_ptr owns the object while its
    // constructor runs.
    answerAction("fontUpper:", [this](const plat::Object*) { fontUpper(); });
    answerAction("fontDowner:", [this](const plat::Object*) { fontDowner(); });
    answerAction("verClick:", [this](const plat::Object*) { verClick(); });
    answerAction("doubleClick:", [this](const plat::Object*) { doubleClick(); });
    answerAction("sideClick:", [this](const plat::Object*) { sideClick(); });
    answerAction("lyricProgressDecrease:", [this](const plat::Object*) { lyricProgressDecrease(); });
    answerAction("lyricProgressIncrease:", [this](const plat::Object*) { lyricProgressIncrease(); });
    answerAction("lyricProgressReset:", [this](const plat::Object*) { lyricProgressReset(); });
}

LyricSettingView::~LyricSettingView() {
    // The listener exists only once _innerInit has run, so a panel dropped before that has nothing
    // to remove.
    if (hubListener_) hub_.removeNotifyWithDelegate(hubListener_);
    if (timerOfPopoverController_) timerOfPopoverController_->invalidate();
    if (popoverController_) popoverController_->close();
}

// Panels have to be made here: the constructor alone adds no views and queues no set-up, and
// weakSelf() needs a shared_ptr owner.
std::shared_ptr<LyricSettingView> LyricSettingView::create(AppNotifyCenter& hub, WindowManager& windows,
                                                           const plat::Rect& frame) {
    auto panel = std::make_shared<LyricSettingView>(hub, windows, frame);
    // Background and image are added before the rows so that they lie beneath them; both stretch
    // with the panel when the font row changes its height.
    auto background = std::make_shared<ZQBackgroundView>(panel->bounds());
    background->setAutoresizingMask(plat::kViewWidthSizable | plat::kViewHeightSizable);
    panel->addSubview(background);
    panel->backgroundView = background;
    auto image = std::make_shared<plat::ImageView>(panel->bounds());
    image->setAutoresizingMask(plat::kViewWidthSizable | plat::kViewHeightSizable);
    image->setHidden(true);
    panel->addSubview(image);
    panel->bgImageView = image;

    // Rows from the bottom up; the font row sits above the 128 points that
    // the panel has without it.
    const auto add = [&](std::shared_ptr<plat::View> view) { panel->addSubview(view); };
    // Three columns of 56 with gaps of 6 start at 10, 72 and 134 and end at 190, which leaves 10
    // at each side of the 200-point panel.
    add(textButton({10, 8, 56, 24}, "-0.5s", "lyricProgressDecrease:", panel));
    add(textButton({72, 8, 56, 24}, "Reset", "lyricProgressReset:", panel));
    add(textButton({134, 8, 56, 24}, "+0.5s", "lyricProgressIncrease:", panel));
    add(textButton({10, 38, 56, 24}, "Side", "sideClick:", panel));
    add(textButton({72, 38, 56, 24}, "Centred", "verClick:", panel));
    add(textButton({134, 38, 56, 24}, "Two lines", "doubleClick:", panel));
    add(textButton({40, 68, 56, 24}, "A-", "fontDowner:", panel));
    add(textButton({104, 68, 56, 24}, "A+", "fontUpper:", panel));
    // The order here fixes each colour's place from left to right: x is 14, 58, 102 and 146, so
    // swatches 36 wide stand 8 apart.
    std::array<std::weak_ptr<BGButton>*, 4> swatches{&panel->buttonOfGreen, &panel->buttonOfYellow,
                                                     &panel->buttonOfBlue, &panel->buttonOfOrange};
    for (std::size_t index = 0; index < swatches.size(); ++index) {
        auto swatch = BGButton::create({14 + 44 * double(index), 100, 36, 20});
        add(swatch);
        *swatches[index] = swatch;
    }
    auto title = textButton({10, 136, 50, 24}, "Font", "", panel);
    auto font = textButton({64, 136, 126, 24}, "", "", panel);
    title->setHidden(true);
    font->setHidden(true);
    add(title);
    add(font);
    panel->titleOfFontSetting = title;
    panel->buttonOfFontSetting = font;

    // Queued, so that a holder that sets the font row right after making the
    // panel has done so before the set-up reads it.
    ZQDispatch::main(ZQBlockObj::blockObj([weak = panel->weakSelf()] {
        if (const auto self = weak.lock()) self->_innerInit();
    }));
    return panel;
}

// The factory keeps references to the hub and the window manager, so both must outlive it. The
// font list is registered here as well, because fontButtonHovered makes it by name.
void LyricSettingView::registerInterfaces(AppNotifyCenter& hub, WindowManager& windows) {
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().registerClass(
        kInterfaceName, [&hub, &windows] { return std::make_shared<LyricSettingInterface>(hub, windows); });
    FontSelectingView::registerInterface(hub);
}

// shared_from_this throws while no shared_ptr owns the panel, so neither the constructor nor the
// destructor may call this.
std::weak_ptr<LyricSettingView> LyricSettingView::weakSelf() {
    return std::static_pointer_cast<LyricSettingView>(shared_from_this());
}

// ---- Class queries ----

std::string LyricSettingView::hexColorOfSelected(const AppNotifyCenter& hub) {
    const plat::Value stored = hub.dataForSection(kSection, "color");
    return stored.isString() && !stored.stringRef().empty() ? stored.stringRef() : kDefaultHexColor;
}

plat::Color LyricSettingView::colorOfSelected(const AppNotifyCenter& hub) {
    return colorFromHexString(hexColorOfSelected(hub), kPlayedAlpha);
}

int LyricSettingView::indexOfSelected(const AppNotifyCenter& hub) {
    const std::string hex = hexColorOfSelected(hub);
    // Orange is never compared: it is the answer when none of the others match, so a stored colour
    // outside the table counts as orange too. The comparison is exact, letter case included.
    for (int index = 0; index < kOrange; ++index) {
        if (hex == kHexColors[std::size_t(index)]) return index;
    }
    return kOrange;
}

std::int64_t LyricSettingView::fontSizeOfSelected(const AppNotifyCenter& hub) {
    const plat::Value stored = hub.dataForSection(kSection, "fontSize");
    // No range is applied here: a stored 60 comes back as 60, and fontUpper then refuses while
    // fontDowner steps it down to 59.
    return stored.isNumber() ? stored.toInt() : kDefaultFontSize;
}

std::string LyricSettingView::fontFamilyOfSelected(const AppNotifyCenter& hub) {
    const plat::Value stored = hub.dataForSection(kSection, "fontFamily");
    return stored.isString() ? stored.stringRef() : kDefaultFontFamily;
}

// ---- Set-up ----

void LyricSettingView::_innerInit() {
    setWantsLayer(true);
    for (int index = 0; index <= kOrange; ++index) {
        const auto swatch = buttonAt(index);
        if (!swatch) continue;
        const char* hex = kHexColors[std::size_t(index)];
        swatch->setNormalColor(colorFromHexString(hex, kNormalAlpha));
        swatch->setHoverColor(colorFromHexString(hex, kHoverAlpha));
        swatch->setDownColor(colorFromHexString(hex, kDownAlpha));
        swatch->setDisableColor(colorFromHexString(hex, kDisabledAlpha));
        swatch->delegate = std::static_pointer_cast<LyricSettingView>(shared_from_this());
    }
    // hubListener_ is the strong pointer that keeps the listener alive; with a local one it would
    // end with this method.
    hubListener_ = std::make_shared<HubListener>(weakSelf());
    hub_.addNotifyWithDelegate(hubListener_);
    hexColor_ = hexColorOfSelected(hub_);
    fontSize_ = fontSizeOfSelected(hub_);
    fontFamily_ = fontFamilyOfSelected(hub_);
    indexOfColor_ = indexOfSelected(hub_);
    const auto font = buttonOfFontSetting.lock();
    if (font) font->setTitleText(displayNameOfFamily(fontFamily_));
    ZQDispatch::mainWhenIdle(ZQBlockObj::blockObj([weak = weakSelf()] {
        if (const auto self = weak.lock()) self->refresh();
    }));
    // The flag is read once, here, so the font row must be switched on before this set-up runs for
    // hovering to open the list.
    if (shouldShowFontFamilySetting_ && font) {
        font->mouseAction = [weak = weakSelf()](PolymButton& /*button*/, bool hover) {
            if (const auto self = weak.lock()) self->fontButtonHovered(hover);
        };
    }
}

void LyricSettingView::setShouldShowFontFamilySetting(bool show) {
    shouldShowFontFamilySetting_ = show;
    if (const auto title = titleOfFontSetting.lock()) title->setHidden(!show);
    if (const auto font = buttonOfFontSetting.lock()) font->setHidden(!show);
    // Origin and width stay and the height is one of two fixed values, so repeating the call does
    // not add up. The row is only hidden, not removed, when it is off.
    const plat::Rect old = frame();
    setFrame({old.origin, {old.width(), show ? kHeightWithFontRow : kHeightWithoutFontRow}});
    if (const auto background = backgroundView.lock()) background->setNeedsDisplay();
}

// ---- Colours and size ----

std::shared_ptr<BGButton> LyricSettingView::buttonAt(int index) const {
    switch (index) {
        case kGreen: return buttonOfGreen.lock();
        case kYellow: return buttonOfYellow.lock();
        case kBlue: return buttonOfBlue.lock();
        case kOrange: return buttonOfOrange.lock();
        default: return nullptr;
    }
}

// A null `keep` clears every swatch, which is what refresh gets when the chosen one is gone.
void LyricSettingView::clearButtonExceptFor(const BGButton* keep) {
    for (int index = 0; index <= kOrange; ++index) {
        const auto swatch = buttonAt(index);
        if (swatch && swatch.get() != keep) swatch->setSelected(false);
    }
}

void LyricSettingView::refresh() {
    // An index outside the swatches falls back to blue, and the corrected index is kept in the
    // panel; nothing is written to the hub.
    const int index = indexOfColor_ > kOrange || indexOfColor_ < 0 ? kBlue : indexOfColor_;
    const auto swatch = buttonAt(index);
    clearButtonExceptFor(swatch.get());
    indexOfColor_ = index;
    if (swatch) swatch->setSelected(true);
}

void LyricSettingView::colorSelected(BGButton& button) {
    clearButtonExceptFor(&button);
    // Orange is assumed until one of the earlier swatches proves to be the sender: a press on blue
    // leaves the loop with indexOfColor_ at kBlue.
    indexOfColor_ = kOrange;
    for (int index = 0; index < kOrange; ++index) {
        if (buttonAt(index).get() == &button) indexOfColor_ = index;
    }
    button.setSelected(true);
    hexColor_ = kHexColors[std::size_t(indexOfColor_)];
    store(plat::Dictionary{{"color", hexColor_}});
}

void LyricSettingView::fontUpper() {
    if (fontSize_ > kLargestBeforeUp) return;
    ++fontSize_;
    store(plat::Dictionary{{"fontSize", fontSize_}});
}

void LyricSettingView::fontDowner() {
    if (fontSize_ < kSmallestBeforeDown) return;
    --fontSize_;
    store(plat::Dictionary{{"fontSize", fontSize_}});
}

void LyricSettingView::store(plat::Value entries) {
    // The lyric views follow the section; the page is not told.
    hub_.updateValue(std::move(entries), kSection, HubValueKind::Settings, true, false);
}

// ---- Portrait buttons ----

template <class Argument>
void LyricSettingView::setPortrait(void (PortraitLyricActions::*action)(Argument), Argument value) {
    // Argument is deduced from the method and from the value, so both must have the same type.
    // Without a portrait page to act on, the press does nothing.
    if (const auto page = portraitLyricActions(windows_)) ((*page).*action)(value);
}

void LyricSettingView::verClick() { setPortrait(&PortraitLyricActions::setLyricMode, PortraitLyricLayout::kCentred); }
void LyricSettingView::doubleClick() {
    setPortrait(&PortraitLyricActions::setLyricMode, PortraitLyricLayout::kTwoLines);
}
void LyricSettingView::sideClick() { setPortrait(&PortraitLyricActions::setLyricMode, PortraitLyricLayout::kSide); }
// The step goes with the 0.5s on the buttons: a press passes -500 or 500, and Reset passes 0. No
// running total is kept in the panel.
void LyricSettingView::lyricProgressDecrease() { setPortrait(&PortraitLyricActions::setOffset, -kOffsetStep); }
void LyricSettingView::lyricProgressIncrease() { setPortrait(&PortraitLyricActions::setOffset, kOffsetStep); }
void LyricSettingView::lyricProgressReset() { setPortrait(&PortraitLyricActions::setOffset, 0); }

// ---- Font list ----

void LyricSettingView::fontButtonHovered(bool hover) {
    // Only the pointer's arrival counts; its leaving is left to the repeating check. While a list
    // exists, even one with a hide pending, no second one is made.
    if (popoverController_ || !hover) return;
    const auto font = buttonOfFontSetting.lock();
    const auto controller = plat::instantiateFromInterface<plat::ViewController>(FontSelectingView::kInterfaceName);
    if (!font || !controller) return;
    auto popover = std::make_shared<plat::Popover>();
    popover->setContentViewController(controller);
    popover->setClosesWhenApplicationResignsActive(false);
    popover->setClosesWhenPopoverResignsKey(false);
    popover->setClosesWhenEscapePressed(false);
    popover->setAnimationType(1);
    popover->setBorderWidth(0);
    popover->setColor(plat::Color::clear());
    // Set before startTimer(), whose first check asks shouldHide: without a popover to look at,
    // that would answer true for a pointer already over the list.
    popoverController_ = popover;
    const double listWidth = controller->view()->frame().width();
    // With a list 150 wide and a panel 160 high, this moves the rectangle 75 + 6 = 81 right and 45
    // + 80 = 125 down.
    const plat::Rect from = bounds().offsetBy(listWidth / 2 + kListGapX, -(kListDropY + bounds().height() / 2));
    popover->show(from, font, plat::PopoverDirection::None);
    if (const auto& shownIn = popover->window()) {
        shownIn->setOpaque(false);
        shownIn->setBackgroundColor(plat::Color::clear());
    }
    startTimer();
}

void LyricSettingView::startTimer() {
    // A timer left from before is invalidated first, so that two checks do not run side by side.
    if (timerOfPopoverController_) timerOfPopoverController_->invalidate();
    timerOfPopoverController_ = zq_scheduledTimerWithTimeInterval(kListCheckInterval, true, [weak = weakSelf()] {
        if (const auto self = weak.lock()) self->checkViewState();
    });
    checkViewState();
}

void LyricSettingView::checkViewState() {
    // No branch is needed for a pointer that came back: the queued hide asks shouldHide again when
    // it fires.
    if (shouldHide()) startHideTime(kListHideDelay);
}

void LyricSettingView::startHideTime(double delay) {
    // The first pending hide stands: restarting it at every check would put
    // the close off for as long as the pointer stays away.
    if (hideTime_) return;
    hideTime_ = zq_scheduledTimerWithTimeInterval(delay, false, [weak = weakSelf()] {
        const auto self = weak.lock();
        if (!self) return;
        // Cleared before the test, so that if the pointer is back and the list stays, a later
        // check can queue a new hide.
        self->hideTime_.reset();
        if (self->shouldHide()) self->closeFontList();
    });
}

void LyricSettingView::stopHideTime() {
    if (!hideTime_) return;
    hideTime_->invalidate();
    hideTime_.reset();
}

// Emptying popoverController_ lets the next hover open a new list, and lets the settings popover
// hide, which it does not do while a list is open. The check ends with the list.
void LyricSettingView::closeFontList() {
    if (popoverController_) popoverController_->close();
    popoverController_.reset();
    if (timerOfPopoverController_) timerOfPopoverController_->invalidate();
    timerOfPopoverController_.reset();
    stopHideTime();
}

bool LyricSettingView::shouldHide() const {
    const auto font = buttonOfFontSetting.lock();
    if (const auto point = pointerInWindow(); point && font) {
        const plat::Rect button = font->convertRectToView(font->bounds(), nullptr);
        // A button of 126 by 24 is kept as 158 by 40, with more of the extra room on the right,
        // the side the list is moved to.
        const plat::Rect kept{button.minX() - kButtonMarginLeft, button.minY() - kButtonMarginY,
                              button.width() + kButtonMarginLeft + kButtonMarginRight,
                              button.height() + 2 * kButtonMarginY};
        if (kept.contains(*point)) return false;
    }
    if (!popoverController_) return true;
    const auto& listWindow = popoverController_->window();
    const auto& content = popoverController_->contentViewController();
    if (!listWindow || !content || !content->isViewLoaded()) return true;
    const auto& list = content->viewIfLoaded();
    // The list has a window of its own, so the pointer is converted from the screen to that window
    // and not taken from the panel's.
    const plat::Point inList = listWindow->convertPointFromScreen(plat::pointerLocation());
    return !list->convertRectToView(list->bounds(), nullptr).insetBy(-kListMargin, -kListMargin).contains(inList);
}

// ---- Float menu and settings ----

void LyricSettingView::animationShow(bool show, double delay) {
    if (show) {
        // The image stays hidden from create() until the first animationShow(true); hiding the
        // panel later does not hide it again.
        if (const auto image = bgImageView.lock()) image->setHidden(false);
        ZQDispatch::main(ZQBlockObj::blockObj([weak = weakSelf()] {
            if (const auto self = weak.lock()) self->refresh();
        }));
    }
    FloatMenuView::animationShow(show, delay);
}

void LyricSettingView::notifyConfig(const std::string& key, const plat::Value& value) {
    if (key != kSection || !value.isDictionary()) return;
    if (!value["color"].isAbsent()) {
        ZQDispatch::main(ZQBlockObj::blockObj([weak = weakSelf()] {
            if (const auto self = weak.lock()) self->refresh();
        }));
    }
    if (const plat::Value& family = value["fontFamily"]; family.isString()) {
        // The display name is worked out now and carried by the block as a string, so nothing
        // refers to `value` once this call has returned.
        ZQDispatch::main(ZQBlockObj::blockObj([weak = weakSelf(), shown = displayNameOfFamily(family.stringRef())] {
            const auto self = weak.lock();
            if (!self) return;
            if (const auto font = self->buttonOfFontSetting.lock()) font->setTitleText(shown);
        }));
    }
}
