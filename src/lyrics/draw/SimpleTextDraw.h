#pragma once

#include "lyrics/draw/VirtualDraw.h"
#include "platform/layer/LayerDelegate.h"

#include <memory>
#include <string>

namespace plat {
class Layer;
class TextLayer;
}  // namespace plat

/// Shows a record's text with two text layers, the played one over the
/// unplayed one, split at the played fraction by a mask; needs no line
/// images. No view picks it by default (see `DrawImplement::setCreateFunction`).
///
/// A record sung to its end (play type 2) shows nothing at all: the played
/// layer and the mask both collapse.
///
/// Thread contract: main thread only.
class SimpleTextDraw : public VirtualDraw, public plat::LayerDelegate {
public:
    static std::shared_ptr<SimpleTextDraw> create();
    ~SimpleTextDraw() override;
    SimpleTextDraw(const SimpleTextDraw&) = delete;
    SimpleTextDraw& operator=(const SimpleTextDraw&) = delete;

    void drawInfo(const DrawInfo& info, const std::shared_ptr<plat::Image>& image,
                  const std::shared_ptr<plat::Image>& playImage, const LyricAttributes& dicAttributes,
                  const LyricAttributes& dicPlayAttributes, bool change) override;
    std::shared_ptr<plat::Layer> attachLayer() const override;
    void clear() override;

    plat::ActionAnswer actionForLayer(plat::Layer& layer, const std::string& key) override;

    /// When set, every draw first takes the main screen's backing scale
    /// again, for a view that moved to a screen of another scale.
    bool needToRefreshBeforeDraw = false;

    const std::shared_ptr<plat::TextLayer>& noDrawLayer() const { return noDrawLayer_; }
    const std::shared_ptr<plat::TextLayer>& drawLayer() const { return drawLayer_; }
    const std::shared_ptr<plat::Layer>& maskLayer() const { return maskLayer_; }
    const std::string& text() const { return text_; }

private:
    SimpleTextDraw();
    void takeScreenScale();

    std::shared_ptr<plat::Layer> parentLayer_;
    std::shared_ptr<plat::TextLayer> noDrawLayer_;
    std::shared_ptr<plat::TextLayer> drawLayer_;
    std::shared_ptr<plat::Layer> maskLayer_;
    std::string text_;
};
