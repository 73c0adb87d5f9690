#pragma once

#include "lyrics/draw/AnimationDelegate.h"
#include "lyrics/draw/DrawBindings.h"
#include "lyrics/draw/DrawInfo.h"
#include "platform/layer/Animation.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class LyricDrawHost;
class VirtualDraw;
struct AnimationModal;

namespace plat {
class Image;
class Layer;
}  // namespace plat

/// Turns a lyric view's draw records into draw objects on its main layer,
/// pass after pass, and runs the word and line animations that the view's
/// animation delegate supplies.
///
/// A draw object stays bound to the same record key (line, lyric text,
/// word) from pass to pass, so its layers keep contents, frames and running
/// animations; a pass that repeats the last one's records allocates nothing.
/// Draw objects come from a free list that grows 20 at a time and are never
/// destroyed while the implementation lives.
///
/// Thread contract: main thread only; Core Animation's stop reports arrive
/// on the main run loop. Lives in a `std::shared_ptr`: its animations hold
/// it weakly as their delegate.
class DrawImplement : public plat::AnimationDelegate, public std::enable_shared_from_this<DrawImplement> {
public:
    using CreateFunction = std::function<std::shared_ptr<VirtualDraw>()>;

    static constexpr std::string_view kWordActive = "WordActive";
    /// Word play and line activation share this name.
    static constexpr std::string_view kPlayWord = "PlayWord";
    static constexpr std::string_view kWordDeActive = "WordDeActive";
    static constexpr std::string_view kPlayLine = "PlayLine";
    static constexpr std::string_view kLineDeActive = "LineDeActive";

    DrawImplement();
    /// Takes the animations off every draw object's layer: a running
    /// animation holds its draw object, which holds the layer.
    ~DrawImplement() override;
    DrawImplement(const DrawImplement&) = delete;
    DrawImplement& operator=(const DrawImplement&) = delete;

    /// One render pass: `change` is true when the text attributes changed
    /// since the last one.
    void drawToLayer(const std::shared_ptr<plat::Layer>& mainLayer, LyricDrawHost& lyricView,
                     const std::vector<DrawInfo*>& infos, bool change);
    /// Frees every bound draw object, cleared; their layers stay shown with
    /// empty frames until a pass takes or hides them.
    void clear();
    /// Forgets the running animations; those on layers run on.
    void removeAnimations() { animationDraws_.clear(); }
    /// Makes new draw objects with `function` from now on; the default makes
    /// a `ClassicDraw`.
    void setCreateFunction(CreateFunction function) { createFunction_ = std::move(function); }

    void animationDidStop(plat::Animation& animation, bool finished) override;

    /// The draw object bound under `key` in the last pass, if any.
    std::shared_ptr<VirtualDraw> boundDraw(const DrawKey& key);
    std::size_t freeCount() const { return noUsingDraws_.size(); }
    /// Names of the animations running for `tag`.
    std::vector<std::string> animationNames(std::int64_t tag) const;

private:
    struct RunningName {
        std::string name;
        std::uint64_t binding = 0;
    };
    /// Asks the animation delegate for an action's animation.
    using Ask = std::optional<AnimationData> (*)(::AnimationDelegate&, const LineWordInfo&, std::size_t,
                                                 const plat::Rect&, const std::shared_ptr<plat::Layer>&);

    /// The draw object of `key` in this pass, bound now if need be.
    const DrawBinding& claim(const std::shared_ptr<plat::Layer>& mainLayer, const DrawKey& key);
    /// The last pass's draw object of `key`, else a free one.
    DrawBinding bind(const std::shared_ptr<plat::Layer>& mainLayer, const DrawKey& key);
    std::shared_ptr<plat::Image> image(LyricDrawHost& lyricView, const DrawInfo& info, const std::string& styleName);
    void act(LyricDrawHost& lyricView, ::AnimationDelegate* delegate, const DrawInfo& info, std::int64_t tick,
             const DrawBinding& bound);
    void deactivateLine(LyricDrawHost& lyricView, ::AnimationDelegate* delegate, std::int64_t line);
    void deactivate(::AnimationDelegate* delegate, std::string_view name, const LineWordInfo& line, std::size_t index,
                    const DrawKey& key, Ask ask);
    /// −1 when it already runs, 0 when there is nothing to run, 1 when started.
    int startAction(::AnimationDelegate* delegate, std::string_view name, const LineWordInfo& line, std::size_t index,
                    const DrawBinding& bound, Ask ask);
    bool isRunning(std::int64_t tag, std::string_view name) const;
    void forgetRunning(const AnimationModal& modal);
    static void removeFilters(plat::Layer& layer, const AnimationModal& modal);

    CreateFunction createFunction_;
    std::vector<std::shared_ptr<VirtualDraw>> noUsingDraws_;
    DrawBindings usingDraws_;
    DrawBindings changeDraws_;
    /// Deactivated draw objects, shown until their animation ends.
    std::vector<std::shared_ptr<VirtualDraw>> leavingDraws_;
    std::map<std::int64_t, std::vector<RunningName>> animationDraws_;
    std::uint64_t nextBinding_ = 1;
};
