#pragma once

#include "library/LibraryServices.h"
#include "platform/web/WebView.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// The page layer of a page host, laid over native views: inside the
/// transparent area presses fall through to the views behind, except in the
/// named child areas the page still handles. Files dropped on it go to the
/// opened-files service when their extension is a declared document type.
/// Both kinds are the same engine; `TransparentWKWebView` and
/// `TransparentWebView` differ only where their constructors say.
///
/// Thread contract: main thread only.
class TransparentPageView {
public:
    /// The operation a drag of files answers while it moves over the page.
    static constexpr int kDragOperationCopy = 1;
    /// The open type of files dropped on a window.
    static constexpr int kOpenTypeDropped = 1;

    virtual ~TransparentPageView() = default;
    TransparentPageView(const TransparentPageView&) = delete;
    TransparentPageView& operator=(const TransparentPageView&) = delete;

    /// The view that shows the page, for the view tree.
    const std::shared_ptr<plat::WebView>& webView() const { return webView_; }
    plat::WebView::Kind kind() const { return webView_->kind(); }

    // ---- Page areas ----
    const plat::Rect& transparentRect() const { return webView_->transparentRect(); }
    void setTransparentRect(const plat::Rect& rect) { webView_->setTransparentRect(rect); }
    /// Stores the child area under `name`, replacing an earlier one.
    void setVirtualChild(const std::string& name, const plat::Rect& frame);
    /// The child areas; nothing while none was ever set.
    std::optional<std::map<std::string, plat::Rect>> getVirtualChildren() const;
    /// The transparent area back to zero and every child area removed.
    void clearAllRect();
    const plat::Rect& contentRect() const { return contentRect_; }
    void setContentRect(const plat::Rect& rect) { contentRect_ = rect; }
    bool canContentGoback() const { return canContentGoback_; }
    void setCanContentGoback(bool on) { canContentGoback_ = on; }
    bool canContentGoForward() const { return canContentGoForward_; }
    void setCanContentGoForward(bool on) { canContentGoForward_ = on; }
    const plat::Rect& dragRect() const { return dragRect_; }
    void setDragRect(const plat::Rect& rect) { dragRect_ = rect; }
    void setHidden(bool hidden) { webView_->setHidden(hidden); }
    bool isHidden() const { return webView_->isHidden(); }

    // ---- Events ----
    /// Nothing for a point (superview coordinates) that falls through.
    std::shared_ptr<plat::View> hitTest(const plat::Point& point) const { return webView_->hitTest(point); }
    /// A click on an inactive window acts at once.
    bool acceptsFirstMouse() const { return true; }

    // ---- Drops ----
    /// True when the drag carries no file URLs: the page handles it.
    static bool isDraggable(const std::vector<std::string>& fileUrls) { return fileUrls.empty(); }
    /// Copy for a drag of files; nothing when the page handles the drag.
    static std::optional<int> draggingUpdated(const std::vector<std::string>& fileUrls);
    static bool prepareForDragOperation() { return true; }
    /// Hands the dropped files of a declared type, in drop order, to the
    /// opened-files service; true when at least one was handed on.
    bool performDragOperation(const std::vector<std::string>& fileUrls) const;
    /// The "CFBundleTypeExtensions" of every "CFBundleDocumentTypes" entry
    /// of the bundle's "Info.plist", in order, read anew on every call.
    static std::vector<std::string> allowOpenExtensions();

protected:
    TransparentPageView(const plat::Rect& frame, plat::WebView::Kind kind, std::shared_ptr<OpenedFiles> openedFiles);

private:
    const std::shared_ptr<plat::WebView> webView_;
    const std::shared_ptr<OpenedFiles> openedFiles_;
    bool virtualRectsMade_ = false;
    plat::Rect contentRect_;
    bool canContentGoback_ = false;
    bool canContentGoForward_ = false;
    plat::Rect dragRect_;
};

/// The newer web view: developer extras on, every context menu emptied.
class TransparentWKWebView final : public TransparentPageView {
public:
    TransparentWKWebView(const plat::Rect& frame, std::shared_ptr<OpenedFiles> openedFiles);
};

/// The legacy web view; its context menu is emptied too, for its host.
class TransparentWebView final : public TransparentPageView {
public:
    TransparentWebView(const plat::Rect& frame, std::shared_ptr<OpenedFiles> openedFiles);
};
