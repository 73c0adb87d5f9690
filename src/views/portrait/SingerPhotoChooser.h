#pragma once

#include <memory>
#include <string>

namespace plat {
class Image;
class View;
}
class PolymCheckBox;
class PortraitBackdrop;
class SingerPhotoItem;
class SingerPhotoView;
class TransparentView;

/// The portrait page's singer photo chooser, where the user picks the
/// photos that take part in the background's rotation: a strip with an
/// item for each photo filed, a select-all box, OK and Cancel.
///
/// Thread contract: main thread only.
class SingerPhotoChooser {
public:
    struct Views {
        std::weak_ptr<plat::View> container;
        std::weak_ptr<SingerPhotoView> strip;
        std::weak_ptr<PolymCheckBox> checkAll;
        /// Its float menu closes as the chooser opens.
        std::weak_ptr<TransparentView> overlay;
    };

    /// The photos are the backdrop's, and a picked one shows there.
    explicit SingerPhotoChooser(PortraitBackdrop& backdrop) : backdrop_(backdrop) {}
    SingerPhotoChooser(const SingerPhotoChooser&) = delete;
    SingerPhotoChooser& operator=(const SingerPhotoChooser&) = delete;

    /// Takes the chooser's views; its items' clicks end with `owner`.
    void load(const std::weak_ptr<void>& owner, Views views);

    /// The chooser when the song has photos, else the tip "暂无写真" for 5 s
    /// on `tipHost`.
    void openOrTellNone(const std::shared_ptr<plat::View>& tipHost);
    /// Opens the chooser with an item for each photo filed so far; nothing
    /// while it is open.
    void show();
    bool isShown() const;
    /// Adds a photo to the strip, ticked when it takes part in the rotation.
    void addItem(const std::shared_ptr<plat::Image>& image, const std::string& singerName, int index, bool check);
    /// True with no items or every item ticked.
    bool isSelectAll() const;
    /// Inverts the select-all box and gives every item its state.
    void selectAllClick();
    /// Stores the ticks as the photos' hidden flags, then closes the chooser.
    void okClick();
    /// Closes the chooser; its ticks are dropped.
    void cancelClick();
    /// Empties the strip and hides the chooser.
    void close();

private:
    void itemDidAct(SingerPhotoItem& item, const std::string& kind);

    PortraitBackdrop& backdrop_;
    std::weak_ptr<void> owner_;
    Views views_;
};
