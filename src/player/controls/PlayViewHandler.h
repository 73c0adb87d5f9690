#pragma once

#include "foundation/hub/PlayerStatus.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <memory>
#include <string>

namespace plat {
class Button;
class Image;
class ImageView;
class TextField;
}  // namespace plat
class PlayProgressControl;
class PolymButton;
class PolymCheckBox;
class ScrollLabel;
class StatusButton;

/// Keeps a compact player's controls in step with the playing song, from
/// the state hub's play attributes and settings and the user's log-outs.
/// It only shows state: the views wire the clicks themselves. Every control
/// is held weakly and may be absent.
///
/// Thread contract: main thread only, like the hub and the user manager.
class PlayViewHandler {
public:
    struct Controls {
        std::weak_ptr<PolymCheckBox> playButton;
        std::weak_ptr<PolymButton> preButton;
        std::weak_ptr<PolymCheckBox> lyricButton;
        std::weak_ptr<PlayProgressControl> progress;
        std::weak_ptr<PolymCheckBox> likeButton;
        std::weak_ptr<PolymButton> downloadButton;
        std::weak_ptr<ScrollLabel> songNameLabel;
        std::weak_ptr<plat::TextField> singerLabel;
        std::weak_ptr<plat::ImageView> imageView;
        std::weak_ptr<StatusButton> modeButton;
        std::weak_ptr<PolymButton> deleteButton;
    };

    /// Takes the image view's picture as the default one, registers with the
    /// hub and the user manager and shows the current state.
    explicit PlayViewHandler(Controls controls);
    ~PlayViewHandler();
    PlayViewHandler(const PlayViewHandler&) = delete;
    PlayViewHandler& operator=(const PlayViewHandler&) = delete;

    void notifyPlay(const std::string& key, const plat::Value& value);
    void notifyConfig(const std::string& section, const plat::Value& value);
    /// A user id of 0 or less is a log-out: the like button goes off.
    void userChange(std::int64_t userID);

    const std::shared_ptr<plat::Image>& defaultImage() const { return defaultImage_; }
    void setDefaultImage(std::shared_ptr<plat::Image> image) { defaultImage_ = std::move(image); }
    void setImageView(std::weak_ptr<plat::ImageView> imageView) { controls_.imageView = std::move(imageView); }

private:
    class Listener;

    void _innerInitData();
    void playStatusChanged(PlayerStatus status);
    void songStarted();
    void songEnded();
    void likeUpdate();
    void downloadUpdate();
    void preUpdate();
    void modeUpdate();
    void _innerGuessStatus(bool on);
    void loadAlbumPicture(const std::string& songHash, const std::string& singerId, const std::string& albumAudioId);
    void showPicture(std::shared_ptr<plat::Image> picture);
    void setSongName(const std::string& name);
    void setSinger(const std::string& singer);
    void setProgress(double max, double current);
    void setPlaying(bool on);

    Controls controls_;
    std::shared_ptr<plat::Image> defaultImage_;
    // Counts picture requests; a completion that is not the newest one's is
    // dropped. Held shared so that a completion can tell the handler is gone.
    std::shared_ptr<std::uint64_t> pictureRequest_ = std::make_shared<std::uint64_t>(0);
    std::shared_ptr<Listener> listener_;
};
