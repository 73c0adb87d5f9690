/*
 * Wraps a WebKitGTK view as a view of the kit: calls go down to WebKit, and its signals come back
 * as delegate calls, policy questions and file offers. The widget sits either in an off-screen
 * window or in the overlay place() puts it in, until detach() takes it back. Messages and script
 * results cross as JSON, and an answer that may come late holds a reference to the WebKit object
 * it finishes. The views share one web context and a map from WebKit views to their owners,
 * through which a scheme registered once finds the asking view's handler.
 */
#include "platform/desktop/DesktopWebView.h"

#include "platform/web/PageMessage.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace plat {

namespace {

/// The views by their WebKit view, so the shared context's scheme requests
/// reach the view that asked.
std::map<WebKitWebView*, DesktopWebView*>& viewsByWebKit() {
    // The constructor enters a view and the destructor erases it, so a pointer found here belongs
    // to a view that still exists.
    static std::map<WebKitWebView*, DesktopWebView*> views;
    return views;
}

WebKitWebContext* sharedContext() {
    // Made on the first call and kept until the program ends. Since the views share it, a URL
    // scheme has to be registered on it only once.
    static WebKitWebContext* const context = [] {
        WebKitWebContext* made = webkit_web_context_new();
        // Pages never share a process with each other's crashes.
        webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
        return made;
    }();
    return context;
}

// Copies what it needs, so the caller may free the GError straight afterwards. A null error gives
// the domain "WebKitError", code 0 and the text "unknown error".
Error errorOf(const GError* error) {
    const std::string message = error && error->message ? error->message : "unknown error";
    return Error(error ? g_quark_to_string(error->domain) : "WebKitError", error ? error->code : 0,
                 Value{{Error::kLocalizedDescriptionKey, message}});
}

NavigationType navigationType(WebKitNavigationType type) {
    switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationType::LinkActivated;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavigationType::FormSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationType::BackForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationType::Reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationType::FormResubmitted;
        default: return NavigationType::Other;
    }
}

/// Owns a WebKit reply until it is answered; a reply that is dropped
/// unanswered is parked with its view.
class ReplyHolder {
public:
    // Takes its own references because the answer may come after the signal handler has returned,
    // when WebKit's are no longer promised. The view is held weakly, so a slow answer does not
    // keep it alive.
    ReplyHolder(WebKitScriptMessageReply* reply, JSCContext* context, std::weak_ptr<View> view)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))),
          view_(std::move(view)) {}
    // Runs when the last copy of the answer callback is dropped. After answer() the reply is null
    // and only the context is released; otherwise the reference passes to the view, or is given
    // back here if the view is gone.
    ~ReplyHolder() {
        g_object_unref(context_);
        if (!reply_) return;
        if (const auto view = view_.lock()) static_cast<DesktopWebView&>(*view).parkUnansweredReply(reply_);
        else webkit_script_message_reply_unref(reply_);
    }
    ReplyHolder(const ReplyHolder&) = delete;
    ReplyHolder& operator=(const ReplyHolder&) = delete;

    // Only the first answer counts: it leaves reply_ null, so a second call returns at once and
    // the destructor neither parks nor releases the reply again.
    void answer(const Value& value) {
        if (!reply_) return;
        const std::string json = pageReplyToJson(value);
        JSCValue* result = jsc_value_new_from_json(context_, json.c_str());
        webkit_script_message_reply_return_value(reply_, result);
        g_object_unref(result);
        webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* const context_;
    std::weak_ptr<View> view_;
};

// Carries the completion through the C callback's data pointer. It is allocated for each
// evaluation and freed by the callback.
struct Evaluation {
    EvaluationCompletion completion;
};

