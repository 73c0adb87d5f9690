#pragma once

#include <memory>
#include <string>

namespace plat {
class Image;
}

/// One singer photo of the playing song: where it is, whose it is, whether
/// the user unticked it, and the picture once its download finished (none
/// until then, and none when it failed).
struct PortraitURLViewModel {
    std::string url;
    std::string singerID;
    bool hidden = false;
    std::shared_ptr<plat::Image> image;
};
