/*
 * Turns timed lyric lines and a stream of ticks into drawn layers, and mouse input into seeks. A
 * tick enters through setPlayingTick and reaches drawPass, where the layout fills the record pool
 * that the draw implementation then reads; the layout can ask back for lines and hints through the
 * delegate methods. Measured lines are cached by line number, so new lines, new styles and a
 * changed blank-line setting have to empty that cache. A picked line comes in through seek, which
 * holds its tick against earlier ones. Nothing is drawn until both a layout and lines are set.
 */
#include "lyrics/view/LyricView.h"

#include "foundation/hub/AppNotifyCenter.h"
#include "lyrics/draw/FontLyricStyle.h"
#include "lyrics/lookup/LyricModel.h"
#include "lyrics/view/LyricSeekTick.h"
#include "lyrics/view/LyricTime.h"
#include "platform/layer/Layer.h"
#include "platform/text/Utf16.h"
#include "platform/view/TrackingArea.h"
#include "player/playback/PlayingInfo.h"
#include "player/playback/ZQAudioPlayer.h"

#include <algorithm>

namespace {

constexpr unsigned kTrackingOptions = plat::kTrackingCursorUpdate | plat::kTrackingActiveInActiveApp;
constexpr std::string_view kSampleText = "HelloPlimo";
// The key lines decide which line plays; without them only type 2 is taken.
constexpr std::string_view kKeyType = "0";
constexpr std::string_view kTranslationType = "1";
constexpr std::string_view kPronunciationType = "2";

// An empty string counts as blank too, since all_of is true for an empty range. Tabs and
// full-width spaces do not count.
bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

}  // namespace

// The tracking area and the frame observation are set up here and not in the constructor, because
// the tracking area takes the shared pointer, which does not exist while the constructor runs.
std::shared_ptr<LyricView> LyricView::create(const plat::Rect& frame, const ViewContext& context) {
    std::shared_ptr<LyricView> view(new LyricView(frame, context));
    view->trackingArea_ = std::make_shared<plat::TrackingArea>(view->bounds(), kTrackingOptions, view);
    view->addTrackingArea(view->trackingArea_);
    // The callback holds a raw pointer, so that the subscription, a member of the view, does not
    // keep its own view alive. The destructor therefore has to end the subscription.
    view->frameSubscription_ =
        view->observeFrame(plat::Observable<plat::Rect>::kNew | plat::Observable<plat::Rect>::kInitial,
                           [raw = view.get()](const plat::Rect&) {
                               // The main layer follows by its constraints.
                               raw->layer()->setNeedsLayout();
                               // A frame can be reported before setLayerLayout has run. With a
                               // layout, the cache is resized ahead of the draw pass, because the
                               // number of lines that fit may have changed with the frame.
                               if (raw->layout_) {
                                   raw->lyricImageCache_.setMaxCacheCount(raw->layout_->getLayoutMaxCount());
                               }
                               raw->drawPass();
                           });
    return view;
}

// The measuring function reads the style names at each call, so names set later apply to the lines
// measured after that. It captures this, which ties it to this one object.
LyricView::LyricView(const plat::Rect& frame, const ViewContext& context)
    : plat::Control(frame), context_(context), measure_([this](std::string_view text) {
          // Stands in while no style name is set, as front() on an empty vector is undefined.
          static const std::string kNoStyle;
          return imageProvider_.getWordSize(text, styleNames_.empty() ? kNoStyle : styleNames_.front());
      }) {
    setWantsLayer(true);
    mainLayer_ = std::make_shared<plat::Layer>();
    mainLayer_->setMasksToBounds(true);
    mainLayer_->setName("lyricView.mainLayer");
    // Equal middles and equal far edges fix both place and size: in a superlayer 400 wide the
    // middle is 200 and the right edge 400, so the width must be 2 × (400 − 200) = 400.
    for (const plat::LayerAttribute attribute : {plat::LayerAttribute::MidX, plat::LayerAttribute::MidY,
                                                 plat::LayerAttribute::MaxX, plat::LayerAttribute::MaxY}) {
        mainLayer_->addConstraint({attribute, "superlayer", attribute});
    }
    mainLayer_->setZPosition(-8888.0);
    layer()->addSublayer(mainLayer_);
    lyricTexts_ = plat::Value();
}

