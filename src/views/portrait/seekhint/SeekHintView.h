#pragma once

#include "foundation/controls/XibView.h"
#include "platform/subscription/Subscription.h"
#include "platform/view/View.h"
#include "views/portrait/seekhint/SeekHintColour.h"

#include <memory>

class AppNotifyCenter;
class LyricSeekViewDelegate;
class LyricView;
class SeekHintLeftView;
class SeekHintRightView;
class TransparentView;

/// The mark over the lyric line at the centre of the held column: the
/// previewed time and a rule on the left, a rule and a play mark on the
/// right. A click on either half plays from that line. Only the halves take
/// the mouse, each as a whole; the rest of the hint lets presses through to
/// the lyric.
///
/// Thread contract: main thread only.
class SeekHintView : public plat::View, public XibViewDelegate {
public:
    /// In album mode the right half sits this far inside the lyric's right
    /// edge; the left half keeps these gaps to the lyric's left edge.
    static constexpr double kAlbumRightOffset = -38;
    static constexpr double kAlbumLeftGap = -15;
    static constexpr double kSingerLeftGap = -13;

    /// Made with its halves, centred vertically, and their delegate set.
    /// The halves take on `colour`, the page's lyric colour, and follow it;
    /// the background mode stored in `hub` places them.
    static std::shared_ptr<SeekHintView> create(const plat::Rect& frame, const AppNotifyCenter& hub,
                                                const std::shared_ptr<PortraitFontColor>& colour);
    /// The halves' interfaces, "SeekHintLeftView" and "SeekHintRightView".
    static void registerInterfaces();

    SeekHintView(const plat::Rect& frame, const AppNotifyCenter& hub) : View(frame), hub_(hub) {}

    std::weak_ptr<LyricSeekViewDelegate> seekDelegate;
    std::weak_ptr<TransparentView> transparentView;
    std::shared_ptr<LyricView> lyricView() const { return lyricView_.lock(); }
    /// The lyric whose edges place the halves at the next frame.
    void setLyricView(const std::shared_ptr<LyricView>& view);

    const std::shared_ptr<SeekHintLeftView>& leftView() const { return leftView_; }
    const std::shared_ptr<SeekHintRightView>& rightView() const { return rightView_; }

    /// A click on either half: the lyric plays from the previewed line.
    void viewDidClicked(XibView& view) override;
    void leftButtonDidClicked();
    void rightButtonDidClicked();

    /// Presses and drags on a half end here, so they never drag the window.
    void mouseDown(const plat::Event& /*event*/) override {}
    void mouseDragged(const plat::Event& /*event*/) override {}
    std::shared_ptr<plat::View> hitTest(const plat::Point& point) override;
    std::string className() const override { return "SeekHintView"; }

private:
    void _internalInit(const std::shared_ptr<PortraitFontColor>& colour);
    /// The halves by the lyric's edges, in the superview's coordinates.
    void placeHalves();
    void seek();

    const AppNotifyCenter& hub_;
    std::weak_ptr<LyricView> lyricView_;
    std::shared_ptr<SeekHintLeftView> leftView_;
    std::shared_ptr<SeekHintRightView> rightView_;
    plat::Subscription frameObservation_;
};
