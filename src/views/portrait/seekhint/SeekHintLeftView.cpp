/*
 * Shows the time of a lyric scroll preview next to a short line, both in the page's lyric colour.
 * The interface builds the two views, and `awakeFromNib` then starts listening for previews, which
 * reach the label through `previewDidChange`. The colour comes separately, through `followColour`
 * and `tint`. Both observers hold the view weakly, so neither keeps it alive.
 */
#include "views/portrait/seekhint/SeekHintLeftView.h"

#include "foundation/conveniences/ImageConveniences.h"
#include "lyrics/view/VerScrollLayerLayout.h"
#include "platform/app/ClassRegistry.h"
#include "platform/controls/ImageView.h"
#include "platform/controls/TextField.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/view/InterfaceBuilder.h"

#include <cstdio>
#include <cstdlib>

namespace {

/// Previews closer than this to the last one leave the time as it reads.
constexpr std::int64_t kPreviewStep = 100;

class SeekHintLeftInterface final : public plat::InterfaceBuilder {
public:
    std::vector<plat::ObjectRef> build(const plat::ObjectRef& /*owner*/) override {
        // The label ends at 48 and the line covers 52 to 92, leaving a gap of 4 on each side of
        // it; 8 high at 6, the line is centred in the height of 20.
        auto half = std::make_shared<SeekHintLeftView>(plat::Rect{0, 0, 96, 20});
        auto label = std::make_shared<plat::TextField>(plat::Rect{0, 0, 48, 20});
        label->setEditable(false);
        label->setSelectable(false);
        label->setBordered(false);
        label->setBezeled(false);
        label->setDrawsBackground(false);
        label->setAlignment(plat::TextAlignment::right);
        label->setFont(plat::Font::systemFont(12));
        label->setTextColor(plat::Color::white());
        label->setStringValue("00:00");
        auto line = std::make_shared<plat::ImageView>(plat::Rect{52, 6, 40, 8});
        line->setImageScaling(plat::ImageScaling::None);
        line->setImage(plat::Image::named(SeekHintLeftView::kLineImage));
        half->addSubview(label);
        half->addSubview(line);
        half->label = label;
        half->imageViewOfLine = line;
        return {half};
    }
};

}  // namespace

void SeekHintLeftView::registerInterface() {
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().registerClass<SeekHintLeftInterface>(kInterfaceName);
}

void SeekHintLeftView::awakeFromNib() {
    XibView::awakeFromNib();
    // `shared_from_this` needs a shared owner, so this cannot move into the constructor.
    const std::weak_ptr<SeekHintLeftView> weakSelf = std::static_pointer_cast<SeekHintLeftView>(shared_from_this());
    previewObservation_ = plat::NotificationCenter::defaultCenter().addObserver(
        kVerScrollPreviewNotification, [weakSelf](const plat::Notification& notification) {
            if (const auto self = weakSelf.lock()) self->previewDidChange(notification.userInfo);
        });
}

void SeekHintLeftView::followColour(const std::shared_ptr<PortraitFontColor>& colour) {
    const std::weak_ptr<SeekHintLeftView> weakSelf = std::static_pointer_cast<SeekHintLeftView>(shared_from_this());
    // `tint` runs before this call returns when the colour already has a value. A null colour
    // calls nothing, so the views keep the shade they have.
    colourObservation_ = followPortraitFontColor(colour, [weakSelf](const plat::Color& shade) {
        if (const auto self = weakSelf.lock()) self->tint(shade);
    });
}

void SeekHintLeftView::tint(const plat::Color& colour) {
    if (const auto line = imageViewOfLine.lock()) {
        // Starts from the named picture each time, not from the one on show, so a new colour is
        // not laid over the last one. If the picture is missing, the line stays as it is and the
        // text still changes.
        if (const auto picture = plat::Image::named(kLineImage)) line->setImage(colorize(*picture, colour));
    }
    if (const auto text = label.lock()) text->setTextColor(colour);
}

void SeekHintLeftView::previewDidChange(const plat::Value& userInfo) {
    const plat::Value& value = userInfo["position"];
    // A preview without a numeric position changes neither the text nor the remembered position.
    if (!value.isNumber()) return;
    const std::int64_t position = value.toInt();
    // After 5000, a preview at 5080 leaves the text alone; one at 5190 is then 110 from 5080 and
    // is written as 00:05. A difference of exactly 100 writes nothing.
    if (std::llabs(position - position_) > kPreviewStep) {
        if (const auto text = label.lock()) text->setStringValue(getStringFromSeconds(position / 1000));
    }
    // Remembered even when the text was left alone, so the next preview is compared with this one
    // and not with the time on show.
    position_ = position;
}

// Negative input reads 00:00. Both parts are taken modulo 60, so 125 gives 02:05 and 3725 gives
// 02:05 as well; two digits each, the colon and the terminator need 6 of the 8 bytes.
std::string SeekHintLeftView::getStringFromSeconds(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}