/// A world of our own, where the page's scripts cannot post the report.
constexpr const char* kFirstPaintWorld = "plimo-first-paint";
// The script below posts to this name as messageHandlers.firstPaint, so the two must change
// together.
constexpr const char* kFirstPaintHandler = "firstPaint";
/// WebKit tells a page of its first contentful paint through the paint
/// timing entries; it tells the embedder nothing.
constexpr const char* kFirstPaintScript = R"JS(
(function () {
    if (!window.PerformanceObserver) return;
    try {
        new PerformanceObserver(function (list, observer) {
            if (!list.getEntriesByName('first-contentful-paint').length) return;
            observer.disconnect();
            window.webkit.messageHandlers.firstPaint.postMessage(null);
        }).observe({type: 'paint', buffered: true});
    } catch (e) {}
})();
)JS";

// True when the drag offers a URI list and neither of the browser targets. The order of targets
// does not matter: with text/uri-list first and text/html second, uris is already true when the
// second one still returns false.
bool isFileDrag(GdkDragContext* context) {
    bool uris = false;
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
        gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
        const std::string target = name;
        g_free(name);
        // Links dragged from a browser carry these beside their URI.
        if (target == "_NETSCAPE_URL" || target == "text/html") return false;
        uris = uris || target == "text/uri-list";
    }
    return uris;
}

}  // namespace

// Its address is the signal's user data, so an entry must stay where it is while connected. It is
// therefore allocated on its own, and its signal is disconnected before it is freed.
struct DesktopWebView::Handler {
    DesktopWebView* owner;
    ScriptMessageHandler handler;
    gulong signal = 0;
};

// Builds the view in the off-screen window, so that it has a parent and can load before any window
// shows it. content_ has to be initialised before view_, which is created with it; that order
// follows the declarations in the class. Sinking the floating reference makes view_ an owner,
// which keeps the widget alive while it moves between containers.
DesktopWebView::DesktopWebView(const Rect& frame, Kind kind)
    : WebView(frame, kind),
      content_(webkit_user_content_manager_new()),
      view_(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sharedContext(),
                                                           "user-content-manager", content_, nullptr)))),
      cancellable_(g_cancellable_new()),
      offScreen_(gtk_offscreen_window_new()) {
    viewsByWebKit()[view_] = this;
    webkit_user_content_manager_register_script_message_handler_in_world(content_, kFirstPaintHandler,
                                                                         kFirstPaintWorld);
    g_signal_connect(content_, (std::string("script-message-received::") + kFirstPaintHandler).c_str(),
                     G_CALLBACK(onFirstPaint), this);
    // Injected into the top frame alone, so a paint inside a subframe is not reported as the
    // page's.
    WebKitUserScript* firstPaint = webkit_user_script_new_for_world(
        kFirstPaintScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        kFirstPaintWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, firstPaint);
    webkit_user_script_unref(firstPaint);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), this);
    g_signal_connect(view_, "run-file-chooser", G_CALLBACK(onFileChooser), this);
    g_signal_connect(view_, "drag-motion", G_CALLBACK(onDragMotion), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(onDragDrop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(onDragDataReceived), this);
    g_signal_connect(view_, "size-allocate", G_CALLBACK(onSizeAllocate), this);
    g_signal_connect(view_, "draw", G_CALLBACK(onDraw), this);
    // The web view shows what the model says; the overlay must not ask it
    // for a size of its own.
    gtk_widget_set_halign(GTK_WIDGET(view_), GTK_ALIGN_START);
    gtk_widget_set_valign(GTK_WIDGET(view_), GTK_ALIGN_START);
    gtk_widget_set_size_request(GTK_WIDGET(view_), static_cast<int>(std::lround(frame.width())),
                                static_cast<int>(std::lround(frame.height())));
    gtk_container_add(GTK_CONTAINER(offScreen_), GTK_WIDGET(view_));
    gtk_widget_show_all(offScreen_);
}

