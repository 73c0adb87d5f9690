#pragma once

#include <cstdint>
#include <memory>
#include <string>

class BadgeView;
class PlayViewHandler;
class PolymButton;
class PolymCheckBox;

/// The portrait page's function buttons: like, download, share and
/// comment with its badge. Download, share and comment work only for a
/// song the service knows; the web page owns the list and the song pages,
/// so the buttons ask it.
///
/// Thread contract: main thread only.
class PortraitFunctionButtons {
public:
    struct Views {
        std::weak_ptr<PolymCheckBox> like;
        std::weak_ptr<PolymButton> download, share, comment;
        std::weak_ptr<BadgeView> badge;
    };

    PortraitFunctionButtons();
    PortraitFunctionButtons(const PortraitFunctionButtons&) = delete;
    PortraitFunctionButtons& operator=(const PortraitFunctionButtons&) = delete;
    ~PortraitFunctionButtons();

    /// Takes the buttons, enabled for a song the service knows, the comment
    /// button without comments.
    void load(Views views, bool enabled);

    /// The comment badge: "", n, "999+" (1000 to 9999 and any negative),
    /// n ÷ 10000 + "w", or "99w+" above 999999.
    static std::string commentBadgeText(std::int64_t count);

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    /// The comment button's picture and badge for `count` comments.
    void updateCommentCount(std::int64_t count);
    /// The buttons as enabled and the comment button's picture.
    void show();
    const std::string& commentImageName() const { return commentImageName_; }
    const std::unique_ptr<PlayViewHandler>& playViewHandler() const { return playViewHandler_; }

    void likeClick();
    /// Asks the page once within two seconds, however often it is clicked.
    void downloadClick();
    /// Asks the page once within two seconds, however often it is clicked.
    void shareClick();
    void commentClick();

private:
    Views views_;
    bool enabled_ = false;
    std::string commentImageName_;
    std::unique_ptr<PlayViewHandler> playViewHandler_;
};
