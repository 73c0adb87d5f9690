/*
 * Runs one web page inside a native view: it builds the web view, loads an address into it, can
 * keep the window at alpha 0 until the page paints, and passes messages both ways. viewDidLoad
 * makes webView_, so methods that may run earlier either call view() first to force the loading or
 * test the pointer. Page messages enter through the script handler, are checked against the page's
 * address and go on to routePageMessage; native ones leave as JavaScript through executeCommand.
 * The web view's handlers, the timer and the address probe hold the controller weakly, because
 * they can outlive it.
 */
#include "shell/web/WebViewController.h"

#include "foundation/LogHelper.h"
#include "foundation/controls/BackEffectView.h"
#include "foundation/identity/ApplicationInfo.h"
#include "platform/app/ClassRegistry.h"
#include "platform/app/UserDefaults.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/UrlParse.h"
#include "platform/view/OpenPanel.h"
#include "platform/web/UrlProtocolRegistry.h"
#include "service/http/ZQHttpRequester.h"
#include "shell/commands/CmdChainManager.h"
#include "shell/commands/PageCommandEntry.h"
#include "shell/web/TrustedPages.h"
#include "shell/web/WebViewBridgeScript.h"
#include "windows/ContentWindow.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr const char* kWebViewControllerLogModule = "WebViewController";
constexpr const char* kADZipScheme = "adzip";
constexpr unsigned kPinnedToAllEdges = plat::kViewWidthSizable | plat::kViewHeightSizable;

std::optional<int>& emulatedToolkitVersion() {
    static std::optional<int> version;
    return version;
}

/// The URL text of a local file: the path with every byte but the
/// unreserved ones and "/" percent-escaped.
std::string fileURLText(const std::filesystem::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "file://";
    // The unsigned byte keeps both table indexes within 0 to 15 and the isalnum argument valid for
    // bytes above 127. A space, 0x20, becomes "%20".
    for (const unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            text += static_cast<char>(c);
        } else {
            text += '%';
            text += kHex[c >> 4];
            text += kHex[c & 15];
        }
    }
    return text;
}

}  // namespace

/// Hears the web view's navigations for the controller, which it holds weakly.
class WebViewController::PageNavigation final : public plat::WebNavigationDelegate {
public:
    explicit PageNavigation(std::weak_ptr<plat::ViewController> controller) : controller_(std::move(controller)) {}

    plat::NavigationPolicy decidePolicy(plat::WebView& webView, const plat::NavigationAction& action) override {
        // A frame of another origin could post into the bridge of our page.
        const bool inheritsOrigin = action.url == "about:blank" || action.url == "about:srcdoc";
        // Main-frame navigations skip this test and take the default policy; the main frame's
        // address is checked when a message arrives instead, in acceptsMessagesFromPage.
        if (!action.mainFrame && !inheritsOrigin && !isTrustedPageUrl(action.url))
            return plat::NavigationPolicy::Cancel;
        return plat::defaultNavigationPolicy(webView, action);
    }
    void didFinishNavigation(plat::WebView&, const std::string&) override {
        if (const auto controller = std::static_pointer_cast<WebViewController>(controller_.lock())) {
            controller->loadDidFinish();
        }
    }
    void didFirstVisuallyNonEmptyPaint(plat::WebView&) override {
        if (const auto controller = std::static_pointer_cast<WebViewController>(controller_.lock())) {
            controller->pageDidPaint();
        }
    }

private:
    // The controller owns this object through navigation_, so a strong pointer here would form a
    // cycle and neither would be freed.
    std::weak_ptr<plat::ViewController> controller_;
};

int WebViewController::toolkitVersion() { return emulatedToolkitVersion().value_or(kLinuxToolkitVersion); }

void WebViewController::emulateToolkitVersion(std::optional<int> version) { emulatedToolkitVersion() = version; }

void WebViewController::registerBuilder(std::shared_ptr<OpenedFiles> openedFiles) {
    // The lambda shares ownership of openedFiles, so the service lives at least as long as the
    // registration, and every call makes a new controller.
    plat::ClassRegistry<plat::Responder>::shared().registerClass(
        kBuilderName, [openedFiles] { return std::make_shared<WebViewController>(openedFiles); });
}

WebViewController::~WebViewController() {
    if (showAnyway_) showAnyway_->invalidate();
    // Without a loaded view there is no web view, and so no handler to take back.
    if (!webView_) return;
    if (!usesNewerWebView()) destroyWebView_ = true;
    // The view tree may keep the web view a while: nothing of this
    // controller may be reached through it any more.
    webView_->webView()->removeScriptMessageHandler(kBridgeHandler);
    webView_->webView()->setOpenPanelHandler(nullptr);
}

