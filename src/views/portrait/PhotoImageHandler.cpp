/*
 * Loads the fallback picture on demand and resets the per-singer state, putting the singer index
 * back to -1, where a new handler starts.
 */
#include "views/portrait/PhotoImageHandler.h"

#include "platform/graphics/Image.h"

namespace {

constexpr const char* kDefaultImageName = "defaultImage";

}  // namespace

std::shared_ptr<plat::Image> PhotoImageHandler::getDefaultImage() {
    if (!defaultImage_) defaultImage_ = plat::Image::named(kDefaultImageName);
    return defaultImage_;
}

void PhotoImageHandler::clear() {
    model_.reset();
    singerNames_.clear();
    currentSelects_.clear();
    currentSingerIndex_ = -1;
    imageDatas_.clear();
}
