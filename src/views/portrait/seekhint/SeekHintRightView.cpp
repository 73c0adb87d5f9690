/*
 * Builds the seek hint's right half in code and keeps its two pictures in the lyric colour. The
 * registered builder makes the view and its pictures and sets the weak outlets. followColour then
 * subscribes, and each reported shade goes through tint to both pictures.
 */
#include "views/portrait/seekhint/SeekHintRightView.h"

#include "foundation/conveniences/ImageConveniences.h"
#include "platform/app/ClassRegistry.h"
#include "platform/controls/ImageView.h"
#include "platform/view/InterfaceBuilder.h"

namespace {

std::shared_ptr<plat::ImageView> picture(const plat::Rect& frame, const char* name) {
    auto view = std::make_shared<plat::ImageView>(frame);
    view->setImageScaling(plat::ImageScaling::None);
    view->setImage(plat::Image::named(name));
    return view;
}

class SeekHintRightInterface final : public plat::InterfaceBuilder {
public:
    std::vector<plat::ObjectRef> build(const plat::ObjectRef& /*owner*/) override {
        auto half = std::make_shared<SeekHintRightView>(plat::Rect{0, 0, 64, 20});
        // In the 64 by 20 half the rule ends at x 40 and the mark spans 44 to 60, leaving 4 on
        // either side of the mark. Both are centred on y 10.
        auto line = picture({0, 6, 40, 8}, SeekHintRightView::kLineImage);
        auto play = picture({44, 2, 16, 16}, SeekHintRightView::kPlayImage);
        half->addSubview(line);
        half->addSubview(play);
        half->imageViewOfLine = line;
        half->imageViewOfPlay = play;
        return {half};
    }
};

// Colours the named image afresh rather than the picture now shown. A view that is gone or a name
// without an image changes nothing.
void tintView(const std::weak_ptr<plat::ImageView>& outlet, const char* name, const plat::Color& colour) {
    const auto view = outlet.lock();
    const auto image = plat::Image::named(name);
    if (view && image) view->setImage(colorize(*image, colour));
}

}  // namespace

void SeekHintRightView::registerInterface() {
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().registerClass<SeekHintRightInterface>(kInterfaceName);
}

void SeekHintRightView::followColour(const std::shared_ptr<PortraitFontColor>& colour) {
    // The subscription is a member, so a strong capture would make the view keep itself alive.
    const std::weak_ptr<SeekHintRightView> weakSelf = std::static_pointer_cast<SeekHintRightView>(shared_from_this());
    colourObservation_ = followPortraitFontColor(colour, [weakSelf](const plat::Color& shade) {
        if (const auto self = weakSelf.lock()) self->tint(shade);
    });
}

void SeekHintRightView::tint(const plat::Color& colour) {
    tintView(imageViewOfLine, kLineImage, colour);
    tintView(imageViewOfPlay, kPlayImage, colour);
}
