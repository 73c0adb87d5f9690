// The singer photo chooser of the portrait page, where the user picks the
// photos that take part in the background's rotation, and the singer list
// from the singer line of a song with several singers.

#include "views/portrait/PortraitViewController.h"

#include "foundation/controls/PolymCheckBox.h"
#include "foundation/controls/TipsManager.h"
#include "foundation/controls/TipsView.h"
#include "lyrics/settings/LyricSettingPopover.h"
#include "platform/view/Animator.h"
#include "platform/view/Application.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/Popover.h"
#include "platform/view/ViewController.h"
#include "platform/view/Window.h"
#include "player/playback/PlayingInfo.h"
#include "views/portrait/PhotoImageData.h"
#include "views/portrait/PhotoImageHandler.h"
#include "views/portrait/PortraitTitleLabel.h"
#include "views/portrait/SingerPhotoItem.h"
#include "views/portrait/SingerPhotoView.h"
#include "views/portrait/SingerSelectView.h"
#include "views/portrait/TransparentView.h"

#include <mutex>

namespace {

constexpr const char* kNoPhotosTip = "暂无写真";
constexpr double kTipWidth = 110;
constexpr double kTipHeight = 60;
constexpr double kTipFontSize = 18;
constexpr double kTipCorner = 5;
constexpr double kTipSeconds = 5;
constexpr double kTipAlpha = 0.7;
constexpr double kSingerListAlpha = 0.73;
constexpr int kSingerListAnimation = 1;

// The one way this file turns a tick into a button state, so it never sets a box to anything but
// on or off.
int checkState(bool ticked) { return ticked ? plat::Button::kStateOn : plat::Button::kStateOff; }

// Only a box that exists and is fully on counts as ticked. An item whose box is gone reads as
// unticked, so OK would record its photo as left out.
bool isTicked(const SingerPhotoItem& item) {
    const auto box = item.checkButton.lock();
    return box && box->state() == plat::Button::kStateOn;
}

}  // namespace

// Ties the action names that the layout gives the photo button, the select-all box, OK and Cancel
// to their handlers. The strings have to match the layout's to the letter, colon included, because
// nothing else links a button to its handler.
void PortraitViewController::answerSingerPhotoActions() {
    answerAction("singerPhotoClick:", [this](const plat::Object*) { singerPhotoClick(); });
    answerAction("selectAllClick:", [this](const plat::Object*) { selectAllClick(); });
    answerAction("singerOkClick:", [this](const plat::Object*) { singerOkClick(); });
    answerAction("singerCancelClick:", [this](const plat::Object*) { singerCancelClick(); });
}

// Opens the chooser when the backdrop has singer photos, and otherwise puts a short tip on the
// page. The early return keeps the two apart, so the tip never appears over an open chooser.
void PortraitViewController::singerPhotoClick() {
    if (backdrop_.hasSingerPhoto()) {
        showPreviewSingerPhotos();
        if (const auto overlay = transparentView.lock()) overlay->hideFloatMainView();
        return;
    }
    const auto tip = TipsView::create({0, 0, kTipWidth, kTipHeight});
    tip->setText(kNoPhotosTip);
    tip->setTextFont(plat::Font::systemFont(kTipFontSize));
    tip->setTextColor(plat::Color::white());
    tip->setCorner(kTipCorner);
    tip->setDuration(kTipSeconds);
    tip->setBackgroundColor(plat::Color::black().withAlpha(kTipAlpha));
    TipsManager::shared().showTips(tip, view());
}

