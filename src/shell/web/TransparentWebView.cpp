/*
 * Wraps a web view and decides which dropped files it takes. The base class makes the web view and
 * installs a drop handler, which keeps the files whose extensions Info.plist lists and passes them
 * to the shared OpenedFiles. The two subclasses choose the newer or the legacy kind of web view,
 * and the newer one also turns on developer extras.
 */
#include "shell/web/TransparentWebView.h"

#include "platform/files/Bundle.h"
#include "platform/files/PropertyListFile.h"
#include "platform/net/UrlParse.h"

#include <algorithm>
#include <filesystem>

TransparentPageView::TransparentPageView(const plat::Rect& frame, plat::WebView::Kind kind,
                                         std::shared_ptr<OpenedFiles> openedFiles)
    : webView_(plat::WebView::make(frame, kind)), openedFiles_(std::move(openedFiles)) {
    webView_->setSuppressesContextMenu(true);
    // The hook lives in the web view, which the view tree may keep longer
    // than this object: it holds only what a drop needs.
    webView_->setFileDropHandler([openedFiles = openedFiles_](const std::vector<std::string>& fileUrls) {
        std::vector<std::filesystem::path> kept;
        const auto extensions = allowOpenExtensions();
        for (const auto& url : fileUrls) {
            const auto path = plat::fileURLPath(url);
            if (!path) continue;
            std::string extension = std::filesystem::path(*path).extension().string();
            // extension() includes the dot while the list is matched without it: "song.mp3" gives
            // ".mp3", then "mp3". A file without an extension stays empty.
            if (!extension.empty()) extension.erase(0, 1);
            if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
                kept.emplace_back(*path);
        }
        // One listed file is enough to take the drop; the others are left out. With none left,
        // false declines it.
        if (kept.empty()) return false;
        if (openedFiles) openedFiles->addURLs(kept, kOpenTypeDropped);
        return true;
    });
}

void TransparentPageView::setVirtualChild(const std::string& name, const plat::Rect& frame) {
    virtualRectsMade_ = true;
    webView_->setVirtualChild(name, frame);
}

std::optional<std::map<std::string, plat::Rect>> TransparentPageView::getVirtualChildren() const {
    // Tells "never set" apart from an empty map. The flag is raised by the first setVirtualChild()
    // and clearAllRect() doesn't lower it.
    if (!virtualRectsMade_) return std::nullopt;
    return webView_->virtualChildren();
}

void TransparentPageView::clearAllRect() { webView_->clearPageAreas(); }

std::optional<int> TransparentPageView::draggingUpdated(const std::vector<std::string>& fileUrls) {
    if (isDraggable(fileUrls)) return std::nullopt;
    return kDragOperationCopy;
}

bool TransparentPageView::performDragOperation(const std::vector<std::string>& fileUrls) const {
    return webView_->offerFileDrop(fileUrls);
}

// Reads the list from the bundle on each call. If Info.plist is missing or can't be read the list
// is empty, and the drop handler then declines every file.
std::vector<std::string> TransparentPageView::allowOpenExtensions() {
    std::vector<std::string> extensions;
    const auto file = plat::pathForResource("Info", "plist");
    const auto info = file ? plat::plist::readFile(*file) : std::nullopt;
    if (!info) return extensions;
    for (const auto& type : (*info)["CFBundleDocumentTypes"].array()) {
        for (const auto& extension : type["CFBundleTypeExtensions"].array()) {
            // Entries that aren't strings are skipped, and an extension named by two document
            // types appears twice, which doesn't matter for a lookup.
            if (extension.isString()) extensions.push_back(extension.toString());
        }
    }
    return extensions;
}

TransparentWKWebView::TransparentWKWebView(const plat::Rect& frame, std::shared_ptr<OpenedFiles> openedFiles)
    : TransparentPageView(frame, plat::WebView::Kind::Newer, std::move(openedFiles)) {
    webView()->setDeveloperExtrasEnabled(true);
}

TransparentWebView::TransparentWebView(const plat::Rect& frame, std::shared_ptr<OpenedFiles> openedFiles)
    : TransparentPageView(frame, plat::WebView::Kind::Legacy, std::move(openedFiles)) {}