// Evaluations are cancelled and signals disconnected first, so nothing WebKit emits during the
// teardown reaches a half-destroyed object. The widget then goes back to the off-screen window and
// is destroyed with it. The reference in view_ keeps the pointer valid until the map entry is
// erased and the last lines release it.
DesktopWebView::~DesktopWebView() {
    g_cancellable_cancel(cancellable_);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(content_, this);
    webkit_user_content_manager_unregister_script_message_handler_in_world(content_, kFirstPaintHandler,
                                                                           kFirstPaintWorld);
    // These signals carry the Handler as their data, not this object, so the disconnects by data
    // above do not match them.
    for (auto& [name, handler] : handlers_) {
        g_signal_handler_disconnect(content_, handler->signal);
        webkit_user_content_manager_unregister_script_message_handler(content_, name.c_str());
    }
    detach();
    gtk_widget_destroy(offScreen_);
    viewsByWebKit().erase(view_);
    for (auto* reply : parked_) webkit_script_message_reply_unref(reply);
    g_object_unref(cancellable_);
    g_object_unref(view_);
    g_object_unref(content_);
}

void DesktopWebView::loadRequest(const WebRequest& request) {
    WebKitURIRequest* uri = webkit_uri_request_new(request.url.c_str());
    // WebKit gives no headers for a request that is not HTTP; such a URL is loaded without the
    // extra fields.
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(uri)) {
        for (const auto& [name, value] : request.headerFields) {
            soup_message_headers_replace(headers, name.c_str(), value.c_str());
        }
        // Set after the caller's fields and by replacing, so noCache wins over a Cache-Control the
        // caller passed.
        if (request.noCache) {
            soup_message_headers_replace(headers, "Cache-Control", "no-cache");
            soup_message_headers_replace(headers, "Pragma", "no-cache");
        }
    }
    webkit_web_view_load_request(view_, uri);
    g_object_unref(uri);
}

void DesktopWebView::stopLoading() { webkit_web_view_stop_loading(view_); }

std::string DesktopWebView::url() const {
    // The URI is null until something has been loaded.
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
}

// Replaces a handler of the same name, and an empty handler just removes it. The entry is stored
// only when WebKit accepts the name, so handlers_ lists exactly the names that removal has to
// unregister. The name is also the signal's detail, which brings each entry its own messages only.
void DesktopWebView::addScriptMessageHandler(const std::string& name, ScriptMessageHandler handler) {
    removeScriptMessageHandler(name);
    if (!handler) return;
    auto entry = std::make_unique<Handler>(Handler{this, std::move(handler)});
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content_, name.c_str(), nullptr))
        return;
    const std::string signal = "script-message-with-reply-received::" + name;
    entry->signal = g_signal_connect(content_, signal.c_str(), G_CALLBACK(onScriptMessage), entry.get());
    handlers_[name] = std::move(entry);
}

void DesktopWebView::removeScriptMessageHandler(const std::string& name) {
    const auto it = handlers_.find(name);
    if (it == handlers_.end()) return;
    // Disconnected before the entry is erased, because the signal still points at it.
    g_signal_handler_disconnect(content_, it->second->signal);
    webkit_user_content_manager_unregister_script_message_handler(content_, name.c_str());
    handlers_.erase(it);
}

void DesktopWebView::onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer data) {
    auto* entry = static_cast<Handler*>(data);
    gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    const auto message = pageMessageFromJson(json ? json : "");
    g_free(json);
    // A message that is no JSON (a function, a cycle) gets no reply.
    auto holder = std::make_shared<ReplyHolder>(reply, jsc_value_get_context(value), entry->owner->weak_from_this());
    if (!message) return;
    // Called through a copy: the handler may remove or replace itself while it runs, which frees
    // the entry and the function stored in it.
    const auto handler = entry->handler;
    handler(*message, [holder](const Value& answer) { holder->answer(answer); });
}

// The message has no content; its arrival is the news. The script disconnects its observer after
// the first report, so a document reports once.
void DesktopWebView::onFirstPaint(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
    auto* self = static_cast<DesktopWebView*>(data);
    if (const auto delegate = self->navigationDelegate()) delegate->didFirstVisuallyNonEmptyPaint(*self);
}

