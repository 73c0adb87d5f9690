#pragma once

#include "platform/view/ViewController.h"
#include "platform/view/Window.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace plat {
class ProgressIndicator;
class TextField;
}  // namespace plat

/// The small window that shows the file being added while a selection is
/// scanned, and lets the user cancel the scan.
///
/// Thread contract: main thread, except `canceled` and `setCanceled`, which
/// the scan reads from its own thread.
class ScanningFilesViewController final : public plat::ViewController, public plat::WindowDelegate {
public:
    // Spelt as the window registry and pages know the window.
    static constexpr std::string_view kName = "ScaningFiles";
    static constexpr std::string_view kTitle = "正在扫描";

    /// The registered controller, else a new one in a window of the
    /// registry; its window keeps the size of the view. Nullptr when the
    /// registry cannot make a window.
    static std::shared_ptr<ScanningFilesViewController> getController();

    void loadView() override;

    /// Starts the spinner and shows the window over the main form.
    void showWithHandler(const std::function<void()>& handler);
    void hideWithHandler(const std::function<void()>& handler);

    const std::string& tipsString() const { return tipsString_; }
    void setTipsString(std::string tips);

    /// The cancel button: the scan stops, and the window goes.
    void cancelDidClick();
    void windowWillClose(plat::Window& window) override;

    bool canceled() const { return canceled_; }
    void setCanceled(bool canceled) { canceled_ = canceled; }

    const std::shared_ptr<plat::TextField>& textField() const { return textField_; }
    const std::shared_ptr<plat::ProgressIndicator>& indicator() const { return indicator_; }

private:
    std::shared_ptr<plat::TextField> textField_;
    std::shared_ptr<plat::ProgressIndicator> indicator_;
    std::string tipsString_;
    std::atomic<bool> canceled_{false};
};
