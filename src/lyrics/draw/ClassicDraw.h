#pragma once

#include "lyrics/draw/VirtualDraw.h"
#include "platform/layer/LayerDelegate.h"

#include <memory>

namespace plat {
class Layer;
}

/// Shows a record from pre-rendered line images: the played image on the
/// left of the played fraction and the normal image on the right, which
/// gives the karaoke wipe. A property is set only when its value changes,
/// and no change animates implicitly.
///
/// Thread contract: main thread only.
class ClassicDraw : public VirtualDraw, public plat::LayerDelegate {
public:
    static std::shared_ptr<ClassicDraw> create();
    ~ClassicDraw() override;
    ClassicDraw(const ClassicDraw&) = delete;
    ClassicDraw& operator=(const ClassicDraw&) = delete;

    void drawInfo(const DrawInfo& info, const std::shared_ptr<plat::Image>& image,
                  const std::shared_ptr<plat::Image>& playImage, const LyricAttributes& dicAttributes,
                  const LyricAttributes& dicPlayAttributes, bool change) override;
    bool useImage() const override { return true; }
    std::shared_ptr<plat::Layer> attachLayer() const override { return parent_; }
    void clear() override;

    plat::ActionAnswer actionForLayer(plat::Layer& layer, const std::string& key) override;

    /// "nodraw": the normal image, held to the right.
    const std::shared_ptr<plat::Layer>& notDrawLayer() const { return notDrawLayer_; }
    /// "draw": the played image, held to the left, above "nodraw".
    const std::shared_ptr<plat::Layer>& drawLayer() const { return drawLayer_; }

private:
    ClassicDraw();

    std::shared_ptr<plat::Layer> parent_;
    std::shared_ptr<plat::Layer> notDrawLayer_;
    std::shared_ptr<plat::Layer> drawLayer_;
};
