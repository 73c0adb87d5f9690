/*
 * Makes the short bar reachable by name, builds its view and embeds it in the now-playing page.
 * Loading the view creates the bar with this controller as the buttons' target, ties each action
 * name to a member function, and only then binds the outlets to the playing state. A click thus
 * travels from the button through its action name to a method here and on to
 * PlayControllerHandler. Showing and hiding go through the registry, which is handed the caller's
 * handler.
 */
#include "views/full/FullViewController.h"

#include "platform/app/ClassRegistry.h"
#include "platform/view/InterfaceBuilder.h"
#include "player/controls/PlayControllerHandler.h"
#include "views/full/FullView.h"
#include "views/full/FullViewLayout.h"
#include "views/portrait/PortraitViewController.h"
#include "windows/NativeControllerClass.h"

#include <string_view>
#include <utility>

namespace {

class FullViewInterface final : public plat::InterfaceBuilder {
public:
    std::vector<plat::ObjectRef> build(const plat::ObjectRef& /*owner*/) override {
        return {std::make_shared<FullViewController>()};
    }
};

// The page below reaches the bar by these names, never by its type.
static_assert(std::string_view(FullViewController::kName) == PortraitViewController::kShortBarName);
constexpr const char* kNativeClass = PortraitViewController::kShortBarClass;

}  // namespace

void FullViewController::registerClasses(WindowManager& windows) {
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().registerClass<FullViewInterface>(kName);
    // The factory keeps a reference to `windows`, so the manager must outlive the registration.
    plat::ClassRegistry<NativeControllerClass>::shared().registerClass(kNativeClass, [&windows] {
        return std::make_shared<RegisteredControllerClass<FullViewController>>(windows, kName, FrameType::View);
    });
}

std::shared_ptr<FullView> FullViewController::fullView() { return std::static_pointer_cast<FullView>(view()); }

void FullViewController::loadView() {
    // shared_from_this() needs the controller to be held by a shared_ptr already, so the view is
    // built here and not in a constructor.
    const auto bar = FullViewLayout::make(shared_from_this());
    setView(bar);
    answerButtons();
    // What loading the interface does once its objects are wired.
    bar->awakeFromNib();
}

void FullViewController::answerButtons() {
    // These names must match the action strings FullViewLayout gives the buttons, colon included;
    // the compiler does not check it.
    const std::pair<const char*, void (FullViewController::*)()> actions[]{
        {"preClick:", &FullViewController::preClick},   {"playClick:", &FullViewController::playClick},
        {"nextClick:", &FullViewController::nextClick}, {"likeClick:", &FullViewController::likeClick},
        {"modeClick:", &FullViewController::modeClick}, {"deleteClick:", &FullViewController::deleteClick},
    };
    for (const auto& [action, method] : actions) {
        // The member pointer is copied out of the table, which is gone when this method returns.
        answerAction(action, [this, method = method](const plat::Object*) { (this->*method)(); });
    }
}

void FullViewController::showWithHandler(std::function<void()> handler) {
    const auto bar = view();
    if (const auto page = PortraitViewController::getController()) {
        const double pageWidth = page->view()->bounds().width();
        const plat::Size size = bar->frame().size;
        // Centres the bar: a page 1000 wide and a bar 360 wide give x = 320. Without a page the
        // frame stays as it is, and the show request still goes out.
        bar->setFrame({(pageWidth - size.width) * 0.5, 0, size.width, size.height});
    }
    registry().showViewController(std::static_pointer_cast<CommonViewController>(shared_from_this()),
                                  PortraitViewController::name(), ShowType::Child, std::move(handler));
}

void FullViewController::hideWithHandler(std::function<void()> handler) {
    registry().closeViewController(std::static_pointer_cast<CommonViewController>(shared_from_this()),
                                   std::move(handler));
}

void FullViewController::preClick() { PlayControllerHandler::preClick(); }
void FullViewController::playClick() { PlayControllerHandler::playClick(); }
void FullViewController::nextClick() { PlayControllerHandler::nextClick(); }
void FullViewController::likeClick() { PlayControllerHandler::likeClick(); }
void FullViewController::modeClick() { PlayControllerHandler::modeClick(); }
void FullViewController::deleteClick() { PlayControllerHandler::deleteSongClick(); }
