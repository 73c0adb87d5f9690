#pragma once

#include <cstdint>
#include <vector>

typedef struct _GVariant GVariant;

namespace plat {

class View;

/// One size of a tray icon as the StatusNotifierItem protocol carries it:
/// ARGB32 with each pixel's bytes in network order (alpha, red, green,
/// blue), not premultiplied, the top row first.
struct TrayPixmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb;

    bool operator==(const TrayPixmap&) const = default;
};

/// `view` drawn at `scale`, centred in a square as high as the status bar;
/// a larger view is cut to the square.
TrayPixmap renderTrayPixmap(View& view, double scale);

/// The icon a tray shows for a view, at one and two pixels per point (the
/// hosts pick the size that fits their panel).
class TrayIcon {
public:
    /// Renders the view again; true when the pixels differ from before.
    bool update(View& view);
    /// The "IconPixmap" property: a(iiay), floating.
    GVariant* pixmapValue() const;
    const std::vector<TrayPixmap>& pixmaps() const { return pixmaps_; }

private:
    std::vector<TrayPixmap> pixmaps_;
};

}  // namespace plat
