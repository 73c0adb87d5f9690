/*
 * Files a song's photos under singer names and picks the picture to show in two nested rounds:
 * `cycleGetImage` steps over the singers and `nextPhotoOfSinger` steps over one singer's list.
 * `singerNames_` and `currentSelects_` run in parallel, so one position addresses a singer's name
 * and that singer's last chosen photo. The photos themselves are reached by name through
 * `photosOf`, and a forced choice writes the same positions, so the rotation goes on from it.
 */
#include "views/portrait/photos/PhotoImageHandler.h"

#include "platform/graphics/Image.h"
#include "views/portrait/photos/PhotoImageData.h"
#include "views/portrait/photos/PortraitViewModel.h"

#include <algorithm>
#include <random>
#include <utility>

namespace {

constexpr const char* kDefaultImageName = "defaultImage";

// Also turns down −1, the mark in `currentSelects_` for a singer whose rotation has not started.
bool isPosition(int index, std::size_t count) { return index >= 0 && static_cast<std::size_t>(index) < count; }

}  // namespace

PhotoImageHandler::PhotoImageHandler()
    : random_([engine = std::make_shared<std::minstd_rand>(std::random_device{}())] {
          // The engine sits behind a shared pointer, so copies of this function go on with one
          // sequence instead of each repeating it.
          return static_cast<unsigned>((*engine)());
      }) {}

void PhotoImageHandler::addData(std::shared_ptr<PhotoImageData> data, const std::string& name) {
    // Both vectors grow together here; a name without its −1 would shift the places of the singers
    // after it.
    if (std::find(singerNames_.begin(), singerNames_.end(), name) == singerNames_.end()) {
        singerNames_.push_back(name);
        currentSelects_.push_back(-1);
    }
    imageData_[name].push_back(std::move(data));
}

// The pointer leads into the map. Filing more photos leaves it valid, but `clear` ends it.
const std::vector<std::shared_ptr<PhotoImageData>>* PhotoImageHandler::photosOf(const std::string& name) const {
    const auto it = imageData_.find(name);
    return it == imageData_.end() ? nullptr : &it->second;
}

std::shared_ptr<PhotoImageData> PhotoImageHandler::getData(int index, const std::string& name) const {
    const auto* photos = photosOf(name);
    if (!photos || !isPosition(index, photos->size())) return nullptr;
    return (*photos)[static_cast<std::size_t>(index)];
}

int PhotoImageHandler::getSingerNamePhotoCount(const std::string& name) const {
    const auto* photos = photosOf(name);
    return photos ? static_cast<int>(photos->size()) : 0;
}

void PhotoImageHandler::updateDataWithSinger(const std::string& name, int index, bool check) {
    const auto data = getData(index, name);
    if (!data) return;
    // The flag is set on the view model itself, so the next turn of the rotation already sees it.
    if (const auto photo = data->model.lock()) photo->hidden = !check;
}

void PhotoImageHandler::save() const {
    if (const auto model = model_.lock()) model->save();
}

std::shared_ptr<PhotoImageData> PhotoImageHandler::getCurrentShowingImageData() const {
    if (currentSingerIndex_ < 0) return nullptr;
    const auto singer = static_cast<std::size_t>(currentSingerIndex_);
    return getData(currentSelects_[singer], singerNames_[singer]);
}

std::shared_ptr<plat::Image> PhotoImageHandler::cycleGetImage() {
    const int count = static_cast<int>(singerNames_.size());
    for (int tries = 0; tries < count; ++tries) {
        // From −1 the first step gives 0; with 3 singers, 2 is followed by 0. With no singers the
        // loop never runs, so there is no division by zero.
        currentSingerIndex_ = (currentSingerIndex_ + 1) % count;
        if (auto picture = nextPhotoOfSinger(static_cast<std::size_t>(currentSingerIndex_))) return picture;
    }
    // A whole round gave no picture: `getCurrentShowingImageData` now answers nothing, and the
    // next call begins with the first singer again.
    currentSingerIndex_ = -1;
    return getDefaultImage();
}

std::shared_ptr<plat::Image> PhotoImageHandler::nextPhotoOfSinger(std::size_t position) {
    const auto* photos = photosOf(singerNames_[position]);
    if (!photos || photos->empty()) return nullptr;
    const int count = static_cast<int>(photos->size());
    int place = currentSelects_[position];
    // The draw is only the place before the first try: a draw of 7 with 3 photos gives 1, so photo
    // 2 is tried first.
    if (!isPosition(place, photos->size())) place = static_cast<int>(random_() % static_cast<unsigned>(count));
    for (int tries = 0; tries < count; ++tries) {
        place = (place + 1) % count;
        // A photo whose view model is gone is not hidden; it gives nothing.
        const auto photo = (*photos)[static_cast<std::size_t>(place)]->model.lock();
        if (photo && photo->hidden) continue;
        // Stored even when the photo has no picture, so the singer's next turn moves on past it
        // while this round goes to the next singer.
        currentSelects_[position] = place;
        return photo ? photo->image : nullptr;
    }
    return nullptr;
}

std::shared_ptr<plat::Image> PhotoImageHandler::forceSetCycleImageWithName(const std::string& name, int index) {
    const auto singer = std::find(singerNames_.begin(), singerNames_.end(), name);
    const auto data = getData(index, name);
    // Both checks come before the first write, so a refused call leaves the rotation as it was.
    if (singer == singerNames_.end() || !data) return nullptr;
    const auto position = static_cast<std::size_t>(singer - singerNames_.begin());
    currentSingerIndex_ = static_cast<int>(position);
    currentSelects_[position] = index;
    const auto photo = data->model.lock();
    return photo ? photo->image : nullptr;
}

std::shared_ptr<plat::Image> PhotoImageHandler::getDefaultImage() {
    if (!defaultImage_) defaultImage_ = plat::Image::named(kDefaultImageName);
    return defaultImage_;
}

void PhotoImageHandler::clear() {
    model_.reset();
    singerNames_.clear();
    currentSelects_.clear();
    // Must be reset along with the vectors, since `getCurrentShowingImageData` uses the index
    // without checking it against their size.
    currentSingerIndex_ = -1;
    imageData_.clear();
}