// Fills the strip from the photo handler, one item for each photo that can be had, then sets the
// select-all box and fades the panel in. Filling comes first, so the panel appears with its items
// and ticks in place.
void PortraitViewController::showPreviewSingerPhotos() {
    const auto chooser = singerPhotoContainer.lock();
    // Items are appended without clearing the strip, so running this on a panel already on show
    // would list each photo twice.
    if (!chooser || !chooser->isHidden()) return;
    for (const auto& name : backdrop_.photoImageHandler()->getSingerNames()) {
        const int count = backdrop_.photoImageHandler()->getSingerNamePhotoCount(name);
        for (int i = 0; i < count; ++i) {
            // The item gets the handler's index, not its place in the strip, because a photo
            // without a live model is skipped. With three photos and the second one missing, the
            // items carry 0 and 2, and OK still updates the right entries.
            const auto data = backdrop_.photoImageHandler()->getData(i, name);
            const auto photo = data ? data->model.lock() : nullptr;
            if (photo) _innerUpdateSingerItemWithImage(photo->image, name, i, !photo->hidden);
        }
    }
    // Has to follow the loop, since it reads the ticks of the items just added. A strip that
    // stayed empty counts as all selected.
    if (const auto all = checkAllButton.lock()) all->setState(checkState(isSelectAll()));
    plat::animator(chooser).setHidden(false);
}

// Builds one item from its interface and puts it in the strip, ticked when `check` is true. If the
// interface can't be loaded or the strip is gone, the photo is left out without a word.
void PortraitViewController::_innerUpdateSingerItemWithImage(const std::shared_ptr<plat::Image>& image,
                                                             const std::string& singerName, int index, bool check) {
    const auto item = plat::instantiateFromInterface<SingerPhotoItem>(SingerPhotoItem::kInterfaceName);
    const auto strip = singerPhotoView.lock();
    if (!item || !strip) return;
    item->setNeedsDisplay(true);
    strip->addItem(item);
    item->setSingerName(singerName);
    item->setIndex(index);
    item->setImage(image);
    if (const auto box = item->checkButton.lock()) box->setState(checkState(check));
    // The item keeps this action, so it holds the controller weakly. A click that comes after the
    // controller has gone then does nothing.
    const std::weak_ptr<PortraitViewController> weakSelf =
        std::static_pointer_cast<PortraitViewController>(shared_from_this());
    item->setItemAction([weakSelf](SingerPhotoItem& clicked, const std::string& kind) {
        if (const auto me = weakSelf.lock()) me->singerItemDidAct(clicked, kind);
    });
    item->setNeedsDisplay(true);
}

// Handles the two kinds of click on an item. The picture ticks the photo and shows it at once as
// the portrait, while the box only flips the tick. Neither writes the choice to the handler; that
// waits for OK.
void PortraitViewController::singerItemDidAct(SingerPhotoItem& item, const std::string& kind) {
    const auto box = item.checkButton.lock();
    if (kind == SingerPhotoItem::kImageAction) {
        if (box) box->setState(plat::Button::kStateOn);
        const auto picture = backdrop_.photoImageHandler()->forceSetCycleImageWithName(item.singerName(), item.index());
        // Without a picture from the handler, the portrait and the running rotation stay as they
        // are, though the box has already been ticked.
        if (!picture) return;
        backdrop_.setPortraitWithImage(picture);
        backdrop_.restartPhotoCycle(false);
    } else if (kind == SingerPhotoItem::kCheckAction) {
        // The new state is worked out from the old one here, and the select-all box below must be
        // read after it. Unticking one of five ticked photos thus turns select-all off, and
        // ticking it again turns it back on.
        if (box) box->setState(checkState(!isTicked(item)));
        if (const auto all = checkAllButton.lock()) all->setState(checkState(isSelectAll()));
    }
}

// Stops at the first unticked item. With no strip or no items there is nothing to contradict it,
// so the answer is true.
bool PortraitViewController::isSelectAll() const {
    const auto strip = singerPhotoView.lock();
    if (!strip) return true;
    for (const auto& item : strip->itemArray()) {
        if (!isTicked(*item)) return false;
    }
    return true;
}