bool WebViewController::usesNewerWebView() const {
    // An existing web view answers for itself, so a later change of the user default or the
    // emulated version cannot make the controller treat it as the other kind. Before that the
    // settings decide: with nothing emulated, 2000 >= 1561 gives the newer view unless the default
    // is set.
    if (webView_) return webView_->kind() == plat::WebView::Kind::Newer;
    return toolkitVersion() >= kNewerWebViewToolkitVersion &&
           !plat::UserDefaults::standard().boolForKey(kKey4UserWebView);
}

void WebViewController::loadView() { setView(std::make_shared<plat::View>(plat::Rect{0, 0, 800, 600})); }

void WebViewController::viewDidLoad() {
    CommonViewController::viewDidLoad();
    const auto& root = view();
    const plat::Rect bounds = root->bounds();
    const bool newer = usesNewerWebView();

    const auto effect = std::make_shared<BackEffectView>(bounds);
    effect->setMaterial(ApplicationInfo::systemVersionGreater10() ? plat::VisualEffectView::Material::MediumLight
                                                                  : plat::VisualEffectView::Material::Titlebar);
    effect->setState(plat::VisualEffectView::State::Active);
    effect->setAutoresizingMask(kPinnedToAllEdges);
    root->addSubview(effect);

    if (newer) webView_ = std::make_shared<TransparentWKWebView>(bounds, openedFiles_);
    else webView_ = std::make_shared<TransparentWebView>(bounds, openedFiles_);
    const auto& web = webView_->webView();
    web->setURLSchemeHandler(kADZipScheme, plat::UrlProtocolRegistry::shared().schemeHandler());
    web->setDrawsTransparentBackground(true);
    destroyWebView_ = false;
    webSuperCallDelegate_ = nullptr;
    // Whatever was set before the view loaded is lost here: setShowWantLoadSuccess(true) and
    // addWebViewChangeNotify last only when they are called after the first view().
    showWantLoadSuccess_ = false;
    childDelegates_.clear();
    web->setAutoresizingMask(kPinnedToAllEdges);
    // The web view goes above the effect view and draws a transparent background, so the effect
    // shows wherever the page paints nothing.
    root->addSubview(web, plat::View::Ordering::Above, effect.get());

    navigation_ = std::make_shared<PageNavigation>(weak_from_this());
    web->setNavigationDelegate(navigation_);
    if (!newer) {
        web->setOpenPanelHandler([weak = weak_from_this()](bool allowsMultiple, auto choose) {
            if (const auto self = std::static_pointer_cast<WebViewController>(weak.lock())) {
                self->openPanel(allowsMultiple, std::move(choose));
            } else {
                // The request is answered even when the controller is gone, with an empty list, so
                // the web view is not left waiting for a choice.
                choose({});
            }
        });
    }
    // The name must match the one the bridge script posts to, and the destructor removes the
    // handler under the same name.
    web->addScriptMessageHandler(kBridgeHandler,
                                 [weak = weak_from_this()](const plat::Value& message, plat::ScriptReply reply) {
                                     if (const auto self = std::static_pointer_cast<WebViewController>(weak.lock()))
                                         self->onPageMessage(message, reply);
                                 });
}

void WebViewController::loadControllerCompleted() {
    // The delegate keeps its own copy of the name and sends its commands under it, so name() must
    // be set before this runs.
    webSuperCallDelegate_ = WebViewWebSuperCallDelegate::initWithName(name());
    view();
    // Only a controller in a ContentWindow starts over here: the load flags are cleared, a running
    // time limit is stopped, and the window is hidden by alpha if the page is to hold it back.
    if (const auto content = std::dynamic_pointer_cast<ContentWindow>(window())) {
        content->update();
        loadFinish_ = false;
        pagePainted_ = false;
        if (showAnyway_) showAnyway_->invalidate();
        setWindowAlpha(0);
    }
    CommonViewController::loadControllerCompleted();
}

void WebViewController::viewWillAppear() {
    CommonViewController::viewWillAppear();
    // No time limit is needed once the page has painted, or when the window is not held back at
    // all.
    if (pagePainted_ || !holdsWindowBack()) return;
    // A repeated appearance restarts the three seconds instead of leaving a second timer running.
    if (showAnyway_) showAnyway_->invalidate();
    showAnyway_ =
        plat::RunLoopTimer::scheduled(kFirstPaintTimeLimit, false, [weak = weak_from_this()](plat::RunLoopTimer&) {
            // Showing the window this way leaves pagePainted_ false, so a first paint that comes
            // later is still handled as the first.
            if (const auto self = std::static_pointer_cast<WebViewController>(weak.lock())) self->setWindowAlpha(1);
        });
}

bool WebViewController::holdsWindowBack() const { return showWantLoadSuccess_ && hostsWindow(frameType()); }

