/*
 * Asks the update service for news, turns the answer into a prompt type and shows the text and
 * buttons for that type. A manual check through getController() returns the prompt at once and
 * fills it when the answer arrives; the automatic check fetches the prompt only for an offer. Both
 * paths end in setViewModel(), which stores the answer, sets type_ and queues
 * refreshUpdateViewType() on the main queue. Clicks read the same type_ to choose between starting
 * the download and just closing. registerClasses() registers the builders under the names that the
 * getters pass to the window registry.
 */
#include "shell/update/UpdateViewController.h"

#include "foundation/controls/ZQButton.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/guarded/NullObject.h"
#include "foundation/identity/ApplicationInfo.h"
#include "platform/app/ClassRegistry.h"
#include "platform/app/UserDefaults.h"
#include "platform/controls/TextField.h"
#include "platform/runloop/Clock.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/Window.h"
#include "platform/view/WindowController.h"
#include "service/update/AppUpdateBLL.h"
#include "shell/update/UpdateView.h"
#include "shell/update/UpdatingViewController.h"
#include "windows/ContentWindow.h"
#include "windows/NativeControllerClass.h"
#include "windows/WindowManager.h"

#include <algorithm>
#include <ctime>

namespace {

const plat::Rect kPromptFrame{0, 0, 400, 220};
const plat::Color kBlue{66.0 / 255.0, 153.0 / 255.0, 244.0 / 255.0, 1};
const plat::Color kGreyText = plat::Color::grey(0.2, 1);

plat::AttributedString buttonTitle(const std::string& text, const plat::Color& colour, double size) {
    plat::TextAttributes attributes;
    attributes.font = plat::Font::systemFont(size);
    attributes.foreground = colour;
    attributes.paragraph = plat::ParagraphStyle{.alignment = plat::TextAlignment::center};
    return plat::AttributedString(text, attributes);
}

class UpdateViewInterface final : public plat::InterfaceBuilder {
public:
    std::vector<plat::ObjectRef> build(const plat::ObjectRef& /*owner*/) override {
        return {std::make_shared<UpdateViewController>()};
    }
};

class UpdatingViewInterface final : public plat::InterfaceBuilder {
public:
    // Unlike the prompt's builder, which returns a bare view controller, this one brings its own
    // titled window inside a window controller. The window's 360 by 130 matches the root view made
    // in UpdatingViewController::loadView().
    std::vector<plat::ObjectRef> build(const plat::ObjectRef& /*owner*/) override {
        const auto window =
            plat::Window::create({0, 0, 360, 130}, plat::kWindowStyleTitled | plat::kWindowStyleClosable);
        const auto controller = std::make_shared<plat::WindowController>();
        controller->setWindow(window);
        controller->setContentViewController(std::make_shared<UpdatingViewController>());
        return {controller};
    }
};

class UpdateViewControllerClass final : public NativeControllerClass {
public:
    // Goes through getController(), so a page that asks for the prompt also starts a manual check.
    std::shared_ptr<CommonViewController> getController() override { return UpdateViewController::getController(); }
};

}  // namespace

void UpdateViewController::registerClasses() {
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().registerClass<UpdateViewInterface>(name());
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().registerClass<UpdatingViewInterface>(
        UpdatingViewController::name());
    plat::ClassRegistry<NativeControllerClass>::shared().registerClass<UpdateViewControllerClass>(
        "UpdateViewController");
}

// Looks for a registered prompt first, so repeated calls share one. The result is null when the
// registry yields no object of this class.
std::shared_ptr<UpdateViewController> UpdateViewController::getControllerWithoutRequest() {
    auto& registry = WindowManager::shared();
    if (auto existing = std::dynamic_pointer_cast<UpdateViewController>(registry.getViewController(name()))) {
        return existing;
    }
    return std::dynamic_pointer_cast<UpdateViewController>(registry.viewController(name(), FrameType::ContentWindow));
}

std::shared_ptr<UpdateViewController> UpdateViewController::getController() {
    auto controller = getControllerWithoutRequest();
    // The request holds the prompt weakly, so a pending check doesn't keep it alive; an answer
    // that comes after it is gone is dropped.
    const std::weak_ptr<UpdateViewController> weak = controller;
    AppUpdateBLL().requestUpdateWithType(AppUpdateDAL::kManual, [weak](const UpdateViewModel& model) {
        ZQDispatch::main(ZQBlockObj::blockObj([weak, model] {
            if (const auto self = weak.lock()) self->setViewModel(model);
        }));
    });
    return controller;
}

std::int64_t UpdateViewController::todayMonthDay() {
    const std::time_t now = std::chrono::system_clock::to_time_t(plat::wallClockNow());
    std::tm local{};
    localtime_r(&now, &local);
    // tm_mon counts from 0, so 5 March gives (2 + 1) * 100 + 5 = 305 and 31 December gives 1231.
    return (local.tm_mon + 1) * 100 + local.tm_mday;
}