// Takes over the holder's reference, which the destructor releases.
void DesktopWebView::parkUnansweredReply(WebKitScriptMessageReply* reply) { parked_.push_back(reply); }

// Runs the script in the page's own world and hands its result over as a Value, or an Error when
// it failed. WebKit calls back once for success, failure and cancellation alike, so the Evaluation
// is freed in each case.
void DesktopWebView::evaluateJavaScript(const std::string& script, EvaluationCompletion completion) {
    auto* evaluation = new Evaluation{std::move(completion)};
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, cancellable_,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Evaluation> done(static_cast<Evaluation*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // A view that went away cancelled its evaluations: nobody waits.
            if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                g_error_free(error);
                return;
            }
            if (!done->completion) {
                if (error) g_error_free(error);
                if (value) g_object_unref(value);
                return;
            }
            if (!value) {
                // The failure is copied out and the GError freed before the completion runs, as
                // the completion may do anything, even destroy this view.
                const Error failure = errorOf(error);
                if (error) g_error_free(error);
                done->completion(failure);
                return;
            }
            gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
            // An undefined result, such as that of a script ending in an assignment to a var,
            // becomes an empty Value. So does a result whose JSON cannot be read: the completion
            // gets no Error for it.
            const auto converted = json ? pageMessageFromJson(json) : std::optional<Value>(Value());
            g_free(json);
            g_object_unref(value);
            done->completion(converted.value_or(Value()));
        },
        evaluation);
}

// Unlike the first paint script this one shares the page's world, so the page sees what it
// defines. With no allow or block list it runs on pages of any URL.
void DesktopWebView::addUserScript(const std::string& source) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
}

// The base class keeps this view's handler, while WebKit is told of each scheme once for the
// shared context. The callback looks the handler up at each request, so two views can serve the
// same scheme differently and a handler set later takes effect without registering again.
void DesktopWebView::setURLSchemeHandler(const std::string& scheme, SchemeHandler handler) {
    WebView::setURLSchemeHandler(scheme, std::move(handler));
    static std::set<std::string> registered;
    if (!registered.insert(scheme).second) return;
    WebKitWebContext* context = sharedContext();
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(),
        +[](WebKitURISchemeRequest* request, gpointer) {
            const std::string url = webkit_uri_scheme_request_get_uri(request);
            const std::string name = webkit_uri_scheme_request_get_scheme(request);
            const auto it = viewsByWebKit().find(webkit_uri_scheme_request_get_web_view(request));
            const auto* view = it == viewsByWebKit().end() ? nullptr : it->second;
            // Without a view this is a default iterator that may not be compared; the test below
            // checks the view first and so never reaches the comparison.
            const auto handler = view ? view->schemeHandlers().find(name) : decltype(view->schemeHandlers().end()){};
            if (!view || handler == view->schemeHandlers().end()) {
                GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no handler for %s", name.c_str());
                webkit_uri_scheme_request_finish_error(request, error);
                g_error_free(error);
                return;
            }
            // The answer may come later, once: it holds the request until then.
            auto* held = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
            auto pending = std::shared_ptr<WebKitURISchemeRequest>(held, [](WebKitURISchemeRequest* r) {
                if (r) g_object_unref(r);
            });
            // Shared by the copies of the callback, so whichever answers first wins and later
            // answers are ignored. A request may be finished only once.
            auto answered = std::make_shared<bool>(false);
            handler->second(url, [pending, answered](const std::variant<SchemeResponse, Error>& answer) {
                if (std::exchange(*answered, true)) return;
                if (const auto* response = std::get_if<SchemeResponse>(&answer)) {
                    GBytes* bytes = g_bytes_new(response->bytes.data(), response->bytes.size());
                    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
                    webkit_uri_scheme_request_finish(pending.get(), stream, static_cast<gint64>(response->bytes.size()),
                                                     response->mimeType.c_str());
                    g_object_unref(stream);
                    g_bytes_unref(bytes);
                    return;
                }
                const auto& failure = std::get<Error>(answer);
                const std::string message = failure.localizedDescription().value_or(failure.domain());
                GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message.c_str());
                webkit_uri_scheme_request_finish_error(pending.get(), error);
                g_error_free(error);
            });
        },
        nullptr, nullptr);
    // Secure keeps the scheme's content from being blocked as mixed content on an https page;
    // CORS-enabled lets pages make cross-origin requests to it.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void DesktopWebView::setDrawsTransparentBackground(bool on) {
    WebView::setDrawsTransparentBackground(on);
    // Fully clear or opaque white. The clear colour works together with onDraw(), which reads the
    // flag the base class has just stored.
    const GdkRGBA color = on ? GdkRGBA{0, 0, 0, 0} : GdkRGBA{1, 1, 1, 1};
    webkit_web_view_set_background_color(view_, &color);
}

