/*
 * Shows a line by cropping two ready images with two sibling layers instead of drawing text.
 * create builds the layer tree, drawInfo places the parent and divides its width between the
 * children, and clear empties the children's frames until the next drawInfo sets them again. All
 * three layers ask this object for their actions, and its answer gives them none to run.
 */
#include "lyrics/draw/ClassicDraw.h"

#include "lyrics/draw/LayerChange.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"

namespace {

std::shared_ptr<plat::Layer> namedLayer(const char* name) {
    auto layer = std::make_shared<plat::Layer>();
    layer->setName(name);
    return layer;
}

}  // namespace

ClassicDraw::ClassicDraw()
    : parent_(namedLayer("parent")), notDrawLayer_(namedLayer("nodraw")), drawLayer_(namedLayer("draw")) {}

// The layers take the object as delegate through its shared pointer, which does not exist yet
// inside the constructor, hence this second step.
std::shared_ptr<ClassicDraw> ClassicDraw::create() {
    std::shared_ptr<ClassicDraw> draw(new ClassicDraw);
    for (const auto& layer : {draw->parent_, draw->notDrawLayer_, draw->drawLayer_}) layer->setDelegate(draw);
    // Clipping crops each image at the split; without it each would spill into the other's part.
    draw->notDrawLayer_->setMasksToBounds(true);
    draw->drawLayer_->setMasksToBounds(true);
    draw->parent_->addSublayer(draw->notDrawLayer_);
    draw->parent_->addSublayer(draw->drawLayer_);
    // The normal image stays put at the right edge and the played one at
    // the left, so moving the split only moves the frames.
    draw->notDrawLayer_->setContentsGravity("right");
    draw->drawLayer_->setContentsGravity("left");
    return draw;
}

ClassicDraw::~ClassicDraw() {
    drawLayer_->removeFromSuperlayer();
    notDrawLayer_->removeFromSuperlayer();
    parent_->removeFromSuperlayer();
}

plat::ActionAnswer ClassicDraw::actionForLayer(plat::Layer&, const std::string&) { return plat::ActionAnswer::none(); }

void ClassicDraw::drawInfo(const DrawInfo& info, const std::shared_ptr<plat::Image>& image,
                           const std::shared_ptr<plat::Image>& playImage, const LyricAttributes&,
                           const LyricAttributes&, bool) {
    const double width = info.rect.width();
    const double height = info.rect.height();
    layerchange::setFrame(*parent_, info.rect);
    if (image && height > 0) {
        // The image's pixels map onto the layer's height, unstretched.
        const double scale = image->size().height / height;
        layerchange::setContentsScale(*drawLayer_, scale);
        layerchange::setContentsScale(*notDrawLayer_, scale);
    }
    layerchange::setContents(*drawLayer_, playImage);
    layerchange::setContents(*notDrawLayer_, image);
    layerchange::setContentsRect(*drawLayer_, info.contentRect);
    layerchange::setContentsRect(*notDrawLayer_, info.contentRect);

    switch (info.playType) {
        case PlayType::NotReached:
        case PlayType::Playing: {
            // With percent 0.25 and width 200, the played layer covers 0 to 50 and the normal one
            // 50 to 200.
            const double split = info.percent * width;
            layerchange::setOpacity(*drawLayer_, 1);
            layerchange::setFrame(*drawLayer_, {0, 0, split, height});
            layerchange::setFrame(*notDrawLayer_, {split, 0, width - split, height});
            break;
        }
        case PlayType::Played:
            // A line sung to its end shows its normal look again.
            layerchange::setFrame(*drawLayer_, {});
            layerchange::setFrame(*notDrawLayer_, {0, 0, width, height});
            break;
    }
}

void ClassicDraw::clear() {
    drawLayer_->setFrame({});
    notDrawLayer_->setFrame({});
    layerchange::resetAttachLayer(*parent_);
}