bool UpdateViewController::shouldCheckUpdate() {
    // If the reminder was put off on 5 March, the stored 305 equals today's number and the answer
    // is false; on 6 March today's number is 306 and the check may run again.
    const std::int64_t remembered = plat::UserDefaults::standard().integerForKey(kRememberKey);
    return remembered != todayMonthDay();  // nothing remembered reads 0, which is no day
}

// Doesn't consult shouldCheckUpdate() itself: a caller that wants to respect the remembered day
// must ask first.
void UpdateViewController::checkUpdateAutomatically() {
    AppUpdateBLL().requestUpdateWithType(AppUpdateDAL::kAutomatic, [](const UpdateViewModel& model) {
        // Answers other than an offer, failures included, end here silently, before any window is
        // made.
        if (promptTypeOf(model) != kOffered) return;
        ZQDispatch::main(ZQBlockObj::blockObj([model] {
            // The prompt is fetched inside the main queue block because windows belong to the main
            // thread, while this check may start on any thread.
            const auto prompt = getControllerWithoutRequest();
            if (!prompt) return;
            prompt->setViewModel(model);
            prompt->showWithHandler(nullptr);
        }));
    });
}

void UpdateViewController::showWithHandler(std::function<void()> handler) {
    registry().showViewController(std::static_pointer_cast<CommonViewController>(shared_from_this()), "",
                                  ShowType::Child, std::move(handler));
}

void UpdateViewController::hideWithHandler(std::function<void()> handler) {
    registry().closeViewController(std::static_pointer_cast<CommonViewController>(shared_from_this()),
                                   std::move(handler));
}

void UpdateViewController::setViewModel(const UpdateViewModel& model) {
    // Stored before setType(), because the refresh queued there reads the offer's text and type
    // from viewModel_.
    viewModel_ = model;
    view()->setNeedsDisplay();
    setType(promptTypeOf(model));
}

// Sets the value at once but leaves the redraw to the main queue. The block reads type_ when it
// runs, so after two quick calls both refreshes show the later type.
void UpdateViewController::setType(std::uint64_t type) {
    type_ = type;
    const std::weak_ptr<plat::ViewController> weak = weak_from_this();
    ZQDispatch::main(ZQBlockObj::blockObj([weak] {
        if (const auto self = std::static_pointer_cast<UpdateViewController>(weak.lock()))
            self->refreshUpdateViewType();
    }));
}

void UpdateViewController::refreshUpdateViewType() {
    // Asks for the view first, since the buttons used below are made in loadView().
    view();
    // The look of an offer is set first; the cases below change only what differs for their type.
    // An unknown type keeps these titles and the old text.
    rightButton_->setAttributedTitle(buttonTitle("立即更新", plat::Color::white(), 15), ZQButton::kNormal);
    rightButton_->setBackgroundColor(kBlue, ZQButton::kNormal);
    leftButton_->setDefault();
    leftButton_->setAttributedTitle(buttonTitle("以后再说", kGreyText, 15), ZQButton::kNormal);

    // For types with nothing to install, this replaces the title set above with a plain
    // acknowledgement. It is called only within this method, so capturing this is enough.
    const auto gotIt = [this] {
        rightButton_->setAttributedTitle(buttonTitle("我知道了", plat::Color::white(), 16), ZQButton::kNormal);
    };
    switch (type_) {
        case kLatest:
            leftButton_->setHidden(true);
            setContent({"Plimo音乐", "已是最新版本", "当前使用版本为MAC V" + ApplicationInfo::appVersionString()});
            gotIt();
            break;
        case kOffered:
            // An offer whose model type is 2 hides the left button, which leaves only the button
            // that starts the download.
            leftButton_->setHidden(viewModel_.type == 2);
            leftButton_->setAttributedTitle(buttonTitle("明天提醒我", kGreyText, 15), ZQButton::kNormal);
            // The offer's text arrives as one string with "|" between the lines: "A|B|C" becomes
            // three lines, which setContent() styles by position.
            setContent(componentsSeparatedByString(plat::Value(viewModel_.info), "|"));
            break;
        case kFailed:
            leftButton_->setHidden(true);
            // The empty first line keeps the headline in second place, where setContent() uses the
            // large font.
            setContent({"", "当前网络不可用", "请检查您的网络设置，稍后再试"});
            gotIt();
            break;
        default: break;
    }
}