LyricView::~LyricView() {
    // Ended first, so that a frame change during teardown cannot reach the half-destroyed view
    // through the raw pointer.
    frameSubscription_ = plat::Subscription();
    if (trackingArea_) removeTrackingArea(*trackingArea_);
    mainLayer_->removeFromSuperlayer();
}

// ---- Content ----

bool LyricView::setLyrics(const plat::Value& lyrics, const std::vector<std::int64_t>& orders) {
    if (!lyrics.isDictionary()) return false;
    // Type 0 wins by being present: if it is there but malformed, the call fails without trying
    // type 2. Only the accepted type is checked; the lines of the other types are taken as they
    // come.
    const plat::Value* accepted = lyrics.dictionary().find(kKeyType);
    if (!accepted) accepted = lyrics.dictionary().find(kPronunciationType);
    if (!accepted || !accepted->isArray()) return false;
    for (const plat::Value& line : accepted->array()) {
        if (!line.isArray() || line.size() < 3) return false;
    }

    // Runs only after the checks have passed, so a rejected call keeps both the old lines and
    // their drawings.
    dropDrawn();
    lyricTexts_ = plat::Value(lyrics.dictionary());
    drawOrders_ = orders;
    keyTimes_.clear();
    // If type 0 is present here, it is the type checked above, so elements 0 and 1 of its lines
    // exist. With type 2 alone keyTimes_ stays empty and lineAt gives −1.
    if (const plat::Value* keys = lyricTexts_.dictionary().find(kKeyType)) {
        keyTimes_.reserve(keys->size());
        for (const plat::Value& line : keys->array()) {
            // A line starts with its begin and its duration: [12000, 3000, text] is kept as begin
            // 12000 and end 15000.
            const std::int64_t begin = lyrictime::fromValue(line[0]);
            keyTimes_.push_back({begin, lyrictime::add(begin, lyrictime::fromValue(line[1]))});
        }
    }
    // Released before the tick is set, as a hold from the previous lines would otherwise override
    // it.
    dragPlayingTick_ = -1;
    setPlayingTick(getPlayTickWithOffset());
    return true;
}

void LyricView::dropDrawn() {
    // Keyed by line number alone. getLineWord does not measure again what it finds, so entries
    // left here would show old text under new lines.
    lineWordInfos_.clear();
    drawInfoProvider_.clearUsefulInfos();
    lyricImageCache_.clear();
    drawImplement_->clear();
    mainLayer_->setNeedsDisplay();
    if (layout_) layout_->clearLayout();
}

void LyricView::clear() {
    lyricTexts_ = plat::Value();
    keyTimes_.clear();
    playingTick_ = 0;
    lyricOffset_ = 0;
    dropDrawn();
    imageProvider_.clear();
}

std::uint64_t LyricView::lyricsCount() const {
    return lyricTexts_.isDictionary() ? lyricTexts_.dictionary().size() : 0;
}

// For "Hi" and 5000 the result is [[0, 5000, "Hi", [[0, 5000, "Hi"]]]]. The outer line has the
// three leading elements that setLyrics asks for, so a tip takes the same path as a real lyric.
plat::Array LyricView::formatTipsLyric(std::string_view text, std::uint64_t duration) {
    const plat::Value word(plat::Array{plat::Value(0), plat::Value(duration), plat::Value(text)});
    return {plat::Value(
        plat::Array{plat::Value(0), plat::Value(duration), plat::Value(text), plat::Value(plat::Array{word})})};
}

// ---- Time ----

void LyricView::setPlayingTick(std::int64_t tick) {
    // Zero is exempt, so that a view whose tick was just reset by clear still draws when it is
    // given tick 0.
    if (tick != 0 && tick == playingTick_) return;
    // After a seek to 60000, a reported 42000 leaves playingTick_ at 60000; a later 60010 ends the
    // hold and is taken.
    if (dragPlayingTick_ == -1 || dragPlayingTick_ <= tick) {
        dragPlayingTick_ = -1;
        playingTick_ = tick;
    } else {
        playingTick_ = dragPlayingTick_;
    }
    drawPass();
    if (const auto parent = superview()) parent->setNeedsDisplay();
}

