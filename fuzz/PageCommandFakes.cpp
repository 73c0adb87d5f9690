// What the page commands reach outside the chain and its handlers, for
// PageCommandFuzz: a window registry that holds no window, in place of the windows, a requester
// that answers every request itself with its own body, a statistics
// manager that drops every mail, a file panel that is always cancelled, no
// power assertion, and hot-key conversions that keep the numbers. With no
// window ever made, the window and menu operations the handlers link to
// never run: they do nothing here.
#include "platform/view/Menu.h"
#include "platform/view/View.h"
#include "player/keys/HotKeyHandler.h"
#include "shell/commands/CommonCmdServices.h"
#include "shell/commands/PageWindowOptions.h"
#include "windows/WindowManager.h"

WindowManager::WindowManager() = default;

WindowManager& WindowManager::shared() {
    static auto* const manager = new WindowManager();
    return *manager;
}

std::shared_ptr<CommonViewController> WindowManager::getViewController(std::string_view) const { return nullptr; }

std::shared_ptr<CommonViewController> WindowManager::viewController(const std::string&, FrameType,
                                                                    std::optional<plat::Error>*) {
    return nullptr;
}

std::shared_ptr<CommonViewController> WindowManager::webViewControllerWithFrameType(FrameType, const std::string&,
                                                                                    std::optional<plat::Error>*) {
    return nullptr;
}

bool WindowManager::showViewController(const std::shared_ptr<CommonViewController>&, const std::string&, ShowType,
                                       const FinishHandler&) {
    return false;
}

bool WindowManager::closeViewController(const std::shared_ptr<CommonViewController>&, const FinishHandler&) {
    return false;
}

std::shared_ptr<plat::Window> CommonViewController::window() const { return nullptr; }
const std::shared_ptr<plat::View>& plat::ViewController::view() { return view_; }
void plat::View::setFrame(const plat::Rect&) {}
void setWindowKind(plat::Window&, const PageWindowOptions&, const CommonViewController*) {}
void setWindowSize(plat::Window&, const PageWindowOptions&) {}

void plat::Menu::addItem(std::shared_ptr<MenuItem> item) {
    if (item) items_.push_back(std::move(item));
}
// The user dismisses every menu.
bool plat::Menu::popUpMenuPositioningItem(const std::shared_ptr<MenuItem>&, const Point&, View*) { return false; }

void requestForPage(const plat::UrlRequest& request, ZQHttpRequester::ResponseHandler responseHandler) {
    // The body comes back as the answer, so a page's JSON text reaches the
    // answer's reading; a refused answer comes again as the last one.
    const plat::UrlResponse response{request.url, 200, {}, static_cast<std::int64_t>(request.body.size())};
    if (responseHandler(request.body, response, std::nullopt, false)) return;
    responseHandler(request.body, response, std::nullopt, true);
}

void markPageMail(std::shared_ptr<Mail>) {}

void chooseSongFiles(std::int64_t, bool, std::function<void(const plat::Array&)>) {}

void preventIdleSleep(bool) {}

int HotKeyHandler::webCodeToModifier(int bits) { return bits; }
int HotKeyHandler::ModifierToWebCode(int mask) { return mask; }
std::uint16_t HotKeyHandler::keyCodeToVirtualCode(std::int64_t code) { return static_cast<std::uint16_t>(code); }
std::int64_t HotKeyHandler::virtualCodeToKeyCode(std::int64_t virtualCode) { return virtualCode; }