void DesktopWebView::setDeveloperExtrasEnabled(bool on) {
    WebView::setDeveloperExtrasEnabled(on);
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), on);
}

// Moves the view into the overlay if it is not there yet, then positions it. Since the widget is
// aligned to the start and top, its margins are its position, so the rectangle must be measured
// from the overlay's top left with y down.
void DesktopWebView::place(GtkOverlay* overlay, const Rect& rect, bool visible) {
    GtkWidget* widget = GTK_WIDGET(view_);
    if (overlay_ != overlay) {
        // The parent is the off-screen window or the previous overlay. Removal drops the parent's
        // reference, and the one in view_ keeps the widget alive until it is added again.
        gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(widget)), widget);
        gtk_overlay_add_overlay(overlay, widget);
        overlay_ = overlay;
    }
    gtk_widget_set_margin_start(widget, static_cast<int>(std::lround(rect.minX())));
    gtk_widget_set_margin_top(widget, static_cast<int>(std::lround(rect.minY())));
    gtk_widget_set_size_request(widget, static_cast<int>(std::lround(rect.width())),
                                static_cast<int>(std::lround(rect.height())));
    gtk_widget_set_visible(widget, visible);
}

// Does nothing for a view already off screen, so the destructor can call it in either state.
void DesktopWebView::detach() {
    if (!overlay_) return;
    gtk_container_remove(GTK_CONTAINER(overlay_), GTK_WIDGET(view_));
    overlay_ = nullptr;
    gtk_container_add(GTK_CONTAINER(offScreen_), GTK_WIDGET(view_));
    // place() may have hidden the widget; off screen it is shown again.
    gtk_widget_set_visible(GTK_WIDGET(view_), TRUE);
}

void DesktopWebView::sizeOffScreen(const Size& size) {
    // Inside an overlay place() decides the size.
    if (overlay_) return;
    gtk_widget_set_size_request(GTK_WIDGET(view_), static_cast<int>(std::lround(size.width)),
                                static_cast<int>(std::lround(size.height)));
}

