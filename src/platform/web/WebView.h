#pragma once

#include "platform/value/Error.h"
#include "platform/value/Value.h"
#include "platform/view/View.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plat {

class WebView;

/// What to load; with `noCache` the request carries "Cache-Control: no-cache"
/// and "Pragma: no-cache" and no cached copy is used. The header fields go
/// with the request, in order.
struct WebRequest {
    using HeaderFields = std::vector<std::pair<std::string, std::string>>;

    WebRequest(std::string url, bool noCache = false, HeaderFields headerFields = {})
        : url(std::move(url)), noCache(noCache), headerFields(std::move(headerFields)) {}

    std::string url;
    bool noCache = false;
    HeaderFields headerFields;
};

enum class NavigationType { LinkActivated, FormSubmitted, BackForward, Reload, FormResubmitted, Other };
enum class NavigationPolicy { Allow, Cancel };

/// One navigation asked for by the page or by a load; new-window requests
/// come through the same hook with `newWindow` set.
struct NavigationAction {
    std::string url;
    bool mainFrame = true;
    NavigationType type = NavigationType::Other;
    bool newWindow = false;
};

/// Hears of a web view's navigations (held weakly). The default policy is
/// `defaultNavigationPolicy`.
class WebNavigationDelegate {
public:
    virtual ~WebNavigationDelegate() = default;
    virtual NavigationPolicy decidePolicy(WebView& webView, const NavigationAction& action);
    virtual void didStartNavigation(WebView& /*webView*/, const std::string& /*url*/) {}
    /// Every finished navigation, not only the first.
    virtual void didFinishNavigation(WebView& /*webView*/, const std::string& /*url*/) {}
    virtual void didFailNavigation(WebView& /*webView*/, const Error& /*error*/) {}
    /// The page of the latest navigation drew its first content (text, an
    /// image, a canvas): a background alone is not enough. Once per page.
    virtual void didFirstVisuallyNonEmptyPaint(WebView& /*webView*/) {}
    virtual void webProcessDidTerminate(WebView& /*webView*/) {}
};

/// Until the page host keeps its own list of trusted origins: http, https,
/// the view's registered schemes, and `file:` only for `allowedFileUrl`.
/// New windows are never opened inside the program.
NavigationPolicy defaultNavigationPolicy(const WebView& webView, const NavigationAction& action);

/// The answer to a page's message; calling it resolves the page's promise.
/// A handler that never calls it leaves the page's callback uncalled.
using ScriptReply = std::function<void(const Value& reply)>;
using ScriptMessageHandler = std::function<void(const Value& message, ScriptReply reply)>;
/// The script's result, or why it failed.
using EvaluationCompletion = std::function<void(const std::variant<Value, Error>& result)>;

struct SchemeResponse {
    std::vector<std::uint8_t> bytes;
    std::string mimeType;
};
using SchemeAnswer = std::function<void(const std::variant<SchemeResponse, Error>& answer)>;
/// Answers a request of a custom scheme, now or later, exactly once.
using SchemeHandler = std::function<void(const std::string& url, SchemeAnswer answer)>;

/// A file input asks for files: answer the chosen file URLs (empty: cancelled).
using OpenPanelHandler = std::function<void(bool allowsMultiple, std::function<void(std::vector<std::string>)> choose)>;
/// A drag carrying file URLs is offered here first; true takes the drop.
using FileDropHandler = std::function<bool(const std::vector<std::string>& fileUrls)>;

/// A view showing a web page, with a script bridge. Back-ends: `PageDouble`
/// (headless) and the desktop's WebKitGTK view. `WebView::make` creates one
/// of the back-end in use.
///
/// The page may declare a transparent area, in which presses fall through to
/// the views behind, and named child areas inside it that it still handles.
///
/// Thread contract: main thread only; every callback runs on the main thread.
class WebView : public View {
public:
    /// The web view flavour the page host picked; both are the same engine,
    /// the kind only switches the few behaviours that differ.
    enum class Kind { Newer, Legacy };
    using Maker = std::function<std::shared_ptr<WebView>(const Rect& frame, Kind kind)>;

    /// A web view of the back-end in use (a `PageDouble` until one is set).
    static std::shared_ptr<WebView> make(const Rect& frame, Kind kind = Kind::Newer);
    static void setMaker(Maker maker);

