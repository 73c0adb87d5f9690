/*
 * Runs the singer photo chooser: it lists the backdrop's photos as items with check boxes, follows
 * the clicks and writes the ticks back on OK. `load` has to come first, since every view is
 * reached through the weak pointers it stores. While the chooser is open, the ticks live only in
 * the strip's items; opening copies them from the photo handler, OK copies them back and saves,
 * and Cancel drops them. Both ways of closing empty the strip, which the next opening relies on.
 */
#include "views/portrait/SingerPhotoChooser.h"

#include "foundation/controls/PolymCheckBox.h"
#include "foundation/controls/TipsManager.h"
#include "foundation/controls/TipsView.h"
#include "platform/view/Animator.h"
#include "platform/view/InterfaceBuilder.h"
#include "views/WeakPart.h"
#include "views/portrait/background/PortraitBackdrop.h"
#include "views/portrait/lyric/TransparentView.h"
#include "views/portrait/photos/PhotoImageData.h"
#include "views/portrait/photos/PhotoImageHandler.h"
#include "views/portrait/photos/SingerPhotoItem.h"
#include "views/portrait/photos/SingerPhotoView.h"

#include <utility>

namespace {

constexpr const char* kNoPhotosTip = "暂无写真";
constexpr double kTipWidth = 110;
constexpr double kTipHeight = 60;
constexpr double kTipFontSize = 18;
constexpr double kTipCorner = 5;
constexpr double kTipSeconds = 5;
constexpr double kTipAlpha = 0.7;

// The counterpart of `isTicked`, used for the items and for the select-all box alike.
int checkState(bool ticked) { return ticked ? plat::Button::kStateOn : plat::Button::kStateOff; }

// A missing box and any state other than on both read as unticked.
bool isTicked(const SingerPhotoItem& item) {
    const auto box = item.checkButton.lock();
    return box && box->state() == plat::Button::kStateOn;
}

}  // namespace

// `owner` is the object whose life the item callbacks depend on. It is read when items are made,
// so it must be set before the chooser is opened.
void SingerPhotoChooser::load(const std::weak_ptr<void>& owner, Views views) {
    owner_ = owner;
    views_ = std::move(views);
}

// `tipHost` is used only when there are no photos; otherwise the panel opens and the overlay's
// floating strip gives way to it.
void SingerPhotoChooser::openOrTellNone(const std::shared_ptr<plat::View>& tipHost) {
    if (backdrop_.hasSingerPhoto()) {
        show();
        if (const auto overlay = views_.overlay.lock()) overlay->hideFloatMainView();
        return;
    }
    const auto tip = TipsView::create({0, 0, kTipWidth, kTipHeight});
    tip->setText(kNoPhotosTip);
    tip->setTextFont(plat::Font::systemFont(kTipFontSize));
    tip->setTextColor(plat::Color::white());
    tip->setCorner(kTipCorner);
    tip->setDuration(kTipSeconds);
    tip->setBackgroundColor(plat::Color::black().withAlpha(kTipAlpha));
    TipsManager::shared().showTips(tip, tipHost);
}

void SingerPhotoChooser::show() {
    const auto chooser = views_.container.lock();
    // Keeps a second call from appending all the photos again while the panel is up.
    if (!chooser || !chooser->isHidden()) return;
    const auto& photos = backdrop_.photoImageHandler();
    for (const auto& name : photos->getSingerNames()) {
        const int count = photos->getSingerNamePhotoCount(name);
        for (int i = 0; i < count; ++i) {
            // A photo whose data or model is gone is passed over, but `i` still counts it, so the
            // items that follow keep the index the handler knows them by.
            const auto data = photos->getData(i, name);
            const auto photo = data ? data->model.lock() : nullptr;
            if (photo) addItem(photo->image, name, i, !photo->hidden);
        }
    }
    // Worked out from the items just added: four ticked photos and one hidden one leave it off.
    if (const auto all = views_.checkAll.lock()) all->setState(checkState(isSelectAll()));
    plat::animator(chooser).setHidden(false);
}