// Sets which parts of the view take the pointer: all of it, less the transparent rectangle, plus
// the virtual children lying inside that rectangle. In a view 800 by 600, a transparent rectangle
// at y 100 and 400 high has its top at 600 - 500 = 100, so rows 100 to 499 let presses through. A
// child at y 460 and 40 high, across the full width, takes rows 100 to 139 back.
void DesktopWebView::pageAreasDidChange() {
    GtkWidget* widget = GTK_WIDGET(view_);
    const double height = frame().height();
    // Page areas are in the view's space, y up; the shape in GTK's, y down.
    const auto gdkRect = [&](const Rect& r) {
        return cairo_rectangle_int_t{static_cast<int>(std::floor(r.minX())),
                                     static_cast<int>(std::floor(height - r.maxY())),
                                     static_cast<int>(std::ceil(r.width())), static_cast<int>(std::ceil(r.height()))};
    };
    const cairo_rectangle_int_t all{0, 0, static_cast<int>(std::ceil(frame().width())),
                                    static_cast<int>(std::ceil(height))};
    // Starting from the full area also undoes an earlier hole: with an empty transparent rectangle
    // the whole view takes presses again.
    cairo_region_t* shape = cairo_region_create_rectangle(&all);
    if (!transparentRect().isEmpty()) {
        const auto hole = gdkRect(transparentRect());
        cairo_region_subtract_rectangle(shape, &hole);
        for (const auto& [name, child] : virtualChildren()) {
            const auto kept = gdkRect(child.intersection(transparentRect()));
            // The children are added after the hole is cut; the other way round the cut would
            // remove them too.
            cairo_region_union_rectangle(shape, &kept);
        }
    }
    // The page has a window of its own inside the one the overlay made for
    // it, both at its bounds: presses outside the shape of both reach the
    // drawing beneath.
    if (GdkWindow* own = overlay_ ? gtk_widget_get_window(widget) : nullptr) {
        gdk_window_input_shape_combine_region(own, shape, 0, 0);
        if (GdkWindow* holder = gdk_window_get_parent(own)) gdk_window_input_shape_combine_region(holder, shape, 0, 0);
    }
    cairo_region_destroy(shape);
}

gboolean DesktopWebView::onDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    // FALSE leaves the drawing to WebKit's own handler. The TRUE at the end stops that handler,
    // which would otherwise paint the page a second time.
    if (!static_cast<DesktopWebView*>(data)->drawsTransparentBackground()) return FALSE;
    // WebKit copies its page into the window's buffer, see-through pixels
    // included, which would wipe out the native views beneath. Drawn into a
    // group of its own first, the page is laid over them instead.
    cairo_push_group(cr);
    // Calls the class's function directly; sending the draw signal would lead back into this
    // handler.
    GTK_WIDGET_GET_CLASS(widget)->draw(widget, cr);
    cairo_pop_group_to_source(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_paint(cr);
    return TRUE;
}

void DesktopWebView::onSizeAllocate(GtkWidget*, GdkRectangle*, gpointer self) {
    // A widget without a GDK window gets no shape, so the shape is worked out again at each
    // allocation.
    static_cast<DesktopWebView*>(self)->pageAreasDidChange();
}

// Puts navigations to decidePolicy() and gives WebKit the verdict. TRUE means the decision has
// been made here; FALSE leaves it to WebKit, which by default goes ahead.
gboolean DesktopWebView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer data) {
    auto* self = static_cast<DesktopWebView*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // A frame's navigation looks like the page's own until its answer
        // comes, which alone says whether it is the main frame's: a frame's
        // page is offered to the policy again here, as a frame's.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // The page itself was already put to the policy as a navigation action, so its response is
        // not asked about again.
        if (webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
        NavigationAction frame;
        frame.url = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        frame.mainFrame = false;
        if (self->decidePolicy(frame) == NavigationPolicy::Allow) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    WebKitNavigationAction* navigation =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    NavigationAction action;
    action.url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
    action.type = navigationType(webkit_navigation_action_get_navigation_type(navigation));
    // The policy is asked about a new window too, so the hook hears of the URL, but even Allow
    // ends in the decision being ignored below.
    action.newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    // WebKitGTK tells a frame's navigation from the page's only by the
    // frame's name: the main frame has none.
    const gchar* frameName = webkit_navigation_action_get_frame_name(navigation);
    action.mainFrame = !frameName || !*frameName;
    // New windows never open inside the program, whatever the hook says.
    if (self->decidePolicy(action) == NavigationPolicy::Allow && !action.newWindow)
        webkit_policy_decision_use(decision);
    else webkit_policy_decision_ignore(decision);
    return TRUE;
}

void DesktopWebView::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<DesktopWebView*>(data);
    const auto delegate = self->navigationDelegate();
    if (!delegate) return;
    const char* uri = webkit_web_view_get_uri(view);
    const std::string url = uri ? uri : "";
    // The redirect and commit events in between are not passed on.
    if (event == WEBKIT_LOAD_STARTED) delegate->didStartNavigation(*self, url);
    else if (event == WEBKIT_LOAD_FINISHED) delegate->didFinishNavigation(*self, url);
}

