// The interfaces "MvQuality" and "MvVolume": each makes its controller, and
// for it the view with its outlets.
#include "mv/MvPickerInterfaces.h"

#include "foundation/controls/PolymCheckBox.h"
#include "mv/MVView.h"
#include "mv/MvQualityController.h"
#include "mv/MvVolumeController.h"
#include "mv/look/MvButtonImages.h"
#include "platform/app/ClassRegistry.h"
#include "platform/controls/Slider.h"
#include "platform/view/InterfaceBuilder.h"

#include <array>

namespace {

constexpr double kQualityWidth = 80;
constexpr double kQualityButtonHeight = 24;
constexpr double kVolumeWidth = 150;
constexpr double kVolumeHeight = 40;
const plat::Color kSelectedText{0.16, 0.53, 0.96, 1};

// Builds the four buttons in the order of the MvQuality values, which the titles, the actions and
// the outlets all follow. The height set here is only a start: the controller's viewDidLoad()
// sizes the view for the offered qualities.
std::shared_ptr<plat::View> qualityView(MvQualityController& controller) {
    const auto view = std::make_shared<plat::View>(plat::Rect{0, 0, kQualityWidth, MvQualityController::kExtraHeight});
    // These names must match the ones the controller answers in its constructor, or a click
    // reaches no handler.
    constexpr std::array<const char*, 4> actions{"baseClick:", "highClick:", "superClick:", "blurClick:"};
    std::array<std::shared_ptr<PolymCheckBox>, 4> buttons;
    for (std::size_t quality = 0; quality < buttons.size(); ++quality) {
        // Hidden until offered; the layout stacks the offered ones.
        auto button = PolymCheckBox::create({0, MvQualityController::kTopMargin, kQualityWidth, kQualityButtonHeight});
        button->setHidden(true);
        button->setTitleText(MVView::qualityTitles()[quality]);
        button->normalTextColor = plat::Color::white();
        button->hoverTextColor = kSelectedText;
        button->downTextColor = kSelectedText;
        button->disableTextColor = plat::Color{1, 1, 1, 0.3};
        setMvCheckBoxImages(*button, "MvQualityItem");
        // shared_from_this() needs a controller already owned by a shared_ptr, so this cannot run
        // from the controller's constructor.
        button->setTarget(std::static_pointer_cast<plat::Responder>(controller.shared_from_this()));
        button->setAction(actions[quality]);
        // The controller's outlets are weak; being a subview is what keeps the button alive once
        // this function returns.
        view->addSubview(button);
        buttons[quality] = std::move(button);
    }
    controller.setOutlets({buttons[0], buttons[1], buttons[2], buttons[3]});
    return view;
}

std::shared_ptr<plat::View> volumeView(MvVolumeController& controller) {
    const auto view = std::make_shared<plat::View>(plat::Rect{0, 0, kVolumeWidth, kVolumeHeight});
    // Centred in the view: 150 - 30 leaves a width of 120 with 15 on each side, and a height of 20
    // with 10 above and below.
    const auto slider = std::make_shared<plat::Slider>(plat::Rect{15, 10, kVolumeWidth - 30, 20});
    view->addSubview(slider);
    // Only a weak reference is kept there. The range, the value and the target are set later, in
    // viewDidLoad().
    controller.setVolumeSlider(slider);
    return view;
}

// Serves two requests by one builder, told apart by the owner: a Controller as owner gets its view
// made and its outlets set, while a null owner or one of another type gets a new Controller,
// without a view as yet.
template <class Controller>
class PickerInterface final : public plat::InterfaceBuilder {
public:
    using Make = std::shared_ptr<plat::View> (*)(Controller&);
    explicit PickerInterface(Make make) : make_(make) {}
    std::vector<plat::ObjectRef> build(const plat::ObjectRef& owner) override {
        if (const auto controller = std::dynamic_pointer_cast<Controller>(owner)) return {make_(*controller)};
        return {std::make_shared<Controller>()};
    }

private:
    Make make_;
};

}  // namespace

// Must run before a picker is looked up by name. The keys are the names the controllers hand to
// ViewController, so both sides have to stay the same.
void registerMvPickerInterfaces() {
    auto& registry = plat::ClassRegistry<plat::InterfaceBuilder>::shared();
    registry.registerClass(MvQualityController::kInterfaceName,
                           [] { return std::make_shared<PickerInterface<MvQualityController>>(qualityView); });
    registry.registerClass(MvVolumeController::kInterfaceName,
                           [] { return std::make_shared<PickerInterface<MvVolumeController>>(volumeView); });
}
