#pragma once

#include "platform/geometry/Geometry.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Shadow.h"

#include <cairo.h>

#include <functional>
#include <optional>
#include <vector>

namespace plat {

class Image;
class Path;

/// How drawn pixels combine with those beneath.
enum class CompositeOperation { sourceOver, copy, clear };

/// What a view or layer draws into: a Cairo context whose user space is the
/// drawer's own coordinate system, and whether that system is flipped (y
/// down). Text and images read the flipped state to stand upright. Beside
/// Cairo's own state it keeps the fill and stroke colours and the shadow,
/// which save and restore with it.
///
/// One thread uses a context at a time; each thread has its own stack of
/// current contexts.
class GraphicsContext {
public:
    GraphicsContext(cairo_t* cairo, bool flipped);
    /// Lands drawing still held by a mask clip, then lets go of Cairo.
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    cairo_t* cairo() const { return cairo_; }
    bool isFlipped() const { return flipped_; }

    /// The top of this thread's stack, or nothing.
    static GraphicsContext* current();
    /// Makes a context current on this thread for its lifetime.
    class MakeCurrent {
    public:
        explicit MakeCurrent(GraphicsContext& context);
        ~MakeCurrent();
        MakeCurrent(const MakeCurrent&) = delete;
        MakeCurrent& operator=(const MakeCurrent&) = delete;
    };

    void saveGraphicsState();
    /// Does nothing without a matching save.
    void restoreGraphicsState();

    void scale(double sx, double sy) { cairo_scale(cairo_, sx, sy); }
    void translate(double dx, double dy) { cairo_translate(cairo_, dx, dy); }
    void setShouldAntialias(bool on);

    void clip(const Rect& rect);
    void clip(const Path& path);
    /// Clips to the image's alpha drawn upright into `rect`. Cairo clips
    /// only to paths, so later drawing is held off-screen and lands through
    /// the mask when the state saved before this call is restored (or when
    /// the context goes).
    void clipToMask(const Rect& rect, const Image& mask);

    void setFillColor(const Color& color) { state_.fill = color; }
    void setStrokeColor(const Color& color) { state_.stroke = color; }
    const Color& fillColor() const { return state_.fill; }
    const Color& strokeColor() const { return state_.stroke; }
    void setLineWidth(double width) { cairo_set_line_width(cairo_, width); }
    void setCompositeOperation(CompositeOperation operation);
    void setShadow(std::optional<Shadow> shadow) { state_.shadow = std::move(shadow); }
    const std::optional<Shadow>& shadow() const { return state_.shadow; }

    void fill(const Path& path);
    void fillRect(const Rect& rect);
    void stroke(const Path& path);

    /// Runs `draw`, which paints with Cairo, with the current shadow under
    /// what it paints; without a shadow it only runs `draw`.
    void drawShadowed(const std::function<void(cairo_t*)>& draw);

private:
    struct State {
        Color fill = Color::black();
        Color stroke = Color::black();
        std::optional<Shadow> shadow;
    };

    struct MaskClip {
        std::size_t depth;
        cairo_pattern_t* mask;
    };
    void landMaskClips(std::size_t depth);
    /// Stacks of saved states left by this thread's contexts that have
    /// gone: a view's draw makes a context of its own every frame, and its
    /// saves reuse a stack with room in it rather than allocate one.
    static std::vector<std::vector<State>>& spareStacks();

    cairo_t* cairo_;
    bool flipped_;
    State state_;
    std::vector<State> saved_;
    std::vector<MaskClip> maskClips_;
};

/// Makes `color` the source of `cr`: its components, or its pattern image
/// tiled upright from the user-space origin.
void applyColor(cairo_t* cr, const Color& color, bool flipped);

}  // namespace plat
