/*
 * Gathers opened files on a serial queue and delivers them to the page in one batch. Adding only
 * appends; the idle notification triggers `handle`, which queues a check on the same serial queue,
 * so adds and sends never overlap. Once the main form has loaded, the batch is turned into song
 * information there and passed to the main queue.
 */
#include "library/files/OpenFileWithPlimoManager.h"

#include "foundation/dispatch/ZQDispatch.h"
#include "library/bookmark/Bookmark.h"
#include "library/files/FilesServices.h"
#include "platform/notify/NotificationCenter.h"

#include <utility>

const std::shared_ptr<OpenFileWithPlimoManager>& OpenFileWithPlimoManager::shared() {
    static const auto instance = make();
    return instance;
}

std::shared_ptr<OpenFileWithPlimoManager> OpenFileWithPlimoManager::make() {
    auto manager = std::make_shared<OpenFileWithPlimoManager>();
    // `weak_from_this` is empty until a `shared_ptr` owns the object, so the constructor cannot do
    // this registration.
    manager->registerForIdle();
    return manager;
}

OpenFileWithPlimoManager::OpenFileWithPlimoManager()
    : queue_(plat::DispatchQueue::serial("OpenFileWithPlimoManager")) {}

void OpenFileWithPlimoManager::registerForIdle() {
    const std::weak_ptr<OpenFileWithPlimoManager> weak = weak_from_this();
    ZQDispatch::getBackgroundNotificationQueue()->async([weak] {
        const auto self = weak.lock();
        if (!self) return;
        auto subscription = plat::NotificationCenter::defaultCenter().addObserver(
            kZQDispatchNotificationRunloopSleeping, [weak](const plat::Notification&) {
                // The observer holds only a weak pointer, so the subscription, itself a member of
                // the manager, does not keep the manager alive.
                if (const auto manager = weak.lock()) manager->handle();
            });
        std::lock_guard lock(self->subscriptionMutex_);
        self->idleSubscription_ = std::move(subscription);
    });
}

void OpenFileWithPlimoManager::addURL(const std::filesystem::path& file, int openType) { addURLs({file}, openType); }

void OpenFileWithPlimoManager::addURLs(const std::vector<std::filesystem::path>& files, int openType) {
    // One type serves the whole batch: files added with type 1 and then, before the send, with
    // type 2 all go out as 2.
    localFileOpenType_ = static_cast<std::uint64_t>(openType);
    queue_->async([self = shared_from_this(), files] {
        self->URLsNeedToOpen_.insert(self->URLsNeedToOpen_.end(), files.begin(), files.end());
    });
}

void OpenFileWithPlimoManager::handle() {
    queue_->async([self = shared_from_this()] { self->sendWaitingFiles(); });
}

void OpenFileWithPlimoManager::sendWaitingFiles() {
    if (URLsNeedToOpen_.empty()) return;
    const FilesServices services = filesServices();
    // Returning here keeps the list, so the files wait for a later idle notification.
    if (!services.mainFormDidLoad || !services.mainFormDidLoad()) return;
    plat::Array songs;
    songs.reserve(URLsNeedToOpen_.size());
    for (const auto& file : URLsNeedToOpen_) {
        songs.push_back(getSongInfoWithFilePath(file, true));
        Bookmark::shared()->setURL(file);
    }
    URLsNeedToOpen_.clear();
    plat::DispatchQueue::main()->async([self = shared_from_this(), page = services.page, songs = std::move(songs)] {
        if (page) page->playLocalFiles(songs, static_cast<int>(self->localFileOpenType_.load()));
    });
}
