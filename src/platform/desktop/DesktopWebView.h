#pragma once

#include "platform/web/WebView.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace plat {

/// The desktop's web view: a WebKitWebView laid over its window's drawing
/// area, in the window's GtkOverlay, at the view's frame. Pages reach
/// handlers through `window.webkit.messageHandlers.<name>.postMessage`,
/// which WebKit answers with a promise that the reply resolves.
///
/// All web views share one web context, so custom schemes are registered
/// with it once per name and routed to the view the request came from.
///
/// Until it is placed in a window, and again once taken out, the page lies
/// in an off-screen window of its own: WebKit draws only pages it deems
/// visible, and a window waiting for its page's first paint is not mapped.
///
/// Thread contract: main thread only.
class DesktopWebView : public WebView {
public:
    DesktopWebView(const Rect& frame, Kind kind);
    ~DesktopWebView() override;

    static bool isWebWidget(GtkWidget* widget) { return WEBKIT_IS_WEB_VIEW(widget); }
    WebKitWebView* webKitView() const { return view_; }

    void loadRequest(const WebRequest& request) override;
    void stopLoading() override;
    std::string url() const override;
    void addScriptMessageHandler(const std::string& name, ScriptMessageHandler handler) override;
    void removeScriptMessageHandler(const std::string& name) override;
    void evaluateJavaScript(const std::string& script, EvaluationCompletion completion) override;
    void addUserScript(const std::string& source) override;
    void setURLSchemeHandler(const std::string& scheme, SchemeHandler handler) override;
    void setDrawsTransparentBackground(bool on) override;
    void setDeveloperExtrasEnabled(bool on) override;

    /// Shows the page in `overlay` at `rect` (top-left space of the window's
    /// drawing); the window host calls it on every refresh.
    void place(GtkOverlay* overlay, const Rect& rect, bool visible);
    /// Takes the page out of its window, back into the off-screen one.
    void detach();
    /// Gives the page `size` while it lies in its off-screen window.
    void sizeOffScreen(const Size& size);
    /// The file URIs of a drop offered to the native hook (tests; also the
    /// drop path).
    bool offerDroppedUris(const std::vector<std::string>& uris);

    /// Keeps a reply that its handler dropped unanswered, so the page's
    /// promise stays pending instead of settling, until the view goes.
    void parkUnansweredReply(WebKitScriptMessageReply* reply);

protected:
    void pageAreasDidChange() override;

private:
    struct Handler;
    static void onFirstPaint(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
    static void onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer handler);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
    static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self);
    static gboolean onFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self);
    static gboolean onDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer self);
    static gboolean onDragDrop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer self);
    static void onDragDataReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                                   guint time, gpointer self);
    static gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
    static void onSizeAllocate(GtkWidget*, GdkRectangle*, gpointer self);

    WebKitUserContentManager* const content_;
    WebKitWebView* const view_;
    GCancellable* const cancellable_;
    GtkWidget* const offScreen_;
    std::map<std::string, std::unique_ptr<Handler>> handlers_;
    std::vector<WebKitScriptMessageReply*> parked_;
    GtkOverlay* overlay_ = nullptr;
};

}  // namespace plat
