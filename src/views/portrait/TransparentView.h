#pragma once

#include "foundation/controls/DragView.h"
#include "platform/layer/LayerDelegate.h"

#include <memory>
#include <string>

class FloatMainView;
class LyricView;

/// The overlay over the now-playing page. Its layer, which the page hosts,
/// carries the picture; its modes say what the page shows. Presses that it
/// does not take drag the window.
///
/// Thread contract: main thread only.
class TransparentView : public DragView, public plat::LayerDelegate {
public:
    explicit TransparentView(const plat::Rect& frame = {}) : DragView(frame) {}

    /// The background mode: 0 singer photos, 1 album.
    unsigned showViewType() const { return showViewType_; }
    void setShowViewType(unsigned type) { showViewType_ = type; }
    /// The lyric layout: 0 side, 1 centred, 2 two lines, 3 beside the album.
    int lyricType() const { return lyricType_; }
    void setLyricType(int type) { lyricType_ = type; }

    std::shared_ptr<LyricView> lyricView() const { return lyricView_.lock(); }
    void setLyricView(const std::shared_ptr<LyricView>& view) { lyricView_ = view; }

    std::weak_ptr<FloatMainView> floatContainer;
    std::weak_ptr<plat::View> singerPhotoContainer;

    /// The seek hint and the lyric strip's slide come with the overlay's
    /// mouse rules; until then there is nothing to dismiss or slide.
    void dismissBlur(bool /*withoutAnimation*/) {}
    void hideFloatMainView() {}

    /// The picture and its shades change at once, but a layer that is shown
    /// or hidden still fades.
    plat::ActionAnswer actionForLayer(plat::Layer& layer, const std::string& key) override;
    std::string className() const override { return "TransparentView"; }

private:
    unsigned showViewType_ = 0;
    int lyricType_ = 0;
    std::weak_ptr<LyricView> lyricView_;
};