bool SingerPhotoChooser::isShown() const {
    const auto chooser = views_.container.lock();
    return chooser && !chooser->isHidden();
}

void SingerPhotoChooser::addItem(const std::shared_ptr<plat::Image>& image, const std::string& singerName, int index,
                                 bool check) {
    const auto item = plat::instantiateFromInterface<SingerPhotoItem>(SingerPhotoItem::kInterfaceName);
    const auto strip = views_.strip.lock();
    if (!item || !strip) return;
    item->setNeedsDisplay(true);
    strip->addItem(item);
    item->setSingerName(singerName);
    item->setIndex(index);
    item->setImage(image);
    if (const auto box = item->checkButton.lock()) box->setState(checkState(check));
    // The callback has to lock its handle before it reaches the chooser, so a click that outlives
    // the owner is dropped.
    item->setItemAction([me = weakPart(owner_, this)](SingerPhotoItem& clicked, const std::string& kind) {
        if (const auto self = me.lock()) self->itemDidAct(clicked, kind);
    });
    item->setNeedsDisplay(true);
}

// A click on the picture previews it: the photo is ticked, made the current one of the rotation,
// shown, and the rotation restarted. A click on the box flips the tick and brings the select-all
// box into line.
void SingerPhotoChooser::itemDidAct(SingerPhotoItem& item, const std::string& kind) {
    const auto box = item.checkButton.lock();
    if (kind == SingerPhotoItem::kImageAction) {
        if (box) box->setState(plat::Button::kStateOn);
        const auto picture = backdrop_.photoImageHandler()->forceSetCycleImageWithName(item.singerName(), item.index());
        // Nothing to show, so the current portrait and its rotation carry on.
        if (!picture) return;
        backdrop_.setPortraitWithImage(picture);
        backdrop_.restartPhotoCycle(false);
    } else if (kind == SingerPhotoItem::kCheckAction) {
        if (box) box->setState(checkState(!isTicked(item)));
        if (const auto all = views_.checkAll.lock()) all->setState(checkState(isSelectAll()));
    }
}

// True as well for a missing or empty strip, as no item is unticked.
bool SingerPhotoChooser::isSelectAll() const {
    const auto strip = views_.strip.lock();
    if (!strip) return true;
    for (const auto& item : strip->itemArray()) {
        if (!isTicked(*item)) return false;
    }
    return true;
}

// The select-all box decides, not the items: if it is on, all are cleared, and if it is off, all
// are ticked, whatever mix they had.
void SingerPhotoChooser::selectAllClick() {
    const auto strip = views_.strip.lock();
    const auto all = views_.checkAll.lock();
    if (!strip || !all || strip->getCount() == 0) return;
    const bool ticked = all->state() != plat::Button::kStateOn;
    all->setState(checkState(ticked));
    for (const auto& item : strip->itemArray()) {
        if (const auto box = item->checkButton.lock()) box->setState(checkState(ticked));
    }
}

// The order is fixed: read the ticks, save them, then close, because closing destroys the list
// they are read from. If the strip is gone, no tick is updated but the save still runs.
void SingerPhotoChooser::okClick() {
    if (const auto strip = views_.strip.lock()) {
        for (const auto& item : strip->itemArray()) {
            backdrop_.photoImageHandler()->updateDataWithSinger(item->singerName(), item->index(), isTicked(*item));
        }
    }
    backdrop_.photoImageHandler()->save();
    close();
    backdrop_.updateBackImage();
}

// Leaves the handler's stored ticks untouched, so reopening shows them as they were before.
void SingerPhotoChooser::cancelClick() {
    close();
    backdrop_.updateBackImage();
}

// The strip is emptied at once, while hiding the panel goes through the animator.
void SingerPhotoChooser::close() {
    if (const auto strip = views_.strip.lock()) strip->clear();
    if (const auto chooser = views_.container.lock()) plat::animator(chooser).setHidden(true);
}
