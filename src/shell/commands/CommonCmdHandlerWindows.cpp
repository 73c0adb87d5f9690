// Page command 11: windows and views opened, closed and placed by name,
// messages to other pages, clicks in common views and view states.
#include "shell/commands/CommonCmdHandler.h"

#include "foundation/ChangeObject.h"
#include "foundation/LogHelper.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/reactions/CmdDataStack.h"
#include "platform/app/ClassRegistry.h"
#include "shell/commands/CommonCmdParams.h"
#include "shell/commands/PageWindowOptions.h"
#include "shell/commands/ProgressCmdDelegate.h"
#include "shell/commands/WebCallBackObject.h"
#include "windows/NativeControllerClass.h"
#include "windows/WindowManager.h"

#include <algorithm>
#include <cctype>

namespace {

using plat::Value;

// Sent when a window is on screen already and when the manager turns down a show or a close.
constexpr const char* kBusy = "窗口正在显示或隐藏中";
/// The desktop lyric window: its open state is a setting of its own.
constexpr const char* kDesktopView = "DesktopView";
/// The page region that lets clicks through to a native pop-up.
constexpr const char* kPopupRegion = "transparent.popuping_forclient";

std::string lowercase(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Names match in any letter case, unknown ones add nothing, and a repeated one changes nothing
// because the bits are joined with OR. "Close" and "mini" together give kCloseButton |
// kMiniButton.
std::uint64_t buttonMask(const Value& names) {
    std::uint64_t mask = 0;
    for (const Value& name : names.array()) {
        if (!name.isString()) continue;
        const std::string button = lowercase(name.stringRef());
        if (button == "close") mask |= PageWindowOptions::kCloseButton;
        else if (button == "mini") mask |= PageWindowOptions::kMiniButton;
        else if (button == "fullscreen") mask |= PageWindowOptions::kFullScreenButton;
    }
    return mask;
}

// An absent window compares unequal to each text, so it ends as None just like an unknown one.
FrameType frameTypeOf(const std::optional<std::string>& window) {
    if (window == "contentWindow") return FrameType::ContentWindow;
    if (window == "titleWindow") return FrameType::TitleWindow;
    if (window == "view") return FrameType::View;
    return FrameType::None;
}

// An unknown or absent type has no fallback here: _innerShowView turns the empty result into a
// refusal.
std::optional<ShowType> showTypeOf(const std::optional<std::string>& type) {
    if (type == "modal") return ShowType::Modal;
    if (type == "child") return ShowType::Child;
    if (type == "float") return ShowType::Float;
    return std::nullopt;
}

// Written with true by showNativeController and with false by _innerCloseView; a new way to show
// or close this window has to write it too, or the setting drifts from the screen.
void setDesktopViewOpen(bool open) {
    AppNotifyCenter::shared().updateValue(Value{{"status", open}}, kDesktopView, HubValueKind::Settings, false);
}

/// The reply of a show that finished.
WindowManager::FinishHandler replyWhenShown(const plat::ScriptReply& reply) {
    // The handler keeps its own copy of `reply`, because it is called when the show finishes,
    // which can be after the command has returned.
    return [reply] { reply(statusReply(true, "")); };
}

/// Shows the native controller `nativeClass` gives, loaded with `loadParams`.
std::optional<Value> showNativeController(NativeControllerClass& nativeClass, const std::string& nativeName,
                                          const Value& loadParams, const plat::ScriptReply& reply) {
    const auto controller = nativeClass.getController();
    if (!controller) return statusReply(false, "");
    // Parameters are loaded before the show starts, so the controller has them by the time it
    // appears.
    controller->loadwithParam(loadParams);
    if (nativeName == kDesktopView) setDesktopViewOpen(true);
    controller->showWithHandler(replyWhenShown(reply));
    // The finish handler sends the answer; a value returned here would be a second one.
    return std::nullopt;
}

/// The controller kept under `name`, or one made for it when there is none.
std::shared_ptr<CommonViewController> shownOrMadeController(WindowManager& registry, const std::string& name,
                                                            FrameType frameType, bool web,
                                                            std::optional<plat::Error>& error) {
    // Asking the registry first makes a repeated show of one name reuse its controller. The frame
    // type and `web` matter only when a new one is made, and so does `error`.
    auto controller = registry.getViewController(name);
    if (!controller) {
        controller = web ? registry.webViewControllerWithFrameType(frameType, name, &error)
                         : registry.viewController(name, frameType, &error);
    }
    return controller;
}

/// Loads, sizes and places the controller's window or view for showing;
/// false when its window is on screen already.
bool prepareToShow(WindowManager& registry, CommonViewController& controller, const PageWindowOptions& show) {
    const auto hostWindow = controller.window();
    const bool isWindow = hostsWindow(controller.frameType());
    // The parent is passed as a plain pointer and may be null. The temporary that owns it lives
    // until the call ends, so setWindowKind gets a valid pointer for the length of the call.
    if (isWindow && hostWindow) setWindowKind(*hostWindow, show, registry.getViewController(show.parent).get());
    // This comes before the visibility check, so a window already on screen receives the new
    // parameters as well, although the show itself is then refused.
    controller.loadwithParam(show.loadParams);

    if (controller.frameType() == FrameType::View) {
        // A view without a given size keeps the frame it has.
        if (show.hasSize()) {
            controller.view()->setFrameSize({static_cast<double>(show.width), static_cast<double>(show.height)});
        }
    } else if (hostWindow) {
        setWindowSize(*hostWindow, show);
        // Returning false stops _innerShowView before it asks the manager to show the window a
        // second time.
        if (hostWindow->isVisible()) return false;
    }
    return true;
}

}  // namespace

// A name without an entry in the table comes back unchanged, so callers can pass every page name
// through here.
std::string CommonCmdHandler::associatedName(const std::string& name) const {
    const Value& entry = associatingNames_[name];
    return entry.isString() ? entry.stringRef() : name;
}

// Turns the page's options into one structure, split in two: fields for the window itself, and
// `loadParams`, which the controller receives through loadwithParam. Options that are no
// dictionary give the defaults.
PageWindowOptions CommonCmdHandler::showOptionsOf(const Value& options) const {
    PageWindowOptions show;
    if (!options.isDictionary()) return show;
    bool topMost = false;
    // The level is raised only when "topMost" is present and true; otherwise the default of
    // PageWindowOptions stands.
    if (boolWithKey(options, "topMost", &topMost) && topMost) show.level = plat::kFloatingWindowLevel;
    show.width = integerParam(options, "width").value_or(0);
    show.height = integerParam(options, "height").value_or(0);
    // The parent is translated here, once, so the later registry lookup and the show both use the
    // associated name.
    if (const auto parent = textParam(options, "parent")) show.parent = associatedName(*parent);
    if (const Value& url = options["url"]; !url.isAbsent()) {
        // The page's "url" travels on under the key "address". The flag beside it later makes
        // shownOrMadeController ask for a web controller.
        show.loadParams.set("address", url);
        show.hasUrl = true;
    }
    show.buttons = buttonMask(options["standButton"]);
    if (const Value& keyWind = options["keyWind"]; !keyWind.isAbsent()) show.loadParams.set("keyWindow", keyWind);
    return show;
}

// Tries three ways in order: a close when the page asks for one, a registered native controller,
// and last a window or view made through WindowManager. Only the last needs "window" and "type",
// so those are checked after the native way has been ruled out.
std::optional<Value> CommonCmdHandler::_innerShowView(const Value& params, const plat::ScriptReply& reply,
                                                      ProgressCmdDelegate& sender) {
    // The same parameters are handed on, and the name is checked there.
    if (textParam(params, "operate") == "close") return _innerCloseView(params, reply, sender);
    const auto name = textParam(params, "name");
    if (!name) return statusReply(false, "必须指定一个唯一的option.name参数");
    const PageWindowOptions show = showOptionsOf(params["options"]);

    // A native counterpart: only classes the program registered are found.
    if (const Value& native = associatingNames_[*name]; native.isString()) {
        // The class is looked up under the associated name with "Controller" added: a name
        // associated with "DesktopView" looks for "DesktopViewController". When no such class is
        // registered, the code goes on to the ordinary way below.
        const std::string nativeName = native.stringRef();
        if (const auto nativeClass =
                plat::ClassRegistry<NativeControllerClass>::shared().create(nativeName + "Controller")) {
            return showNativeController(*nativeClass, nativeName, show.loadParams, reply);
        }
    }

    const auto window = textParam(params, "window");
    if (!window) return statusReply(false, "");
    const FrameType frameType = frameTypeOf(window);
    const auto showType = showTypeOf(textParam(params, "type"));
    if (!showType) return statusReply(false, "客户端没有type参数指定的类型");

    auto& registry = WindowManager::shared();
    std::optional<plat::Error> error;
    const auto controller = shownOrMadeController(registry, *name, frameType, show.hasUrl, error);
    // The domain of the error serves as the message to the page, and the message is empty when no
    // error was given.
    if (!controller) return statusReply(false, error ? error->domain().c_str() : "");
    if (!prepareToShow(registry, *controller, show)) return statusReply(false, kBusy);
    // When the manager refuses, the page is answered from here; when it accepts, the handler
    // answers once the show has finished.
    if (!registry.showViewController(controller, show.parent, *showType, replyWhenShown(reply))) {
        return statusReply(false, kBusy);
    }
    return std::nullopt;
}

// The page name is translated first, so a page can close a native window by the name it uses for
// it. Nothing is created here: a name without a controller is refused.
std::optional<Value> CommonCmdHandler::_innerCloseView(const Value& params, const plat::ScriptReply&,
                                                       ProgressCmdDelegate&) {
    const auto name = textParam(params, "name");
    if (!name) return statusReply(false, "name参数不正确");
    const std::string nativeName = associatedName(*name);
    auto& registry = WindowManager::shared();
    const auto controller = registry.getViewController(nativeName);
    if (!controller) return statusReply(false, "找不到指定的窗口");
    if (nativeName == kDesktopView) setDesktopViewOpen(false);
    // The finish handler is empty because the page is told as soon as the close has been accepted,
    // unlike a show, which answers when it is done.
    if (!registry.closeViewController(controller, [] {})) return statusReply(false, kBusy);
    return statusReply(true, "");
}

std::optional<Value> CommonCmdHandler::_innerSendMessageToWeb(const Value& params, const plat::ScriptReply&,
                                                              ProgressCmdDelegate&) {
    const auto target = textParam(params, "target");
    if (!target) return statusReply(false, "target参数不存在");
    // A missing table is logged but does not end the command; the target is still looked up.
    if (!associatingNames_.isDictionary()) {
        LogHelper::logWithLevel(applog::LogLevel::Error, kLogModule, __FILE__, __LINE__, __func__,
                                "AllViewName.plist不存在？！？！");
    }
    const auto controller = WindowManager::shared().getViewController(associatedName(*target));
    if (!controller) return statusReply(false, "目标不存在");
    // Straight to the page, past the gates of the native-to-page chain.
    Value message{{"cmd", commandNumber(WebCmd::Common)}, {"subCmd", commandNumber(CommonWebCmd::MessageFromPage)}};
    // Only a string or a number is passed on; for other data the message goes out without a "data"
    // entry.
    if (const Value& data = params["data"]; data.isString() || data.isNumber()) message.set("data", data);
    controller->executeCommand(message);
    return statusReply(true, "");
}

// Has two forms. With "popup" the page switches one named region on or off; without it the page
// sends a list of named rectangles, each of which moves a controller's view or is filed with the
// sender.
std::optional<Value> CommonCmdHandler::_innerSetViewRect(const Value& params, const plat::ScriptReply&,
                                                         ProgressCmdDelegate& sender) {
    bool popup = false;
    if (boolWithKey(params, "popup", &popup)) {
        const auto host = sender.hostView();
        // Switching on covers the whole host view. Switching off, or having no host view, sets an
        // empty rectangle under the same name.
        sender.setRectForView(kPopupRegion, popup && host ? host->bounds() : plat::Rect{});
        return statusReply(true, "");
    }
    const Value data = arrayWithKey(params, "data");
    if (!data.isArray()) return statusReply(false, "data数据不存在");
    bool reset = true;
    boolWithKey(params, "reset", &reset);
    // Unless the page says otherwise, the new list replaces the old one. This comes after the
    // check of "data", so a command without a list leaves the existing regions alone.
    if (reset) sender.clearAllViewRect();

    const bool legacyPage = sender.showsLegacyPage();
    // Holds the last problem found. A bad item is skipped while the others still take effect, so
    // the status is true and the message tells of trouble.
    std::string message;
    for (const Value& item : data.array()) {
        if (!item.isDictionary()) continue;
        const auto name = textParam(item, "name");
        if (!name) {
            message = "name参数不正确";
            continue;
        }
        const auto width = integerParam(item, "width");
        const auto height = integerParam(item, "height");
        // Width and height are required, while a missing x or y is read as 0.
        if (!width || !height) {
            message = "坐标参数不正确";
            continue;
        }
        const std::string viewName = associatedName(*name);
        const auto x = static_cast<double>(integerParam(item, "x").value_or(0));
        const auto y = static_cast<double>(integerParam(item, "y").value_or(0));
        const plat::Size size{static_cast<double>(*width), static_cast<double>(*height)};
        // For a legacy page, or a name with "mv" anywhere in it, the point converted is the corner
        // at y plus height: an item at y 10 with height 40 passes {x, 50} to changePoint. In other
        // cases {x, 10} is used as it stands.
        const plat::Point origin = viewName.find("mv") != std::string::npos || legacyPage
                                       ? sender.changePoint({x, y + size.height})
                                       : plat::Point{x, y};
        const plat::Rect frame{origin, size};
        // A name with a controller moves that controller's view; any other name is kept by the
        // sender as a region.
        if (const auto controller = WindowManager::shared().getViewController(viewName)) {
            controller->view()->setFrame(frame);
        } else {
            sender.setRectForView(viewName, frame);
        }
    }
    return statusReply(true, message.c_str());
}

// Finds the holder filed under "blockId" and calls its block with the id of the control that was
// clicked. A holder serves one click, since it is removed before its block runs.
std::optional<Value> CommonCmdHandler::_innerWebViewClickNotify(const Value& params, const plat::ScriptReply&,
                                                                ProgressCmdDelegate&) {
    const auto stack =
        std::dynamic_pointer_cast<WebCallBackStack>(CmdDataStack::shared().getStackObject(WebCallBackStack::kKey));
    const auto blockId = integerParam(params, "blockId");
    // A missing stack, a missing "blockId" and an unknown id all end in a null holder, so the one
    // check below covers the three.
    const auto holder = stack && blockId ? stack->objectForKey(*blockId) : nullptr;
    if (!holder) return statusReply(false, "");
    const auto controlId = integerParam(params, "id");
    // Checked before the removal, so a message without an id leaves the holder in place for a
    // later click.
    if (!controlId) return statusReply(false, "没有点击id");
    // The holder goes first: its block may file a new one under the same id.
    stack->removeObjectForKey(*blockId);
    // A holder may have no block; the click is then answered as a success without further effect.
    if (holder->callbackBlock()) holder->callbackBlock()(*controlId);
    return statusReply(true, "");
}

std::optional<Value> CommonCmdHandler::_innerWebViewStatusNotify(const Value& params, const plat::ScriptReply&,
                                                                 ProgressCmdDelegate& sender) {
    const Value data = arrayWithKey(params, "data");
    if (!data.isArray()) return statusReply(false, "数据格式不对");
    // The list goes to the sender whole; its entries are not checked here.
    sender.viewState(data);
    return statusReply(true, "");
}
