/*
 * Builds one photo item in code, with a picture filling it and a tick box on top, and turns the
 * user's clicks into calls of one action. The box sends its click to the item by action name,
 * while a release on the photo arrives through `hitTest` and `mouseUp`. Both paths end in
 * `report`, which does nothing until an action is set.
 */
#include "views/portrait/photos/SingerPhotoItem.h"

#include "foundation/controls/ButtonImages.h"
#include "foundation/controls/PolymCheckBox.h"
#include "platform/app/ClassRegistry.h"
#include "platform/controls/ImageView.h"
#include "platform/view/InterfaceBuilder.h"

namespace {

constexpr double kItemWidth = 120;
constexpr double kItemHeight = 110;
constexpr double kBox = 20;
constexpr double kBoxInset = 4;
constexpr const char* kBoxImage = "PortraitPhotoCheck";

class SingerPhotoItemInterface final : public plat::InterfaceBuilder {
public:
    std::vector<plat::ObjectRef> build(const plat::ObjectRef& /*owner*/) override {
        auto item = std::make_shared<SingerPhotoItem>(plat::Rect{0, 0, kItemWidth, kItemHeight});
        auto photo = std::make_shared<plat::ImageView>(plat::Rect{0, 0, kItemWidth, kItemHeight});
        photo->setImageScaling(plat::ImageScaling::ProportionallyUpOrDown);
        // The origin works out at 120 − 20 − 4 = 96 across and 110 − 20 − 4 = 86 up the other
        // axis, which leaves 4 to both far edges.
        auto box = PolymCheckBox::create({kItemWidth - kBox - kBoxInset, kItemHeight - kBox - kBoxInset, kBox, kBox});
        setButtonImages(*box, kBoxImage);
        setSelectedImages(*box, kBoxImage);
        box->setTarget(item);
        // Must match the name the constructor answers, or the click finds no handler.
        box->setAction("checkClick:");
        box->updateImage();
        item->addSubview(photo);
        item->addSubview(box);
        // These two fields are weak and do not keep the views alive, so their users lock them
        // first.
        item->imageView = photo;
        item->checkButton = box;
        return {item};
    }
};

}  // namespace

void SingerPhotoItem::registerInterface() {
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().registerClass<SingerPhotoItemInterface>(kInterfaceName);
}

SingerPhotoItem::SingerPhotoItem(const plat::Rect& frame) : View(frame) {
    answerAction("photoClick:", [this](const plat::Object*) { photoClick(); });
    answerAction("checkClick:", [this](const plat::Object*) { checkClick(); });
}

void SingerPhotoItem::setImage(const std::shared_ptr<plat::Image>& image) {
    const auto photo = imageView.lock();
    if (!photo) return;
    photo->setImage(image);
    photo->setNeedsDisplay(true);
}

void SingerPhotoItem::report(const char* kind) {
    if (!itemAction_) return;
    // The action may drop the last other hold on the item.
    const auto keep = shared_from_this();
    // A copy, because the action may call `setItemAction` and so replace the function that is
    // still running.
    const ItemAction action = itemAction_;
    action(*this, kind);
}

void SingerPhotoItem::photoClick() { report(kImageAction); }

void SingerPhotoItem::checkClick() { report(kCheckAction); }

std::shared_ptr<plat::View> SingerPhotoItem::hitTest(const plat::Point& point) {
    auto hit = View::hitTest(point);
    // The test for a hit matters: without it a miss would equal an expired `imageView` and count
    // as a press on the item. A hit on the tick box is passed on unchanged.
    if (hit && hit == imageView.lock()) return shared_from_this();
    return hit;
}

void SingerPhotoItem::mouseUp(const plat::Event& event) {
    report(kImageAction);
    View::mouseUp(event);
}
