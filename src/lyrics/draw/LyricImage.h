#pragma once

#include "platform/graphics/Image.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

/// The levels of `LyricImageCache`'s tree: lyric index → line text → style
/// name → image. The tree holds images weakly, so an image lives only
/// while the cache's ring or a layer holds it.

/// One style name's image of a line text.
struct NameImage {
    std::string name;
    std::weak_ptr<plat::Image> image;
};

/// The images of one line text, by style name.
struct TextImage {
    std::map<std::string, NameImage, std::less<>> nameImages;
};

/// The line texts of one lyric index.
struct LyricImage {
    std::map<std::string, TextImage, std::less<>> textImages;
};
