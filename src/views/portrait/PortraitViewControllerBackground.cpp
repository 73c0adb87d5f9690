// The portrait page's backgrounds: the album mode with the blurred cover,
// the singer-photo mode with its photo cycle, and the cross-fade that puts
// a picture on the page.

#include "views/portrait/PortraitViewController.h"

#include "download/ImageDownloader.h"
#include "foundation/dispatch/BlockTimer.h"
#include "foundation/dispatch/ZQBlockObj.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/hub/AppNotifyCenter.h"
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
#include "views/portrait/ImageAttribute.h"
#include "views/portrait/PhotoImageData.h"
#include "views/portrait/PhotoImageHandler.h"
#include "views/portrait/PortraitBackgroundType.h"
#include "views/portrait/PortraitViewModel.h"
#include "views/portrait/TransparentView.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Decides what stands behind the lyric: a blur of the album cover, or singer photos changed by a
// repeating timer. Loading a song's pictures starts two requests, one whose view model reports
// photos through imageDidTake and one for the cover. Photos are filed in the photo handler, and
// the timer takes the next one from there. Both routes end in setPortraitWithImage, which records
// the picture in currentImage_ and then fades it in on the main thread. Asynchronous answers hold
// the controller weakly and do nothing once it is gone.
constexpr double kPhotoPeriod = 30.0;
// The wait for the first photo keeps the single-precision interval it has
// always had.
constexpr double kFirstPhotoWait = static_cast<double>(0.01f);
constexpr double kFadeDuration = 0.5;
constexpr const char* kFadeKey = "contentsAnimation";
constexpr std::int64_t kCoverSize = 480;
constexpr const char* kSingerSeparator = "、";
constexpr const char* kAlbumImageAttribute = "alumbImage";  // kept: other views read it by this name

// The separator takes several bytes in UTF-8, so the scan steps on by its size and not by one.
// With a three-byte separator, "A、B" is found at 1, the scan resumes at 4, and the parts are "A"
// and "B". An empty string gives no parts, which callers read as no singer known; a trailing
// separator gives an empty last part.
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

// The fields are copied in one locked stretch so that they describe the same song, and the lock is
// released before any request is started with them.
SongKeys currentSongKeys() {
    const auto& info = PlayingInfo::shared();
    const std::lock_guard lock(*info);
    return {info->singerName, info->songHash, info->localHash, info->album_audio_id, info->filePath};
}

}  // namespace

// The mode is compared with the stored setting, not with portraitViewMode_. On a change the
// setting is written first, then the page is rearranged, and portraitViewMode_ is set after that,
// so its observers find the new layout in place. The closing notification goes out even when the
// mode is unchanged.
void PortraitViewController::setPortraitViewMode(PortraitBackground mode) {
    if (portraitBackgroundType() != mode) {
        AppNotifyCenter::shared().updateValue(plat::Value{{"PortraitBackgroundType", static_cast<std::int64_t>(mode)}},
                                              kName, HubValueKind::Settings, false);
        _innerViewMode(mode, false);
        portraitViewMode_.set(mode);
        if (const auto overlay = transparentView.lock()) overlay->dismissBlur(false);
    }
    notifyLyricModeAndPortraitMode();
}

// Album mode keeps the lyric beside the cover, whereas photo mode hides the cover and takes the
// stored lyric layout.
void PortraitViewController::_innerViewMode(PortraitBackground mode, bool init) {
    PortraitLyricLayout layoutType = PortraitLyricLayout::kBesideAlbum;
    const auto album = albumImage.lock();
    if (mode == PortraitBackground::kAlbum) {
        if (album) album->setHidden(false);
        // The photo cycle has to stop here, or its next tick would fade a singer photo over the
        // blurred cover.
        plat::stopTimer(timer_);
        if (!init) {
            // The blur is made from whatever the cover view shows now, so switching back to album
            // mode needs no new download.
            const auto cover = album && album->layer() ? album->layer()->contents() : nullptr;
            setPortraitWithImage(accelerateBlurWithImage(cover));
        }
    } else {
        if (album) album->setHidden(true);
        layoutType = portraitLyricType();
        if (!init) _innerReStartChangeImageTimer(true);
    }
    if (const auto page = portraitView()) page->setPortraitViewShowMode(mode);
    _innerLayoutLyricView(layoutType);
}

