/*
 * Matches each record of a pass to a draw object, has the object show it, and starts and ends
 * animations on its layer. Draw objects move between four lists: free, bound in this pass, waiting
 * from the last pass, and leaving while a deactivation animation runs. A pass swaps the bound list
 * into the waiting one, claims entries back by key, animates out the line before the playing one
 * from what is left, and frees the rest. Each started animation carries a modal with its tag, draw
 * object and binding, from which the stop report works out what to undo.
 */
#include "lyrics/draw/DrawImplement.h"

#include "lyrics/draw/AnimationModal.h"
#include "lyrics/draw/ClassicDraw.h"
#include "lyrics/draw/LayerChange.h"
#include "lyrics/draw/LyricDrawHost.h"
#include "lyrics/draw/LyricImageCache.h"
#include "lyrics/draw/LyricImageDataProvider.h"
#include "platform/layer/Layer.h"

#include <algorithm>

namespace {

constexpr std::size_t kGrowth = 20;
constexpr const char* kModalKey = "modal";

// Index 0 is the normal style and 1 the played one. The empty name is static because the result is
// a reference that must outlive the call.
const std::string& styleName(const LyricDrawHost& lyricView, std::size_t index) {
    static const std::string none;
    const auto& names = lyricView.styleNames();
    return index < names.size() ? names[index] : none;
}

bool isDeactivation(std::string_view name) {
    return name == DrawImplement::kLineDeActive || name == DrawImplement::kWordDeActive;
}

}  // namespace

DrawImplement::DrawImplement() : createFunction_([] { return ClassicDraw::create(); }) {}

// The waiting list needs no visit, since each pass empties it before it returns. Free objects are
// visited too, as freeing one here does not itself take animations off its layer.
DrawImplement::~DrawImplement() {
    const auto stop = [](const std::shared_ptr<VirtualDraw>& draw) {
        if (const auto layer = draw->attachLayer()) layer->removeAllAnimations();
    };
    for (const auto& draw : noUsingDraws_) stop(draw);
    for (const auto& draw : leavingDraws_) stop(draw);
    for (const auto& bound : usingDraws_) stop(bound.draw);
}

void DrawImplement::drawToLayer(const std::shared_ptr<plat::Layer>& mainLayer, LyricDrawHost& lyricView,
                                const std::vector<DrawInfo*>& infos, bool change) {
    // The last pass's bindings wait to be claimed; swapping keeps both
    // lists' capacity, so a warm pass allocates nothing here.
    changeDraws_.swap(usingDraws_);
    usingDraws_.clear();
    const std::int64_t tick = lyricView.getPlayTickWithOffset();
    std::int64_t playingLine = -1;
    const std::string& normalName = styleName(lyricView, 0);
    const std::string& playName = styleName(lyricView, 1);
    const auto delegate = lyricView.animationDelegate();

    for (const DrawInfo* info : infos) {
        // The reference points into the list of bound objects, which the next claim may grow, so
        // it must not be kept beyond this turn of the loop.
        const DrawBinding& bound = claim(mainLayer, info->key());
        std::shared_ptr<plat::Image> normal;
        std::shared_ptr<plat::Image> played;
        // A draw object that uses no image gets two null images. One that does gets the played
        // image only once some of the record is played, so at percent 0 `played` stays null.
        if (bound.draw->useImage()) {
            normal = image(lyricView, *info, normalName);
            if (info->percent > 0) played = image(lyricView, *info, playName);
        }
        auto& provider = lyricView.imageProvider();
        const LyricAttributes& attributes = provider.getStyle(normalName);
        const LyricAttributes& playAttributes = provider.getStyle(playName);
        bound.draw->drawInfo(*info, normal, played, attributes, playAttributes, change);
        // Actions come after drawing because the delegate is given the layer's frame, which should
        // be read once the draw object has handled this record.
        if (info->playType == PlayType::Playing) {
            act(lyricView, delegate.get(), *info, tick, bound);
            playingLine = info->line;
        }
    }

    if (playingLine >= 1) deactivateLine(lyricView, delegate.get(), playingLine - 1);

    // What is still here was neither claimed nor moved to the leaving list, so it is hidden,
    // cleared and made free for other keys.
    for (auto& left : changeDraws_) {
        if (const auto layer = left.draw->attachLayer()) layerchange::setHidden(*layer, true);
        left.draw->clear();
        noUsingDraws_.push_back(std::move(left.draw));
    }
    changeDraws_.clear();
}

