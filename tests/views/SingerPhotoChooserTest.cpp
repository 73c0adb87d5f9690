// The singer photo chooser on views of its own over a backdrop whose
// handler holds the photos the test files; the page-wide paths, with the
// lookups and the stored flags, are in SingerPhotoChoiceTest.

#include "PortraitPageFixture.h"

#include "foundation/controls/PolymCheckBox.h"
#include "foundation/controls/TipsManager.h"
#include "foundation/controls/TipsView.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"
#include "views/portrait/SingerPhotoChooser.h"
#include "views/portrait/background/PortraitBackdrop.h"
#include "views/portrait/photos/PhotoImageData.h"
#include "views/portrait/photos/PhotoImageHandler.h"
#include "views/portrait/photos/PortraitURLViewModel.h"
#include "views/portrait/photos/SingerPhotoItem.h"
#include "views/portrait/photos/SingerPhotoView.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drives the chooser by its own methods and by the actions of its items, then reads back three
// things: the ticks in the strip, the hidden flags of the filed photos and the image on the
// backdrop.
class SingerPhotoChooserTest : public test::PortraitPageTest {
protected:
    // The chooser is built from the backdrop, so the backdrop has to be declared first; members
    // are built in that order and destroyed in reverse. The pair lives behind one shared pointer
    // because both load calls are handed that pointer as the owner.
    struct Owner {
        PortraitBackdrop backdrop{test::programViewContext()};
        SingerPhotoChooser chooser{backdrop};
    };

    void SetUp() override {
        PortraitPageTest::SetUp();
        background->setLayer(std::make_shared<plat::Layer>());
        background->setWantsLayer(true);
        container->setHidden(true);
        // The backdrop is loaded before the chooser that works on it, and in the singer photo
        // mode.
        owner->backdrop.load(owner, {}, background, {}, {}, PortraitBackground::kSingerPhotos);
        owner->chooser.load(owner, {container, strip, checkAll, {}});
    }
    void TearDown() override {
        // The tips manager is shared by the whole process, so a tip left by one test would still
        // be showing in the next.
        TipsManager::shared().hide();
        // The backdrop and the chooser go before the base class takes down what it set up for
        // them.
        owner.reset();
        PortraitPageTest::TearDown();
    }

    /// Files photos by name ("a0", "b0" …, the singer is the first letter);
    /// a name ending in "-" is hidden.
    void file(const std::vector<std::string>& names) {
        // The name is copied, not referenced, because the dash is cut off it: "a1-" files a hidden
        // photo of singer "a" that tests find as photos["a1"].
        for (auto name : names) {
            const bool hidden = name.back() == '-';
            if (hidden) name.pop_back();
            auto photo = std::make_shared<PortraitURLViewModel>();
            photo->singerID = name.substr(0, 1);
            photo->hidden = hidden;
            photo->image = std::make_shared<plat::Image>(plat::Size{2, 2}, 1.0);
            photos[name] = photo;
            // The handler's record and the photos map share one view model, so a flag the chooser
            // stores can be read through the map.
            owner->backdrop.photoImageHandler()->addData(std::make_shared<PhotoImageData>(PhotoImageData{photo}),
                                                         photo->singerID);
        }
    }
    // Reads the boxes in strip order, which the tests rely on to be filing order.
    std::vector<bool> ticks() const {
        std::vector<bool> all;
        for (const auto& item : strip->itemArray()) all.push_back(ticked(*item->checkButton.lock()));
        return all;
    }
    static bool ticked(const plat::Button& box) { return box.state() == plat::Button::kStateOn; }
    // Calls the action set on the item, as a click on its box or photo would, but without a mouse
    // event. The index must be that of an item in the strip.
    void act(int index, const char* kind) {
        const auto item = strip->getIndex(index);
        item->itemAction()(*item, kind);
    }

    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    SingerPhotoChooser& chooser() { return owner->chooser; }
    const std::shared_ptr<plat::View> background = std::make_shared<plat::View>(plat::Rect{0, 0, 100, 80});
    const std::shared_ptr<plat::View> container = std::make_shared<plat::View>(plat::Rect{0, 0, 400, 170});
    const std::shared_ptr<SingerPhotoView> strip = std::make_shared<SingerPhotoView>(plat::Rect{0, 0, 0, 120});
    const std::shared_ptr<PolymCheckBox> checkAll = PolymCheckBox::create({0, 0, 20, 20});
    std::map<std::string, std::shared_ptr<PortraitURLViewModel>> photos;
};

