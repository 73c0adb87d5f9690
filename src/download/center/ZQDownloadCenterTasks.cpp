/*
 * Keeps the table of running downloads, keyed by file hash, in step with the engine's own tasks. A
 * start describes the file, enters it, refreshes the proxy and then starts the engine; a stop
 * keeps the entry, and only a deletion removes it. The playing key is held apart from the table,
 * so lookups ask for it first. The table is guarded by downloadingListLock_, which is also held
 * while the engine adds or deletes a task.
 */
#include "download/center/ZQDownloadCenter.h"

#include "foundation/LogHelper.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/folders/SongFilePaths.h"
#include "platform/dispatch/DispatchQueue.h"

#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kZQDownloadCenterTasksLogModule = "DownloadInfo";

/// Removes a deleted download's information side file; a missing one is fine.
void removeInfoFile(const std::string& hash) {
    const auto path = getInfoFileWithSongHash(DirectoryManager::cacheSongsDirectory(), hash);
    if (!path) {
        PLIMO_LOG_ERROR(kZQDownloadCenterTasksLogModule, "%s",
                        "no information file for a hash that is no plain file name");
        return;
    }
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
}

}  // namespace

void ZQDownloadCenter::_innerStartDownload(const std::shared_ptr<ZQDownLoadKey>& key, bool p2pPriority) {
    // One snapshot and one file description (its disk checks included) serve
    // the entry, the start and the file update alike.
    const ZQDownLoadKey::Snapshot snapshot = key->snapshot();
    const engine::DownFileInfo info = pOCObject(snapshot);
    addDownload(key, info);
    const engine::DownOption option = pBuildEngineOption(snapshot, p2pPriority);
    // Done before the start, so that the engine fetches with the system proxy as it is now.
    pTrySetHttpProxy();
    engine_->StartDownload(info, option);
    // The flag is the one setTrackerResult passes as success; here a list of addresses that is
    // present sets it, even an empty one.
    engine_->UpdateFileInfo(info, snapshot.downUrls.has_value());
}

void ZQDownloadCenter::addDownload(const std::shared_ptr<ZQDownLoadKey>& key) {
    if (!key) return;
    addDownload(key, pOCObject(key->snapshot()));
}

void ZQDownloadCenter::addDownload(const std::shared_ptr<ZQDownLoadKey>& key, const engine::DownFileInfo& info) {
    // Checked under the lock, so two starts of one hash enter it once.
    const std::lock_guard lock(downloadingListLock_);
    const auto playing = playingDownkey();
    // The playing key counts as entered already, so its hash gets neither a table entry nor a
    // second AddDownload.
    if (playing && playing->fileHash() == info.fileHash) return;
    // An existing entry keeps its first key object. A stopped download is still listed, so
    // starting it again goes on to StartDownload without another AddDownload.
    if (!downloadingList_.try_emplace(info.fileHash, key).second) return;
    engine_->AddDownload(info);
}

void ZQDownloadCenter::stopDownload(const std::shared_ptr<ZQDownLoadKey>& key) {
    if (!key) {
        PLIMO_LOG_ERROR(kZQDownloadCenterTasksLogModule, "%s", "want to stop a download but the download key is nil");
        return;
    }
    // Also reaches a download that still waits for the tracker: the answer methods test this mark
    // before they start the engine.
    key->setInterrupted(true);
    engine_->StopDownload(key->fileKey(), 0);
}

void ZQDownloadCenter::updateDownload(const std::shared_ptr<ZQDownLoadKey>& key) {
    if (!key) return;
    engine_->UpdateDownload(key->fileKey(), pBuildEngineOption(key->snapshot(), std::nullopt));
}

void ZQDownloadCenter::deleteDownload(const std::shared_ptr<ZQDownLoadKey>& key, std::int64_t /*errorCode*/) {
    if (!key) {
        PLIMO_LOG_ERROR(kZQDownloadCenterTasksLogModule, "%s", "want to delete a download but the download key is nil");
        return;
    }
    key->setInterrupted(true);
    const std::string hash = key->fileHash();
    {
        const std::lock_guard lock(downloadingListLock_);
        downloadingList_.erase(hash);
        // Called under the lock, as AddDownload is, so that an add and a delete of one hash reach
        // the engine in the order in which they changed the table.
        engine_->DeleteDownload(key->fileKey());
    }
    // The caller does not wait for the disk; the block owns a copy of the hash and needs neither
    // the key nor the centre.
    sideFileQueue_->async([hash] { removeInfoFile(hash); });
}

void ZQDownloadCenter::setTrackerResult(const std::shared_ptr<ZQDownLoadKey>& key, bool success) {
    if (!key) return;
    engine_->UpdateFileInfo(pOCObject(key->snapshot()), success);
}

ZQDownloadCenter::StreamHandle ZQDownloadCenter::makeStream(const std::shared_ptr<ZQDownLoadKey>& key) {
    if (!key) return {};
    return engine_->MakeStream(key->fileKey());
}

ZQDownloadCenter::StreamHandle ZQDownloadCenter::makeLocalStream(const std::optional<std::string>& path) {
    if (!path) return {};
    return engine_->MakeLocalStream(*path);
}

bool ZQDownloadCenter::pIsExitDownloadKey(const std::shared_ptr<ZQDownLoadKey>& key) {
    if (!key) return false;
    const std::string hash = key->fileHash();
    const auto playing = playingDownkey();
    if (playing && playing->fileHash() == hash) return true;
    const std::lock_guard lock(downloadingListLock_);
    return downloadingList_.contains(hash);
}

std::shared_ptr<ZQDownLoadKey> ZQDownloadCenter::getDownloadingKeyWithHash(const std::string& hash) {
    const std::lock_guard lock(downloadingListLock_);
    const auto entry = downloadingList_.find(hash);
    return entry == downloadingList_.end() ? nullptr : entry->second;
}

std::shared_ptr<ZQDownLoadKey> ZQDownloadCenter::getDownkeyWithHash(const std::string& hash) {
    auto playing = playingDownkey();
    // The playing key wins over a table entry with the same hash, which may be another object.
    if (playing && playing->fileHash() == hash) return playing;
    return getDownloadingKeyWithHash(hash);
}

std::shared_ptr<ZQDownLoadKey> ZQDownloadCenter::pDownLoadKey(const std::string& engineKey) {
    auto playing = playingDownkey();
    if (playing && playing->fileKey() == engineKey) return playing;
    const std::lock_guard lock(downloadingListLock_);
    // The table is keyed by file hash, so finding an engine key takes a walk through all entries.
    for (const auto& [hash, key] : downloadingList_)
        if (key->fileKey() == engineKey) return key;
    return nullptr;
}