const DrawBinding& DrawImplement::claim(const std::shared_ptr<plat::Layer>& mainLayer, const DrawKey& key) {
    // Two records of one key in a pass share its draw object.
    if (const DrawBinding* same = usingDraws_.find(key)) return *same;
    usingDraws_.add(bind(mainLayer, key));
    return usingDraws_.back();
}

// An entry taken over from the last pass keeps its binding number, so its running animations still
// count as its own. A free object gets a new number, which sets it apart from earlier uses of the
// same object or tag.
DrawBinding DrawImplement::bind(const std::shared_ptr<plat::Layer>& mainLayer, const DrawKey& key) {
    DrawBinding bound;
    if (changeDraws_.take(key, bound)) return bound;
    // New layers join the main layer hidden and are shown only when taken. Starting from an empty
    // list, 20 objects are made and one is taken, which leaves 19 free.
    if (noUsingDraws_.empty()) {
        for (std::size_t i = 0; i < kGrowth; ++i) {
            auto draw = createFunction_();
            if (const auto layer = draw->attachLayer()) {
                mainLayer->addSublayer(layer);
                layer->setHidden(true);
            }
            noUsingDraws_.push_back(std::move(draw));
        }
    }
    bound.key = key;
    bound.draw = std::move(noUsingDraws_.back());
    bound.binding = nextBinding_++;
    noUsingDraws_.pop_back();
    if (const auto layer = bound.draw->attachLayer()) layerchange::setHidden(*layer, false);
    return bound;
}

// All words of a line ask for the same whole-line image, so it is made once per lyric index, line
// text and style, then found in the cache.
std::shared_ptr<plat::Image> DrawImplement::image(LyricDrawHost& lyricView, const DrawInfo& info,
                                                  const std::string& styleName) {
    auto& cache = lyricView.lyricImageCache();
    if (auto cached = cache.getImagelyric(info.lyricIndex, info.lineText, styleName)) return cached;
    auto made = lyricView.imageProvider().createLyricImage(info.lineText, styleName, info.textSize);
    cache.addImage(made, info.lyricIndex, info.lineText, styleName);
    return made;
}

// Runs on every pass for a playing record; startAction turns away names that are already running,
// so repeated calls do not restart them. Indices outside the measured line are skipped.
void DrawImplement::act(LyricDrawHost& lyricView, ::AnimationDelegate* delegate, const DrawInfo& info,
                        std::int64_t tick, const DrawBinding& bound) {
    const auto& lines = lyricView.getLineWord(info.line);
    if (info.lyricIndex >= lines.size()) return;
    const LineWordInfo& line = lines[info.lyricIndex];
    // A negative word number means the record shows the whole line. Its activation runs as soon as
    // the record is playing, while the line's play animation also waits for the line's begin.
    if (info.wordNumber < 0) {
        startAction(delegate, kPlayWord, line, 0, bound,
                    [](::AnimationDelegate& d, const LineWordInfo& l, std::size_t, const plat::Rect& r,
                       const std::shared_ptr<plat::Layer>& layer) { return d.lineActive(l, r, layer); });
        if (tick >= line.begin) {
            startAction(delegate, kPlayLine, line, 0, bound,
                        [](::AnimationDelegate& d, const LineWordInfo& l, std::size_t, const plat::Rect& r,
                           const std::shared_ptr<plat::Layer>& layer) { return d.playingLine(l, r, layer); });
        }
        return;
    }
    const auto index = static_cast<std::size_t>(info.wordNumber);
    if (index >= line.keyWords.size()) return;
    startAction(delegate, kWordActive, line, index, bound,
                [](::AnimationDelegate& d, const LineWordInfo& l, std::size_t i, const plat::Rect& r,
                   const std::shared_ptr<plat::Layer>& layer) { return d.wordActive(l, i, r, layer); });
    // Word begins are relative to the line: with a line begin of 12000 and a word begin of 350,
    // the word plays from tick 12350. The cast keeps the sum signed, so a negative line begin
    // still compares correctly.
    if (tick >= line.begin + static_cast<std::int64_t>(line.keyWords[index].begin)) {
        startAction(delegate, kPlayWord, line, index, bound,
                    [](::AnimationDelegate& d, const LineWordInfo& l, std::size_t i, const plat::Rect& r,
                       const std::shared_ptr<plat::Layer>& layer) { return d.playingWord(l, i, r, layer); });
    }
}

