#pragma once

#include <cairo.h>

namespace plat {

class Image;
class View;

/// Draws `view` and its subviews into `cr`, whose user space is the view's
/// superview's coordinates. A view with a layer draws through it (its look,
/// contents and sublayers, as presented now); a view without one draws into
/// whatever is beneath. Hidden views draw nothing.
void renderViewInSuperview(cairo_t* cr, View& view);

/// The view's bounds and everything in them, laid out and displayed first,
/// in a new bitmap at `scale`.
Image renderView(View& view, double scale);

}  // namespace plat
