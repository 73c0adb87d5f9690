#include "views/portrait/photos/PortraitViewModel.h"

#include "download/ImageDownloader.h"
#include "library/db/SongBLL.h"
#include "platform/graphics/Image.h"
#include "platform/view/DevicePixels.h"

#include <utility>

std::shared_ptr<PortraitViewModel> PortraitViewModel::initWithSong(std::optional<Song> song) {
    return std::shared_ptr<PortraitViewModel>(new PortraitViewModel(std::move(song)));
}

void PortraitViewModel::setDelegate(const std::shared_ptr<PortraitViewModelDelegate>& delegate) {
    delegate_ = delegate;
    if (!delegate) return;
    // Set again on a listed song, the delegate only takes over the chain
    // under way: a second chain would download and report every photo twice.
    if (!origin_.empty()) return;
    if (song_) {
        for (const auto& singer : song_->singers) {
            for (const auto& address : singer.urls) {
                origin_.push_back(std::make_shared<PortraitURLViewModel>(
                    PortraitURLViewModel{address.url, singer.singerID, address.hidden, nullptr}));
            }
        }
    }
    if (origin_.empty()) return delegate->imageDidTake(nullptr, -1);
    download(origin_.front());
}

void PortraitViewModel::download(const std::shared_ptr<PortraitURLViewModel>& photo) {
    // The completion keeps the view model alive until it runs. A photo fills
    // the window behind the lyric, at whatever size the window is made.
    ImageDownloader::shared().downloadWithImageLink(
        photo->url, plat::largestScreenPixels(),
        [self = shared_from_this(), photo](const std::shared_ptr<plat::Image>& image, const auto&) {
            self->downloadDidFinish(photo, image);
        });
}

void PortraitViewModel::downloadDidFinish(const std::shared_ptr<PortraitURLViewModel>& photo,
                                          std::shared_ptr<plat::Image> image) {
    const auto listener = delegate();
    if (!listener) return;
    photo->image = std::move(image);
    finished_.push_back(photo);
    listener->imageDidTake(shared_from_this(), index_);
    ++index_;
    if (index_ < static_cast<int>(origin_.size())) download(origin_[static_cast<std::size_t>(index_)]);
}

void PortraitViewModel::save() const {
    if (!song_) return;
    std::vector<PortraitURLEntry> entries;
    entries.reserve(finished_.size());
    for (const auto& photo : finished_) entries.push_back({photo->singerID, photo->url, photo->hidden});
    SongBLL().updateWithSong(*song_, entries);
}
