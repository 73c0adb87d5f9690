/*
 * Drives the page's background and album cover from the playing song and the background mode. load
 * has to come first: it stores the owner that weakSelf needs and makes photos_. loadSongPictures
 * then requests the singers' photos and the cover; photos come back through photoDidTake, which
 * files them and gets the rotation going, while a downloaded cover goes through coverDidLoad to
 * the layer and the hub. New backgrounds fade in through setPortraitWithImage, with currentImage_
 * as the last one requested; load and songDidStop write to the layer directly.
 */
#include "views/portrait/background/PortraitBackdrop.h"

#include "download/ImageDownloader.h"
#include "foundation/dispatch/BlockTimer.h"
#include "foundation/dispatch/ZQBlockObj.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/identity/ApplicationInfo.h"
#include "library/lookup/AlbumBLL.h"
#include "library/lookup/PortraitBLL.h"
#include "library/musiclibrary/iTunesLibraryManager.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Animation.h"
#include "platform/layer/Layer.h"
#include "platform/layer/Transaction.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/view/DevicePixels.h"
#include "player/playback/PlayingInfo.h"
#include "views/WeakPart.h"
#include "views/portrait/background/AccelerateBlur.h"
#include "views/portrait/background/ImageAttribute.h"
#include "views/portrait/photos/PhotoImageData.h"
#include "views/portrait/photos/PhotoImageHandler.h"
#include "views/portrait/photos/PortraitViewModel.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

constexpr const char* kDefaultCover = "线框唱片";
constexpr double kPhotoPeriod = 30.0;
// The wait for the first photo keeps the single-precision interval it has
// always had.
constexpr double kFirstPhotoWait = static_cast<double>(0.01f);
constexpr double kFadeDuration = 0.5;
constexpr const char* kFadeKey = "contentsAnimation";
constexpr std::int64_t kCoverSize = 480;
constexpr const char* kSingerSeparator = "、";
constexpr const char* kAlbumImageAttribute = "alumbImage";  // kept: other views read it by this name

// "A、B" gives "A" and "B", a name without a separator gives itself, and an empty string gives no
// parts. A trailing separator leaves an empty last part.
std::vector<std::string> splitSingers(const std::string& names) {
    std::vector<std::string> parts;
    if (names.empty()) return parts;
    const std::string separator = kSingerSeparator;
    std::size_t start = 0;
    for (std::size_t at; (at = names.find(separator, start)) != std::string::npos; start = at + separator.size()) {
        parts.push_back(names.substr(start, at - start));
    }
    parts.push_back(names.substr(start));
    return parts;
}

/// What the backgrounds read of the current song, under its lock.
struct SongKeys {
    std::string singerName, songHash, localHash, albumAudioId, filePath;
};

SongKeys currentSongKeys(const PlayingInfo& info) {
    // The five fields are copied under one lock, so they belong together, and the lock is released
    // before a lookup starts.
    const std::lock_guard lock(info);
    return {info.singerName, info.songHash, info.localHash, info.album_audio_id, info.filePath};
}

}  // namespace

PortraitBackdrop::~PortraitBackdrop() {
    // The timers repeat and their blocks hold only weak pointers, so they are ended here instead
    // of ticking on for an object that has gone.
    if (firstPhotoTimer_) firstPhotoTimer_->invalidate();
    if (photoTimer_) photoTimer_->invalidate();
    if (viewModel_) viewModel_->setDelegate(nullptr);
}

// Depends on the owner that load stored. Late callbacks that touch members lock this pointer first
// and do nothing once it has expired.
std::weak_ptr<PortraitBackdrop> PortraitBackdrop::weakSelf() { return weakPart(owner_, this); }

