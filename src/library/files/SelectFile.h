#pragma once

#include "platform/value/Value.h"
#include "platform/view/OpenPanel.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ScanningFilesViewController;

/// Lets the user add local music: an open panel for files and folders, then
/// a scan of the chosen items into song-information dictionaries, with a
/// small window that shows the file being added and can cancel.
///
/// Thread contract: `selectWithTitle`, `getScanningFilesViewController` and
/// the panel's questions on the main thread; `scanDir` on the scan's
/// thread; the flags from any thread.
class SelectFile final : public plat::OpenPanelDelegate, public std::enable_shared_from_this<SelectFile> {
public:
    using CompletionHandler = std::function<void(const plat::Array& songs)>;

    static const std::shared_ptr<SelectFile>& shared();
    /// The extensions of the bundle's document types, in declaration order.
    static const std::vector<std::string>& allowOpenExtensions();

    /// Opens the panel with `title` as its prompt, starting in the user's
    /// Music (1), Documents (2) or Downloads (3) folder, or where the panel
    /// likes (0). On OK the chosen items are scanned on a global queue and
    /// the handler gets every song found, there. Nothing happens while a
    /// scan runs; on cancel the handler is not called.
    void selectWithTitle(std::string title, std::int64_t defaultOpenDirectory, bool noNeedHash,
                         CompletionHandler handler);

    /// The songs of a chosen file, or of a folder tree walked depth-first
    /// by name; hidden items, unreadable files and files the panel would
    /// refuse are skipped, links to folders are not followed. Empty once the
    /// scan is cancelled.
    plat::Array scanDir(const std::filesystem::path& url);

    bool panelShouldEnableURL(const plat::OpenPanel& panel, const std::filesystem::path& url) override;
    /// A folder unless it is an application bundle; a file whose extension
    /// is declared, compared with case.
    static bool shouldEnableURL(const std::filesystem::path& url);
    /// The folder holds exactly one visible entry, "Contents".
    static bool isApp(const std::filesystem::path& url);
    static bool isFileExistAtPath(const std::filesystem::path& path);

    bool noNeedHash() const { return noNeedHash_; }
    void setNoNeedHash(bool noNeedHash) { noNeedHash_ = noNeedHash; }
    bool scanning() const { return scanning_; }
    /// Stores the flag and shows the scanning window (true) or hides and
    /// drops it (false), on the main queue.
    void setScanning(bool scanning);
    /// The scanning window's controller, made when missing; main thread.
    std::shared_ptr<ScanningFilesViewController> getScanningFilesViewController();

private:
    // False when the scan was cancelled on the way.
    bool walk(const std::filesystem::path& folder, plat::Array& found);
    void addFile(const std::filesystem::path& file, plat::Array& found);
    bool canceled() const;

    std::atomic<bool> scanning_{false};
    std::atomic<bool> noNeedHash_{false};
    std::atomic<std::int64_t> currentType_{0};
    mutable std::mutex controllerMutex_;
    // Made, shown, hidden and dropped on the main thread; the scan only reads
    // its cancel flag under the mutex.
    std::shared_ptr<ScanningFilesViewController> scanningFilesViewController_;
};
