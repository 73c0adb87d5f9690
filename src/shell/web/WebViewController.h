#pragma once

#include "foundation/sync/WeakObject.h"
#include "library/files/OpenFileWithPlimoManager.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/web/WebView.h"
#include "shell/commands/PageCommandEntry.h"
#include "shell/commands/ProgressCmdDelegate.h"
#include "shell/web/TransparentWebView.h"
#include "shell/web/WebChildViewNotifyProtocol.h"
#include "shell/web/WebViewWebSuperCallDelegate.h"
#include "windows/CommonViewController.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

/// A weak holder of a child-area follower.
using WebChildDelegate = WeakObject<WebChildViewNotifyProtocol>;

/// User default: the legacy web view is used from the next start.
inline constexpr const char* kKey4UserWebView = "Key4UserWebView";

/// The managed controller that shows one of the service's pages and is the
/// native end of the page bridge: it loads the page's address, takes the
/// page's "Supercall" messages (answering 11/2 itself and routing the rest
/// to the command chain), sends native messages to the page's "jsSupercall"
/// and carries the page's geometry down to its web view.
///
/// Only our own pages reach the bridge: a message is taken only while the
/// main frame is a trusted page (see TrustedPages.h), and frames of other
/// origins are not loaded inside a page.
///
/// Thread contract: main thread only; the address probe's answer is moved
/// to the main queue.
class WebViewController : public CommonViewController, public ProgressCmdDelegate {
public:
    /// The registry's name of the page-controller builder.
    static constexpr const char* kBuilderName = "WebView";
    static constexpr const char* kBridgeHandler = "Supercall";
    static constexpr const char* kPageHandler = "jsSupercall";
    static constexpr const char* kCommandNumberError = kPageCommandNumberError;
    /// The toolkit version from which the newer web view is used.
    static constexpr int kNewerWebViewToolkitVersion = 1561;
    /// Ours on Linux: the newer web view, unless the user asks otherwise.
    static constexpr int kLinuxToolkitVersion = 2000;
    /// A window held back for its page shows this long after it was asked
    /// to even when the page has not drawn, so a slow or broken page cannot
    /// hide it for good.
    static constexpr std::chrono::seconds kFirstPaintTimeLimit{3};

    static int toolkitVersion();
    /// Tests emulate an older toolkit; nothing goes back to ours.
    static void emulateToolkitVersion(std::optional<int> version);
    /// Registers this class under `kBuilderName` for the registry's page
    /// controllers; the controllers it makes hand files dropped on their
    /// pages to `openedFiles`.
    static void registerBuilder(std::shared_ptr<OpenedFiles> openedFiles = OpenFileWithPlimoManager::shared());

    WebViewController() = default;
    explicit WebViewController(std::shared_ptr<OpenedFiles> openedFiles) : openedFiles_(std::move(openedFiles)) {}
    ~WebViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void loadControllerCompleted() override;
    void viewWillAppear() override;
    /// "address" loads it; "keyWindow" decides whether a content window may become key.
    void loadwithParam(const plat::Value& params) override;

    // ---- Native to page ----
    void executeCommand(const plat::Value& message) override;
    void callFunction(const std::string& name, const plat::Value& data);
    /// Evaluates the page side of the bridge in the page; true when it gave a result.
    void injectWebViewBridgeScript(std::function<void(bool)> done);

    // ---- ProgressCmdDelegate ----
    const std::string& hostName() const override { return name(); }
    std::weak_ptr<ProgressCmdDelegate> weakHost() override;
    std::shared_ptr<plat::View> hostView() override;
    bool showsLegacyPage() const override;
    plat::Point changePoint(const plat::Point& point) const override;
    void setRectForView(std::string_view name, const plat::Rect& rect) override;
    void clearAllViewRect() override;
    void viewState(const plat::Value& states) override;
    /// Kept by the page's forwarder, once the controller is registered.
    void registerCommands(std::set<std::int64_t> commands) override;
    /// Through the chain to the page registered under this controller's name.
    void sendCommand(std::int64_t cmd, std::int64_t subCmd, const plat::Value& data) override;

    void addWebViewChangeNotify(const std::shared_ptr<WebChildViewNotifyProtocol>& follower);
    void removeWebViewChangeNotify(const std::shared_ptr<WebChildViewNotifyProtocol>& follower);

    const std::shared_ptr<TransparentPageView>& webView() const { return webView_; }
    const std::shared_ptr<WebViewWebSuperCallDelegate>& webSuperCallDelegate() const { return webSuperCallDelegate_; }
    bool showWantLoadSuccess() const { return showWantLoadSuccess_; }
    void setShowWantLoadSuccess(bool on) { showWantLoadSuccess_ = on; }
    bool loadFinish() const { return loadFinish_; }
    bool destroyWebView() const { return destroyWebView_; }

private:
    class PageNavigation;

    bool usesNewerWebView() const;
    void loadAddress(const std::string& address);
    void onPageMessage(const plat::Value& message, const plat::ScriptReply& reply);
    bool acceptsMessagesFromPage();
    void loadDidFinish();
    void pageDidPaint();
    /// Whether the alpha rule holds the window back until its page draws.
    bool holdsWindowBack() const;
    void setWindowAlpha(double alpha);
    void notifyFollowers(const std::string& child, const plat::Rect& rect);
    void openPanel(bool allowsMultiple, std::function<void(std::vector<std::string>)> choose) const;

    std::shared_ptr<OpenedFiles> openedFiles_ = OpenFileWithPlimoManager::shared();
    std::shared_ptr<TransparentPageView> webView_;
    std::shared_ptr<PageNavigation> navigation_;
    std::shared_ptr<WebViewWebSuperCallDelegate> webSuperCallDelegate_;
    std::vector<WebChildDelegate> childDelegates_;
    bool showWantLoadSuccess_ = false;
    bool loadFinish_ = false;
    bool pagePainted_ = false;
    std::shared_ptr<plat::RunLoopTimer> showAnyway_;
    bool destroyWebView_ = false;
    /// The untrusted page whose messages were last logged as dropped.
    std::string untrustedPageLogged_;
};
