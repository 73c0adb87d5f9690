/*
 * Downloads an installer, checks its hash and opens it, while a small window shows the state. The
 * address and hash are set from outside before the window appears; viewDidAppear() then calls
 * tryDownload(). The transfer reports on the session's queue, where the file is checked, and each
 * result goes back to the main queue before it touches the controller. generation_ ties those
 * reports to the current download, so whatever was queued before a cancel or retry is ignored.
 * status_ drives both the texts and what the button does.
 */
#include "shell/update/UpdatingViewController.h"

#include "foundation/LogHelper.h"
#include "foundation/controls/ZQButton.h"
#include "foundation/crypto/Md5.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/folders/SongFilePaths.h"
#include "foundation/folders/ZQPath.h"
#include "platform/controls/ProgressIndicator.h"
#include "platform/controls/TextField.h"
#include "platform/net/Reachability.h"
#include "platform/net/UrlSession.h"
#include "platform/system/Workspace.h"
#include "service/update/UpdateViewModel.h"
#include "windows/WindowManager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <strings.h>

namespace {

constexpr const char* kUpdatingViewControllerLogModule = "AppUpdate";
constexpr double kMegabyte = 1000000.0;

struct StatusLook {
    const char* label;
    const char* button;
};

// Indexed by Status, so the rows must stay in the order of that enum: row 2, for example, is
// kFailed with its retry button.
constexpr StatusLook kLooks[] = {
    {"正在下载更新", "取消"},
    {"可以安装了", "好"},
    {"下载失败，请稍后再试", "重试"},
    {"当前网络不可用，请检查您的网络", "重试"},
};

std::string withoutBlanks(std::string text) {
    // Taking unsigned char matters: isspace() is undefined for negative values, which bytes of
    // non-ASCII text would give where char is signed.
    std::erase_if(text, [](unsigned char c) { return std::isspace(c) != 0; });
    return text;
}

/// Runs on the URL session's queue: the saved file when the answer is a
/// success whose bytes have the expected MD5, moved to `target`.
std::optional<std::filesystem::path> verifiedInstaller(const std::optional<std::filesystem::path>& location,
                                                       const std::optional<plat::UrlResponse>& response,
                                                       const std::optional<plat::Error>& error,
                                                       const std::string& verification,
                                                       const std::filesystem::path& target) {
    // Any missing piece counts as a failed transfer. The log prints an empty domain and code 0
    // when there was no error object.
    if (error || !location || !response) {
        PLIMO_LOG_ERROR(kUpdatingViewControllerLogModule, "error:installer download failed: %s %lld",
                        error ? error->domain().c_str() : "", static_cast<long long>(error ? error->code() : 0));
        return std::nullopt;
    }
    // A server's error page also arrives as a downloaded file, so only codes 200 to 299 go on to
    // the hash check.
    if (response->statusCode < 200 || response->statusCode > 299) {
        PLIMO_LOG_ERROR(kUpdatingViewControllerLogModule, "error:installer download answered %ld",
                        static_cast<long>(response->statusCode));
        return std::nullopt;
    }
    const auto digest = md5OfFile(*location);
    // An empty expected hash is refused too, so an offer that names no hash never yields an
    // installer. The comparison ignores case: "AB12" matches "ab12".
    if (!digest || verification.empty() || ::strcasecmp(digest->c_str(), verification.c_str()) != 0) {
        PLIMO_LOG_ERROR(kUpdatingViewControllerLogModule, "error:installer does not match its hash");
        return std::nullopt;
    }
    std::error_code failed;
    // Only a file that passed the checks gets its final name. On POSIX systems the rename replaces
    // an earlier file of that name.
    std::filesystem::rename(*location, target, failed);
    if (failed) {
        PLIMO_LOG_ERROR(kUpdatingViewControllerLogModule, "error:installer not kept: %s", failed.message().c_str());
        return std::nullopt;
    }
    return target;
}

}  // namespace

std::shared_ptr<UpdatingViewController> UpdatingViewController::getController() {
    auto& registry = WindowManager::shared();
    if (auto existing = std::dynamic_pointer_cast<UpdatingViewController>(registry.getViewController(name()))) {
        return existing;
    }
    // FrameType::None goes with the builder registered for this name, which makes its own window.
    return std::dynamic_pointer_cast<UpdatingViewController>(registry.viewController(name(), FrameType::None));
}

