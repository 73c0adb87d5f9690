/*
 * Checks how a view class gets built from an interface and how a finished click reaches its
 * delegate. The creation tests put an interface under a class's kInterfaceName, either as a
 * registered factory or as a .view file in the resource folder, and then ask createView for the
 * object of that class. Class registries and the resource folder belong to the whole process, so
 * what a test changes there is put back by the fixture or by the test itself. The click test sends
 * injected mouse events through a key window and compares what the delegate and the parent view
 * recorded.
 */
#include "ControlsFixture.h"
#include "foundation/controls/JJScroller.h"
#include "foundation/controls/XibView.h"
#include "platform/files/Bundle.h"
#include "support/TempDir.h"

#include <fstream>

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

// Listed ahead of an exact SeekHintProbe in the first test, so a lookup that compared exact types
// instead of accepting subclasses would answer the wrong object.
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
    // Runs after the tests that never registered this name too, so unregistering an unknown name
    // has to stay harmless.
    void TearDown() override {
        plat::ClassRegistry<plat::InterfaceBuilder>::shared().unregisterClass(SeekHintProbe::kInterfaceName);
        ControlsTest::TearDown();
    }
};

TEST_F(XibViews, CreateViewAnswersTheFirstObjectOfTheClassAwoken) {
    std::vector<std::shared_ptr<SeekHintProbe>> made;
    controls_test::registerTestInterface(SeekHintProbe::kInterfaceName, [&] {
        made = {std::make_shared<SeekHintProbeChild>(), std::make_shared<SeekHintProbe>()};
        // The plain XibView in front makes sure the lookup goes by class and not just by position.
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
        // Neither object will do: XibView is only the base of the wanted class, and a base object
        // must not be taken for it.
        return std::vector<plat::ObjectRef>{std::make_shared<XibView>(), std::make_shared<plat::View>()};
    });
    EXPECT_FALSE(XibView::createView<SeekHintProbe>());
}

class FileHintProbe : public XibView {
public:
    static constexpr const char* kInterfaceName = "FileHintProbe";
    using XibView::XibView;
    std::string className() const override { return kInterfaceName; }
};

TEST_F(XibViews, CreateViewReadsTheInterfaceFileNamedAfterTheClass) {
    const auto original = plat::resourceFolder();
    test::TempDir folder;
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // createView reads it. The indented last line makes the scroller a subview of the probe.
    std::ofstream(folder / "FileHintProbe.view") << "# a plain view first\n"
                                                    "View 0 0 10 10\n"
                                                    "FileHintProbe 0 0 120 40\n"
                                                    "  JJScroller 105 0 15 40\n";
    plat::setResourceFolder(folder.path());
    auto& views = plat::ClassRegistry<plat::View>::shared();
    views.registerClass<plat::View>("View");
    views.registerClass<FileHintProbe>(FileHintProbe::kInterfaceName);
    views.registerClass<JJScroller>("JJScroller");

    const auto view = XibView::createView<FileHintProbe>();
    // Registry and resource folder are restored before the first ASSERT, because a failed ASSERT
    // leaves the test at once and later tests would find both changed.
    for (const char* name : {"View", FileHintProbe::kInterfaceName, "JJScroller"}) views.unregisterClass(name);
    plat::setResourceFolder(original);

    ASSERT_TRUE(view);
    EXPECT_EQ(view->frame(), (Rect{0, 0, 120, 40}));
    ASSERT_EQ(view->subviews().size(), 1u);
    const auto scroller = std::dynamic_pointer_cast<JJScroller>(view->subviews()[0]);
    ASSERT_TRUE(scroller);
    // Awoken from the file: its tracking area covers the bounds it was given.
    ASSERT_EQ(scroller->trackingAreas().size(), 1u);
    EXPECT_EQ(scroller->trackingAreas()[0]->rect(), (Rect{0, 0, 15, 40}));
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

    // The points fit a window whose content starts at 100: on the x axis 130 lands at 30, within
    // the view's 20 to 70, 190 lands at 90, outside, and 165 lands at 65, still inside.
    EventInjector::mouseDown({130, 130});
    EventInjector::mouseUp({190, 130});  // outside
    EXPECT_TRUE(delegate->clicked.empty());
    EventInjector::mouseDown({130, 130});
    EventInjector::mouseUp({130, 130});  // no delegate yet
    view->setDelegate(delegate);
    EventInjector::mouseDown({130, 130});
    EventInjector::mouseUp({165, 165});  // inside, near the far corner
    EXPECT_EQ(delegate->clicked, std::vector<XibView*>{view.get()});
    // The presses went on to the parent; the releases stopped at the view.
    EXPECT_EQ(parent->log, (std::vector<std::string>{"down", "down", "down"}));
}

}  // namespace