// Each lyric text of the line was shown either whole or by words. If its whole-line object is
// waiting, that one is animated and its words are skipped.
void DrawImplement::deactivateLine(LyricDrawHost& lyricView, ::AnimationDelegate* delegate, std::int64_t line) {
    const auto& lines = lyricView.getLineWord(line);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const DrawKey lineKey{line, i, -1};
        if (changeDraws_.find(lineKey)) {
            deactivate(delegate, kLineDeActive, lines[i], 0, lineKey,
                       [](::AnimationDelegate& d, const LineWordInfo& l, std::size_t, const plat::Rect& r,
                          const std::shared_ptr<plat::Layer>& layer) { return d.lineDeActive(l, r, layer); });
            continue;
        }
        for (std::size_t j = 0; j < lines[i].keyWords.size(); ++j) {
            deactivate(delegate, kWordDeActive, lines[i], j, {line, i, static_cast<std::int64_t>(j)},
                       [](::AnimationDelegate& d, const LineWordInfo& l, std::size_t index, const plat::Rect& r,
                          const std::shared_ptr<plat::Layer>& layer) { return d.wordDeActive(l, index, r, layer); });
        }
    }
}

void DrawImplement::deactivate(::AnimationDelegate* delegate, std::string_view name, const LineWordInfo& line,
                               std::size_t index, const DrawKey& key, Ask ask) {
    // A word that no record showed has no layer to animate.
    const DrawBinding* leaving = changeDraws_.find(key);
    if (!leaving) return;
    // `leaving` points into the waiting list, so the entry is taken out only after startAction has
    // finished with it.
    const int started = startAction(delegate, name, line, index, *leaving, ask);
    if (started == 1) {
        // It stays shown until its animation ends, then goes back free.
        DrawBinding gone;
        changeDraws_.take(key, gone);
        leavingDraws_.push_back(std::move(gone.draw));
    } else if (started == 0) {
        // With nothing to run, the draw object stays in the waiting list and is freed at the end
        // of the pass, so the names filed under its tag are dropped.
        animationDraws_.erase(key.tag());
    }
}

int DrawImplement::startAction(::AnimationDelegate* delegate, std::string_view name, const LineWordInfo& line,
                               std::size_t index, const DrawBinding& bound, Ask ask) {
    const std::int64_t tag = bound.key.tag();
    // Checked before the delegate is asked, so a running animation does not cost a new one on
    // every pass.
    if (isRunning(tag, name)) return -1;
    const auto layer = bound.draw->attachLayer();
    if (!delegate || !layer) return 0;
    std::optional<AnimationData> data = ask(*delegate, line, index, layer->frame(), layer);
    if (!data || !data->animation) return 0;

    auto modal = std::make_shared<AnimationModal>();
    modal->tag = tag;
    modal->draw = bound.draw;
    modal->name = name;
    modal->nameFilters = data->nameFilters;
    modal->binding = bound.binding;
    plat::Animation& animation = *data->animation;
    // Together with the forward fill this holds the final state after the end, so the animation
    // stays on the layer until something removes it.
    animation.setRemovedOnCompletion(false);
    animation.setFillMode(plat::FillMode::Forwards);
    animation.setDelegate(shared_from_this());
    animation.setValue(kModalKey, plat::Value(plat::ObjectRef(modal)));
    if (data->nameFilters.filters) layer->setFilters(*data->nameFilters.filters);
    if (data->nameFilters.backgroundFilters) layer->setBackgroundFilters(*data->nameFilters.backgroundFilters);
    layer->addAnimation(data->animation, std::string(name));
    // Filed with the binding so that the stop report can drop this use's names without touching
    // those of a later one.
    animationDraws_[tag].push_back({std::string(name), bound.binding});
    return 1;
}

