#pragma once

#include <cairo.h>

#include <memory>

namespace plat {

struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
/// An owned Cairo surface.
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;

struct CairoDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
/// An owned Cairo context.
using Cairo = std::unique_ptr<cairo_t, CairoDeleter>;

}  // namespace plat
