/*
 * Drives a lyric view from what the hub announces: positions become ticks, lyric answers become
 * lines or a tip, and status changes clear the view or announce a search. The constructors end in
 * start, which loads the present state unless the driver is manual and then registers for notices.
 * The view is held weakly, so each path that needs it locks it first and does nothing to a view
 * that is gone. Two flags keep tips and lyrics apart: downLyric_ stops a search tip from replacing
 * a loaded lyric, and the view's showingTips stops positions from moving a tip.
 */
#include "lyrics/view/LyricViewLogicHandler.h"

#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/hub/AppNotifyDelegate.h"
#include "foundation/hub/PlayerStatus.h"
#include "lyrics/lookup/LyricModel.h"
#include "lyrics/view/LyricView.h"
#include "lyrics/view/LyricViewOwner.h"

namespace {

constexpr std::string_view kDefaultTitle = "Plimo音乐  听见好音乐";
constexpr std::string_view kSearchingTip = "正在搜索歌词，请耐心等待";
constexpr std::string_view kNoLyricTip = "该歌曲暂无歌词";
constexpr std::string_view kTimeOutTip = "搜索歌词超时";
constexpr std::string_view kSingleLineTip = "抱歉，该歌词暂不支持单行模式";
constexpr std::string_view kNotFoundTip = "暂无歌词";
constexpr std::string_view kUnknownErrorTip = "未知错误";
constexpr std::string_view kNotFoundDomain = "Not Found";
constexpr std::string_view kDesktopOwner = "DesktopViewController";

// Answer types of "playLyric".
constexpr std::int64_t kAnswerFailed = 0;
constexpr std::int64_t kAnswerNotFound = 1;
constexpr std::int64_t kAnswerTimedOut = 2;
constexpr std::int64_t kAnswerLookedUp = 4;
constexpr std::int64_t kAnswerFromMemory = 5;
constexpr std::int64_t kPlainTextContent = 2;
// "playStatus" values.
constexpr std::int64_t kStatusStarted = 3;
constexpr std::int64_t kStatusStopped = 8;
constexpr std::int64_t kStatusEnded = 9;

// Translations alone do not count. This matches LyricView::setLyrics, which takes type 0 or,
// without it, type 2. A pronunciation entry counts only if it holds a LyricLine.
bool hasTimedLines(const LyricDictionary& lines) {
    if (lines.keyLines && !lines.keyLines->empty()) return true;
    for (const LyricPronunciation& entry : lines.pronunciation) {
        if (std::holds_alternative<LyricLine>(entry)) return true;
    }
    return false;
}

}  // namespace

/// What the hub holds (weakly): it forwards to the driver, which its owner
/// keeps by value.
class LyricViewLogicHandler::Listener final : public AppNotifyDelegate {
public:
    explicit Listener(LyricViewLogicHandler& handler) : handler_(handler) {}
    void notifyPlay(const std::string& key, const plat::Value& value) override { handler_.notifyPlay(key, value); }

private:
    // A plain reference, so the driver must stay at one address for as long as the listener is
    // registered.
    LyricViewLogicHandler& handler_;
};

LyricViewLogicHandler::LyricViewLogicHandler(AppNotifyCenter& hub, const std::shared_ptr<LyricView>& view,
                                             std::vector<std::int64_t> array, std::uint64_t count,
                                             std::optional<std::string> lyricText, LyricChange lyricChange)
    : LyricViewLogicHandler(hub, view, std::move(array), count, std::move(lyricText), false, std::move(lyricChange)) {}

// A manual driver skips the state at start and later takes only positions from the hub; its lines
// have to come through calls such as setLyric.
LyricViewLogicHandler::LyricViewLogicHandler(AppNotifyCenter& hub, const std::shared_ptr<LyricView>& view,
                                             std::vector<std::int64_t> array, std::uint64_t count,
                                             std::optional<std::string> lyricText, bool isManual,
                                             LyricChange lyricChange)
    : hub_(hub),
      lyricView_(view),
      showArray_(std::move(array)),
      lyricCount_(count),
      lyricTitle_(lyricText.value_or(std::string(kDefaultTitle))),
      lyricChange_(std::move(lyricChange)),
      isManual_(isManual) {
    start();
}

LyricViewLogicHandler::LyricViewLogicHandler(AppNotifyCenter& hub, const std::shared_ptr<LyricView>& view,
                                             std::vector<std::int64_t> array, std::uint64_t count,
                                             std::optional<std::string> lyricText,
                                             const std::shared_ptr<LyricViewOwner>& owner, LyricChange lyricChange)
    : hub_(hub),
      lyricView_(view),
      owner_(owner),
      hasOwner_(owner != nullptr),
      showArray_(std::move(array)),
      lyricCount_(count),
      lyricTitle_(lyricText.value_or(std::string(kDefaultTitle))),
      lyricChange_(std::move(lyricChange)) {
    start();
}

