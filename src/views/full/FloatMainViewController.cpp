/*
 * Registers an interface under a fixed name and builds its view in code: a small square strip
 * holding one centred button, which the controller keeps as a weak outlet.
 */
#include "views/full/FloatMainViewController.h"

#include "foundation/controls/ButtonImages.h"
#include "foundation/controls/PolymButton.h"
#include "platform/app/ClassRegistry.h"
#include "platform/view/InterfaceBuilder.h"

#include <string>

namespace {

constexpr double kStripSide = 40;
constexpr double kLyricButtonSide = 24;
constexpr const char* kLyricPicture = "PortraitLyricMode";

class FloatMainViewInterface final : public plat::InterfaceBuilder {
public:
    std::vector<plat::ObjectRef> build(const plat::ObjectRef& /*owner*/) override {
        return {std::make_shared<FloatMainViewController>()};
    }
};

}  // namespace

void FloatMainViewController::registerInterface() {
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().registerClass<FloatMainViewInterface>(kInterfaceName);
}

void FloatMainViewController::loadView() {
    const auto strip = std::make_shared<plat::View>(plat::Rect{0, 0, kStripSide, kStripSide});
    // (40 - 24) / 2 = 8, so the button leaves 8 points free on each side.
    const auto button = PolymButton::create(
        {(kStripSide - kLyricButtonSide) / 2, (kStripSide - kLyricButtonSide) / 2, kLyricButtonSide, kLyricButtonSide});
    const std::string base = kLyricPicture;
    setButtonImages(*button, base);
    button->updateImage();
    strip->addSubview(button);
    // The outlet is weak and does not keep the button alive; the strip it was added to has to.
    lyricButton = button;
    setView(strip);
}
