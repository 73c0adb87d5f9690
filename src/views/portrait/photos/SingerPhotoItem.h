#pragma once

#include "platform/view/View.h"

#include <functional>
#include <memory>
#include <string>

namespace plat {
class Image;
class ImageView;
}
class PolymCheckBox;

/// One photo of the singer photo strip with its tick box, made from the
/// interface "SingerPhotoItem". It reports the user's action through
/// `itemAction`: "image" when the photo is clicked (or the item released),
/// "check" when the tick box is clicked. A ticked photo takes part in the
/// background's rotation.
///
/// Thread contract: main thread only.
class SingerPhotoItem : public plat::View {
public:
    static constexpr const char* kInterfaceName = "SingerPhotoItem";
    static constexpr const char* kImageAction = "image";
    static constexpr const char* kCheckAction = "check";
    using ItemAction = std::function<void(SingerPhotoItem& item, const std::string& kind)>;

    /// Registers the interface "SingerPhotoItem": one item with its photo and tick box.
    static void registerInterface();

    explicit SingerPhotoItem(const plat::Rect& frame = {});

    std::weak_ptr<plat::ImageView> imageView;
    std::weak_ptr<PolymCheckBox> checkButton;

    const std::string& singerName() const { return singerName_; }
    void setSingerName(std::string name) { singerName_ = std::move(name); }
    int index() const { return index_; }
    void setIndex(int index) { index_ = index; }
    const ItemAction& itemAction() const { return itemAction_; }
    void setItemAction(ItemAction action) { itemAction_ = std::move(action); }

    /// Shows the picture in the photo view.
    void setImage(const std::shared_ptr<plat::Image>& image);
    void photoClick();
    void checkClick();

    /// A press on the photo is the item's: the photo view takes no clicks
    /// of its own, so a drag that starts on it still moves the strip.
    std::shared_ptr<plat::View> hitTest(const plat::Point& point) override;
    /// Reports "image", then passes the release on, so the strip under the
    /// item also sees it.
    void mouseUp(const plat::Event& event) override;

    std::string className() const override { return "SingerPhotoItem"; }

private:
    void report(const char* kind);

    std::string singerName_;
    int index_ = 0;
    ItemAction itemAction_;
};
