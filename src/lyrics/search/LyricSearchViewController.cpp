/*
 * Runs a window that looks up lyrics for the playing song and lets the user page through previews
 * and pick one. Loading the view copies the song's data from the shared context, splits its name
 * into singer and title and starts a first search; the search button starts later ones from the
 * edited fields. Answers move to the main queue, where a row of previews is built. index_ is the
 * shown page and indexes both handlers_ and pageModels_, so the three must stay in step. Choosing
 * a page hands its model to the song and closes the window.
 */
#include "lyrics/search/LyricSearchViewController.h"

#include "foundation/controls/LeftViewTextField.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/controls/ZQButton.h"
#include "lyrics/lookup/LyricManager.h"
#include "lyrics/lookup/LyricModel.h"
#include "lyrics/search/LyricContainerView.h"
#include "lyrics/view/LyricView.h"
#include "lyrics/view/LyricViewLogicHandler.h"
#include "platform/app/ClassRegistry.h"
#include "platform/controls/ScrollView.h"
#include "platform/controls/TextField.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Font.h"
#include "platform/layer/Layer.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/Screen.h"
#include "platform/view/Window.h"
#include "player/playback/PlayingInfo.h"
#include "windows/ContentWindow.h"
#include "windows/WindowManager.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view kSeparator = " - ";
constexpr double kSeparatorFromTop = 45;
constexpr double kButtonFontSize = 14;
constexpr double kPressedAlpha = 0.7;

const plat::Color kBlue{66.0 / 255.0, 153.0 / 255.0, 244.0 / 255.0, 1};
const plat::Color kHoverBlue{69.0 / 255.0, 160.0 / 255.0, 1, 1};

class LyricSearchInterface final : public plat::InterfaceBuilder {
public:
    explicit LyricSearchInterface(const ViewContext& context) : context_(context) {}
    std::vector<plat::ObjectRef> build(const plat::ObjectRef& /*owner*/) override {
        // The controller has to be owned by a shared_ptr before its view loads, as loadView() and
        // the show and hide methods call shared_from_this().
        return {std::make_shared<LyricSearchViewController>(context_)};
    }

private:
    const ViewContext context_;
};

/// The parts of `text` between the separators, as the song name's
/// "singer - title" is read: "a - b - c" has three.
std::vector<std::string> splitAtSeparator(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // For "a - b - c" the separator is found at 1 and the next part starts at 4, then it is found
    // at 5 and the next part starts at 8.
    for (std::size_t found; (found = text.find(kSeparator, start)) != std::string::npos;
         start = found + kSeparator.size()) {
        parts.push_back(text.substr(start, found - start));
    }
    // The rest after the last separator is added even when empty, so the result has at least one
    // part; a text without a separator comes back whole.
    parts.push_back(text.substr(start));
    return parts;
}

plat::AttributedString buttonTitle(const std::string& text, const plat::Color& colour) {
    plat::TextAttributes attributes;
    attributes.font = plat::Font::systemFont(kButtonFontSize, plat::Font::Weight::thin);
    attributes.foreground = colour;
    attributes.paragraph = plat::ParagraphStyle{.alignment = plat::TextAlignment::center};
    return plat::AttributedString(text, attributes);
}