// Runs inside the constructors, and loading the state can already call lyricChange_. That callback
// must therefore not reach for the driver through its owner, where it is not yet in place.
void LyricViewLogicHandler::start() {
    if (!isManual_) loadCurrentState();
    // The hub does not keep the listener alive, so this member has to.
    listener_ = std::make_shared<Listener>(*this);
    hub_.addNotifyWithDelegate(listener_);
}

LyricViewLogicHandler::~LyricViewLogicHandler() { hub_.removeNotifyWithDelegate(listener_); }

void LyricViewLogicHandler::notifyPlay(const std::string& key, const plat::Value& value) {
    const auto view = lyricView_.lock();
    if (key == "playPosition") {
        // Tested before the manual check, so manual drivers follow the player too. While a tip
        // shows, positions are dropped.
        if (view && !view->showingTips() && value.isNumber()) view->setPlayingTick(value.toInt());
        return;
    }
    if (isManual_) return;
    if (key == "playLyric") {
        if (value.isDictionary()) applyLyric(value);
    } else if (key == "playStatus") {
        const plat::Value& status = value["status"];
        if (!status.isNumber()) return;
        if (status.toInt() == kStatusStopped || status.toInt() == kStatusEnded) {
            clearState();
        } else if (status.toInt() == kStatusStarted) {
            // A start during a loaded lyric changes nothing, because showSearchingTip returns when
            // downLyric_ is set.
            showSearchingTip();
        }
    }
}

void LyricViewLogicHandler::loadCurrentState() {
    if (lyricView_.expired()) return;
    const plat::Value song = hub_.dataForKey("playSongInfo", HubValueKind::PlayAttribute);
    // No song gives the title; a song without an answer yet gives the search tip.
    if (song.isAbsent() || song.isNull()) {
        showTitleTip();
        return;
    }
    const plat::Value answer = hub_.dataForKey("playLyric", HubValueKind::PlayAttribute);
    if (answer.isDictionary()) {
        applyLyric(answer);
    } else {
        showSearchingTip();
    }
}

// The cases that show a tip break out to the shared report at the end. A lyric that analyze
// accepts has reported itself, and an unknown type or a missing model leaves the view and the
// callback alone.
void LyricViewLogicHandler::applyLyric(const plat::Value& answer) {
    const plat::Value& type = answer["type"];
    if (!type.isNumber()) return;
    switch (type.toInt()) {
        case kAnswerFailed:
        case kAnswerNotFound: showTip(kNoLyricTip, kTipMilliseconds); break;
        case kAnswerTimedOut: showTip(kTimeOutTip, kTipMilliseconds); break;
        case kAnswerLookedUp:
        case kAnswerFromMemory: {
            const auto model = answer["model"].objectAs<LyricModel>();
            if (!model) return;
            if (model->lyricFileType() == kPlainTextContent && ownerIsDesktopWindow()) {
                showTip(kSingleLineTip, kTipMilliseconds);
            } else if (analyze(model, [this](bool hasLyric, std::uint64_t count) { report(hasLyric, count); })) {
                return;
            }
            break;
        }
        default: return;
    }
    // A tip is a lyric of one type, so the count that goes with it is 1.
    report(false, 1);
}

void LyricViewLogicHandler::analyzeLyric(const std::shared_ptr<LyricModel>& model,
                                         const SucceedHandler& succeedHandler) {
    // The result is dropped: on failure the tip shows, but succeedHandler is not called.
    analyze(model, succeedHandler);
}

// False means that a tip was shown in place of the lyric. True also covers a missing model or
// view, where nothing was done and succeedHandler was not called, so callers add no report of
// their own.
bool LyricViewLogicHandler::analyze(const std::shared_ptr<LyricModel>& model, const SucceedHandler& succeedHandler) {
    const auto view = lyricView_.lock();
    if (!model || !view) return true;
    if (!model->lyricDic() || !hasTimedLines(*model->lyricDic())) {
        const auto& error = model->error();
        if (!error) {
            showTip(kUnknownErrorTip, kTipMilliseconds);
        } else {
            // Apart from the not-found case, the error's domain is itself the text shown to the
            // user.
            showTip(error->domain() == kNotFoundDomain ? kNotFoundTip : std::string_view(error->domain()),
                    kTipMilliseconds);
        }
        return false;
    }
    downLyric_ = true;
    // Puts tick and offset back to 0, so the new lines do not start from the values of the last
    // lyric.
    view->clear();
    view->setShowingTips(false);

    plat::Value lines;
    std::vector<std::int64_t> orders;
    if (chooseLines(*model, lines, orders)) view->setLyrics(lines, orders);

    // Has to follow clear, which zeroes the offset, and precede the tick below, whose draw uses
    // it.
    view->setLyricOffset(model->offset());
    // Analyzing the same model again keeps the running subscription; a new model replaces it.
    if (observedModel_ != model) {
        observedModel_ = model;
        offsetSubscription_ = model->observeOffset([this](std::int64_t offset) {
            if (const auto shown = lyricView_.lock()) {
                shown->setLyricOffset(offset);
                // Setting the offset does not draw, so a change made while no tick arrives would
                // stay unseen without this.
                shown->refreshLyric();
            }
        });
    }
    view->setPlayingTick(hub_.dataForKey("playPosition", HubValueKind::PlayAttribute).toInt());
    if (succeedHandler) succeedHandler(true, orders.size());
    return true;
}