void PortraitBackdrop::load(const std::weak_ptr<void>& owner, CopyBarHeight copyBarHeight,
                            const std::shared_ptr<plat::View>& background, const std::weak_ptr<plat::View>& cover,
                            const std::weak_ptr<PortraitViewModelDelegate>& photoListener, PortraitBackground mode) {
    owner_ = owner;
    copyBarHeight_ = std::move(copyBarHeight);
    background_ = background;
    cover_ = cover;
    photoListener_ = photoListener;
    defaultCover_ = plat::Image::named(kDefaultCover);
    if (const auto album = cover_.lock()) {
        album->setLayer(std::make_shared<plat::Layer>());
        album->setWantsLayer(true);
        album->layer()->setContentsGravity("resizeAspectFill");
    }
    // The same attribute that coverDidLoad publishes, so a cover already in the hub can serve as
    // the starting picture.
    auto picture = imageOfValue(context_.hub.dataForKey("alumbImage", HubValueKind::PlayAttribute));
    if (!picture) picture = defaultCover_;
    photos_ = std::make_shared<PhotoImageHandler>();
    if (background_ && background_->layer()) {
        // Written without a fade and without setting currentImage_, which photoDidTake reads as
        // "no photo shown yet".
        background_->layer()->setContents(mode == PortraitBackground::kAlbum ? accelerateBlurWithImage(picture)
                                                                             : photos_->getDefaultImage());
    }
    hasSingerPhoto_ = false;
}

void PortraitBackdrop::showDefaultCoverIfBlank() {
    const auto album = cover_.lock();
    if (!album || !album->layer() || album->layer()->contents()) return;
    const std::weak_ptr<plat::View> weakAlbum = album;
    const auto picture = defaultCover_;
    // Captures the cover view weakly and the picture itself, not this object, so a deferred run
    // does not depend on the backdrop still existing.
    const auto setPicture = ZQBlockObj::blockObj([weakAlbum, picture] {
        if (const auto view = weakAlbum.lock(); view && view->layer()) view->layer()->setContents(picture);
    });
    // The three systems differ only in when the picture lands.
    if (ApplicationInfo::systemVersionEqual10_13()) {
        ZQDispatch::mainWhenIdle(setPicture);
    } else if (ApplicationInfo::systemVersionGreater10()) {
        ZQDispatch::main(setPicture);
    } else {
        setPicture->run();
    }
}

// With init set, the cover is shown or hidden and album mode stops the rotation, but the
// background picture stays as it is. Without it, album mode blurs what the cover layer shows now,
// and photo mode starts a new cycle at once.
void PortraitBackdrop::enterMode(PortraitBackground mode, bool init) {
    const auto album = cover_.lock();
    if (mode == PortraitBackground::kAlbum) {
        if (album) album->setHidden(false);
        plat::stopTimer(photoTimer_);
        if (!init) {
            const auto cover = album && album->layer() ? album->layer()->contents() : nullptr;
            setPortraitWithImage(accelerateBlurWithImage(cover));
        }
    } else {
        if (album) album->setHidden(true);
        if (!init) restartPhotoCycle(true);
    }
}

void PortraitBackdrop::loadSongPictures() {
    // The names double as a mark that this song's pictures were requested: further calls do
    // nothing until songDidStop clears them. A song without a singer name leaves them empty, so a
    // later call can try again.
    if (!singerNames_.empty()) return;
    const SongKeys song = currentSongKeys(*context_.song);
    auto names = splitSingers(song.singerName);
    if (names.empty()) return;
    singerNames_ = std::move(names);
    // The former model loses its listener now, not when the answer arrives, so it does not report
    // photos while the new request is under way.
    if (viewModel_) viewModel_->setDelegate(nullptr);
    const auto me = weakSelf();
    PortraitBLL().getPortraitsWithSongHashes(song.songHash, song.singerName,
                                             [me](const std::optional<Song>& answer, const auto&) {
                                                 // The answer is taken to the main queue, and the
                                                 // object is locked only there, so viewModel_ is
                                                 // replaced on that queue.
                                                 ZQDispatch::main(ZQBlockObj::blockObj([me, answer] {
                                                     const auto self = me.lock();
                                                     if (!self) return;
                                                     self->viewModel_ = PortraitViewModel::initWithSong(answer);
                                                     self->viewModel_->setDelegate(self->photoListener_.lock());
                                                 }));
                                             });
    loadCover();
}