// Styles by place: the first line gets 15 points, the second 28 as the headline, and the rest 14
// in grey. An empty list clears the text.
void UpdateViewController::setContent(const std::vector<std::string>& lines) {
    plat::AttributedString text;
    for (const auto& line : lines) {
        // A line repeated later takes the look of its first place.
        const auto position = std::find(lines.begin(), lines.end(), line) - lines.begin();
        plat::TextAttributes attributes;
        attributes.paragraph = plat::ParagraphStyle{.lineSpacing = 4};
        if (position == 0) {
            attributes.font = plat::Font::systemFont(15);
        } else if (position == 1) {
            attributes.font = plat::Font::systemFont(28);
        } else {
            attributes.font = plat::Font::systemFont(14);
            attributes.foreground = plat::Color::grey(0.5, 1);
        }
        text.append(line + "\n", attributes);
    }
    view();
    textField_->setAttributedStringValue(std::move(text));
}

// The right button serves all types: it starts the download for an offer and otherwise only closes
// the prompt.
void UpdateViewController::updateClick() {
    if (type_ == kOffered) return update();
    cancel();
}

void UpdateViewController::cancelClick() {
    // Only putting off an offer stores the day, which shouldCheckUpdate() later compares. It is
    // written before the prompt closes.
    if (type_ == kOffered) plat::UserDefaults::standard().setObject(kRememberKey, todayMonthDay());
    cancel();
}

void UpdateViewController::update() { _innerDownloadInstallPackage(); }

void UpdateViewController::cancel() { hideWithHandler(nullptr); }

void UpdateViewController::_innerDownloadInstallPackage() {
    const auto updating = UpdatingViewController::getController();
    if (!updating) return;
    // Address and hash must be set before the window is shown: its viewDidAppear() starts the
    // download and reads both.
    updating->downloadURLString = viewModel_.downloadURL;
    updating->verification = viewModel_.verification;
    const std::weak_ptr<plat::ViewController> weak = weak_from_this();
    // The prompt closes from the handler given to the download window, not before. It is held
    // weakly in case it goes away first.
    updating->showWithHandler([weak] {
        if (const auto self = std::static_pointer_cast<UpdateViewController>(weak.lock()))
            self->hideWithHandler(nullptr);
    });
}

void UpdateViewController::loadControllerCompleted() {
    CommonViewController::loadControllerCompleted();
    const auto host = window();
    // Without a window there is nothing to style. The key, main and title button settings further
    // down apply only when the host is a ContentWindow.
    if (!host) return;
    host->setTitlebarAppearsTransparent(true);
    host->setTitleVisibility(plat::TitleVisibility::Hidden);
    host->setStyleMask(plat::kWindowStyleFullSizeContentView);
    host->setMovableByWindowBackground(true);
    host->setBackgroundColor(plat::Color::clear());
    host->setOpaque(true);
    if (const auto content = std::dynamic_pointer_cast<ContentWindow>(host)) {
        content->setIsCanBecomeKeyWindow(true);
        content->setIsCanBecomeMainWindow(true);
        content->setTitleButtonLayout(TitleButtonLayout::kMarginFromTop);
    }
}

void UpdateViewController::loadView() {
    const auto root = std::make_shared<plat::View>(kPromptFrame);
    needUpdateView_ = UpdateView::create(kPromptFrame);
    // The text covers heights 60 to 200, clear of the hairline that ends at 50; the buttons fill
    // 10 to 40 below it.
    textField_ = std::make_shared<plat::TextField>(plat::Rect{24, 60, 352, 140});
    textField_->setEditable(false);
    textField_->setBordered(false);
    textField_->setDrawsBackground(false);
    textField_->setWraps(true);
    rightButton_ = ZQButton::create({284, 10, 96, 30});
    leftButton_ = ZQButton::create({176, 10, 96, 30});
    // shared_from_this() needs a shared_ptr that already owns the controller, so the view can't be
    // loaded from the constructor.
    const std::shared_ptr<plat::Responder> self = shared_from_this();
    rightButton_->setTarget(self);
    // The action strings must match the answerAction() names below, which lead the clicks to
    // updateClick() and cancelClick().
    rightButton_->setAction("updateClick:");
    leftButton_->setTarget(self);
    leftButton_->setAction("cancelClick:");
    answerAction("updateClick:", [this](const plat::Object*) { updateClick(); });
    answerAction("cancelClick:", [this](const plat::Object*) { cancelClick(); });
    for (const auto& view : std::initializer_list<std::shared_ptr<plat::View>>{textField_, leftButton_, rightButton_}) {
        needUpdateView_->addSubview(view);
    }
    root->addSubview(needUpdateView_);
    setView(root);
}

void UpdateViewController::viewDidLoad() {
    needUpdateView_->setHidden(false);
    // Stays hidden until refreshUpdateViewType() knows the type; only an offer can show it.
    leftButton_->setHidden(true);
}
