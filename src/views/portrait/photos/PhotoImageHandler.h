#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plat {
class Image;
}
class PortraitViewModel;
struct PhotoImageData;

/// The singer photos of the playing song, filed per singer in arrival
/// order, and the rotation that picks the next one to show: one photo of
/// each singer in turn, each singer's photos in order from a random start,
/// hidden photos skipped; the default picture when no singer gives one.
///
/// Thread contract: main thread only.
class PhotoImageHandler {
public:
    /// Gives a pseudo-random non-negative number for each draw.
    using RandomSource = std::function<unsigned()>;

    PhotoImageHandler();

    /// The view model whose hidden flags `save` writes; held weakly.
    void setPortraitViewModel(const std::shared_ptr<PortraitViewModel>& model) { model_ = model; }
    /// Files the photo last in the singer's list; a new singer goes last.
    void addData(std::shared_ptr<PhotoImageData> data, const std::string& name);
    /// The singer's photo at `index`; nothing for an unknown singer or a
    /// position outside the list.
    std::shared_ptr<PhotoImageData> getData(int index, const std::string& name) const;
    /// The singers in the order of their first photo.
    const std::vector<std::string>& getSingerNames() const { return singerNames_; }
    int getSingerNamePhotoCount(const std::string& name) const;
    /// Hides the singer's photo at `index` unless `check`; a position
    /// outside the list, an unknown singer or a photo whose view model is
    /// gone is ignored.
    void updateDataWithSinger(const std::string& name, int index, bool check);
    /// Stores the view model's hidden flags, when it is still there.
    void save() const;

    /// The photo shown last, if any.
    std::shared_ptr<PhotoImageData> getCurrentShowingImageData() const;
    /// The next picture of the rotation: nothing only when no singer gives
    /// one and the default picture is missing.
    std::shared_ptr<plat::Image> cycleGetImage();
    /// Makes the singer's photo at `index` the one shown (hidden or not) and
    /// answers its picture, nothing when its download failed. An unknown
    /// singer or a position outside the list answers nothing and changes
    /// nothing.
    std::shared_ptr<plat::Image> forceSetCycleImageWithName(const std::string& name, int index);

    /// The bundle picture "defaultImage", loaded on the first call that
    /// finds it and kept; nothing, and another try next time, while it is
    /// missing.
    std::shared_ptr<plat::Image> getDefaultImage();

    /// Forgets the song's photos and the rotation; the default picture stays.
    void clear();

    int currentSingerIndex() const { return currentSingerIndex_; }
    /// Where each singer's rotation starts; tests set their own.
    void setRandomSource(RandomSource source) { random_ = std::move(source); }

private:
    const std::vector<std::shared_ptr<PhotoImageData>>* photosOf(const std::string& name) const;
    /// The next shown photo of the singer at `position` in `singerNames_`,
    /// moving its place past it; nothing when all are hidden or it failed.
    std::shared_ptr<plat::Image> nextPhotoOfSinger(std::size_t position);

    std::map<std::string, std::vector<std::shared_ptr<PhotoImageData>>> imageData_;
    std::vector<std::string> singerNames_;
    std::vector<int> currentSelects_;
    int currentSingerIndex_ = -1;
    std::weak_ptr<PortraitViewModel> model_;
    std::shared_ptr<plat::Image> defaultImage_;
    RandomSource random_;
};
