#pragma once

#include "lyrics/draw/BaseLyricStyle.h"
#include "lyrics/draw/LyricAttributes.h"

#include "platform/geometry/Geometry.h"
#include "platform/graphics/Image.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

/// Turns the style lists of a lyric view into text attributes, measures
/// lyric text with them and renders line images at the screen's scale.
///
/// Thread contract: main thread only.
class LyricImageDataProvider {
public:
    /// Reads the main screen's backing scale once: a window moved to a
    /// screen of another scale keeps this one.
    LyricImageDataProvider();

    /// Stores the list under the name; its attributes are merged again on
    /// next use.
    void setStyles(LyricStyleList styles, std::string_view styleName);
    /// The stored list; an empty one for a name never set.
    const LyricStyleList& getStyles(std::string_view styleName) const;
    /// The merged attributes of the name, computed on first use; empty for
    /// an empty list or a name never set. The reference stays valid until
    /// the name's styles are set again.
    const LyricAttributes& getStyle(std::string_view styleName);

    /// The text's size with the name's attributes, in whole points, its
    /// height without the line's room above the glyphs.
    plat::Size getWordSize(std::string_view text, std::string_view styleName);
    /// The text drawn with the name's attributes at the origin of a bitmap
    /// of `size` points × `scale()`, whose size is its pixel size. A box
    /// that is empty, not finite or under one pixel gives `spaceImage()`; a
    /// box past the bitmap limit is rendered at the largest scale that fits.
    std::shared_ptr<plat::Image> createLyricImage(std::string_view text, std::string_view styleName, plat::Size size);
    /// Nothing to drop: the attributes of a name go when its styles are
    /// set again, and the images live in the view's `LyricImageCache`.
    void clear() {}

    double scale() const { return scale_; }
    /// 1 × 1 and transparent.
    const std::shared_ptr<plat::Image>& spaceImage() const { return spaceImage_; }

private:
    struct Computed {
        LyricAttributes attributes;
        /// `attributes` as text attributes, for each measure and image.
        plat::TextAttributes text;
        /// The style's line height minus its glyph height.
        double offsetHeight = 0;
    };
    const Computed& computed(std::string_view styleName);

    std::map<std::string, LyricStyleList, std::less<>> styles_;
    std::map<std::string, Computed, std::less<>> computed_;
    std::shared_ptr<plat::Image> spaceImage_;
    double scale_;
};