TEST_F(SingerPhotoChooserTest, OpensWithAnItemPerFiledPhotoTickedUnlessHiddenOnlyOnce) {
    file({"a0", "a1-", "b0"});
    chooser().show();
    EXPECT_TRUE(chooser().isShown());
    ASSERT_EQ(strip->getCount(), 3);
    // The index counts within one singer and starts again at the next: a0 and a1 give 0 and 1,
    // then b0 gives 0.
    const std::pair<std::string, int> expected[] = {{"a", 0}, {"a", 1}, {"b", 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(strip->getIndex(i)->singerName(), expected[i].first) << i;
        EXPECT_EQ(strip->getIndex(i)->index(), expected[i].second) << i;
    }
    EXPECT_EQ(ticks(), (std::vector<bool>{true, false, true}));
    EXPECT_FALSE(ticked(*checkAll)) << "not every photo takes part";
    EXPECT_FALSE(chooser().isSelectAll());

    // A second show must not fill the strip again, which would give six items.
    chooser().show();
    EXPECT_EQ(strip->getCount(), 3) << "opened again without closing";
}

TEST_F(SingerPhotoChooserTest, TicksAndSelectAllBecomeHiddenFlagsOnOkAndAreDroppedOnCancel) {
    file({"a0", "a1-", "b0"});
    chooser().show();
    chooser().selectAllClick();
    EXPECT_EQ(ticks(), (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(ticked(*checkAll));
    // Unticking b0 after selecting all leaves one box empty, which is enough to clear the
    // select-all box.
    act(2, SingerPhotoItem::kCheckAction);
    EXPECT_EQ(ticks(), (std::vector<bool>{true, true, false}));
    EXPECT_FALSE(ticked(*checkAll)) << "the box follows the items";

    chooser().cancelClick();
    settle();
    EXPECT_FALSE(chooser().isShown());
    EXPECT_EQ(strip->getCount(), 0);
    // The ticks stood at true, true, false when cancelled, the opposite of the stored flags for a1
    // and b0, so unchanged flags prove that nothing was written.
    EXPECT_TRUE(photos["a1"]->hidden) << "cancel keeps the stored flags";
    EXPECT_FALSE(photos["b0"]->hidden);

    // Reopening starts from the stored flags again. Selecting all and then unticking a0 gives
    // false, true, true, which OK stores inverted as hidden, not hidden, not hidden.
    chooser().show();
    chooser().selectAllClick();
    act(0, SingerPhotoItem::kCheckAction);
    chooser().okClick();
    settle();
    EXPECT_FALSE(chooser().isShown());
    EXPECT_TRUE(photos["a0"]->hidden);
    EXPECT_FALSE(photos["a1"]->hidden);
    EXPECT_FALSE(photos["b0"]->hidden);
    EXPECT_TRUE(owner->backdrop.currentImage()) << "with none shown, the rotation moves on at once";
}

TEST_F(SingerPhotoChooserTest, APickedPhotoIsTickedAndShownOnTheBackdropAtOnce) {
    file({"a0", "a1", "b0"});
    chooser().show();
    // The photo is unticked first, so that the tick seen after the pick can come from nothing but
    // the pick.
    act(1, SingerPhotoItem::kCheckAction);
    ASSERT_FALSE(ticked(*strip->getIndex(1)->checkButton.lock()));
    act(1, SingerPhotoItem::kImageAction);
    EXPECT_TRUE(ticked(*strip->getIndex(1)->checkButton.lock()));
    EXPECT_EQ(owner->backdrop.currentImage(), photos["a1"]->image);
    advance(29);
    EXPECT_EQ(owner->backdrop.currentImage(), photos["a1"]->image) << "the period starts again from the pick";
}

TEST_F(SingerPhotoChooserTest, WithoutPhotosTheButtonTellsSoInsteadOfOpening) {
    // A view apart from the fixture's container, so that the tip's superview shows it went to the
    // page passed in.
    const auto page = std::make_shared<plat::View>(plat::Rect{0, 0, 400, 300});
    chooser().openOrTellNone(page);
    EXPECT_FALSE(chooser().isShown());
    const auto tip = TipsManager::shared().showingTips();
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->superview(), page);
    EXPECT_EQ(tip->text(), "暂无写真");
}

}  // namespace
