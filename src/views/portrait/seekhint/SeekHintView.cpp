#include "views/portrait/seekhint/SeekHintView.h"

#include "lyrics/view/LyricView.h"
#include "views/portrait/background/PortraitBackgroundType.h"
#include "views/portrait/seekhint/SeekHintLeftView.h"
#include "views/portrait/seekhint/SeekHintRightView.h"

namespace {

/// Vertically centred in the hint, keeping the interface's x and size.
void centre(plat::View& half, const plat::View& hint) {
    const plat::Rect frame = half.frame();
    half.setFrameOrigin({frame.minX(), (hint.frame().height() - frame.height()) * 0.5});
}

}  // namespace

std::shared_ptr<SeekHintView> SeekHintView::create(const plat::Rect& frame, const AppNotifyCenter& hub,
                                                   const std::shared_ptr<PortraitFontColor>& colour) {
    auto hint = std::make_shared<SeekHintView>(frame, hub);
    hint->_internalInit(colour);
    return hint;
}

void SeekHintView::registerInterfaces() {
    SeekHintLeftView::registerInterface();
    SeekHintRightView::registerInterface();
}

void SeekHintView::_internalInit(const std::shared_ptr<PortraitFontColor>& colour) {
    const auto self = std::static_pointer_cast<SeekHintView>(shared_from_this());
    leftView_ = XibView::createView<SeekHintLeftView>();
    rightView_ = XibView::createView<SeekHintRightView>();
    const auto adopt = [&](const std::shared_ptr<XibView>& half) {
        if (!half) return;
        centre(*half, *this);
        addSubview(half);
        half->setDelegate(self);
    };
    adopt(leftView_);
    adopt(rightView_);
    if (leftView_) leftView_->followColour(colour);
    if (rightView_) rightView_->followColour(colour);
    answerAction("leftButtonDidClicked:", [this](const plat::Object*) { leftButtonDidClicked(); });
    answerAction("rightButtonDidClicked:", [this](const plat::Object*) { rightButtonDidClicked(); });
    // The hint owns the observation, so `this` outlives it.
    frameObservation_ = observeFrame(plat::Observable<plat::Rect>::kNew, [this](const plat::Rect&) { placeHalves(); });
}

void SeekHintView::setLyricView(const std::shared_ptr<LyricView>& view) { lyricView_ = view; }

void SeekHintView::placeHalves() {
    const auto lyric = lyricView_.lock();
    const auto parent = superview();
    if (!lyric || !parent) return;
    const plat::Rect edges = lyric->convertRectToView(lyric->bounds(), parent.get());
    const bool album = portraitBackgroundType(hub_) == PortraitBackground::kAlbum;
    const double right = album ? kAlbumRightOffset : 0;
    const double gap = album ? kAlbumLeftGap : kSingerLeftGap;
    // Superview coordinates used as the halves' own x, as the hint spans
    // the page from its left edge. The hint's height follows the lyric's
    // types, so the halves are centred again.
    if (rightView_) {
        centre(*rightView_, *this);
        rightView_->setFrameOrigin({edges.maxX() + right, rightView_->frame().minY()});
    }
    if (leftView_) {
        centre(*leftView_, *this);
        leftView_->setFrameOrigin({edges.minX() - leftView_->frame().width() - gap, leftView_->frame().minY()});
    }
}

void SeekHintView::viewDidClicked(XibView& /*view*/) {
    if (const auto lyric = lyricView_.lock()) lyric->lyricSeek();
}

void SeekHintView::leftButtonDidClicked() { seek(); }

void SeekHintView::rightButtonDidClicked() { seek(); }

void SeekHintView::seek() {
    if (const auto target = seekDelegate.lock()) target->seek();
}

std::shared_ptr<plat::View> SeekHintView::hitTest(const plat::Point& point) {
    // A half takes the click as a whole, its rule and time included.
    for (auto view = View::hitTest(point); view && view.get() != this; view = view->superview()) {
        if (view == leftView_ || view == rightView_) return view;
    }
    return nullptr;
}