    WebView(const Rect& frame, Kind kind) : View(frame), kind_(kind) {}

    Kind kind() const { return kind_; }
    std::string className() const override { return "WebView"; }

    // ---- Loading ----
    virtual void loadRequest(const WebRequest& request) = 0;
    virtual void stopLoading() = 0;
    /// The main frame's address as it stands now; empty before any load.
    virtual std::string url() const = 0;

    // ---- Script bridge ----
    /// Reached from pages as `window.webkit.messageHandlers.<name>.postMessage(data)`,
    /// which answers a promise resolved by the reply. Replaces one of the same name.
    virtual void addScriptMessageHandler(const std::string& name, ScriptMessageHandler handler) = 0;
    virtual void removeScriptMessageHandler(const std::string& name) = 0;
    virtual void evaluateJavaScript(const std::string& script, EvaluationCompletion completion) = 0;
    /// Runs at document start in the main frame of every later load.
    virtual void addUserScript(const std::string& source) = 0;
    /// Set before the first load; the scheme is treated as secure and may
    /// use the bridge and load from itself.
    virtual void setURLSchemeHandler(const std::string& scheme, SchemeHandler handler);
    bool handlesScheme(const std::string& scheme) const { return schemes_.contains(scheme); }

    // ---- Settings ----
    virtual void setDrawsTransparentBackground(bool on) { transparentBackground_ = on; }
    bool drawsTransparentBackground() const { return transparentBackground_; }
    virtual void setDeveloperExtrasEnabled(bool on) { developerExtras_ = on; }
    bool developerExtrasEnabled() const { return developerExtras_; }
    void setSuppressesContextMenu(bool on) { suppressesContextMenu_ = on; }
    bool suppressesContextMenu() const { return suppressesContextMenu_; }
    /// The one `file:` URL the default policy lets through (the placeholder page).
    void setAllowedFileUrl(std::string url) { allowedFileUrl_ = std::move(url); }
    const std::string& allowedFileUrl() const { return allowedFileUrl_; }

    // ---- Hooks ----
    std::shared_ptr<WebNavigationDelegate> navigationDelegate() const { return navigationDelegate_.lock(); }
    void setNavigationDelegate(const std::shared_ptr<WebNavigationDelegate>& d) { navigationDelegate_ = d; }
    void setOpenPanelHandler(OpenPanelHandler handler) { openPanel_ = std::move(handler); }
    void setFileDropHandler(FileDropHandler handler) { fileDrop_ = std::move(handler); }

    // ---- Page areas ----
    const Rect& transparentRect() const { return transparentRect_; }
    void setTransparentRect(const Rect& rect);
    const std::map<std::string, Rect>& virtualChildren() const { return virtualChildren_; }
    void setVirtualChild(const std::string& name, const Rect& rect);
    /// The transparent area back to zero and every child area removed.
    void clearPageAreas();
    /// Whether a press at `point` (own coordinates) goes to the views behind:
    /// inside the transparent area and inside none of the child areas.
    bool passesThrough(const Point& point) const;
    std::shared_ptr<View> hitTest(const Point& point) override;
    bool acceptsFirstMouse(const Event&) const override { return true; }

    // ---- For back-ends and tests ----
    /// The policy of the delegate, else the default policy.
    NavigationPolicy decidePolicy(const NavigationAction& action);
    /// False when no handler is set; the answer is then "cancelled".
    bool runOpenPanel(bool allowsMultiple, std::function<void(std::vector<std::string>)> choose);
    /// Offers dropped files to the drop hook; false when none is set or it declines.
    bool offerFileDrop(const std::vector<std::string>& fileUrls);

protected:
    /// The page areas changed (the desktop recomputes its input shape).
    virtual void pageAreasDidChange() {}
    const std::map<std::string, SchemeHandler>& schemeHandlers() const { return schemes_; }

private:
    const Kind kind_;
    std::map<std::string, SchemeHandler> schemes_;
    bool transparentBackground_ = false;
    bool developerExtras_ = false;
    bool suppressesContextMenu_ = false;
    std::string allowedFileUrl_;
    std::weak_ptr<WebNavigationDelegate> navigationDelegate_;
    OpenPanelHandler openPanel_;
    FileDropHandler fileDrop_;
    Rect transparentRect_;
    std::map<std::string, Rect> virtualChildren_;
};

}  // namespace plat