void WebViewController::setWindowAlpha(double alpha) {
    // Callers need not ask first: a window that is not held back keeps the alpha it has.
    if (!holdsWindowBack()) return;
    if (const auto w = window()) w->setAlphaValue(alpha);
}

void WebViewController::loadDidFinish() { loadFinish_ = true; }

void WebViewController::pageDidPaint() {
    // A finished load may still show nothing for a while: the window waits
    // for the page's first content, so it never shows empty. The legacy
    // view showed its window for the first page only.
    if (!usesNewerWebView() && pagePainted_) return;
    pagePainted_ = true;
    if (showAnyway_) showAnyway_->invalidate();
    setWindowAlpha(1);
}

// Each entry is optional and is skipped when it has another type, so "keyWindow" can be changed
// without loading anything.
void WebViewController::loadwithParam(const plat::Value& params) {
    if (const auto& address = params["address"]; address.isString()) loadAddress(address.toString());
    if (const auto& keyWindow = params["keyWindow"]; keyWindow.isNumber()) {
        if (const auto content = std::dynamic_pointer_cast<ContentWindow>(window())) {
            content->setIsCanBecomeKeyWindow(keyWindow.toBool());
        }
    }
}

void WebViewController::loadAddress(const std::string& address) {
    view();
    const bool http = address.find("http://") != std::string::npos;
    const bool https = address.find("https://") != std::string::npos;
    const std::string url = http || https ? address : std::string(kADZipScheme) + "://" + address;
    // Text that does not form a URL is ignored, and the web view keeps what it shows.
    if (!plat::isURL(url)) return;
    const plat::WebRequest request{url, true, {}};
    if (http) {
        plat::UrlRequest probe;
        probe.url = url;
        probe.timeoutInterval = 0;
        // The probe's error is not looked at, so the page is loaded after a failed probe too. The
        // probe's URL and header fields are used, and the first URL only where the probe's is
        // empty.
        ZQHttpRequester::shared().head(probe, [weak = weak_from_this(), request](const plat::UrlRequest& probed,
                                                                                 const std::optional<plat::Error>&) {
            const plat::WebRequest answered{probed.url.empty() ? request.url : probed.url, true, probed.headerFields};
            // The weak pointer is locked on the main queue only. Locking it in the probe's
            // callback could make that thread release the last reference and destroy the
            // controller there.
            plat::DispatchQueue::main()->async([weak, answered] {
                if (const auto self = std::static_pointer_cast<WebViewController>(weak.lock())) {
                    self->webView_->webView()->loadRequest(answered);
                }
            });
        });
        return;
    }
    PLIMO_LOG_INFO(kWebViewControllerLogModule, "%s load %s", usesNewerWebView() ? "WK" : "WebView", url.c_str());
    webView_->webView()->loadRequest(request);
}

// Asks for the web view's current URL at every message, so the answer follows the page as it
// navigates. A refused page is logged again only after another refused one: pages A, A, B, A give
// three log lines.
bool WebViewController::acceptsMessagesFromPage() {
    const std::string page = webView_->webView()->url();
    if (isTrustedPageUrl(page)) return true;
    if (page != untrustedPageLogged_) {
        untrustedPageLogged_ = page;
        // The origin only: a page's query may carry the user's tokens.
        const auto origin = plat::urlOrigin(page);
        const std::string where = origin ? origin->scheme + "://" + origin->host : "an unknown page";
        PLIMO_LOG_ERROR(kWebViewControllerLogModule, "bridge messages of %s dropped", where.c_str());
    }
    return false;
}

void WebViewController::onPageMessage(const plat::Value& message, const plat::ScriptReply& reply) {
    // These tests come before the page check, so a message that is not a dictionary is dropped
    // without a log line about its page.
    if (destroyWebView_ || !message.isDictionary()) return;
    if (!acceptsMessagesFromPage()) return;
    routePageMessage(message, reply, *this);
}

void WebViewController::executeCommand(const plat::Value& message) {
    // Unlike the geometry methods, this does not force the view to load: a message sent before
    // then is dropped, not queued.
    if (!webView_) return;
    webView_->webView()->evaluateJavaScript(webViewBridgeCall(kPageHandler, message), nullptr);
}

void WebViewController::callFunction(const std::string& name, const plat::Value& data) {
    // callFunction("f", 5) reaches the page's handler as {"funName": "f", "data": 5}.
    executeCommand(plat::Value{{"funName", name}, {"data", data}});
}

void WebViewController::injectWebViewBridgeScript(std::function<void(bool)> done) {
    view();
    webView_->webView()->evaluateJavaScript(
        webViewBridgeScript(), [done = std::move(done)](const std::variant<plat::Value, plat::Error>& result) {
            const auto* value = std::get_if<plat::Value>(&result);
            // The bridge script ends by returning true, so an error, an absent value or null means
            // that it did not run to its end.
            if (done) done(value && !value->isAbsent() && !value->isNull());
        });
}