std::filesystem::path UpdatingViewController::updatesFolder() {
    const auto folder = ZQPath::ZQURLsForDirectory(StandardFolder::Caches) / "Updates";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    // Replaces the mode even if the folder already existed, so it goes back to owner-only on each
    // call. Errors are ignored and the path is returned either way.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                 ignored);
    return folder;
}

UpdatingViewController::UpdatingViewController() : session_(std::make_unique<plat::UrlSession>()) {}

// Stops a running transfer when the controller goes away; its blocks hold only weak pointers and
// then find nothing.
UpdatingViewController::~UpdatingViewController() { cancelDownload(); }

void UpdatingViewController::loadView() {
    const auto root = std::make_shared<plat::View>(plat::Rect{0, 0, 360, 130});
    label_ = std::make_shared<plat::TextField>(plat::Rect{20, 90, 320, 22});
    label_->setEditable(false);
    label_->setBordered(false);
    label_->setDrawsBackground(false);
    label_->setFont(plat::Font::systemFont(14));
    progressBar_ = std::make_shared<plat::ProgressIndicator>(plat::Rect{20, 66, 320, 12});
    progressBar_->setIndeterminate(false);
    progressBar_->setMinValue(0);
    // The bar runs from 0 to 1 because progressed() gives it a fraction, not bytes.
    progressBar_->setMaxValue(1);
    labelOfFileSizeProgress_ = std::make_shared<plat::TextField>(plat::Rect{20, 40, 200, 18});
    labelOfFileSizeProgress_->setEditable(false);
    labelOfFileSizeProgress_->setBordered(false);
    labelOfFileSizeProgress_->setDrawsBackground(false);
    labelOfFileSizeProgress_->setFont(plat::Font::systemFont(12));
    button_ = ZQButton::create({260, 10, 80, 28});
    button_->setDefault();
    button_->setTarget(std::static_pointer_cast<plat::Responder>(shared_from_this()));
    button_->setAction("buttonDidClicked:");
    answerAction("buttonDidClicked:", [this](const plat::Object*) { buttonDidClicked(); });
    for (const auto& view :
         std::initializer_list<std::shared_ptr<plat::View>>{label_, progressBar_, labelOfFileSizeProgress_, button_}) {
        root->addSubview(view);
    }
    setView(root);
    // Shows a status that was set before the label and button existed, when setStatus() could only
    // store it.
    setStatus(status_);
}

void UpdatingViewController::showWithHandler(std::function<void()> handler) {
    registry().showViewController(std::static_pointer_cast<CommonViewController>(shared_from_this()), "",
                                  ShowType::Child, std::move(handler));
}

void UpdatingViewController::hideWithHandler(std::function<void()> handler) {
    // Cancels before closing, so that a late report can't change the window or open the installer
    // after the user left.
    cancelDownload();
    registry().closeViewController(std::static_pointer_cast<CommonViewController>(shared_from_this()),
                                   std::move(handler));
}

void UpdatingViewController::viewDidAppear() {
    CommonViewController::viewDidAppear();
    // Each appearance starts the download afresh, since tryDownload() first cancels whatever is
    // running.
    tryDownload();
}

void UpdatingViewController::windowWillClose(plat::Window& window) {
    // Covers a window that closes without going through hideWithHandler().
    cancelDownload();
    CommonViewController::windowWillClose(window);
}

void UpdatingViewController::cancelDownload() {
    // Raised even when no task is left: a finished transfer may still have a block waiting on the
    // main queue. If that block carries 3 and the counter is now 4, it is ignored.
    ++generation_;
    if (task_) task_->cancel();
    task_.reset();
}

void UpdatingViewController::fail(const char* reason) {
    PLIMO_LOG_ERROR(kUpdatingViewControllerLogModule, "error:%s", reason);
    setStatus(kFailed);
}

