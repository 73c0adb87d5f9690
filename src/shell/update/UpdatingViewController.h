#pragma once

#include "windows/CommonViewController.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class ZQButton;
namespace plat {
class ProgressIndicator;
class TextField;
class UrlSession;
class UrlSessionTask;
}  // namespace plat

/// The installer's download window ("UpdatingView"): downloads the
/// installer with progress, checks it against the hash the update service
/// named, and hands it to the desktop's default handler for its type.
/// Nothing is ever run or made executable here.
///
/// Thread contract: main thread only; the download's completion checks the
/// file on the URL session's queue and reports back on the main queue.
class UpdatingViewController : public CommonViewController {
public:
    enum Status : std::uint64_t { kDownloading = 0, kDownloaded = 1, kFailed = 2, kNoNetwork = 3 };
    /// How long the opened installer stays before it is deleted.
    static constexpr double kInstallerLifetime = 15.0;
    /// The whole download's time limit.
    static constexpr double kDownloadTimeoutSeconds = 3600;

    static const char* name() { return "UpdatingView"; }
    /// The registered window, or a new one.
    static std::shared_ptr<UpdatingViewController> getController();
    /// Our private folder for installers ("Updates" in the cache folder, 0700).
    static std::filesystem::path updatesFolder();

    UpdatingViewController();
    ~UpdatingViewController() override;

    std::string downloadURLString;
    /// The installer's expected MD5, in any case.
    std::string verification;

    void showWithHandler(std::function<void()> handler) override;
    void hideWithHandler(std::function<void()> handler) override;
    void viewDidAppear() override;
    void loadView() override;

    void tryDownload();
    std::uint64_t status() const { return status_; }
    void setStatus(std::uint64_t status);
    void buttonDidClicked();
    void windowWillClose(plat::Window& window) override;

    const std::optional<std::filesystem::path>& downloadedFilePath() const { return downloadedFilePath_; }
    const std::shared_ptr<plat::TextField>& label() const { return label_; }
    const std::shared_ptr<plat::TextField>& labelOfFileSizeProgress() const { return labelOfFileSizeProgress_; }
    const std::shared_ptr<ZQButton>& button() const { return button_; }
    const std::shared_ptr<plat::ProgressIndicator>& progressBar() const { return progressBar_; }

private:
    void fail(const char* reason);
    void cancelDownload();
    void progressed(std::int64_t completed, std::int64_t expected);
    void finished(std::optional<std::filesystem::path> file);

    std::unique_ptr<plat::UrlSession> session_;
    std::shared_ptr<plat::UrlSessionTask> task_;
    // Reports of a download that was cancelled or replaced carry an older number.
    std::uint64_t generation_ = 0;
    std::optional<std::filesystem::path> downloadedFilePath_;
    std::uint64_t status_ = kDownloading;
    std::shared_ptr<plat::TextField> label_;
    std::shared_ptr<plat::TextField> labelOfFileSizeProgress_;
    std::shared_ptr<ZQButton> button_;
    std::shared_ptr<plat::ProgressIndicator> progressBar_;
};