// Walks the wanted types in order and stops once lyricCount_ are found; absent types do not use up
// the count. With showArray_ 0, 1, 2, a count of 2 and a model without type 1, the result is types
// 0 and 2. Orders are appended, so the caller passes an empty list.
bool LyricViewLogicHandler::chooseLines(const LyricModel& model, plat::Value& lines,
                                        std::vector<std::int64_t>& orders) const {
    if (!model.lyricDic()) return false;
    const plat::Value all = model.lyricDic()->toValue();
    plat::Dictionary chosen;
    for (const std::int64_t type : showArray_) {
        if (chosen.size() >= lyricCount_) break;
        const std::string key = std::to_string(type);
        if (const plat::Value* entry = all.dictionary().find(key)) {
            chosen.set(key, *entry);
            orders.push_back(type);
        }
    }
    if (chosen.empty()) return false;
    lines = plat::Value(std::move(chosen));
    return true;
}

void LyricViewLogicHandler::changeOrders(std::vector<std::int64_t> array) {
    // Stored before the checks, so the new order also holds for the next lyric when none is there
    // now.
    showArray_ = std::move(array);
    const auto view = lyricView_.lock();
    const auto model = hub_.dataForKey("playLyric", HubValueKind::PlayAttribute)["model"].objectAs<LyricModel>();
    if (!view || !model) return;
    plat::Value lines;
    std::vector<std::int64_t> orders;
    if (chooseLines(*model, lines, orders)) view->setLyrics(lines, orders);
}

void LyricViewLogicHandler::setLyric(const std::shared_ptr<LyricModel>& model) {
    if (!model) return;
    // A driver with an owner does not load the model here. It only shows the single-line tip, for
    // plain text in the desktop window.
    if (hasOwner_) {
        if (model->lyricFileType() == kPlainTextContent && ownerIsDesktopWindow()) {
            showTip(kSingleLineTip, kTipMilliseconds);
            report(false, 1);
        }
        return;
    }
    if (!analyze(model, [this](bool hasLyric, std::uint64_t count) { report(hasLyric, count); })) report(false, 1);
}

void LyricViewLogicHandler::vipsString(std::string_view text) { showTip(text, kTipMilliseconds); }

void LyricViewLogicHandler::clearState() {
    if (const auto view = lyricView_.lock()) view->clear();
    // Needed for a view that is gone: showTip then returns before it resets the flag.
    downLyric_ = false;
    showTitleTip();
}

void LyricViewLogicHandler::showTitleTip() {
    showTip(lyricTitle_, kTitleTipMilliseconds);
    report(false, 1);
}

void LyricViewLogicHandler::showSearchingTip() {
    if (downLyric_) return;
    showTip(kSearchingTip, kTipMilliseconds);
    report(false, 1);
}

void LyricViewLogicHandler::showTip(std::string_view text, std::uint64_t duration) {
    const auto view = lyricView_.lock();
    if (!view) return;
    // A tip is no lyric: the next "playStatus" 3 may replace it.
    downLyric_ = false;
    // Goes in as type 0 with order 0 alone, so one line covers the whole duration and no
    // translation is drawn beside it.
    view->setLyrics(plat::Value(plat::Dictionary{{"0", plat::Value(LyricView::formatTipsLyric(text, duration))}}), {0});
    view->setShowingTips(true);
}

void LyricViewLogicHandler::report(bool hasLyric, std::uint64_t count) const {
    if (lyricChange_) lyricChange_(hasLyric, count);
}

bool LyricViewLogicHandler::ownerIsDesktopWindow() const {
    const auto owner = owner_.lock();
    // False as well once the owner is gone, so plain text is then treated like any other lyric.
    return owner && owner->ownerClassName() == kDesktopOwner;
}
