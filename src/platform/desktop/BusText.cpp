/*
 * Copies valid text as it is; otherwise GLib builds a repaired string, which is copied and then
 * freed.
 */
#include "platform/desktop/BusText.h"

#include <glib.h>

namespace plat {

std::string validBusText(std::string_view text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string made(valid);
    g_free(valid);
    return made;
}

}  // namespace plat
