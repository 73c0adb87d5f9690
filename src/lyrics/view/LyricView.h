#pragma once

#include "lyrics/draw/BaseLyricStyle.h"
#include "lyrics/draw/DrawImplement.h"
#include "lyrics/draw/DrawInfoProvider.h"
#include "lyrics/draw/LyricDrawHost.h"
#include "lyrics/draw/LyricImageCache.h"
#include "lyrics/draw/LyricImageDataProvider.h"
#include "lyrics/view/LayerLayout.h"
#include "lyrics/view/LineMeasure.h"
#include "lyrics/view/LyricDelegate.h"
#include "platform/controls/Control.h"
#include "platform/subscription/Subscription.h"
#include "platform/value/Value.h"
#include "windows/ViewContext.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {
class Layer;
class TrackingArea;
}  // namespace plat

/// The lyric control: keeps the lines of up to three lyric types, the
/// playing tick and the user's offset, measures lines on demand and, on
/// every change, lets its layout fill draw records that its draw
/// implementation turns into layers under `mainLayer`. It has no clock: a
/// driver pushes ticks and lines. When the user picks a line, the control's
/// action goes to its target with a `LyricSeekTick` in place of the sender.
///
/// Lyric texts are a dictionary from the lyric type as text ("0" key lines,
/// "1" translation, "2" pronunciation) to a list of lines.
///
/// The mouse goes to the layout only as the context's hub says (the portrait
/// page's settings) and, for dragging and scrolling, while the context's song
/// has a lyric and plays; a preview without a line shows the context's
/// player's position.
///
/// Thread contract: main thread only. Made by `create`, which ties the
/// tracking area and the frame observation to the shared view.
class LyricView : public plat::Control, public LyricDrawHost, public LyricDelegate, public LyricSeekViewDelegate {
public:
    static std::shared_ptr<LyricView> create(const plat::Rect& frame, const ViewContext& context);
    ~LyricView() override;

    // ---- Content ----
    /// Takes the lines when the key lines (type 0, else 2) are lines of at
    /// least three elements; false leaves the view as it was.
    bool setLyrics(const plat::Value& lyrics, const std::vector<std::int64_t>& orders);
    /// Forgets the lines, the tick and the offset; the seek hold stays.
    void clear();
    std::uint64_t lyricsCount() const;
    /// A message shown as a lyric: one line from 0 with one word covering it.
    static plat::Array formatTipsLyric(std::string_view text, std::uint64_t duration);
    const plat::Value& lyricTexts() const { return lyricTexts_; }
    const std::vector<std::int64_t>& drawOrders() const { return drawOrders_; }

    // ---- Time ----
    /// Takes the tick and draws; a repeated non-zero tick does nothing, and
    /// while a seek holds, a tick before the sought one is not taken.
    void setPlayingTick(std::int64_t tick);
    std::int64_t getPlayTickWithOffset() const override;
    void refreshLyric() { drawPass(); }
    /// The text of the key line at the tick plus offset, which is what a
    /// one-line layout shows (a tip is such a line too); empty without lines.
    std::string playingLineText() const;
    std::int64_t playingTick() const { return playingTick_; }
    std::int64_t dragPlayingTick() const { return dragPlayingTick_; }
    std::int64_t lyricOffset() const { return lyricOffset_; }
    /// Does not draw.
    void setLyricOffset(std::int64_t offset) { lyricOffset_ = offset; }

    // ---- Appearance ----
    /// Sets the styles of a style name, drops what was measured and rendered
    /// with the old ones and draws; "draw" also gives `fontSize`.
    void setDrawStyles(LyricStyleList styles, std::string_view styleName);
    const std::vector<std::string>& styleNames() const override { return styleNames_; }
    /// The first name is the one lines are measured in.
    void setStyleNames(std::vector<std::string> names) { styleNames_ = std::move(names); }
    /// Keeps the layout, becomes its delegate and sizes the image cache for
    /// it; does not draw.
    void setLayerLayout(std::shared_ptr<LayerLayout> layout);
    /// The lyric search window's look: thin 14-point text, black with the
    /// playing line in cyan, in a centred column that does not zoom.
    void setVerScrollLayout();
    const std::shared_ptr<LayerLayout>& layout() const { return layout_; }
    void setCreateDrawsFunction(DrawImplement::CreateFunction function);
    double fontSize() const { return fontSize_; }
    bool attributeChange() const { return attributeChange_; }
    const std::string& hintText() const { return hintText_; }
    void setHintText(std::string text);
    bool showHint() const { return showHint_; }
    void setShowHint(bool on) { showHint_ = on; }
    bool showLyricInfo() const { return showLyricInfo_; }
    void setShowLyricInfo(bool on) { showLyricInfo_ = on; }
    bool showSpaceLine() const { return showSpaceLine_; }
    void setShowSpaceLine(bool on);
    /// Set by the driver while a message shows; the view does not read it.
    bool showingTips() const { return showingTips_; }
    void setShowingTips(bool on) { showingTips_ = on; }
    bool transparentHitTest() const { return transparentHitTest_; }
    void setTransparentHitTest(bool on) { transparentHitTest_ = on; }
    bool hitTestMouseDownToSuperView() const { return hitTestMouseDownToSuperView_; }
    void setHitTestMouseDownToSuperView(bool on) { hitTestMouseDownToSuperView_ = on; }
    void setOutSideResponder(const std::shared_ptr<plat::Responder>& responder) { outSideResponder_ = responder; }
    /// Sent to the target, when it answers it, before the seek action.
    const std::string& actionOfPlay() const { return actionOfPlay_; }
    void setActionOfPlay(std::string action) { actionOfPlay_ = std::move(action); }
    void setAnimationDelegate(const std::shared_ptr<AnimationDelegate>& delegate) { animationDelegate_ = delegate; }
    std::shared_ptr<AnimationDelegate> animationDelegate() const override { return animationDelegate_.lock(); }
    const std::shared_ptr<plat::Layer>& mainLayer() const { return mainLayer_; }
    const std::shared_ptr<plat::TrackingArea>& trackingArea() const { return trackingArea_; }
    DrawInfoProvider& drawProvider() { return drawInfoProvider_; }
    DrawImplement& drawImplement() { return *drawImplement_; }
    LyricImageDataProvider& imageProvider() override { return imageProvider_; }
    LyricImageCache& lyricImageCache() override { return lyricImageCache_; }

