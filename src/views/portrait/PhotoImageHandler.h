#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plat {
class Image;
}
class PortraitViewModel;
struct PhotoImageData;

/// The singer photos of the playing song, filed per singer, and the
/// picture shown when there is none.
///
/// Thread contract: main thread only.
class PhotoImageHandler {
public:
    /// The bundle picture "defaultImage", loaded on the first call that
    /// finds it and kept; nothing, and another try next time, while it is
    /// missing.
    std::shared_ptr<plat::Image> getDefaultImage();

    /// Forgets the song's photos and the rotation; the default picture stays.
    void clear();

    int currentSingerIndex() const { return currentSingerIndex_; }

private:
    std::map<std::string, std::vector<std::shared_ptr<PhotoImageData>>> imageDatas_;
    std::vector<std::string> singerNames_;
    std::vector<int> currentSelects_;
    int currentSingerIndex_ = -1;
    std::weak_ptr<PortraitViewModel> model_;
    std::shared_ptr<plat::Image> defaultImage_;
};