std::int64_t LyricView::getPlayTickWithOffset() const {
    // The offset may be negative: tick 300 with offset −500 gives 0, not −200.
    return std::max<std::int64_t>(lyrictime::add(playingTick_, lyricOffset_), 0);
}

void LyricView::drawPass() {
    if (!layout_ || !lyricTexts_.isDictionary()) return;
    // The pool has to be emptied before the layout fills it, or records of the last pass would be
    // drawn again beside the new ones.
    drawInfoProvider_.clearUsefulInfos();
    layout_->update();
    drawImplement_->drawToLayer(mainLayer_, *this, drawInfoProvider_.getUsefulInfos(), attributeChange_);
    // Reset only after a real pass. If styles change before a layout or lines exist, the early
    // return keeps the flag for the first pass that draws.
    attributeChange_ = false;
}

// ---- Appearance ----

void LyricView::setDrawStyles(LyricStyleList styles, std::string_view styleName) {
    // Other style names leave the font size alone. For "draw" the first font style in the list
    // decides, and a list without one gives 0.
    if (styleName == "draw") {
        fontSize_ = 0;
        for (const auto& style : styles) {
            if (const auto* font = dynamic_cast<const FontLyricStyle*>(style.get())) {
                fontSize_ = font->font().pointSize();
                break;
            }
        }
    }
    // The styles are moved away here, so the search for the font has to come first.
    imageProvider_.setStyles(std::move(styles), styleName);
    imageProvider_.clear();
    drawImplement_->clear();
    lyricImageCache_.clear();
    // The cached lines carry sizes measured in the old styles. Their times do not depend on
    // styles, so keyTimes_ stays.
    lineWordInfos_.clear();
    attributeChange_ = true;
    drawPass();
}

void LyricView::setLayerLayout(std::shared_ptr<LayerLayout> layout) {
    // Null is accepted and detaches the layout; drawPass then returns early and mouse input no
    // longer reaches one.
    layout_ = std::move(layout);
    if (!layout_) return;
    layout_->setDelegate(std::static_pointer_cast<LyricView>(shared_from_this()));
    lyricImageCache_.setMaxCacheCount(layout_->getLayoutMaxCount());
}

void LyricView::setCreateDrawsFunction(DrawImplement::CreateFunction function) {
    drawImplement_->setCreateFunction(std::move(function));
}

void LyricView::setHintText(std::string text) {
    hintText_ = std::move(text);
    // Only the hint was measured from this text, so the other lines stay cached.
    lineWordInfos_.erase(kHintLine);
}

void LyricView::setShowSpaceLine(bool on) {
    // The cached lists were already filtered by this flag, so a change makes all of them stale.
    if (on != showSpaceLine_) lineWordInfos_.clear();
    showSpaceLine_ = on;
}

// ---- Seeking ----

void LyricView::seek(std::int64_t tick) {
    // The hold is set even without a target or action, so later ticks are still compared with the
    // sought one.
    dragPlayingTick_ = tick;
    playingTick_ = tick;
    const auto receiver = target();
    if (!receiver || action().empty()) return;
    if (!actionOfPlay_.empty() && receiver->respondsToAction(actionOfPlay_))
        receiver->performAction(actionOfPlay_, nullptr);
    // Lives on the stack for the length of the call, so the receiver must read the tick at once
    // and not keep the pointer.
    const LyricSeekTick picked(tick);
    receiver->performAction(action(), &picked);
}

void LyricView::lyricSeek() {
    const auto lyric = std::dynamic_pointer_cast<LyricModel>(context_.song->getCurrentLyric());
    // Only a LyricModel of type 2 stops here; with no lyric, or one of another class, the layout
    // is still asked.
    if (lyric && lyric->lyricFileType() == 2) return;
    if (layout_) layout_->lyricSeek();
}

void LyricView::lyricRollback() {
    if (layout_) layout_->lyricRollback();
    dragPlayingTick_ = -1;
}

// ---- Lines ----

