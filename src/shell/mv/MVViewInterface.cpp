// The interface "MVView": the page controller, and for it the view with its
// controls in their bars.
#include "foundation/controls/AnimationImageView.h"
#include "foundation/controls/PolymCheckBox.h"
#include "foundation/controls/StatusButton.h"
#include "mv/MVView.h"
#include "mv/look/MvButtonImages.h"
#include "mv/look/MvTopView.h"
#include "platform/app/ClassRegistry.h"
#include "platform/controls/TextField.h"
#include "platform/view/InterfaceBuilder.h"
#include "shell/mv/MVViewController.h"
#include "views/mini/Slider.h"
#include "windows/NativeControllerClass.h"

namespace {

// The main form's main view, which the page fills.
constexpr double kWidth = 1000;
constexpr double kHeight = 690;
constexpr double kTopBarHeight = 60;
constexpr double kBottomBarHeight = 70;
constexpr double kControl = 28;
constexpr double kLargeControl = 80;
constexpr double kSpinner = 40;
constexpr std::size_t kVolumeImages = 3;
// The quality's picture is a frame the width of the button; its titles, two
// characters each, stand clear of the frame's left edge, about centred.
constexpr long kQualityTitleInset = 12;

// A square in the middle of the design size: centred(80) gives x 460, y 305, since (1000 - 80) / 2
// is 460 and (690 - 80) / 2 is 305.
plat::Rect centred(double size) { return {(kWidth - size) / 2, (kHeight - size) / 2, size, size}; }

// Returns the control it was given, so that creating, wiring and placing can be nested in one
// expression and the result stored in its outlet.
template <class Control>
std::shared_ptr<Control> place(const std::shared_ptr<Control>& control, plat::View& parent, unsigned mask) {
    control->setAutoresizingMask(mask);
    parent.addSubview(control);
    return control;
}

/// Sends `action` of the page controller.
template <class Control>
std::shared_ptr<Control> sending(std::shared_ptr<Control> control, const std::shared_ptr<MVViewController>& page,
                                 const char* action) {
    // The page answers by name, so `action` must be one that the MVViewController constructor
    // registered.
    control->setTarget(page);
    control->setAction(action);
    return control;
}

/// The loading spinners and the large pause and replay buttons, in the middle.
void addCentreViews(MVView::Outlets& o, MVView& view, const std::shared_ptr<MVViewController>& page) {
    using namespace plat;
    // With all four margins flexible the size stays fixed and the extra space is shared around,
    // which keeps the control in the middle as the view grows.
    const unsigned centre = kViewMinXMargin | kViewMaxXMargin | kViewMinYMargin | kViewMaxYMargin;
    // Covers the whole view and is left visible here, unlike the other spinner and the two large
    // buttons, which start hidden.
    o.beginLoadingView =
        place(std::make_shared<View>(Rect{0, 0, kWidth, kHeight}), view, kViewWidthSizable | kViewHeightSizable);
    o.beginLoadingImage = std::make_shared<AnimationImageView>(centred(kSpinner));
    // Placed inside the loading view, so it shows and hides with it. The centred frame fits there
    // too, because that view starts at 0, 0 with the full design size.
    place(o.beginLoadingImage, *o.beginLoadingView, centre);
    o.progressLoadingView = place(std::make_shared<AnimationImageView>(centred(kSpinner)), view, centre);
    o.progressLoadingView->setHidden(true);
    o.playingPauseButton =
        place(sending(PolymButton::create(centred(kLargeControl)), page, "pausingClick:"), view, centre);
    setMvButtonImages(*o.playingPauseButton, "MvBigPlay");
    o.playingPauseButton->setHidden(true);
    o.replayButton = place(sending(PolymButton::create(centred(kLargeControl)), page, "replayClick:"), view, centre);
    setMvButtonImages(*o.replayButton, "MvReplay");
    o.replayButton->setHidden(true);
}

// Flipped: the top bar keeps its top edge, the bottom bar its bottom edge.
// Presses between a bar's controls stay in the bar.

/// The bar with the title, which goes back.
void addTopBar(MVView::Outlets& o, MVView& view, const std::shared_ptr<MVViewController>& page) {
    using namespace plat;
    o.topBar = place(std::make_shared<MvTopView>(Rect{0, 0, kWidth, kTopBarHeight}), view,
                     kViewWidthSizable | kViewMaxYMargin);
    // At y 16 and 28 high the button ends at 44, which leaves 16 below it in the 60 high bar. Its
    // right margin is the flexible one, so it stays at the left with its width of 600.
    o.titleButton =
        place(sending(PolymButton::create({20, 16, 600, kControl}), page, "titleClick:"), *o.topBar, kViewMaxXMargin);
    setMvButtonImages(*o.titleButton, "MvBack");
    o.titleButton->setImagePosition(plat::ImagePosition::ImageLeft);
    o.titleButton->imageSpace = 8;
    o.titleButton->normalTextColor = Color::white();
    o.titleButton->hoverTextColor = Color::white();
    o.titleButton->downTextColor = Color{1, 1, 1, 0.7};
}

/// The bar with the progress, play and time on the left and the
/// recommendations, quality, volume and full screen on the right.
void addBottomBar(MVView::Outlets& o, const std::shared_ptr<MVView>& view,
                  const std::shared_ptr<MVViewController>& page) {
    using namespace plat;
    // Runs from y 620 to 690; the flexible margin above keeps it on the bottom edge when the view
    // grows.
    o.bottomBar = place(std::make_shared<MvTopView>(Rect{0, kHeight - kBottomBarHeight, kWidth, kBottomBarHeight}),
                        *view, kViewWidthSizable | kViewMinYMargin);
    // Takes the top 14 points of the bar over its full width; the controls below start at y 30 or
    // lower, so they do not overlap it.
    o.progressSlide = place(Slider::create({0, 0, kWidth, 14}), *o.bottomBar, kViewWidthSizable);
    o.playPauseButton = place(sending(PolymCheckBox::create({20, 30, kControl, kControl}), page, "playPauseClick:"),
                              *o.bottomBar, kViewMaxXMargin);
    setMvCheckBoxImages(*o.playPauseButton, "MvPlay");
    o.timeLabel = place(std::make_shared<TextField>(Rect{64, 34, 140, 20}), *o.bottomBar, kViewMaxXMargin);
    // These four settings turn the text field into a plain label over the bar: no typing, no
    // frame, no background.
    o.timeLabel->setEditable(false);
    o.timeLabel->setBordered(false);
    o.timeLabel->setBezeled(false);
    o.timeLabel->setDrawsBackground(false);
    // The controls on the right are placed by their distance from the right edge and have a
    // flexible left margin. This one starts at 780; in a view widened to 1400 it starts at 1180,
    // still 220 from the edge. It gets no target here and reaches the view only as an outlet, like
    // the volume button.
    o.recommendButton =
        place(PolymButton::create({kWidth - 220, 30, kControl, kControl}), *o.bottomBar, kViewMinXMargin);
    setMvButtonImages(*o.recommendButton, "MvRecommend");
    o.qualityButton = place(PolymButton::create({kWidth - 180, 30, 50, kControl}), *o.bottomBar, kViewMinXMargin);
    // The view answers this click, not the page, which is why this function takes the view as a
    // shared pointer where the other two take a reference.
    o.qualityButton->setTarget(view);
    o.qualityButton->setAction("qualityClick:");
    setMvButtonImages(*o.qualityButton, "MvQuality");
    o.qualityButton->imageSpace = kQualityTitleInset;
    o.qualityButton->normalTextColor = Color::white();
    o.qualityButton->hoverTextColor = Color::white();
    o.qualityButton->downTextColor = Color{1, 1, 1, 0.7};
    o.volumeButton = place(StatusButton::create({kWidth - 116, 30, kControl, kControl}), *o.bottomBar, kViewMinXMargin);
    // One status for each of the kVolumeImages pictures; raising the count needs as many pictures
    // behind "MvVolume".
    o.volumeButton->setStatusCount(kVolumeImages);
    setMvButtonImages(*o.volumeButton, "MvVolume");
    o.fullButton =
        place(sending(PolymCheckBox::create({kWidth - 60, 30, kControl, kControl}), page, "screenModeClick:"),
              *o.bottomBar, kViewMinXMargin);
    setMvCheckBoxImages(*o.fullButton, "MvFull");
}

// Builds the view at the design size and hands the outlets over in one go at the end, when all of
// them are filled. The centre views are added first, so the full-size loading view comes before
// the bars in the order of subviews.
std::shared_ptr<MVView> makeView(const std::shared_ptr<MVViewController>& page) {
    const auto view = MVView::create(page->context(), {0, 0, kWidth, kHeight});
    // The masks set by `place` depend on this: the page later fits the view to its superview, and
    // the controls have to follow from 1000 by 690 to that size.
    view->setAutoresizesSubviews(true);
    MVView::Outlets o;
    addCentreViews(o, *view, page);
    addTopBar(o, *view, page);
    addBottomBar(o, view, page);
    view->setOutlets(std::move(o));
    return view;
}

// Serves two requests under one name, told apart by the owner: a page as owner gets its view, any
// other owner or none gets a new page. The context is copied into each page, and the view takes it
// from its page.
class MVViewInterface final : public plat::InterfaceBuilder {
public:
    explicit MVViewInterface(const ViewContext& context) : context_(context) {}
    std::vector<plat::ObjectRef> build(const plat::ObjectRef& owner) override {
        // The cast gives null for a missing owner as well as for one of another class, so both
        // fall through to the new controller.
        if (const auto page = std::dynamic_pointer_cast<MVViewController>(owner)) return {makeView(page)};
        return {std::make_shared<MVViewController>(context_)};
    }

private:
    const ViewContext context_;
};

class MVViewControllerClass final : public NativeControllerClass {
public:
    // Goes through the registry, so a page already registered is returned and not doubled.
    std::shared_ptr<CommonViewController> getController() override { return MVViewController::getController(); }
};

}  // namespace

// Has to run before a page is shown, since loadView asks for its view by the name registered here.
// The factory keeps its own copy of `context` and makes a new builder on each call.
void MVViewController::registerClasses(const ViewContext& context) {
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().registerClass(
        name(), [context] { return std::make_shared<MVViewInterface>(context); });
    plat::ClassRegistry<NativeControllerClass>::shared().registerClass<MVViewControllerClass>(kClassName);
}