std::weak_ptr<ProgressCmdDelegate> WebViewController::weakHost() {
    // weak_from_this() gives a pointer to the view controller base, which has to be cast to this
    // class to reach the ProgressCmdDelegate side. If it has expired, the result is simply empty.
    return std::static_pointer_cast<WebViewController>(weak_from_this().lock());
}

std::shared_ptr<plat::View> WebViewController::hostView() {
    view();
    return webView_->webView();
}

bool WebViewController::showsLegacyPage() const { return webView_ && webView_->kind() == plat::WebView::Kind::Legacy; }

// Flips y between top-down and bottom-up coordinates: at height 600, y 100 becomes 500, and a
// second call gives 100 back. Without a web view the height counts as 0.
plat::Point WebViewController::changePoint(const plat::Point& point) const {
    const double height = webView_ ? webView_->webView()->frame().height() : 0;
    return {point.x, height - point.y};
}

// The name is split at its first dot: "transparent" sets the whole area, "transparent.video" sets
// the child "video" and tells the followers, and "content" sets the content area. Other names,
// "content.x" among them, change nothing.
void WebViewController::setRectForView(std::string_view name, const plat::Rect& rect) {
    view();
    const auto dot = name.find('.');
    const std::string_view area = name.substr(0, dot);
    if (area == "transparent" && dot == std::string_view::npos) {
        webView_->setTransparentRect(rect);
    } else if (area == "transparent") {
        const std::string child(name.substr(dot + 1));
        webView_->setVirtualChild(child, rect);
        notifyFollowers(child, rect);
    } else if (area == "content" && dot == std::string_view::npos) {
        webView_->setContentRect(rect);
    }
}

void WebViewController::clearAllViewRect() {
    view();
    // The children are fetched before clearAllRect removes them, because their names are needed to
    // tell the followers.
    const auto children = webView_->getVirtualChildren();
    webView_->clearAllRect();
    if (!children) return;
    for (const auto& [child, rect] : *children) notifyFollowers(child, plat::Rect{});
}

void WebViewController::notifyFollowers(const std::string& child, const plat::Rect& rect) {
    // A follower may add or remove followers while it is told.
    const auto followers = childDelegates_;
    for (const auto& holder : followers) {
        // A follower that no longer exists is passed over. One removed during this round is still
        // told, since the loop runs over the copy.
        if (const auto follower = holder.weakObject()) follower->WebChildViewNotify(child, rect);
    }
}

void WebViewController::viewState(const plat::Value& states) {
    view();
    // Entries are applied in order, so the last one of a type wins; other types are ignored.
    for (const auto& entry : states.array()) {
        const std::string type = entry["type"].toString();
        if (type == "back") webView_->setCanContentGoback(entry["state"].toBool());
        else if (type == "forward") webView_->setCanContentGoForward(entry["state"].toBool());
    }
}

void WebViewController::registerCommands(std::set<std::int64_t> commands) {
    // Before the forwarder exists the set is dropped, not kept for later.
    if (webSuperCallDelegate_) webSuperCallDelegate_->setRegisterStrings(std::move(commands));
}

void WebViewController::sendCommand(std::int64_t cmd, std::int64_t subCmd, const plat::Value& data) {
    CmdChainManager::shared().progressWebCmd(cmd, subCmd, data, name());
}

// Duplicates are not filtered: a follower added twice is told twice and has to be removed twice.
void WebViewController::addWebViewChangeNotify(const std::shared_ptr<WebChildViewNotifyProtocol>& follower) {
    childDelegates_.emplace_back(follower);
}

void WebViewController::removeWebViewChangeNotify(const std::shared_ptr<WebChildViewNotifyProtocol>& follower) {
    const auto it = std::find_if(childDelegates_.begin(), childDelegates_.end(),
                                 [&](const WebChildDelegate& holder) { return holder.weakObject() == follower; });
    if (it != childDelegates_.end()) childDelegates_.erase(it);
}

void WebViewController::openPanel(bool allowsMultiple, std::function<void(std::vector<std::string>)> choose) const {
    const auto panel = plat::OpenPanel::openPanel();
    panel->setAllowsMultipleSelection(allowsMultiple);
    // The handler holds the panel so that it can still read the chosen files when the answer
    // comes. Any response but OK passes on an empty list, so choose is called either way.
    panel->beginWithCompletionHandler([panel, choose = std::move(choose)](plat::OpenPanel::Response response) {
        std::vector<std::string> urls;
        if (response == plat::OpenPanel::Response::OK) {
            for (const auto& file : panel->URLs()) urls.push_back(fileURLText(file));
        }
        choose(std::move(urls));
    });
}
