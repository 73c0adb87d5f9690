#pragma once

#include "platform/desktop/DesktopWindowSystem.h"
#include "platform/view/Window.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gtk/gtk.h>

namespace bench {

/// Times one full GTK draw of `window` per iteration, into an offscreen
/// surface of `width` × `height` pixels: what the toolkit does for a frame,
/// without the display's own copy.
inline void drawWindowEachIteration(benchmark::State& state, const plat::Window& window, int width, int height) {
    GtkWidget* gtk = GTK_WIDGET(plat::DesktopWindowSystem::gtkWindowOf(window));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        gtk_widget_draw(gtk, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
    cairo_surface_destroy(surface);
}

}  // namespace bench
