#pragma once

#include "foundation/controls/XibView.h"
#include "platform/graphics/Color.h"
#include "platform/subscription/Subscription.h"
#include "views/portrait/seekhint/SeekHintColour.h"

#include <cstdint>
#include <memory>
#include <string>

namespace plat {
class ImageView;
class TextField;
}

/// The seek hint's left half: the time of the previewed line and a rule,
/// in the page's lyric colour. It follows the previews that the lyric
/// column posts while the user holds it.
///
/// Thread contract: main thread only.
class SeekHintLeftView : public XibView {
public:
    static constexpr const char* kInterfaceName = "SeekHintLeftView";
    static constexpr const char* kLineImage = "lyricTagLeft";

    using XibView::XibView;

    /// The interface "SeekHintLeftView".
    static void registerInterface();

    std::weak_ptr<plat::TextField> label;
    std::weak_ptr<plat::ImageView> imageViewOfLine;

    /// The last previewed position, in milliseconds.
    std::int64_t position() const { return position_; }

    /// Starts following the previews.
    void awakeFromNib() override;
    /// Takes on `colour` and follows it.
    void followColour(const std::shared_ptr<PortraitFontColor>& colour);

    /// "mm:ss" of an elapsed time: minutes modulo 60, so an hour or more
    /// wraps; a negative time reads "00:00".
    static std::string getStringFromSeconds(std::int64_t seconds);

    std::string className() const override { return kInterfaceName; }

private:
    void tint(const plat::Color& colour);
    void previewDidChange(const plat::Value& userInfo);

    std::int64_t position_ = 0;
    plat::Subscription colourObservation_;
    plat::Subscription previewObservation_;
};