const std::vector<LineWordInfo>& LyricView::getLineWord(std::int64_t line) {
    // Returned references point into the map. Adding other lines leaves them valid, but clearing
    // the cache does not, so callers must not keep one across a change of lines or styles.
    static const std::vector<LineWordInfo> kNone;
    if (line == kHintLine) return hintLine();
    if (line < 0) return kNone;
    if (const auto found = lineWordInfos_.find(line); found != lineWordInfos_.end()) return found->second;
    // An empty result is cached as well, for instance for a line past the end.
    return lineWordInfos_.emplace(line, measureLine(line)).first->second;
}

std::vector<LineWordInfo> LyricView::measureLine(std::int64_t line) {
    std::vector<LineWordInfo> infos;
    if (!lyricTexts_.isDictionary()) return infos;
    const plat::Value& keys = lyricTexts_[kKeyType];
    // The list follows drawOrders_ and skips types that lack the line, so front() is the first
    // drawn type that has it, not necessarily the key line.
    for (const std::int64_t order : drawOrders_) {
        const std::string type = std::to_string(order);
        const plat::Value& lines = lyricTexts_[type];
        if (!lines.isArray()) continue;
        const bool translation = type == kTranslationType;
        // A translation shorter than the key lines shows empty text beside
        // the lines it lacks.
        const std::size_t count = translation ? std::max(lines.size(), keys.size()) : lines.size();
        // The cast is sound for the comparison because getLineWord has already turned negative
        // lines away.
        if (line >= static_cast<std::int64_t>(count)) continue;
        std::optional<LineWordInfo> info =
            translation ? measure_.translationLine(lines, keys, line) : measure_.timedLine(lines[line], line);
        // With blank lines switched off, the empty text that fills in for a missing translation is
        // dropped too.
        if (info && (showSpaceLine_ || !isBlank(info->word))) infos.push_back(std::move(*info));
    }
    return infos;
}

const std::vector<LineWordInfo>& LyricView::hintLine() {
    static const std::vector<LineWordInfo> kNone;
    if (const auto found = lineWordInfos_.find(kHintLine); found != lineWordInfos_.end()) return found->second;
    if (getLineWord(0).empty()) return kNone;
    LineWordInfo hint;
    hint.word = hintText_;
    hint.line = kHintLine;
    hint.begin = 9000;
    // One second per UTF-16 unit: the default five dots give 5000, the same figure isNeedShowHint
    // demands as the shortest pause.
    hint.duration = 1000 * static_cast<std::int64_t>(plat::utf16Length(hintText_));
    hint.size = measure_.size(hintText_);
    return lineWordInfos_.emplace(kHintLine, std::vector<LineWordInfo>{std::move(hint)}).first->second;
}

std::int64_t LyricView::lineAt(std::int64_t tick) const {
    const std::int64_t at = std::max<std::int64_t>(tick, 0);
    const auto after = std::upper_bound(keyTimes_.begin(), keyTimes_.end(), at,
                                        [](std::int64_t t, const KeyTime& key) { return t < key.begin; });
    if (after == keyTimes_.end()) return static_cast<std::int64_t>(keyTimes_.size()) - 1;
    std::int64_t line = after - keyTimes_.begin();
    if (line > 0 && at < keyTimes_[static_cast<std::size_t>(line - 1)].end) --line;
    return line;
}

LineInfo LyricView::getLine(std::int64_t tick) { return getLineInfo(lineAt(tick)); }

std::string LyricView::playingLineText() const {
    const std::int64_t line = lineAt(getPlayTickWithOffset());
    if (line < 0 || !lyricTexts_.isDictionary()) return {};
    const plat::Value& keys = lyricTexts_[kKeyType];
    if (!keys.isArray() || line >= static_cast<std::int64_t>(keys.size())) return {};
    // Element 2 exists because setLyrics checked the length of the key lines. Its kind was not
    // checked, hence the string test.
    const plat::Value& text = keys[static_cast<std::size_t>(line)][2];
    return text.isString() ? text.stringRef() : std::string();
}

LineInfo LyricView::getLineInfo(std::int64_t line) {
    // The sign is tested before the cast, since −1 would become a huge unsigned line.
    const bool hint = line >= 0 && isNeedShowHint(static_cast<std::uint64_t>(line));
    return {line, hint ? LineKind::AfterHint : LineKind::Ordinary};
}

