#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

class OpenPanel;

/// Decides which items a panel lets the user pick.
class OpenPanelDelegate {
public:
    virtual ~OpenPanelDelegate() = default;
    virtual bool panelShouldEnableURL(const OpenPanel& panel, const std::filesystem::path& url) = 0;
};

/// A panel that chooses files or folders to open. A scripted presenter,
/// when installed, answers for it; otherwise the desktop's chooser shows it;
/// headless without a presenter it is cancelled.
///
/// Thread contract: main thread only, except `setPresenter` and
/// `setDesktopChooser`.
class OpenPanel : public std::enable_shared_from_this<OpenPanel> {
public:
    enum class Response { Cancel, OK };
    /// Shows the panel and answers how it ended; on OK it has set the URLs.
    using Presenter = std::function<Response(OpenPanel& panel)>;

    /// Shows the panel on the desktop without blocking and calls `done` once,
    /// on the main thread, when it ended; on OK it has set the URLs.
    using Chooser = std::function<void(const std::shared_ptr<OpenPanel>& panel, std::function<void(Response)> done)>;

    /// Replaces the scripted presenter; an empty one leaves the panel to the
    /// desktop's chooser. Threads: any.
    static void setPresenter(Presenter presenter);
    /// Installed by the desktop back-end while it lives. Threads: any.
    static void setDesktopChooser(Chooser chooser);

    static std::shared_ptr<OpenPanel> openPanel() { return std::make_shared<OpenPanel>(); }

    bool canChooseFiles() const { return canChooseFiles_; }
    void setCanChooseFiles(bool on) { canChooseFiles_ = on; }
    bool canChooseDirectories() const { return canChooseDirectories_; }
    void setCanChooseDirectories(bool on) { canChooseDirectories_ = on; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool on) { allowsMultipleSelection_ = on; }
    /// The text of the confirming button.
    const std::string& prompt() const { return prompt_; }
    void setPrompt(std::string prompt) { prompt_ = std::move(prompt); }
    /// The folder the panel starts in; none: the panel's own choice.
    const std::optional<std::filesystem::path>& directoryURL() const { return directoryURL_; }
    void setDirectoryURL(std::optional<std::filesystem::path> folder) { directoryURL_ = std::move(folder); }
    void setDelegate(const std::shared_ptr<OpenPanelDelegate>& delegate) { delegate_ = delegate; }

    /// Whether the user may pick the item: the delegate's answer, yes
    /// without a delegate.
    bool isEnabled(const std::filesystem::path& url) const;

    /// The chosen items, once the panel ended with OK.
    const std::vector<std::filesystem::path>& URLs() const { return URLs_; }
    void setURLs(std::vector<std::filesystem::path> urls) { URLs_ = std::move(urls); }

    /// Shows the panel without blocking; the handler runs on the main queue
    /// when it ends.
    void beginWithCompletionHandler(std::function<void(Response)> handler);

private:
    bool canChooseFiles_ = true;
    bool canChooseDirectories_ = false;
    bool allowsMultipleSelection_ = false;
    std::string prompt_;
    std::optional<std::filesystem::path> directoryURL_;
    std::weak_ptr<OpenPanelDelegate> delegate_;
    std::vector<std::filesystem::path> URLs_;
};

}  // namespace plat
