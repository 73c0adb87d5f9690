/*
 * Builds one Pango context per thread on its first request and lends it out. The thread owns it
 * until it ends, so callers must not unref it.
 */
#include "platform/graphics/TextContext.h"

#include <pango/pangocairo.h>

#include <memory>

namespace plat {
namespace {

struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};

PangoContext* makeContext() {
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    // At 72 dots per inch a 12-point font measures 12 units; at 96 it would measure 16.
    pango_cairo_context_set_resolution(context, 72);
    return context;
}

}  // namespace

PangoContext* textContext() {
    thread_local const std::unique_ptr<PangoContext, ObjectDeleter> context(makeContext());
    return context.get();
}

}  // namespace plat