// Flips the select-all box and copies its new state to every item. If it is off while two of five
// photos are ticked, one click ticks all five and a second click clears them all. An empty strip
// leaves the box alone.
void PortraitViewController::selectAllClick() {
    const auto strip = singerPhotoView.lock();
    const auto all = checkAllButton.lock();
    if (!strip || !all || strip->getCount() == 0) return;
    const bool ticked = all->state() != plat::Button::kStateOn;
    all->setState(checkState(ticked));
    for (const auto& item : strip->itemArray()) {
        if (const auto box = item->checkButton.lock()) box->setState(checkState(ticked));
    }
}

// Hands every item's tick to the photo handler and saves. The ticks exist only in the items until
// then, so they have to be read before closing clears the strip, and the background is updated
// last, after the new choice is stored.
void PortraitViewController::singerOkClick() {
    if (const auto strip = singerPhotoView.lock()) {
        for (const auto& item : strip->itemArray()) {
            backdrop_.photoImageHandler()->updateDataWithSinger(item->singerName(), item->index(), isTicked(*item));
        }
    }
    backdrop_.photoImageHandler()->save();
    _innerCloseSingerPhotoData();
    backdrop_.updateBackImage();
}

// Closes without passing the ticks to the handler, so they are lost with the items. The background
// is still updated, as it is after OK.
void PortraitViewController::singerCancelClick() {
    _innerCloseSingerPhotoData();
    backdrop_.updateBackImage();
}

// Emptying the strip here is what lets the next opening start afresh from the handler's data.
void PortraitViewController::_innerCloseSingerPhotoData() {
    if (const auto strip = singerPhotoView.lock()) strip->clear();
    if (const auto chooser = singerPhotoContainer.lock()) plat::animator(chooser).setHidden(true);
}

// Lists the singers of the playing song in a popover to the right of the clicked label. The
// application and the window are brought forward first, because the popover closes itself when it
// loses the key state or the application stops being active.
void PortraitViewController::singersDidClicked(PortraitTitleLabel& sender) {
    plat::Application::shared().activateIgnoringOtherApps(true);
    if (const auto window = view()->window()) window->makeKeyWindow();
    // While the lyric settings are open, the click only closes them; the singer list needs another
    // click.
    if (settingPopover_ && settingPopover_->popoverController()) {
        settingPopover_->close();
        return;
    }
    const auto content = plat::instantiateFromInterface<plat::ViewController>(SingerSelectView::kInterfaceName);
    if (!content) return;
    plat::Array singers;
    {
        const auto& info = PlayingInfo::shared();
        // The song's lock is held just for taking the singers, so no view is built or shown under
        // it.
        const std::lock_guard lock(*info);
        singers = info->singers;
    }
    if (const auto list = std::dynamic_pointer_cast<SingerSelectView>(content->view())) list->setSingers(singers);
    auto popover = std::make_shared<plat::Popover>();
    popover->setContentViewController(content);
    popover->setClosesWhenEscapePressed(true);
    popover->setClosesWhenPopoverResignsKey(true);
    popover->setClosesWhenApplicationResignsActive(true);
    popover->setAnimationType(kSingerListAnimation);
    popover->setBorderWidth(0);
    popover->setColor(plat::Color::black().withAlpha(kSingerListAlpha));
    const auto anchor = std::static_pointer_cast<plat::View>(sender.shared_from_this());
    popover->show(sender.bounds(), anchor, plat::PopoverDirection::Right);
    // The window is asked for only after `show`, and may be null. Clearing its background leaves
    // the popover's own translucent black as the only fill.
    if (const auto& shownIn = popover->window()) {
        shownIn->setOpaque(false);
        shownIn->setBackgroundColor(plat::Color::clear());
    }
    // The previous list is closed only once the new one is up, and the member then keeps the new
    // popover for the next click.
    if (popoverControllerOfSingers_) popoverControllerOfSingers_->close();
    popoverControllerOfSingers_ = std::move(popover);
}
