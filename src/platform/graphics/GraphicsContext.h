#pragma once

#include <cairo.h>

#include <utility>

namespace plat {

/// What a view or layer draws into: a Cairo context whose user space is the
/// drawer's own coordinate system, and whether that system is flipped (y
/// down). Text and images read the flipped state to stand upright.
class GraphicsContext {
public:
    GraphicsContext(cairo_t* cairo, bool flipped) : cairo_(cairo_reference(cairo)), flipped_(flipped) {}
    ~GraphicsContext() { cairo_destroy(cairo_); }
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    cairo_t* cairo() const { return cairo_; }
    bool isFlipped() const { return flipped_; }

private:
    cairo_t* cairo_;
    bool flipped_;
};

}  // namespace plat
