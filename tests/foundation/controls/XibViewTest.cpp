#include "ControlsFixture.h"
#include "foundation/controls/XibView.h"

namespace {

using controls_test::ControlsTest;
using plat::EventInjector;
using plat::Rect;

class SeekHintProbe : public XibView {
public:
    static constexpr const char* kInterfaceName = "SeekHintProbe";
    using XibView::XibView;
    bool awoken = false;
    void awakeFromNib() override { awoken = true; }
    std::string className() const override { return kInterfaceName; }
};

class SeekHintProbeChild : public SeekHintProbe {
public:
    using SeekHintProbe::SeekHintProbe;
};

class UnregisteredProbe : public XibView {
public:
    static constexpr const char* kInterfaceName = "UnregisteredProbe";
};

class XibViews : public ControlsTest {
protected:
    void TearDown() override {
        plat::ClassRegistry<plat::InterfaceBuilder>::shared().unregisterClass(SeekHintProbe::kInterfaceName);
        ControlsTest::TearDown();
    }
};

TEST_F(XibViews, CreateViewAnswersTheFirstObjectOfTheClassAwoken) {
    std::vector<std::shared_ptr<SeekHintProbe>> made;
    controls_test::registerTestInterface(SeekHintProbe::kInterfaceName, [&] {
        made = {std::make_shared<SeekHintProbeChild>(), std::make_shared<SeekHintProbe>()};
        return std::vector<plat::ObjectRef>{std::make_shared<XibView>(), made[0], made[1]};
    });
    const auto view = XibView::createView<SeekHintProbe>();
    ASSERT_TRUE(view);
    EXPECT_EQ(view, made[0]);
    EXPECT_TRUE(view->awoken);
}

TEST_F(XibViews, CreateViewAnswersNothingWithoutTheInterfaceOrSuchAnObject) {
    EXPECT_FALSE(XibView::createView<UnregisteredProbe>());
    controls_test::registerTestInterface(SeekHintProbe::kInterfaceName, [] {
        return std::vector<plat::ObjectRef>{std::make_shared<XibView>(), std::make_shared<plat::View>()};
    });
    EXPECT_FALSE(XibView::createView<SeekHintProbe>());
}

class ClickRecorder : public XibViewDelegate {
public:
    std::vector<XibView*> clicked;
    void viewDidClicked(XibView& view) override { clicked.push_back(&view); }
};

TEST_F(XibViews, OnlyAReleaseInsideTellsTheDelegateAndNothingGoesUpTheChain) {
    auto window = keyWindow({200, 100});
    auto parent = std::make_shared<test::RecordingView>(Rect{0, 0, 200, 100});
    auto view = std::make_shared<XibView>(Rect{20, 20, 50, 50});
    auto delegate = std::make_shared<ClickRecorder>();
    window->contentView()->addSubview(parent);
    parent->addSubview(view);

    EventInjector::mouseDown({130, 130});
    EventInjector::mouseUp({190, 130});   // outside
    EXPECT_TRUE(delegate->clicked.empty());
    EventInjector::mouseDown({130, 130});
    EventInjector::mouseUp({130, 130});   // no delegate yet
    view->setDelegate(delegate);
    EventInjector::mouseDown({130, 130});
    EventInjector::mouseUp({165, 165});   // inside, near the far corner
    EXPECT_EQ(delegate->clicked, std::vector<XibView*>{view.get()});
    // The presses went on to the parent; the releases stopped at the view.
    EXPECT_EQ(parent->log, (std::vector<std::string>{"down", "down", "down"}));
}

}  // namespace
