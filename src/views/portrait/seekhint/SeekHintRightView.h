#pragma once

#include "foundation/controls/XibView.h"
#include "platform/graphics/Color.h"
#include "platform/subscription/Subscription.h"
#include "views/portrait/seekhint/SeekHintColour.h"

#include <memory>

namespace plat {
class ImageView;
}

/// The seek hint's right half: a rule and a play mark, in the page's lyric
/// colour.
///
/// Thread contract: main thread only.
class SeekHintRightView : public XibView {
public:
    static constexpr const char* kInterfaceName = "SeekHintRightView";
    static constexpr const char* kLineImage = "lyricTagRight";
    static constexpr const char* kPlayImage = "lyricToPlay";

    using XibView::XibView;

    /// The interface "SeekHintRightView".
    static void registerInterface();

    std::weak_ptr<plat::ImageView> imageViewOfLine;
    std::weak_ptr<plat::ImageView> imageViewOfPlay;

    /// Takes on `colour` and follows it.
    void followColour(const std::shared_ptr<PortraitFontColor>& colour);

    std::string className() const override { return kInterfaceName; }

private:
    void tint(const plat::Color& colour);

    plat::Subscription colourObservation_;
};
