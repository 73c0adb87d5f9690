#pragma once

#include "library/db/Song.h"
#include "views/portrait/photos/PortraitURLViewModel.h"

#include <memory>
#include <optional>
#include <vector>

class PortraitViewModel;

/// Hears each finished photo download of a song.
class PortraitViewModelDelegate {
public:
    virtual ~PortraitViewModelDelegate() = default;
    /// The photo at `index` of the view model's `portraitURLViewModels`
    /// finished, with or without a picture; no view model and −1 when the
    /// song has no photos.
    virtual void imageDidTake(const std::shared_ptr<PortraitViewModel>& viewModel, int index) = 0;
};

/// The photos of one song's singers: setting a delegate lists them, singer
/// by singer in the stored order, and downloads them one after another
/// through the image downloader, telling the delegate of each in turn.
/// `save` writes the user's hidden photos back to the stored song.
///
/// Thread contract: main thread only (the downloader completes there).
class PortraitViewModel : public std::enable_shared_from_this<PortraitViewModel> {
public:
    /// A view model of the stored photo list, or of none.
    static std::shared_ptr<PortraitViewModel> initWithSong(std::optional<Song> song);

    const std::optional<Song>& song() const { return song_; }
    std::shared_ptr<PortraitViewModelDelegate> delegate() const { return delegate_.lock(); }
    /// Held weakly. A live delegate starts the downloads; none stops a chain
    /// under way at its next completion, whose result is dropped.
    void setDelegate(const std::shared_ptr<PortraitViewModelDelegate>& delegate);

    /// Every photo of the song, listed when the delegate was set.
    const std::vector<std::shared_ptr<PortraitURLViewModel>>& portraitURLViewModelsOrigin() const { return origin_; }
    /// The photos whose download finished, a prefix of the origin list.
    const std::vector<std::shared_ptr<PortraitURLViewModel>>& portraitURLViewModels() const { return finished_; }
    /// Finished downloads so far: the position of the one under way.
    int index() const { return index_; }

    /// Hands the finished photos' hidden flags to the stored song; nothing
    /// without a song.
    void save() const;

private:
    explicit PortraitViewModel(std::optional<Song> song) : song_(std::move(song)) {}

    void download(const std::shared_ptr<PortraitURLViewModel>& photo);
    void downloadDidFinish(const std::shared_ptr<PortraitURLViewModel>& photo, std::shared_ptr<plat::Image> image);

    const std::optional<Song> song_;
    std::weak_ptr<PortraitViewModelDelegate> delegate_;
    std::vector<std::shared_ptr<PortraitURLViewModel>> origin_;
    std::vector<std::shared_ptr<PortraitURLViewModel>> finished_;
    int index_ = 0;
};
