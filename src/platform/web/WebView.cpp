/*
 * Settles what a web view may load, where presses land and which back-end is built. A back-end
 * passes each navigation to decidePolicy, which asks the delegate if one is alive and otherwise
 * applies the default rules. Those rules read state kept on the view, namely its registered
 * schemes and its one allowed file URL. Page areas are stored here too: setters save them and then
 * call a hook, and hit testing reads them.
 */
#include "platform/web/WebView.h"

#include "platform/web/PageDouble.h"

namespace plat {

namespace {

// A function-local static is built on first use, so a maker can be set even during another file's
// static initialisation.
WebView::Maker& maker() {
    static WebView::Maker current;
    return current;
}

std::string schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

}  // namespace

NavigationPolicy WebNavigationDelegate::decidePolicy(WebView& webView, const NavigationAction& action) {
    return defaultNavigationPolicy(webView, action);
}

NavigationPolicy defaultNavigationPolicy(const WebView& webView, const NavigationAction& action) {
    if (action.newWindow) return NavigationPolicy::Cancel;
    const std::string scheme = schemeOf(action.url);
    if (scheme == "http" || scheme == "https" || webView.handlesScheme(scheme)) return NavigationPolicy::Allow;
    // Pages that only fill a frame (about:blank, srcdoc) carry no content of their own.
    if (action.url == "about:blank" || action.url == "about:srcdoc") return NavigationPolicy::Allow;
    if (scheme == "file" && !webView.allowedFileUrl().empty() && action.url == webView.allowedFileUrl())
        return NavigationPolicy::Allow;
    return NavigationPolicy::Cancel;
}

std::shared_ptr<WebView> WebView::make(const Rect& frame, Kind kind) {
    if (maker()) return maker()(frame, kind);
    return std::make_shared<PageDouble>(frame, kind);
}

void WebView::setMaker(Maker m) { maker() = std::move(m); }

void WebView::setURLSchemeHandler(const std::string& scheme, SchemeHandler handler) {
    // An empty handler unregisters the scheme, so the default policy no longer allows it on that
    // ground.
    if (handler) schemes_[scheme] = std::move(handler);
    else schemes_.erase(scheme);
}

void WebView::setTransparentRect(const Rect& rect) {
    transparentRect_ = rect;
    pageAreasDidChange();
}

void WebView::setVirtualChild(const std::string& name, const Rect& rect) {
    virtualChildren_[name] = rect;
    pageAreasDidChange();
}

void WebView::clearPageAreas() {
    transparentRect_ = {};
    virtualChildren_.clear();
    pageAreasDidChange();
}

bool WebView::passesThrough(const Point& point) const {
    // With a transparent area from 0 to 100 on both axes and a child from 10 to 30, (50, 50)
    // passes through, while (15, 15) and (200, 200) do not.
    if (!transparentRect_.contains(point)) return false;
    for (const auto& [name, rect] : virtualChildren_) {
        if (rect.contains(point)) return false;
    }
    return true;
}

std::shared_ptr<View> WebView::hitTest(const Point& point) {
    // The areas are in the view's own coordinates, hence the conversion; the base class still gets
    // the unconverted point.
    if (passesThrough(convertPointFromSuperview(point))) return nullptr;
    return View::hitTest(point);
}

NavigationPolicy WebView::decidePolicy(const NavigationAction& action) {
    if (const auto d = navigationDelegate()) return d->decidePolicy(*this, action);
    return defaultNavigationPolicy(*this, action);
}

bool WebView::runOpenPanel(bool allowsMultiple, std::function<void(std::vector<std::string>)> choose) {
    if (!openPanel_) {
        // The page is answered before this returns, so `choose` must tolerate being called
        // synchronously.
        choose({});
        return false;
    }
    openPanel_(allowsMultiple, std::move(choose));
    return true;
}

bool WebView::offerFileDrop(const std::vector<std::string>& fileUrls) { return fileDrop_ && fileDrop_(fileUrls); }

}  // namespace plat