double LyricView::calSampleHeight() {
    if (styleNames_.empty()) return 0;
    return imageProvider_.getWordSize(kSampleText, styleNames_.front()).height;
}

bool LyricView::isNeedShowHint(std::uint64_t line) {
    if (!showHint_ || hintText_.empty()) return false;
    const auto index = static_cast<std::int64_t>(std::min<std::uint64_t>(line, lyrictime::kUntimed));
    std::int64_t previousEnd = 0;
    if (index > 0) {
        const auto& previous = getLineWord(index - 1);
        if (previous.empty()) return false;
        previousEnd = lyrictime::add(previous.front().begin, previous.front().duration);
    }
    const auto& current = getLineWord(index);
    if (current.empty()) return false;
    const std::int64_t pause =
        lyrictime::subtract(lyrictime::subtract(current.front().begin, previousEnd), lyricOffset_);
    return pause >= 1000 * static_cast<std::int64_t>(plat::utf16Length(hintText_));
}

// ---- Events ----

double LyricView::playerPosition() const { return context_.player->getPosition(); }

// Either setting is enough, and it must be a number equal to 1. The hub is asked at each event, so
// a changed setting applies to the next one.
bool LyricView::portraitSettingPasses() const {
    const auto isOne = [](const plat::Value& value) { return value.isNumber() && value.toDouble() == 1; };
    const AppNotifyCenter& hub = context_.hub;
    return isOne(hub.dataForSection("PortraitView", "PortraitBackgroundType")) ||
           isOne(hub.dataForSection("PortraitView", "PortraitLyricType"));
}

bool LyricView::songPlaysLyric() const { return context_.song->getCurrentLyric() && !context_.song->isStopped(); }

std::shared_ptr<plat::View> LyricView::hitTest(const plat::Point& point) {
    // Takes the view out of hit testing. The handlers below test the flag again, because they can
    // also be called directly, as mouseDown does with its parent.
    if (transparentHitTest_) return nullptr;
    return plat::Control::hitTest(point);
}

void LyricView::mouseDown(const plat::Event& event) {
    // Comes before the checks, so the parent hears the press even when this view has no layout or
    // is transparent to hits.
    if (hitTestMouseDownToSuperView_) {
        if (const auto parent = superview()) parent->mouseDown(event);
    }
    if (!layout_ || transparentHitTest_ || !portraitSettingPasses()) return;
    if (const auto responder = outSideResponder_.lock()) responder->mouseDown(event);
    layout_->mouseDown(event);
}

void LyricView::mouseMoved(const plat::Event& event) {
    if (transparentHitTest_ || !layout_ || !portraitSettingPasses()) return;
    layout_->mouseMove(event);
}

void LyricView::mouseDragged(const plat::Event& event) {
    if (transparentHitTest_) return;
    if (songPlaysLyric() && layout_ && portraitSettingPasses()) {
        layout_->mouseDragged(event);
    }
    // The base class gets the drag whether or not the layout did; scrollWheel works the same way.
    plat::Control::mouseDragged(event);
}

void LyricView::scrollWheel(const plat::Event& event) {
    if (transparentHitTest_) return;
    if (songPlaysLyric() && layout_ && portraitSettingPasses()) {
        layout_->scrollWheel(event);
    }
    plat::Control::scrollWheel(event);
}

void LyricView::mouseUp(const plat::Event& event) {
    if (transparentHitTest_) return;
    if (const auto responder = outSideResponder_.lock()) responder->mouseUp(event);
}

void LyricView::cursorUpdate(const plat::Event& event) {
    if (transparentHitTest_) return;
    if (const auto responder = outSideResponder_.lock()) responder->cursorUpdate(event);
}

void LyricView::updateTrackingAreas() {
    // The area is built from the bounds of the moment, so it is replaced, not resized. The old one
    // goes first, or both would be registered.
    if (trackingArea_) removeTrackingArea(*trackingArea_);
    trackingArea_ = std::make_shared<plat::TrackingArea>(bounds(), kTrackingOptions,
                                                         std::static_pointer_cast<LyricView>(shared_from_this()));
    addTrackingArea(trackingArea_);
}
