#pragma once

#include "platform/controls/TableCellView.h"
#include "platform/value/Value.h"

#include <functional>
#include <memory>
#include <string>

namespace plat {
class Image;
class ImageView;
class TextField;
class TrackingArea;
}  // namespace plat

/// One singer of the singer list: the round avatar and the name in white.
/// A release closes the popover the list shows in and asks the page to
/// open the singer's page; a press never selects the row.
///
/// Thread contract: main thread only.
class SingerSelectViewCell : public plat::TableCellView {
public:
    static constexpr const char* kIdentifier = "customCellView";
    static constexpr const char* kDefaultAvatar = "defaultAvator";
    static constexpr const char* kAvatarSize = "100";

    /// A cell with its avatar and title, as the list's table builds it.
    static std::shared_ptr<SingerSelectViewCell> create(const plat::Rect& frame);
    using TableCellView::TableCellView;

    /// Closes the popover the list shows in; set by the list, called first
    /// on a release.
    std::function<void()> closeList;

    std::shared_ptr<plat::ImageView> avatarImageView() const { return avatarImageView_.lock(); }
    std::shared_ptr<plat::TextField> titleView() const { return titleView_.lock(); }
    const plat::Value& singerInfo() const { return singerInfo_; }
    const std::shared_ptr<plat::TrackingArea>& trackingArea() const { return trackingArea_; }

    /// The record's avatar, default until its picture has loaded, and name.
    void setSingerInfo(const plat::Value& record);
    /// The avatar's address: "sizable_avatar" with each "{size}" as "100".
    static std::string avatarAddress(const plat::Value& record);

    void awakeFromNib() override;
    /// The row, not its avatar or title, takes a press.
    std::shared_ptr<plat::View> hitTest(const plat::Point& point) override;
    void mouseDown(const plat::Event& /*event*/) override {}
    void mouseEntered(const plat::Event& /*event*/) override {}
    void mouseExited(const plat::Event& /*event*/) override {}
    void mouseUp(const plat::Event& event) override;

    std::string className() const override { return "SingerSelectViewCell"; }

private:
    void avatarDidLoad(const std::string& address, const std::shared_ptr<plat::Image>& picture);

    plat::Value singerInfo_;
    std::weak_ptr<plat::ImageView> avatarImageView_;
    std::weak_ptr<plat::TextField> titleView_;
    std::shared_ptr<plat::TrackingArea> trackingArea_;
};