void PortraitBackdrop::loadCover() {
    const SongKeys song = currentSongKeys(*context_.song);
    // The song's hash is preferred; the local hash is used when that one is empty.
    const std::string key = song.songHash.empty() ? song.localHash : song.songHash;
    const auto me = weakSelf();
    // No song id: the field the design passed there holds a singer's id.
    // The cover is also blurred into the background, which fills the window
    // at whatever size it is made.
    const plat::PixelSize shownAt = plat::largestScreenPixels();
    AlbumBLL().getAlbumWithSongHash(
        key, std::nullopt, song.albumAudioId, kCoverSize,
        [me, filePath = song.filePath, shownAt](const std::optional<std::string>& url, const auto&) {
            // With an address the cover is downloaded; without one, artwork is read from the media
            // file and goes to the cover layer alone; with neither, nothing changes.
            if (url) {
                // The error is not looked at here, since coverDidLoad accepts a null picture and
                // showCover then puts up the default cover.
                const auto loaded = [me](const auto& picture, const auto&) {
                    if (const auto self = me.lock()) self->coverDidLoad(picture);
                };
                ImageDownloader::shared().downloadWithImageLink(*url, shownAt, loaded);
            } else if (!filePath.empty()) {
                auto artwork = iTunesLibraryManager::shared().getImageFromMediaFileURL(filePath);
                ZQDispatch::main(ZQBlockObj::blockObj([me, artwork] {
                    if (const auto self = me.lock()) self->showCover(artwork);
                }));
            }
        });
}

void PortraitBackdrop::showCover(const std::shared_ptr<plat::Image>& picture) {
    const auto album = cover_.lock();
    if (album && album->layer()) album->layer()->setContents(picture ? picture : defaultCover_);
}

void PortraitBackdrop::coverDidLoad(const std::shared_ptr<plat::Image>& picture) {
    showCover(picture);
    // A failed cover clears the background: the blur of nothing is nothing.
    if (portraitBackgroundType(context_.hub) == PortraitBackground::kAlbum)
        setPortraitWithImage(accelerateBlurWithImage(picture));
    const auto album = cover_.lock();
    // What the layer shows is published, not the argument: after a null picture that is the
    // default cover, and without a layer it is an empty value.
    const auto shown = album && album->layer() ? album->layer()->contents() : nullptr;
    context_.hub.updateValue(valueOfImage(shown), kAlbumImageAttribute, HubValueKind::PlayAttribute, false);
}

std::optional<PortraitBackdrop::FiledPhoto> PortraitBackdrop::photoDidTake(
    const std::shared_ptr<PortraitViewModel>& viewModel, int index) {
    const bool album = portraitBackgroundType(context_.hub) == PortraitBackground::kAlbum;
    // Without a photo to file, photo mode still restarts the cycle, so the background follows what
    // photos_ offers. Any other index must lie within the model's list, as at() throws beyond it.
    if (index == -1 || !viewModel) {
        if (!album) restartPhotoCycle(true);
        return std::nullopt;
    }
    const auto& photos = viewModel->portraitURLViewModels();
    const auto& photo = photos.at(static_cast<std::size_t>(index));
    // Finds where this singer's photos begin, to turn the index in the whole list into one within
    // the singer: with the first at 3, index 5 becomes 2. This counts correctly only while a
    // singer's photos stand next to each other.
    const auto first = std::find_if(photos.begin(), photos.end(),
                                    [&](const auto& other) { return other->singerID == photo->singerID; });
    photos_->addData(std::make_shared<PhotoImageData>(PhotoImageData{photo}), photo->singerID);
    FiledPhoto filed{photo->image, photo->singerID, index - static_cast<int>(first - photos.begin()), !photo->hidden};
    if (index == 0) {
        hasSingerPhoto_ = true;
        photos_->setPortraitViewModel(viewModel);
    }
    // In album mode the photo is filed and returned, but no rotation starts; enterMode does that
    // on a later switch to photos.
    if (album) return filed;
    // One wait is enough, and none is needed once a picture has been set.
    if (firstPhotoTimer_ || currentImage_) return filed;
    const auto me = weakSelf();
    // Polls every 10 ms. Each tick without a picture restarts the cycle, whose changeImage sets
    // currentImage_ as soon as the handler has something to give; while it returns null, the next
    // tick tries again.
    firstPhotoTimer_ = zq_scheduledTimerWithTimeInterval(kFirstPhotoWait, true, [me] {
        const auto self = me.lock();
        if (!self) return;
        if (!self->currentImage_) {
            self->restartPhotoCycle(true);
            // A slide under way shows the new photo in its copy of the bar.
            if (self->copyBar_.view()) {
                self->copyBar_.remove();
                if (const auto height = self->copyBarHeight_ ? self->copyBarHeight_() : std::nullopt) {
                    self->showCopyBar(static_cast<std::int64_t>(*height));
                }
            }
        }
        // Tested apart from the branch above, so a picture set by another path, such as a mode
        // change, ends the wait too.
        if (self->currentImage_) plat::stopTimer(self->firstPhotoTimer_);
    });
    return filed;
}

