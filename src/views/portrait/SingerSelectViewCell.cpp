/*
 * Shows one singer's picture and name, and turns a mouse release into a request to open that
 * singer. create lays out the two subviews; setSingerInfo then stores a record, shows its name
 * with a default picture and starts the download, whose answer ends in avatarDidLoad. The stored
 * record ties these together: it decides whether a late picture still belongs here, and it is what
 * mouseUp sends.
 */
#include "views/portrait/SingerSelectViewCell.h"

#include "download/ImageDownloader.h"
#include "foundation/conveniences/ImageConveniences.h"
#include "platform/controls/ImageView.h"
#include "platform/controls/Label.h"
#include "platform/graphics/Image.h"
#include "platform/text/Utf16.h"
#include "platform/view/DevicePixels.h"
#include "platform/view/TrackingArea.h"
#include "player/controls/PlayerShell.h"

namespace {

constexpr double kAvatarSide = 36;
constexpr double kAvatarInset = 12;
constexpr double kTitleGap = 10;
constexpr double kTitleHeight = 20;
constexpr double kTitleFontSize = 14;
constexpr std::size_t kShortestAddress = 4;
constexpr const char* kSizePlaceholder = "{size}";
// What the page does for this action: open the singer's page.
constexpr std::uint64_t kOpenSinger = 4;

}  // namespace

std::shared_ptr<SingerSelectViewCell> SingerSelectViewCell::create(const plat::Rect& frame) {
    auto cell = std::make_shared<SingerSelectViewCell>(frame);
    auto avatar = std::make_shared<plat::ImageView>(
        plat::Rect{kAvatarInset, (frame.height() - kAvatarSide) / 2, kAvatarSide, kAvatarSide});
    avatar->setImageScaling(plat::ImageScaling::ProportionallyUpOrDown);
    // In a 200 by 50 cell the title starts at 12 + 36 + 10 = 58, is 200 - 58 - 12 = 130 wide and
    // sits at y 15; the avatar sits at y 7.
    const double titleX = kAvatarInset + kAvatarSide + kTitleGap;
    auto title = plat::makeLabel(
        plat::Rect{titleX, (frame.height() - kTitleHeight) / 2, frame.width() - titleX - kAvatarInset, kTitleHeight});
    title->setFont(plat::Font::systemFont(kTitleFontSize));
    title->setAutoresizingMask(plat::kViewWidthSizable);
    cell->addSubview(avatar);
    cell->addSubview(title);
    cell->avatarImageView_ = avatar;
    cell->titleView_ = title;
    cell->setImageView(avatar);
    cell->setTextField(title);
    return cell;
}

void SingerSelectViewCell::awakeFromNib() {
    TableCellView::awakeFromNib();
    trackingArea_ =
        std::make_shared<plat::TrackingArea>(bounds(),
                                             plat::kTrackingMouseEnteredAndExited | plat::kTrackingMouseMoved |
                                                 plat::kTrackingCursorUpdate | plat::kTrackingActiveAlways,
                                             shared_from_this());
    addTrackingArea(trackingArea_);
}

std::string SingerSelectViewCell::avatarAddress(const plat::Value& record) {
    std::string address = record["sizable_avatar"].toString();
    const std::string placeholder = kSizePlaceholder;
    // The search resumes behind the inserted text, so that text is not scanned again: "a/{size}/b"
    // becomes "a/100/b" and the next search starts at "/b".
    for (std::size_t at = address.find(placeholder); at != std::string::npos;
         at = address.find(placeholder, at + std::char_traits<char>::length(kAvatarSize))) {
        address.replace(at, placeholder.size(), kAvatarSize);
    }
    return address;
}

void SingerSelectViewCell::setSingerInfo(const plat::Value& record) {
    // Stored ahead of the returns below, since avatarDidLoad compares against this record and
    // mouseUp sends it.
    singerInfo_ = record;
    if (record.isAbsent() || record.isNull()) return;
    const auto avatar = avatarImageView();
    // Set before the download, so a reused cell does not show the former singer's picture while it
    // waits or if the download fails.
    if (avatar) avatar->setImage(plat::Image::named(kDefaultAvatar));
    if (const auto title = titleView()) {
        title->setStringValue(record["name"].toString());
        title->setTextColor(plat::Color::white());
    }
    const std::string address = avatarAddress(record);
    // An address of four UTF-16 units or fewer counts as none, and the default picture stays.
    if (plat::utf16Length(address) <= kShortestAddress) return;
    const std::weak_ptr<SingerSelectViewCell> weakSelf =
        std::static_pointer_cast<SingerSelectViewCell>(shared_from_this());
    // The callback carries the address it was started for, because the cell's record may have
    // changed by the time it runs. An error leaves the default picture in place.
    ImageDownloader::shared().downloadWithImageLink(
        address, plat::devicePixels(*this, {kAvatarSide, kAvatarSide}),
        [weakSelf, address](const std::shared_ptr<plat::Image>& picture, const auto& error) {
            const auto self = weakSelf.lock();
            if (self && !error) self->avatarDidLoad(address, picture);
        });
}

void SingerSelectViewCell::avatarDidLoad(const std::string& address, const std::shared_ptr<plat::Image>& picture) {
    // A cell used again for another singer meanwhile keeps that singer's avatar.
    if (avatarAddress(singerInfo_) != address) return;
    const auto avatar = avatarImageView();
    if (!avatar || !picture) return;
    avatar->setImage(newRoundImageWithDataAsyncRender(picture));
    if (const auto row = superview()) row->setNeedsDisplay(true);
}

// Hits on the picture or the name are turned into hits on the cell, so that its own mouse handlers
// get the event; a miss stays null.
std::shared_ptr<plat::View> SingerSelectViewCell::hitTest(const plat::Point& point) {
    auto hit = TableCellView::hitTest(point);
    if (hit && (hit == avatarImageView() || hit == titleView())) return shared_from_this();
    return hit;
}

void SingerSelectViewCell::mouseUp(const plat::Event& /*event*/) {
    // Closing the popover may let go of the list and this cell with it.
    const auto keep = shared_from_this();
    // Copied before closeList runs, so the request carries the record as it was at the release.
    const plat::Value record = singerInfo_;
    if (closeList) closeList();
    PlayerShell::ifInstalled(&PlayerShell::notifyToDo, kOpenSinger, record);
}
