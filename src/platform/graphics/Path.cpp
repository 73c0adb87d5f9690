#include "platform/graphics/Path.h"

#include <cairo.h>

#include <numbers>

namespace plat {

void Path::setOn(cairo_t* cr) const {
    cairo_new_path(cr);
    for (const Element& e : elements_) {
        const Rect& r = e.rect;
        switch (e.kind) {
            case Kind::Move: cairo_move_to(cr, r.minX(), r.minY()); break;
            case Kind::Line: cairo_line_to(cr, r.minX(), r.minY()); break;
            case Kind::Close: cairo_close_path(cr); break;
            case Kind::Rect: cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height()); break;
            case Kind::Oval:
                if (r.width() <= 0 || r.height() <= 0) break;
                cairo_save(cr);
                cairo_translate(cr, r.midX(), r.midY());
                cairo_scale(cr, r.width() / 2, r.height() / 2);
                cairo_new_sub_path(cr);
                cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
                cairo_close_path(cr);
                cairo_restore(cr);
                break;
        }
    }
}

}  // namespace plat
