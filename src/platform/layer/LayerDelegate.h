#pragma once

#include <memory>
#include <string>

namespace plat {

class Animation;
class GraphicsContext;
class Layer;

/// A delegate's answer when a layer asks for the action of a changed key.
struct ActionAnswer {
    enum class Kind { Continue, NoAction, Run };
    Kind kind = Kind::Continue;
    /// What runs, for `Run`.
    std::shared_ptr<Animation> animation;

    static ActionAnswer proceed() { return {}; }
    static ActionAnswer none() { return {Kind::NoAction, nullptr}; }
    static ActionAnswer run(std::shared_ptr<Animation> animation) { return {Kind::Run, std::move(animation)}; }
};

/// What a layer asks of its delegate (held weakly). Defaults leave the
/// layer to itself.
class LayerDelegate {
public:
    virtual ~LayerDelegate() = default;
    /// True when the delegate set the layer's contents itself.
    virtual bool displayLayer(Layer& /*layer*/) { return false; }
    virtual void drawLayer(Layer& /*layer*/, GraphicsContext& /*context*/) {}
    virtual void layoutSublayers(Layer& /*layer*/) {}
    virtual ActionAnswer actionForLayer(Layer& /*layer*/, const std::string& /*key*/) {
        return ActionAnswer::proceed();
    }
};

}  // namespace plat
