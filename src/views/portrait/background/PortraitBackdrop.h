#pragma once

#include "views/portrait/background/PortraitBackgroundType.h"
#include "views/portrait/background/PortraitCopyBar.h"
#include "windows/ViewContext.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {
class Image;
class RunLoopTimer;
class View;
}
class PhotoImageHandler;
class PortraitViewModel;
class PortraitViewModelDelegate;

/// What the portrait page shows behind its lyric: the song's cover and its
/// blur in the album mode, the singer photos in turn in the photo mode, the
/// cross-fade that puts a picture there, and the still copy of the bar that
/// stands in while the page slides.
///
/// Thread contract: main thread only.
class PortraitBackdrop {
public:
    /// A photo filed for the chooser: its place among its singer's photos.
    struct FiledPhoto {
        std::shared_ptr<plat::Image> image;
        std::string singerName;
        int index = 0;
        bool ticked = false;
    };

    /// Reads the song and the cover from the context's current song and hub;
    /// the copy of the bar goes into its registry's main form.
    explicit PortraitBackdrop(const ViewContext& context) : context_(context), copyBar_(context.windows) {}
    PortraitBackdrop(const PortraitBackdrop&) = delete;
    PortraitBackdrop& operator=(const PortraitBackdrop&) = delete;
    ~PortraitBackdrop();

    /// The height a copy of the bar reaches, or none without a page.
    using CopyBarHeight = std::function<std::optional<double>()>;

    /// Takes the page's background and cover views and shows the background
    /// of `mode`. The timers and lookups end with `owner`; the song's photo
    /// list reports to `photoListener`.
    void load(const std::weak_ptr<void>& owner, CopyBarHeight copyBarHeight,
              const std::shared_ptr<plat::View>& background, const std::weak_ptr<plat::View>& cover,
              const std::weak_ptr<PortraitViewModelDelegate>& photoListener, PortraitBackground mode);
    /// The cover's place shows the default picture once it has none.
    void showDefaultCoverIfBlank();
    /// Album: the cover and its blur; singer photos: the photo cycle.
    /// `init` (at set-up) neither blurs nor starts the cycle.
    void enterMode(PortraitBackground mode, bool init);
    /// Asks once per song for its singer photos and its cover.
    void loadSongPictures();
    /// Files the photo the song's list has taken; what the chooser shows of
    /// it, or nothing for no photo.
    std::optional<FiledPhoto> photoDidTake(const std::shared_ptr<PortraitViewModel>& viewModel, int index);
    /// The song ended: its photos go and the default cover returns.
    void songDidStop();

    /// Cross-fades the background to the picture in half a second, unless
    /// it is the very picture shown.
    void setPortraitWithImage(const std::shared_ptr<plat::Image>& picture);
    void changeImage();
    /// The 30 s photo change, restarted; `fireNow` changes the photo at once.
    void restartPhotoCycle(bool fireNow);
    /// Moves on at once when no photo is shown or the one shown is hidden.
    void updateBackImage();

    void showCopyBar(std::int64_t height);
    void removeCopyBar() { copyBar_.remove(); }
    const std::shared_ptr<plat::View>& copyBarView() const { return copyBar_.view(); }

    bool hasSingerPhoto() const { return hasSingerPhoto_; }
    const std::shared_ptr<plat::Image>& currentImage() const { return currentImage_; }
    const std::shared_ptr<plat::Image>& defaultCover() const { return defaultCover_; }
    const std::shared_ptr<PhotoImageHandler>& photoImageHandler() const { return photos_; }
    const std::shared_ptr<PortraitViewModel>& viewModel() const { return viewModel_; }

private:
    void loadCover();
    void showCover(const std::shared_ptr<plat::Image>& picture);
    void coverDidLoad(const std::shared_ptr<plat::Image>& picture);
    std::weak_ptr<PortraitBackdrop> weakSelf();

    const ViewContext context_;
    std::weak_ptr<void> owner_;
    CopyBarHeight copyBarHeight_;
    std::weak_ptr<plat::View> cover_;
    std::weak_ptr<PortraitViewModelDelegate> photoListener_;
    std::shared_ptr<plat::View> background_;
    std::shared_ptr<plat::Image> defaultCover_;
    std::shared_ptr<plat::Image> currentImage_;
    std::shared_ptr<PhotoImageHandler> photos_;
    std::shared_ptr<PortraitViewModel> viewModel_;
    bool hasSingerPhoto_ = false;
    std::vector<std::string> singerNames_;
    std::shared_ptr<plat::RunLoopTimer> firstPhotoTimer_;
    std::shared_ptr<plat::RunLoopTimer> photoTimer_;
    PortraitCopyBar copyBar_;
};