bool DrawImplement::isRunning(std::int64_t tag, std::string_view name) const {
    const auto it = animationDraws_.find(tag);
    return it != animationDraws_.end() &&
           std::any_of(it->second.begin(), it->second.end(), [&](const RunningName& r) { return r.name == name; });
}

void DrawImplement::animationDidStop(plat::Animation& animation, bool) {
    const auto modal = animation.value(kModalKey).objectAs<AnimationModal>();
    if (!modal) return;
    forgetRunning(*modal);
    // The finished animation may remain on the layer, and its modal holds the draw object that
    // holds that layer; clearing the value breaks the circle.
    animation.setValue(kModalKey, plat::Value::null());
    const auto layer = modal->draw->attachLayer();
    if (!layer) return;
    if (isDeactivation(modal->name)) {
        const auto leaving = std::find(leavingDraws_.begin(), leavingDraws_.end(), modal->draw);
        // Only an object still in the leaving list is freed, so a second report cannot put it on
        // the free list twice.
        if (leaving == leavingDraws_.end()) return;
        leavingDraws_.erase(leaving);
        layer->removeAllAnimations();
        layer->setHidden(true);
        modal->draw->clear();
        noUsingDraws_.push_back(modal->draw);
        return;
    }
    // A draw object recycled since the animation started shows another
    // record now: the report must not take that record's filters.
    if (usingDraws_.findBound(modal->tag, *modal->draw, modal->binding)) removeFilters(*layer, *modal);
}

void DrawImplement::forgetRunning(const AnimationModal& modal) {
    // Only the names its own binding filed: a newer binding of the same tag
    // keeps its animations listed.
    const auto it = animationDraws_.find(modal.tag);
    if (it == animationDraws_.end()) return;
    std::erase_if(it->second, [&](const RunningName& r) { return r.binding == modal.binding; });
    if (it->second.empty()) animationDraws_.erase(it);
}

// Filters are matched by name, and others stay in order: with blur and glow on the layer and glow
// named, blur remains.
void DrawImplement::removeFilters(plat::Layer& layer, const AnimationModal& modal) {
    const auto without = [](std::vector<plat::Filter> current, const std::vector<plat::Filter>& named) {
        std::erase_if(current, [&](const plat::Filter& f) {
            return std::any_of(named.begin(), named.end(), [&](const plat::Filter& n) { return n.name == f.name; });
        });
        return current;
    };
    if (const auto& named = modal.nameFilters.filters; named && !layer.filters().empty()) {
        layer.setFilters(without(layer.filters(), *named));
    }
    if (const auto& named = modal.nameFilters.backgroundFilters; named && !layer.backgroundFilters().empty()) {
        layer.setBackgroundFilters(without(layer.backgroundFilters(), *named));
    }
}

// Leaving objects are not touched; their own stop reports free them later, which does not depend
// on the forgotten names.
void DrawImplement::clear() {
    removeAnimations();
    for (auto& bound : usingDraws_) {
        bound.draw->clear();
        noUsingDraws_.push_back(std::move(bound.draw));
    }
    usingDraws_.clear();
}

std::shared_ptr<VirtualDraw> DrawImplement::boundDraw(const DrawKey& key) {
    const DrawBinding* bound = usingDraws_.find(key);
    return bound ? bound->draw : nullptr;
}

std::vector<std::string> DrawImplement::animationNames(std::int64_t tag) const {
    std::vector<std::string> names;
    if (const auto it = animationDraws_.find(tag); it != animationDraws_.end()) {
        for (const auto& running : it->second) names.push_back(running.name);
    }
    return names;
}
