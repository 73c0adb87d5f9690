/*
 * Shows a record's text as two stacked text layers under one parent layer and moves the split
 * between them as playing advances. New strings are set only when the text or the attributes
 * change, so ordinary progress touches frames alone. Objects come from create(), which wires the
 * layers together before anyone can draw.
 */
#include "lyrics/draw/SimpleTextDraw.h"

#include "lyrics/draw/LayerChange.h"
#include "platform/layer/TextLayer.h"
#include "platform/view/Screen.h"

SimpleTextDraw::SimpleTextDraw()
    : parentLayer_(std::make_shared<plat::Layer>()),
      noDrawLayer_(std::make_shared<plat::TextLayer>()),
      drawLayer_(std::make_shared<plat::TextLayer>()),
      maskLayer_(std::make_shared<plat::Layer>()) {}

// The wiring is done here and not in the constructor, because the layers take a shared pointer to
// the object as their delegate, and none exists until construction is over.
std::shared_ptr<SimpleTextDraw> SimpleTextDraw::create() {
    std::shared_ptr<SimpleTextDraw> draw(new SimpleTextDraw);
    const std::shared_ptr<plat::Layer> layers[] = {draw->parentLayer_, draw->noDrawLayer_, draw->drawLayer_,
                                                   draw->maskLayer_};
    for (const auto& layer : layers) layer->setDelegate(draw);
    // The order of this list sets the stacking: the unplayed layer goes in first, so the played
    // one lies over it.
    for (const auto& text : {draw->noDrawLayer_, draw->drawLayer_}) {
        text->setMasksToBounds(true);
        text->setAlignmentMode(plat::TextAlignment::left);
        draw->parentLayer_->addSublayer(text);
    }
    draw->takeScreenScale();
    // The unplayed text shows only inside the mask's frame, right of the split.
    draw->maskLayer_->setBackgroundColor(plat::Color::white());
    draw->noDrawLayer_->setMask(draw->maskLayer_);
    return draw;
}

SimpleTextDraw::~SimpleTextDraw() {
    drawLayer_->removeFromSuperlayer();
    noDrawLayer_->removeFromSuperlayer();
    // The parent layer is handed out by attachLayer() and may outlive this object, so it is taken
    // out of its tree here.
    parentLayer_->removeFromSuperlayer();
}

std::shared_ptr<plat::Layer> SimpleTextDraw::attachLayer() const { return parentLayer_; }

plat::ActionAnswer SimpleTextDraw::actionForLayer(plat::Layer&, const std::string&) {
    return plat::ActionAnswer::none();
}

void SimpleTextDraw::takeScreenScale() {
    const double scale = plat::Screen::mainScreen()->backingScaleFactor();
    noDrawLayer_->setContentsScale(scale);
    drawLayer_->setContentsScale(scale);
}

void SimpleTextDraw::drawInfo(const DrawInfo& info, const std::shared_ptr<plat::Image>&,
                              const std::shared_ptr<plat::Image>&, const LyricAttributes& dicAttributes,
                              const LyricAttributes& dicPlayAttributes, bool change) {
    if (needToRefreshBeforeDraw) takeScreenScale();
    // Both layers show the same text, so one remembered copy serves to detect a change for the two
    // of them.
    if (info.text != text_ || change) {
        noDrawLayer_->setString(plat::AttributedString(info.text, textAttributes(dicAttributes)));
        drawLayer_->setString(plat::AttributedString(info.text, textAttributes(dicPlayAttributes)));
        text_ = info.text;
    }
    layerchange::setFrame(*parentLayer_, info.rect);

    const double width = info.rect.width();
    const double height = info.rect.height();
    switch (info.playType) {
        case PlayType::NotReached:
        case PlayType::Playing: {
            // The percent is used as a fraction: 0.25 of a width of 200 puts the split at 50, for
            // a played frame from 0 to 50 and a mask from 50 to 200.
            const double split = info.percent * width;
            if (!layerchange::sameFrame(drawLayer_->frame(), {0, 0, split, height})) {
                drawLayer_->setFrame({0, 0, split, height});
                maskLayer_->setFrame({split, 0, width - split, height});
            }
            break;
        }
        case PlayType::Played:
            if (!layerchange::sameFrame(drawLayer_->frame(), {})) {
                drawLayer_->setFrame({});
                maskLayer_->setFrame({});
            }
            break;
        // Any other play type leaves the text layers' frames as they were, though the strings and
        // the parent's frame are already updated.
        default: return;
    }
    // Spans the whole record wherever the split is, since cutting off the played part is the
    // mask's work.
    layerchange::setFrame(*noDrawLayer_, {0, 0, width, height});
}

// Keeps the strings and the remembered text, so drawing the same text again with unchanged
// attributes only has to set frames.
void SimpleTextDraw::clear() {
    drawLayer_->setFrame({});
    noDrawLayer_->setFrame({});
    layerchange::resetAttachLayer(*parentLayer_);
}