// A non-empty singerNames_ means the pictures were already asked for, so repeated calls cost
// nothing; it must be emptied before another song's pictures can be requested. With no singer name
// nothing is requested, the cover included, and the next call tries again.
void PortraitViewController::_innerSingerPhoto() {
    if (!singerNames_.empty()) return;
    const SongKeys song = currentSongKeys();
    auto names = splitSingers(song.singerName);
    if (names.empty()) return;
    singerNames_ = std::move(names);
    // Detaching from the previous view model keeps photos it still has under way from being
    // reported to this page as the new song's.
    if (viewModel_) viewModel_->setDelegate(nullptr);
    const std::weak_ptr<PortraitViewController> weakSelf =
        std::static_pointer_cast<PortraitViewController>(shared_from_this());
    PortraitBLL().getPortraitsWithSongHashes(song.songHash, song.singerName,
                                             [weakSelf](const std::optional<Song>& answer, const auto&) {
                                                 // The view model is replaced on the main thread,
                                                 // where the rest of the page uses it.
                                                 ZQDispatch::main(ZQBlockObj::blockObj([weakSelf, answer] {
                                                     const auto me = weakSelf.lock();
                                                     if (!me) return;
                                                     me->viewModel_ = PortraitViewModel::initWithSong(answer);
                                                     me->viewModel_->setDelegate(me);
                                                 }));
                                             });
    _innerLoadAlbumImage();
}

// A song without an online hash is looked up by its local one. A cover link leads to a download
// that ends in coverDidLoad; without a link, the artwork inside the song's file is used if a path
// is known. With neither, the cover view is left as it is.
void PortraitViewController::_innerLoadAlbumImage() {
    const SongKeys song = currentSongKeys();
    const std::string key = song.songHash.empty() ? song.localHash : song.songHash;
    const std::weak_ptr<PortraitViewController> weakSelf =
        std::static_pointer_cast<PortraitViewController>(shared_from_this());
    // No song id: the field the design passed there holds a singer's id.
    // The cover is also blurred into the background, which fills the window
    // at whatever size it is made.
    const plat::PixelSize shownAt = plat::largestScreenPixels();
    AlbumBLL().getAlbumWithSongHash(
        key, std::nullopt, song.albumAudioId, kCoverSize,
        [weakSelf, filePath = song.filePath, shownAt](const std::optional<std::string>& url, const auto&) {
            if (url) {
                const auto loaded = [weakSelf](const auto& picture, const auto&) {
                    if (const auto me = weakSelf.lock()) me->coverDidLoad(picture);
                };
                ImageDownloader::shared().downloadWithImageLink(*url, shownAt, loaded);
            } else if (!filePath.empty()) {
                auto artwork = iTunesLibraryManager::shared().getImageFromMediaFileURL(filePath);
                // The artwork is read before this hop, so only the change to the layer is left for
                // the main thread.
                ZQDispatch::main(ZQBlockObj::blockObj([weakSelf, artwork] {
                    if (const auto me = weakSelf.lock()) me->showCover(artwork);
                }));
            }
        });
}

void PortraitViewController::showCover(const std::shared_ptr<plat::Image>& picture) {
    const auto album = albumImage.lock();
    if (album && album->layer()) album->layer()->setContents(picture ? picture : defaultAlbumImage_);
}

// The order matters: showCover puts the default cover in place of a failed one, and the contents
// are read back afterwards, so the published attribute carries the picture really shown.
void PortraitViewController::coverDidLoad(const std::shared_ptr<plat::Image>& picture) {
    showCover(picture);
    // A failed cover clears the background: the blur of nothing is nothing.
    if (portraitBackgroundType() == PortraitBackground::kAlbum) setPortraitWithImage(accelerateBlurWithImage(picture));
    const auto album = albumImage.lock();
    const auto shown = album && album->layer() ? album->layer()->contents() : nullptr;
    AppNotifyCenter::shared().updateValue(valueOfImage(shown), kAlbumImageAttribute, HubValueKind::PlayAttribute,
                                          false);
}

