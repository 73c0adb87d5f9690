/*
 * Opens the About window from two entrances, the menu item and a page's request by name, both of
 * which end in ZQStartMenu::about. That method builds the window through the interface registered
 * under "About", so registerInterface has to run first. The menu holds the open window and, as its
 * delegate, lets go of it when it closes.
 */
#include "shell/about/ZQStartMenu.h"

#include "foundation/identity/AppBundleInfo.h"
#include "platform/app/ClassRegistry.h"
#include "platform/system/SystemLog.h"
#include "platform/view/Application.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/Responder.h"
#include "platform/view/WindowController.h"
#include "shell/about/ZQAboutViewController.h"
#include "shell/about/ZQAboutWindow.h"
#include "windows/NativeControllerClass.h"

namespace {

class AboutInterface final : public plat::InterfaceBuilder {
public:
    std::vector<plat::ObjectRef> build(const plat::ObjectRef& /*owner*/) override {
        const auto window = plat::Window::make<ZQAboutWindow>();
        const auto controller = std::make_shared<plat::WindowController>();
        controller->setWindow(window);
        controller->setContentViewController(std::make_shared<ZQAboutViewController>());
        return {controller, window};
    }
};

/// The About of the installed main menu: the menu is not drawn on this
/// desktop, so pages open its window by name, through this controller.
class AboutPageRoad final : public CommonViewController {
public:
    // Looks through the main menu's submenus for a ZQStartMenu; the handler runs even when there
    // is none and nothing was opened.
    void showWithHandler(std::function<void()> handler) override {
        if (const auto& main = plat::Application::shared().mainMenu()) {
            for (const auto& top : main->items()) {
                if (const auto start = std::dynamic_pointer_cast<ZQStartMenu>(top->submenu())) start->about();
            }
        }
        if (handler) handler();
    }
};

class AboutPageRoadClass final : public NativeControllerClass {
public:
    std::shared_ptr<CommonViewController> getController() override { return std::make_shared<AboutPageRoad>(); }
};

}  // namespace

std::shared_ptr<ZQStartMenu> ZQStartMenu::create(std::string title) {
    // The constructor is private, out of make_shared's reach. about() later needs the shared
    // ownership set up here for shared_from_this.
    std::shared_ptr<ZQStartMenu> menu(new ZQStartMenu(std::move(title)));
    menu->actions_ = std::make_shared<plat::Responder>();
    // Weak, because the menu owns actions_ and a shared capture held there would keep both alive.
    menu->actions_->answerAction(kAboutAction, [weak = std::weak_ptr(menu)](const plat::Object*) {
        if (const auto self = weak.lock()) self->about();
    });
    menu->aboutItem_ = std::make_shared<plat::MenuItem>("关于 " + std::string(AppBundleInfo::main().name));
    menu->aboutItem_->setAction(kAboutAction);
    menu->aboutItem_->setTarget(menu->actions_);
    menu->addItem(menu->aboutItem_);
    return menu;
}

void ZQStartMenu::registerInterface() {
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().registerClass<AboutInterface>(kAboutInterface);
    plat::ClassRegistry<NativeControllerClass>::shared().registerClass<AboutPageRoadClass>(kPageRoadClass);
}

void ZQStartMenu::about() {
    if (aboutWin_) {
        aboutWin_->makeKeyAndOrderFront();
        return;
    }
    const auto controller = plat::instantiateFromInterface<plat::WindowController>(kAboutInterface);
    if (!controller || !controller->window()) {
        plat::systemLog("About: the interface \"About\" made no window");
        return;
    }
    aboutWin_ = controller->window();
    // Without the delegate windowWillClose would not clear aboutWin_, and About would bring the
    // closed window back instead of making a new one.
    aboutWin_->setDelegate(shared_from_this());
    aboutWin_->makeKeyAndOrderFront();
    // Only a new window is centred; bringing an open one forward leaves it where the user moved
    // it.
    aboutWin_->center();
}

void ZQStartMenu::windowWillClose(plat::Window& window) {
    if (aboutWin_.get() == &window) aboutWin_.reset();
}
