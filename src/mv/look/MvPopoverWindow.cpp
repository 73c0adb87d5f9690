/*
 * Makes the window behind a picker's content see-through, and does nothing while the content has
 * no window.
 */
#include "mv/look/MvPopoverWindow.h"

#include "platform/view/View.h"
#include "platform/view/Window.h"

void makePopoverWindowClear(plat::View& content) {
    const auto window = content.window();
    if (!window) return;
    window->setOpaque(false);
    window->setBackgroundColor(plat::Color::clear());
}