// Called as each photo arrives, in either background mode. Photos are filed even in album mode, so
// a later switch to singer photos has something to show. An index of -1 or a missing view model
// brings no photo and only restarts the cycle in photo mode.
void PortraitViewController::imageDidTake(const std::shared_ptr<PortraitViewModel>& viewModel, int index) {
    const bool album = portraitBackgroundType() == PortraitBackground::kAlbum;
    if (index == -1 || !viewModel) {
        if (!album) _innerReStartChangeImageTimer(true);
        return;
    }
    const auto& photos = viewModel->portraitURLViewModels();
    // Any other index must lie inside the list, since at() throws when it does not.
    const auto& photo = photos.at(static_cast<std::size_t>(index));
    // Finds where this singer's photos begin, so that the chooser gets a position within the
    // singer and not within the whole list. With singers A, A, B, B, index 3 gives a first
    // position of 2 and so item 1 of B. This relies on each singer's photos standing together. The
    // search cannot fail, as the photo matches itself.
    const auto first = std::find_if(photos.begin(), photos.end(),
                                    [&](const auto& other) { return other->singerID == photo->singerID; });
    photoImageHandler_->addData(std::make_shared<PhotoImageData>(PhotoImageData{photo}), photo->singerID);
    // Only an open chooser is given the photo now; one opened later builds its items from the
    // photos filed by then.
    if (const auto chooser = singerPhotoContainer.lock(); chooser && !chooser->isHidden()) {
        _innerUpdateSingerItemWithImage(photo->image, photo->singerID, index - static_cast<int>(first - photos.begin()),
                                        !photo->hidden);
    }
    if (index == 0) {
        hasSingerPhoto_ = true;
        photoImageHandler_->setPortraitViewModel(viewModel);
    }
    if (album) return;
    // One waiting timer is enough, and none is needed once a picture is up, because the running
    // cycle will reach the new photo.
    if (firstTimerChangeTimer_ || currentImage_) return;
    const std::weak_ptr<PortraitViewController> weakSelf =
        std::static_pointer_cast<PortraitViewController>(shared_from_this());
    // Retries until the handler yields a picture: a tick that finds none leaves currentImage_
    // empty and the next one asks again. The timer stops itself on the first tick that sees a
    // picture.
    firstTimerChangeTimer_ = zq_scheduledTimerWithTimeInterval(kFirstPhotoWait, true, [weakSelf] {
        const auto me = weakSelf.lock();
        if (!me) return;
        if (!me->currentImage_) {
            me->_innerReStartChangeImageTimer(true);
            // A slide under way shows the new photo in its copy of the bar.
            if (me->barView_) {
                me->barView_->removeFromSuperview();
                me->barView_.reset();
                if (const auto page = me->portraitView()) {
                    me->_innerShowCopyBar(static_cast<std::int64_t>(page->effectBlurHeight()));
                }
            }
        }
        if (me->currentImage_) plat::stopTimer(me->firstTimerChangeTimer_);
    });
}

// The old timer is stopped first, or two cycles would run side by side. Restarting also gives the
// next picture a full 30 seconds, and fireNow changes the picture at once instead of after that
// wait.
void PortraitViewController::_innerReStartChangeImageTimer(bool fireNow) {
    plat::stopTimer(timer_);
    const std::weak_ptr<PortraitViewController> weakSelf =
        std::static_pointer_cast<PortraitViewController>(shared_from_this());
    timer_ = zq_scheduledTimerWithTimeInterval(kPhotoPeriod, true, [weakSelf] {
        if (const auto me = weakSelf.lock()) me->changeImage();
    });
    if (fireNow) timer_->fire();
}

// With nothing to show, the present background stays.
void PortraitViewController::changeImage() {
    if (const auto picture = photoImageHandler_->cycleGetImage()) setPortraitWithImage(picture);
}

// Moves on at once when no photo is showing or the one showing has been hidden. A photo whose
// model is gone counts as not hidden and stays until the regular tick.
void PortraitViewController::_innerUpdateBackImage() {
    const auto shown = photoImageHandler_->getCurrentShowingImageData();
    const auto photo = shown ? shown->model.lock() : nullptr;
    if (!shown || (photo && photo->hidden)) _innerReStartChangeImageTimer(true);
}

// Pictures are compared by identity, so an equal copy still fades in. currentImage_ changes
// immediately while the layer follows later on the main thread; code that needs the newest
// picture, such as the copy bar, must read currentImage_ first.
void PortraitViewController::setPortraitWithImage(const std::shared_ptr<plat::Image>& picture) {
    if (picture == currentImage_) return;
    currentImage_ = picture;
    const std::weak_ptr<plat::View> weakBackground = imageView_;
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
            // If a fade to A is replaced by one to B, A's completion finds B as the running target
            // and returns; otherwise it would remove B's fade and put A back.
            if (running && running->toValue() != plat::LayerValue(plat::LayerContents{picture, nullptr, 1})) return;
            shown->removeAllAnimations();
            shown->setContents(picture);
            shown->setContentsGravity("resizeAspectFill");
        });
        auto fade = std::make_shared<plat::BasicAnimation>("contents");
        fade->setToValue(plat::LayerContents{picture, nullptr, 1});
        fade->setDuration(kFadeDuration);
        // The finished fade stays in force until the completion block has set the real contents,
        // so the old picture does not flash up between the two.
        fade->setFillMode(plat::FillMode::Forwards);
        fade->setRemovedOnCompletion(false);
        layer->addAnimation(fade, kFadeKey);
        plat::Transaction::commit();
    }));
}