// Turns an empty text into nullopt, so the lookup is told that there is no hash instead of being
// given an empty one.
std::optional<std::string> present(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace

void LyricSearchViewController::registerClasses(const ViewContext& context) {
    // The factory holds its own copy of the context, so the caller's need not outlive the
    // registration.
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().registerClass(
        kName, [context] { return std::make_shared<LyricSearchInterface>(context); });
}

void LyricSearchViewController::loadControllerCompleted() {
    CommonViewController::loadControllerCompleted();
    // Here, when the registry has made it: every road that opens the window
    // by name gets the same fixed size.
    const auto host = window();
    if (!host) return;
    const plat::Size size = view()->bounds().size;
    // Equal minimum and maximum sizes leave the user nothing to resize.
    host->setMinSize(size);
    host->setMaxSize(size);
    // The window has its own exit button.
    if (auto* content = dynamic_cast<ContentWindow*>(host.get())) content->setShowStandButtonsType(0);
}

LyricSearchViewController::LyricSearchViewController(const ViewContext& context) : context_(context) {}

// Defined here because the header only declares LyricViewLogicHandler, and destroying the
// unique_ptrs in handlers_ needs the complete type.
LyricSearchViewController::~LyricSearchViewController() = default;

void LyricSearchViewController::loadView() {
    outlets_ = LyricSearchLayout::make(shared_from_this());
    setView(outlets_.view);
    const std::pair<const char*, void (LyricSearchViewController::*)()> actions[]{
        {"buttonOfSearchDidClicked:", &LyricSearchViewController::buttonOfSearchDidClicked},
        {"buttonOfPreDidClicked:", &LyricSearchViewController::buttonOfPreDidClicked},
        {"buttonOfNextDidClicked:", &LyricSearchViewController::buttonOfNextDidClicked},
        {"buttonOfUseDidClicked:", &LyricSearchViewController::buttonOfUseDidClicked},
        {"buttonOfExitDidClicked:", &LyricSearchViewController::buttonOfExitDidClicked},
        {"close:", &LyricSearchViewController::close},
    };
    // The table is local to this call, so each answer keeps its own copy of the member pointer.
    for (const auto& [action, method] : actions) {
        answerAction(action, [this, method = method](const plat::Object*) { (this->*method)(); });
    }
}

// The order matters: takeCurrentSong() fills the terms that both the first search and the fields
// use, and followFields() reads the fields back, so they must already hold those terms.
void LyricSearchViewController::viewDidLoad() {
    view()->setWantsLayer(true);
    view()->layer()->setBackgroundColor(plat::Color::white());
    takeCurrentSong();
    handlers_.clear();
    searchLyric();
    outlets_.textFieldOfSinger->setStringValue(singer_);
    outlets_.textFieldOfSong->setStringValue(songName_);
    styleFields();
    followFields();
    subscriptions_.push_back(index_.observe(plat::Observable<std::int64_t>::kInitial, [this](const std::int64_t&) {
        // The update is queued, not run at once. showLyricModels() sets the index before it
        // rebuilds the pages, so an immediate update would count the pages of the earlier answer.
        plat::DispatchQueue::main()->async([weak = weak_from_this()] {
            if (const auto self = std::static_pointer_cast<LyricSearchViewController>(weak.lock())) {
                self->indexDidChange();
            }
        });
    }));
    styleButtons();
    addSeparator();
    closeWhenNoLongerKey();
}

void LyricSearchViewController::takeCurrentSong() {
    {
        // The lock covers all the reads, so that name, hash and duration belong to the same song;
        // the splitting below works on the copy and needs no lock.
        std::lock_guard lock(*context_.song);
        keyword_ = context_.song->songName;
        // A song without a songHash is looked up by its localHash; if that is empty too,
        // searchLyric() passes no hash.
        songHash_ = context_.song->songHash.empty() ? context_.song->localHash : context_.song->songHash;
        duration_ = context_.song->duration;
    }
    const auto parts = splitAtSeparator(keyword_);
    // Only the outer parts are used: "a - b - c" gives singer "a" and title "c". A name without a
    // separator leaves both empty for the user to fill in.
    if (parts.size() >= 2) {
        singer_ = parts.front();
        songName_ = parts.back();
    } else {
        singer_.clear();
        songName_.clear();
    }
}

void LyricSearchViewController::styleFields() {
    // On a screen with a scale of 2, half a point is one physical pixel; at a scale of 1 a full
    // point is needed for that.
    const double borderWidth = plat::Screen::mainScreen()->backingScaleFactor() > 1 ? 0.5 : 1.0;
    for (const auto& field : {outlets_.textFieldOfSinger, outlets_.textFieldOfSong}) {
        field->setFocusRingType(plat::FocusRingType::None);
        field->setWantsLayer(true);
        field->setNormalBorderColor(plat::Color{0, 0, 0, 0.1});
        field->setSelectedBorderColor(plat::Color{0, 0, 0, 0.2});
        field->setSelected(false);
        field->layer()->setBorderWidth(borderWidth);
        field->setBezeled(false);
        field->setBordered(false);
    }
    outlets_.textFieldOfSinger->setNeedUnfocusResponder(outlets_.textFieldOfSong);
    outlets_.textFieldOfSong->setNeedUnfocusResponder(outlets_.textFieldOfSinger);
}

void LyricSearchViewController::followFields() {
    const auto follow = [](std::string& term) {
        // The handler writes straight into the member given by reference, so searchLyric() finds
        // the edited text in singer_ and songName_ without asking the fields.
        return [&term](plat::TextField& field) { term = field.stringValue(); };
    };
    outlets_.textFieldOfSinger->setChangeHandler(follow(singer_));
    outlets_.textFieldOfSong->setChangeHandler(follow(songName_));
    singer_ = outlets_.textFieldOfSinger->stringValue();
    songName_ = outlets_.textFieldOfSong->stringValue();
}

void LyricSearchViewController::styleButtons() {
    auto& use = *outlets_.buttonOfUse;
    for (const unsigned state : {ZQButton::kNormal, ZQButton::kHover, ZQButton::kHighlighted}) {
        use.setAttributedTitle(buttonTitle("使用", plat::Color::white()), state);
    }
    use.setBackgroundColor(kBlue, ZQButton::kNormal);
    use.setBackgroundColor(kHoverBlue, ZQButton::kHover);

    auto& search = *outlets_.buttonOfSearch;
    search.setAttributedTitle(buttonTitle("搜索", kBlue), ZQButton::kNormal);
    search.setAttributedTitle(buttonTitle("搜索", kBlue), ZQButton::kHover);
    // The pressed title keeps the same blue and only fades to an alpha of 0.7.
    search.setAttributedTitle(buttonTitle("搜索", plat::Color{kBlue.red, kBlue.green, kBlue.blue, kPressedAlpha}),
                              ZQButton::kHighlighted);
}

void LyricSearchViewController::addSeparator() {
    const plat::Rect bounds = view()->bounds();
    auto line = std::make_shared<plat::Layer>();
    line->setBackgroundColor(plat::Color{0, 0, 0, 0.1});
    // The y axis runs up from the bottom edge, so in a view 500 high the line lies at 455, which
    // is 45 below the top.
    line->setFrame({0, bounds.height() - kSeparatorFromTop, bounds.width(), 0.5});
    view()->layer()->addSublayer(line);
}

void LyricSearchViewController::closeWhenNoLongerKey() {
    subscriptions_.push_back(plat::NotificationCenter::defaultCenter().addObserver(
        plat::kWindowDidResignKeyNotification, [weak = weak_from_this()](const plat::Notification& note) {
            const auto self = std::static_pointer_cast<LyricSearchViewController>(weak.lock());
            if (!self) return;
            const auto host = self->window();
            // The observer is not bound to one window when it is added, so the sender is compared
            // with the controller's own window; another window losing key must not close this one.
            if (host && note.object.object().get() == host.get()) self->close();
        }));
}

// Pages count from 0 but show from 1: with 5 pages, index 0 reads "1/5" and disables the previous
// button, index 4 reads "5/5" and disables the next one. With no pages the text means nothing, but
// showPageControls() hides it and both buttons.
void LyricSearchViewController::indexDidChange() {
    const std::int64_t shown = index();
    const auto pages = handlers_.size();
    char text[48];
    std::snprintf(text, sizeof text, "%" PRId64 "/%zu", shown + 1, pages);
    outlets_.textFieldOfIndex->setStringValue(text);
    outlets_.buttonOfPrevious->setEnabled(shown != 0);
    outlets_.buttonOfNext->setEnabled(static_cast<std::size_t>(shown + 1) != pages);
}

void LyricSearchViewController::showWithHandler(std::function<void()> handler) {
    open_ = true;
    registry().showViewController(std::static_pointer_cast<CommonViewController>(shared_from_this()), kParentWindowName,
                                  ShowType::Child, std::move(handler));
}

void LyricSearchViewController::hideWithHandler(std::function<void()> handler) {
    // Ordering the window out makes it resign key, which asks to close again.
    if (!open_) {
        // A caller waiting for the end of the hiding still gets its handler called when the window
        // is already closed.
        if (handler) handler();
        return;
    }
    // Cleared before the registry is called, so that a close() arriving during the closing meets
    // the check above and does not start a second one.
    open_ = false;
    registry().closeViewController(std::static_pointer_cast<CommonViewController>(shared_from_this()),
                                   std::move(handler));
}

void LyricSearchViewController::didControllerHide(const FinishHandler& handler) {
    // Also when the registry closes the window by name.
    open_ = false;
    CommonViewController::didControllerHide(handler);
}

void LyricSearchViewController::close() { hideWithHandler(nullptr); }

void LyricSearchViewController::searchLyric() {
    // Each search takes a new number and its answer carries it along. If search 2 starts before
    // answer 1 arrives, answer 1 compares 1 with 2 and is dropped, however late it comes.
    const std::uint64_t serial = ++searchSerial_;
    const std::weak_ptr<plat::ViewController> weak = weak_from_this();
    LyricManager::shared()->getLyricWithKeyword(
        singer_ + std::string(kSeparator) + songName_, duration_, present(songHash_), true,
        [weak, serial](const LyricManager::Models& models, std::int64_t /*type*/) {
            // The answer comes on a parsing thread: it is stored and shown on
            // the main queue, and only for the window's latest search.
            plat::DispatchQueue::main()->async([weak, serial, models] {
                const auto self = std::static_pointer_cast<LyricSearchViewController>(weak.lock());
                // open_ starts out true, so the answer to the search begun in viewDidLoad() counts
                // even if showWithHandler() has not run yet.
                if (!self || !self->open_ || serial != self->searchSerial_) return;
                self->showLyricModels(models);
            });
        });
}

void LyricSearchViewController::showLyricModels(std::vector<std::shared_ptr<LyricModel>> models) {
    lyricModels_.clear();
    lyricModels_ = std::move(models);
    // Goes together with the scroll back to 0 below: the page buttons move the container and the
    // index by one step each, so both must start from the first page.
    index_.set(0);
    auto& container = *outlets_.lyricContainerView;
    container.reset();
    // The pages of an earlier answer may have been paged on.
    container.scrollToXPosition(0);
    while (!container.subviews().empty()) container.subviews().back()->removeFromSuperview();
    handlers_.clear();
    pageModels_.clear();
    for (const auto& model : lyricModels_) {
        // A model without lyric data gets no page. The page number is the count of pages built so
        // far, so no gap is left: of models A, an empty one and C, A becomes page 0 and C page 1.
        if (!model || !model->lyricDic()) continue;
        addPage(model, handlers_.size(), lyricModels_.size());
    }
    showPageControls();
    outlets_.scrollView->setDocumentView(outlets_.lyricContainerView);
}

void LyricSearchViewController::addPage(const std::shared_ptr<LyricModel>& model, std::size_t page, std::size_t pages) {
    const auto preview = LyricView::create(outlets_.scrollView->bounds(), context_);
    preview->setShowHint(false);
    preview->setShowLyricInfo(false);
    preview->setTransparentHitTest(true);
    auto driver = std::make_unique<LyricViewLogicHandler>(context_.hub, preview, std::vector<std::int64_t>{0}, 1,
                                                          std::string(kNoLyricTitle), true, nullptr);
    preview->setVerScrollLayout();
    driver->setLyric(model);
    // Both lists grow here by one entry per page, so an index into handlers_ also finds its model
    // in pageModels_. An index into lyricModels_ may differ, as that list keeps the skipped
    // models.
    handlers_.push_back(std::move(driver));
    pageModels_.push_back(model);
    auto& container = *outlets_.lyricContainerView;
    container.addSubview(preview);
    const double width = preview->frame().width();
    // Pages lie side by side, each one preview wide: with previews 300 wide, page 2 starts at x =
    // 600.
    preview->setFrameOrigin({static_cast<double>(page) * width, preview->frame().minY()});
    // The first page sets the container's width once for the whole answer, from the number of
    // models passed in.
    if (page == 0) container.setFrameSize({static_cast<double>(pages) * width, container.frame().height()});
}

// No page shows only the not-found view, one page shows the label and the use button, and two or
// more add the previous and next buttons.
void LyricSearchViewController::showPageControls() {
    const bool found = !handlers_.empty();
    outlets_.viewOfNotFound->setHidden(found);
    outlets_.textFieldOfIndex->setHidden(!found);
    outlets_.buttonOfUse->setHidden(!found);
    const bool paged = handlers_.size() >= 2;
    outlets_.buttonOfPrevious->setHidden(!paged);
    outlets_.buttonOfNext->setHidden(!paged);
}

void LyricSearchViewController::buttonOfPreDidClicked() {
    if (handlers_.empty() || index() <= 0) return;
    outlets_.lyricContainerView->previous();
    index_.set(index() - 1);
}

void LyricSearchViewController::buttonOfNextDidClicked() {
    // The size is made signed before 1 is taken off, so it compares properly with the signed
    // index. With 3 pages the last index is 2, and a press there does nothing.
    if (handlers_.empty() || index() >= static_cast<std::int64_t>(handlers_.size()) - 1) return;
    outlets_.lyricContainerView->next();
    index_.set(index() + 1);
}

void LyricSearchViewController::buttonOfUseDidClicked() {
    // The window closes on the first press; a second one before it has
    // gone changes nothing.
    if (used_) return;
    used_ = true;
    const auto shown = static_cast<std::size_t>(index());
    // With no pages the index is still 0 and fails this check, so nothing is chosen and the window
    // just closes.
    if (shown < pageModels_.size()) {
        const auto model = pageModels_[shown];
        context_.song->changeCurrentLyricTo(model);
        // The block holds the model itself and not the controller, so the answer is still posted
        // if the window is gone by then. Being queued, it runs after this press has been handled.
        plat::DispatchQueue::main()->async([model] { LyricManager::postAnswer({model}, LyricManager::kTypeLookedUp); });
    }
    close();
}
