/*
 * Builds the main menu as a responder that owns the menu and answers its items. Each item carries
 * an action name and the responder as target; choosing one leads to the handler that create
 * registered under that name, which ends the application or passes the item on to the application
 * delegate. The start menu comes from ZQStartMenu and gains the quit items here, while the control
 * items come from a table.
 */
#include "shell/MainMenu.h"

#include "foundation/identity/AppBundleInfo.h"
#include "platform/view/Application.h"
#include "platform/view/Menu.h"
#include "player/keys/HotKeyActions.h"
#include "shell/AppDelegate.h"
#include "shell/about/ZQStartMenu.h"

#include <array>
#include <string>
#include <utility>

namespace {

// Items and handlers meet only through these strings: the name set on an item must be the one
// given to answerAction.
constexpr const char* kControlAction = "controllMenuClick:";
constexpr const char* kQuitAction = "terminate:";

// The hot-key actions' items, tagged with the action; their key equivalents
// come from the local hot-key settings.
constexpr std::array<std::pair<HotKeyAction, const char*>, 8> kControlItems = {{
    {HotKeyAction::PlayOrPause, "播放/暂停"},
    {HotKeyAction::Previous, "上一首"},
    {HotKeyAction::Next, "下一首"},
    {HotKeyAction::VolumeUp, "音量加"},
    {HotKeyAction::VolumeDown, "音量减"},
    {HotKeyAction::Like, "喜欢"},
    {HotKeyAction::DesktopLyric, "桌面歌词"},
    {HotKeyAction::WindowMode, "迷你模式"},
}};

std::shared_ptr<plat::MenuItem> topItem(std::string title, const std::shared_ptr<plat::Menu>& submenu) {
    auto item = std::make_shared<plat::MenuItem>(std::move(title));
    item->setSubmenu(submenu);
    return item;
}

}  // namespace

std::shared_ptr<MainMenu> MainMenu::create() {
    // The constructor is private, so std::make_shared cannot reach it. The caller has to keep the
    // result, because the items do not keep their target alive.
    const std::shared_ptr<MainMenu> responder(new MainMenu());
    responder->answerAction(kControlAction, [](const plat::Object* sender) {
        const auto* item = dynamic_cast<const plat::MenuItem*>(sender);
        // One handler serves all control items, so the delegate needs the item itself to tell the
        // actions apart. A sender that is no menu item, or a click while there is no delegate,
        // does nothing.
        if (const auto delegate = AppDelegate::shared(); item && delegate) delegate->controlMenuClick(*item);
    });
    responder->answerAction(kQuitAction, [](const plat::Object*) { plat::Application::shared().terminate(); });

    const std::string name(AppBundleInfo::main().name);
    auto application = ZQStartMenu::create(name);
    // Command-Q, and Control-Q as every other program on Linux quits.
    for (const unsigned modifiers : {plat::kCommandKeyMask, plat::kControlKeyMask}) {
        // An item has one modifier mask, so each of the two shortcuts gets its own item with the
        // same title and action.
        auto quit = std::make_shared<plat::MenuItem>("退出 " + name);
        quit->setAction(kQuitAction);
        quit->setTarget(responder);
        quit->setKeyEquivalent("q");
        quit->setKeyEquivalentModifierMask(modifiers);
        application->addItem(quit);
    }

    auto controls = std::make_shared<plat::Menu>("控制");
    for (const auto& [action, title] : kControlItems) {
        // The number given here is the item's tag, from which the action is known again after a
        // click; the title plays no part in that.
        auto item = std::make_shared<plat::MenuItem>(title, hotKeyActionNumber(action));
        item->setAction(kControlAction);
        item->setTarget(responder);
        controls->addItem(item);
    }

    responder->menu_ = std::make_shared<plat::Menu>();
    responder->menu_->addItem(topItem(name, application));
    responder->menu_->addItem(topItem("控制", controls));
    return responder;
}

// The first call builds the menu and later calls set the same one again, so items and their tags
// stay the same objects throughout the run.
void MainMenu::install() {
    // The items hold their target weakly; the menu lives for the whole run.
    static const std::shared_ptr<MainMenu> installed = create();
    plat::Application::shared().setMainMenu(installed->menu());
}