void PortraitBackdrop::songDidStop() {
    // Empty names let loadSongPictures work for the next song, and a null currentImage_ lets
    // photoDidTake wait for a first photo again.
    singerNames_.clear();
    currentImage_ = nullptr;
    photos_->clear();
    hasSingerPhoto_ = false;
    if (firstPhotoTimer_) {
        firstPhotoTimer_->invalidate();
        firstPhotoTimer_ = nullptr;
    }
    const auto album = cover_.lock();
    if (album && album->layer()) album->layer()->setContents(defaultCover_);
    if (portraitBackgroundType(context_.hub) == PortraitBackground::kAlbum && background_ && background_->layer() &&
        album && album->layer()) {
        background_->layer()->setContents(accelerateBlurWithImage(album->layer()->contents()));
    }
}

void PortraitBackdrop::restartPhotoCycle(bool fireNow) {
    // The old timer goes first, so that two rotations never run side by side and the 30 seconds
    // count from this call.
    plat::stopTimer(photoTimer_);
    const auto me = weakSelf();
    photoTimer_ = zq_scheduledTimerWithTimeInterval(kPhotoPeriod, true, [me] {
        if (const auto self = me.lock()) self->changeImage();
    });
    if (fireNow) photoTimer_->fire();
}

void PortraitBackdrop::changeImage() {
    // When the handler has no picture to give, the present background stays.
    if (const auto picture = photos_->cycleGetImage()) setPortraitWithImage(picture);
}

void PortraitBackdrop::updateBackImage() {
    const auto shown = photos_->getCurrentShowingImageData();
    const auto photo = shown ? shown->model.lock() : nullptr;
    // Restarts when no photo is showing or when the one showing has been hidden. A showing photo
    // whose model has expired counts as still valid, so the rotation is left alone.
    if (!shown || (photo && photo->hidden)) restartPhotoCycle(true);
}

void PortraitBackdrop::showCopyBar(std::int64_t height) {
    if (background_) copyBar_.show(height, *background_, currentImage_);
}

void PortraitBackdrop::setPortraitWithImage(const std::shared_ptr<plat::Image>& picture) {
    // Compares pointers, not pixels: two blurs of one cover are different pictures and do fade.
    // currentImage_ changes at once, while the layer follows in the queued block.
    if (picture == currentImage_) return;
    currentImage_ = picture;
    const std::weak_ptr<plat::View> weakBackground = background_;
    ZQDispatch::main(ZQBlockObj::blockObj([weakBackground, picture] {
        const auto background = weakBackground.lock();
        const auto layer = background ? background->layer() : nullptr;
        if (!layer) return;
        layer->removeAllAnimations();
        plat::Transaction::begin();
        plat::Transaction::setCompletionBlock([weakLayer = std::weak_ptr<plat::Layer>(layer), picture] {
            const auto shown = weakLayer.lock();
            if (!shown) return;
            // A fade cut short by the next one ends after that one began:
            // it must leave the newer fade running.
            const auto running = std::dynamic_pointer_cast<plat::BasicAnimation>(shown->animationForKey(kFadeKey));
            // If picture A's fade is cut short by B's, A's block finds an animation towards B and
            // returns; B's own block finds its own value and finishes the change.
            if (running && running->toValue() != plat::LayerValue(plat::LayerContents{picture, nullptr, 1})) return;
            shown->removeAllAnimations();
            shown->setContents(picture);
            shown->setContentsGravity("resizeAspectFill");
        });
        auto fade = std::make_shared<plat::BasicAnimation>("contents");
        fade->setToValue(plat::LayerContents{picture, nullptr, 1});
        fade->setDuration(kFadeDuration);
        // The layer's contents stay the old picture during the fade. Holding the end state keeps
        // the new one visible until the completion block writes it; without that the old picture
        // could flash back.
        fade->setFillMode(plat::FillMode::Forwards);
        fade->setRemovedOnCompletion(false);
        layer->addAnimation(fade, kFadeKey);
        plat::Transaction::commit();
    }));
}
