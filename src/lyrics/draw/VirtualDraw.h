#pragma once

#include "lyrics/draw/DrawInfo.h"
#include "lyrics/draw/LyricAttributes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace plat {
class Image;
class Layer;
}  // namespace plat

/// A draw object: shows one draw record on its attach layer, which the draw
/// implementation adds to the lyric view's main layer, shows, hides and
/// animates. The base draws nothing.
///
/// Thread contract: main thread only.
class VirtualDraw {
public:
    virtual ~VirtualDraw() = default;

    /// Shows `info` with the normal (unplayed) and played line images and
    /// the text attributes of both looks; `change` is true when the
    /// attributes changed since the last pass.
    virtual void drawInfo(const DrawInfo& /*info*/, const std::shared_ptr<plat::Image>& /*image*/,
                          const std::shared_ptr<plat::Image>& /*playImage*/, const LyricAttributes& /*dicAttributes*/,
                          const LyricAttributes& /*dicPlayAttributes*/, bool /*change*/) {}
    /// Whether `drawInfo` needs the line images.
    virtual bool useImage() const { return false; }
    virtual std::shared_ptr<plat::Layer> attachLayer() const { return nullptr; }
    /// Back to the unbound state.
    virtual void clear() {}

    /// Labels for the draw object's user; the draw implementation sets neither.
    std::string name;
    std::int64_t tag = 0;
};