void UpdatingViewController::tryDownload() {
    // Comes before the checks, so that even an attempt which stops early has ended the previous
    // download.
    cancelDownload();
    if (plat::Reachability::shared().status() == plat::Reachability::kNotReachable) {
        setStatus(kNoNetwork);
        return;
    }
    const std::string url = withoutBlanks(downloadURLString);
    // The hash that vouches for the installer came over https: the
    // installer must too.
    if (!url.starts_with("https://")) return fail("installer address is not https");
    const std::string fileName = installerFileNameOf(url);
    // The name is joined to the folder below, and an absolute path there would replace the folder
    // altogether. Only a plain name keeps the file inside it.
    if (!isPlainFileName(fileName)) return fail("installer address names no plain file");

    view();
    // The reset is needed on a retry: progressed() only moves the bar forward, so a bar left at
    // 0.8 would stand still until the new download passed 80 percent.
    progressBar_->setDoubleValue(0);
    labelOfFileSizeProgress_->setStringValue("");
    setStatus(kDownloading);

    plat::UrlRequest request;
    request.url = url;
    request.timeoutInterval = kDownloadTimeoutSeconds;
    const std::filesystem::path folder = updatesFolder();
    // Read after cancelDownload() raised it, so this number belongs to the new download alone.
    const std::uint64_t generation = generation_;
    const std::weak_ptr<plat::ViewController> weak = weak_from_this();
    // Wraps work for the main queue and runs it only if the controller still lives and no cancel
    // or retry came in between.
    const auto onMain = [weak, generation](std::function<void(UpdatingViewController&)> work) {
        ZQDispatch::main(ZQBlockObj::blockObj([weak, generation, work = std::move(work)] {
            const auto self = std::static_pointer_cast<UpdatingViewController>(weak.lock());
            if (self && self->generation_ == generation) work(*self);
        }));
    };
    task_ = session_->downloadTask(
        request,
        [weak, generation, expected = verification, target = folder / fileName](
            const auto& location, const auto& response, const auto& error) {
            // Hashing the whole file happens here, off the main thread, so the window stays
            // responsive.
            auto installer = verifiedInstaller(location, response, error, expected, target);
            ZQDispatch::main(ZQBlockObj::blockObj([weak, generation, installer = std::move(installer)] {
                const auto self = std::static_pointer_cast<UpdatingViewController>(weak.lock());
                if (self && self->generation_ == generation) return self->finished(installer);
                // Cancelled after the transfer ended: nobody opens this installer.
                if (!installer) return;
                std::error_code ignored;
                std::filesystem::remove(*installer, ignored);
            }));
        },
        [onMain](std::int64_t completed, std::int64_t total) {
            onMain([completed, total](UpdatingViewController& self) { self.progressed(completed, total); });
        },
        folder);
}

void UpdatingViewController::progressed(std::int64_t completed, std::int64_t expected) {
    // Without a known length there is no fraction to show.
    if (expected > 0) {
        const double fraction = static_cast<double>(completed) / static_cast<double>(expected);
        // Reports that don't advance the bar are skipped along with their text. With 25000000 of
        // 50000000 bytes the bar goes to 0.5 and the text reads "25.0 MB / 50.0 MB".
        if (fraction > progressBar_->doubleValue()) {
            progressBar_->setDoubleValue(fraction);
            char text[64];
            std::snprintf(text, sizeof text, "%.1f MB / %.1F MB", static_cast<double>(completed) / kMegabyte,
                          static_cast<double>(expected) / kMegabyte);
            labelOfFileSizeProgress_->setStringValue(text);
        }
    }
}

void UpdatingViewController::finished(std::optional<std::filesystem::path> file) {
    // The transfer is over, so the cancelDownload() inside hideWithHandler() below finds no task
    // to cancel.
    task_.reset();
    // No file means that the transfer, the hash check or the move failed; the window stays open
    // and offers a retry.
    if (!file) return setStatus(kFailed);
    downloadedFilePath_ = std::move(file);
    setStatus(kDownloaded);

    const std::filesystem::path installer = *downloadedFilePath_;
    // A failed start is only logged: the window still closes and the file is still deleted later.
    if (!plat::Workspace::current()->openFile(installer)) {
        PLIMO_LOG_ERROR(kUpdatingViewControllerLogModule, "error:no handler started for the installer");
    }
    // Captures only a copy of the path, so the file is deleted after 15 seconds even if the
    // controller is gone by then.
    ZQDispatch::main(ZQBlockObj::blockObj([installer] {
                         std::error_code ignored;
                         std::filesystem::remove(installer, ignored);
                     }),
                     kInstallerLifetime);
    hideWithHandler(nullptr);
}

void UpdatingViewController::setStatus(std::uint64_t status) {
    // Keeps the table lookup in range: values of 4 and above change nothing.
    if (status >= std::size(kLooks)) return;
    status_ = status;
    // Before loadView() there is no label; the value is kept and loadView() applies it.
    if (!label_) return;
    label_->setStringValue(kLooks[status].label);
    button_->setDefaultTitle(kLooks[status].button);
}

void UpdatingViewController::buttonDidClicked() {
    switch (status_) {
        case kDownloading:
        // Hiding also cancels, so the button stops a running download without a separate call.
        case kDownloaded: hideWithHandler(nullptr); break;
        case kFailed:
        case kNoNetwork: tryDownload(); break;
        default: break;
    }
}