    // ---- Seeking ----
    /// Holds `tick` until the player catches up and reports it through the
    /// action; does not draw.
    void seek(std::int64_t tick) override;
    void seek() override { lyricSeek(); }
    /// Asks the layout to seek to its previewed line, unless the current
    /// lyric is plain text.
    void lyricSeek();
    void lyricRollback();

    // ---- LyricDelegate ----
    const std::vector<LineWordInfo>& getLineWord(std::int64_t line) override;
    std::int64_t getPlayTick() const override { return getPlayTickWithOffset(); }
    plat::Size hostSize() const override { return frame().size; }
    LineInfo getPlayingLine() override { return getLine(getPlayTickWithOffset()); }
    LineInfo getLine(std::int64_t tick) override;
    LineInfo getLineInfo(std::int64_t line) override;
    std::uint64_t getLyricTextCount() const override { return keyTimes_.size(); }
    DrawInfoProvider& getDrawInfoProvider() override { return drawInfoProvider_; }
    double calSampleHeight() override;
    bool isNeedShowHint(std::uint64_t line) override;
    void updateShow() override { drawPass(); }
    std::int64_t getLyricDeltaOffset() const override { return lyricOffset_; }
    double playerPosition() const override;

    // ---- Events ----
    std::shared_ptr<plat::View> hitTest(const plat::Point& point) override;
    bool acceptsFirstMouse(const plat::Event& /*event*/) const override { return true; }
    void mouseDown(const plat::Event& event) override;
    void mouseUp(const plat::Event& event) override;
    void mouseMoved(const plat::Event& event) override;
    void mouseDragged(const plat::Event& event) override;
    void scrollWheel(const plat::Event& event) override;
    void cursorUpdate(const plat::Event& event) override;
    void updateTrackingAreas() override;
    std::string className() const override { return "LyricView"; }

private:
    struct KeyTime {
        std::int64_t begin = 0;
        std::int64_t end = 0;
    };

    LyricView(const plat::Rect& frame, const ViewContext& context);
    /// The key line playing at `tick`; −1 without key lines.
    std::int64_t lineAt(std::int64_t tick) const;
    void drawPass();
    /// Empties the measured lines, the record pool, the images and the draw
    /// objects, and tells the layout.
    void dropDrawn();
    std::vector<LineWordInfo> measureLine(std::int64_t line);
    const std::vector<LineWordInfo>& hintLine();
    /// The mouse goes to the layout only on some portrait page settings.
    bool portraitSettingPasses() const;
    /// The song has a lyric and is not stopped.
    bool songPlaysLyric() const;

    const ViewContext context_;
    plat::Value lyricTexts_;
    std::vector<std::int64_t> drawOrders_;
    std::vector<KeyTime> keyTimes_;
    std::int64_t playingTick_ = 0;
    std::int64_t lyricOffset_ = 0;
    std::int64_t dragPlayingTick_ = -1;
    std::map<std::int64_t, std::vector<LineWordInfo>> lineWordInfos_;
    std::shared_ptr<LayerLayout> layout_;
    DrawInfoProvider drawInfoProvider_;
    std::shared_ptr<DrawImplement> drawImplement_ = std::make_shared<DrawImplement>();
    LyricImageDataProvider imageProvider_;
    LyricImageCache lyricImageCache_;
    LineMeasure measure_;
    std::vector<std::string> styleNames_;
    double fontSize_ = -1;
    bool attributeChange_ = false;
    std::string hintText_ = "●●●●●";
    bool showHint_ = false;
    bool showLyricInfo_ = false;
    bool showSpaceLine_ = true;
    bool showingTips_ = false;
    bool transparentHitTest_ = false;
    bool hitTestMouseDownToSuperView_ = false;
    std::weak_ptr<plat::Responder> outSideResponder_;
    std::string actionOfPlay_;
    std::weak_ptr<AnimationDelegate> animationDelegate_;
    std::shared_ptr<plat::Layer> mainLayer_;
    std::shared_ptr<plat::TrackingArea> trackingArea_;
    plat::Subscription frameSubscription_;
};