// FALSE lets WebKit show its own error page. WebKit reports the load as finished after a failure
// as well, so a delegate that is told of the failure here is then also told that the navigation
// finished.
gboolean DesktopWebView::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
    auto* self = static_cast<DesktopWebView*>(data);
    if (const auto delegate = self->navigationDelegate()) delegate->didFailNavigation(*self, errorOf(error));
    return FALSE;
}

void DesktopWebView::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<DesktopWebView*>(data);
    if (const auto delegate = self->navigationDelegate()) delegate->webProcessDidTerminate(*self);
}

gboolean DesktopWebView::onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                       gpointer data) {
    // TRUE keeps WebKit's menu from opening.
    return static_cast<DesktopWebView*>(data)->suppressesContextMenu();
}

// Answers a page's file input through the kit's open panel; TRUE keeps WebKit from showing its
// own. The reference taken here is given back by the callback, which must therefore run exactly
// once.
gboolean DesktopWebView::onFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
    auto* self = static_cast<DesktopWebView*>(data);
    auto* held = WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request));
    self->runOpenPanel(webkit_file_chooser_request_get_select_multiple(request), [held](std::vector<std::string> urls) {
        std::vector<gchar*> paths;
        for (const auto& url : urls) {
            // A URL that names no local file gives no path and is left out. If none is left, as
            // after a cancelled panel, the request is cancelled.
            if (gchar* path = g_filename_from_uri(url.c_str(), nullptr, nullptr)) paths.push_back(path);
        }
        if (paths.empty()) {
            webkit_file_chooser_request_cancel(held);
        } else {
            // WebKit expects a list that ends in null. The loop below passes that null to g_free,
            // which ignores it.
            paths.push_back(nullptr);
            webkit_file_chooser_request_select_files(held, paths.data());
        }
        for (gchar* path : paths) g_free(path);
        g_object_unref(held);
    });
    return TRUE;
}

// Passes on the file URIs alone: a drop of one file and one web link offers just the file. A drop
// without files is refused without asking offerFileDrop().
bool DesktopWebView::offerDroppedUris(const std::vector<std::string>& uris) {
    std::vector<std::string> files;
    std::copy_if(uris.begin(), uris.end(), std::back_inserter(files),
                 [](const std::string& uri) { return uri.rfind("file://", 0) == 0; });
    return !files.empty() && offerFileDrop(files);
}

// First of three steps for a file drag: this one accepts it as a copy, onDragDrop() asks for the
// URI list, and onDragDataReceived() offers it and ends the drag. Each checks isFileDrag() again,
// so other drags stay with WebKit throughout.
gboolean DesktopWebView::onDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!isFileDrag(context)) return FALSE;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

gboolean DesktopWebView::onDragDrop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!isFileDrag(context)) return FALSE;
    // The data arrives later, through the drag-data-received signal.
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
}

void DesktopWebView::onDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                                        guint, guint time, gpointer self) {
    if (!isFileDrag(context)) return;
    std::vector<std::string> uris;
    // Data that holds no URIs gives a null list; uris then stays empty and the drop ends as
    // refused.
    if (gchar** list = gtk_selection_data_get_uris(data)) {
        for (gchar** uri = list; *uri; ++uri) uris.emplace_back(*uri);
        g_strfreev(list);
    }
    const bool accepted = static_cast<DesktopWebView*>(self)->offerDroppedUris(uris);
    // Called for refused drops too, since the source waits for the end of the drag. FALSE tells it
    // not to delete the files it offered.
    gtk_drag_finish(context, accepted, FALSE, time);
    // WebKit's own handler must not see the data it never asked for.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
}

}  // namespace plat
