#include "shell/PlaceholderWindow.h"

#include "platform/files/Bundle.h"
#include "platform/view/Window.h"
#include "platform/web/WebView.h"

#include <cctype>
#include <memory>

namespace {

constexpr plat::Size kMainFormSize{1000, 690};

/// Hides instead of closing: the program goes on until it is told to end.
class HideOnClose : public plat::WindowDelegate {
public:
    bool windowShouldClose(plat::Window& window) override {
        window.orderOut();
        return false;
    }
};

struct Placeholder {
    std::shared_ptr<plat::Window> window;
    std::shared_ptr<HideOnClose> delegate = std::make_shared<HideOnClose>();
};

// Never destroyed: the window may outlive the back-end's statics at exit.
Placeholder& placeholder() {
    static auto* const instance = new Placeholder();
    return *instance;
}

/// The `file:` URL of an absolute path, every byte but the unreserved ones
/// and the separators percent-encoded.
std::string fileUrl(const std::filesystem::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

}  // namespace

void showPlaceholderWindow() {
    auto& p = placeholder();
    if (!p.window) {
        const unsigned style = plat::kWindowStyleTitled | plat::kWindowStyleClosable | plat::kWindowStyleMiniaturizable |
                               plat::kWindowStyleResizable;
        p.window = plat::Window::create({{0, 0}, kMainFormSize}, style);
        p.window->setTitle("");
        p.window->setDelegate(p.delegate);
        p.window->center();
        const auto web = plat::WebView::make({{0, 0}, p.window->contentRect().size});
        web->setAutoresizingMask(plat::kViewWidthSizable | plat::kViewHeightSizable);
        p.window->contentView()->addSubview(web);
        if (const auto page = plat::pathForResource("placeholder", "html")) {
            const std::string url = fileUrl(*page);
            web->setAllowedFileUrl(url);
            web->loadRequest({url});
        }
    }
    p.window->makeKeyAndOrderFront();
}

plat::Window* placeholderWindow() { return placeholder().window.get(); }
