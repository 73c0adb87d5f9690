// Page command 11/5: a pop-up menu that the page describes, answered with
// the id of the item the user chose.
#include "shell/commands/CommonCmdHandler.h"

#include "foundation/ChangeObject.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/view/Menu.h"
#include "shell/commands/CommonCmdParams.h"
#include "shell/commands/MenuCallBack.h"
#include "shell/commands/ProgressCmdDelegate.h"

#include <memory>

namespace {

using plat::Value;

/// One pop-up menu of page commands at a time, in the whole process.
bool& menuShowing() {
    static bool showing = false;
    return showing;
}

Value refusal(const char* msg) { return dataReply(false, msg, Value{{"id", -1}}); }

/// The menu of `items`; every item's tag is its id, and only items without
/// sub-items choose.
std::shared_ptr<plat::Menu> buildMenu(const Value& items, const std::shared_ptr<MenuCallBack>& callback) {
    auto menu = std::make_shared<plat::Menu>();
    menu->setAutoenablesItems(false);
    for (const Value& entry : items.array()) {
        if (!entry.isDictionary()) continue;
        const std::int64_t id = integerParam(entry, "id").value_or(0);
        const Value& subItems = entry["menus"];
        const bool hasSubmenu = subItems.isArray() && subItems.size() > 0;
        std::shared_ptr<plat::MenuItem> item;
        if (id == 0) {
            item = plat::MenuItem::separatorItem();
        } else {
            // Page titles are plain text, never markup.
            item = std::make_shared<plat::MenuItem>(textParam(entry, "text").value_or(""));
            if (!hasSubmenu) item->setAction(MenuCallBack::kAction);
            item->setKeyEquivalent("");
        }
        item->setTag(static_cast<int>(id));
        item->setTarget(callback);
        if (hasSubmenu) item->setSubmenu(buildMenu(subItems, callback));
        menu->addItem(std::move(item));
    }
    return menu;
}

}  // namespace

std::optional<Value> CommonCmdHandler::_innerPopupMenu(const Value& params, const plat::ScriptReply& reply,
                                                       ProgressCmdDelegate& sender) {
    if (menuShowing()) return refusal("同一时刻不能弹出个菜单");
    const auto x = integerParam(params, "x");
    if (!x || *x < 0) return refusal("x参数不正确");
    const auto y = integerParam(params, "y");
    if (!y || *y < 0) return refusal("y参数不正确");
    const Value items = arrayWithKey(params, "menus");
    // With no item there is nothing to place the menu on; entries that are
    // no dictionaries make no item.
    if (!items.isArray()) return refusal("menus没有数据");
    const auto callback = std::make_shared<MenuCallBack>();
    auto menu = buildMenu(items, callback);
    if (menu->items().empty()) return refusal("menus没有数据");

    // The menu tracks in a task of its own, after the command has returned;
    // it counts as showing from now on, so a second command before the task
    // runs is refused too.
    menuShowing() = true;
    const std::weak_ptr<ProgressCmdDelegate> weakSender = sender.weakHost();
    plat::DispatchQueue::main()->async(
        [weakSender, callback, menu = std::move(menu), reply, point = plat::Point{double(*x), double(*y)}] {
            if (const auto page = weakSender.lock()) {
                const plat::Point at = page->changePoint(point);
                menu->popUpMenuPositioningItem(menu->items().front(), at, page->hostView().get());
            }
            menuShowing() = false;
            reply(dataReply(true, "", Value{{"id", callback->selectItem()}}));
        });
    return std::nullopt;
}
