#pragma once

#include "foundation/config/ConfigPageRequest.h"
#include "foundation/config/ZQConfigEntity.h"
#include "platform/dispatch/DispatchQueue.h"

#include <filesystem>
#include <memory>

/// Fills the server configuration: at start from the bundle's "config2.plist"
/// and the enciphered local copy "config2", later from the configuration
/// service, page by page, saving the result back to the local copy.
///
/// Thread contract: every operation from any thread. Writes of the local copy
/// run one at a time on `serialQueue`; the destructor waits for those queued.
/// downLoadNewConfigFromNet blocks its (background) caller and waits for the
/// main thread to post its notifications, so it must not run on a thread the
/// main thread waits for.
class ZQMusicConfigTask {
public:
    static ZQMusicConfigTask& shared();

    /// Fills `entity`, asking `makeRequest` for one request per page.
    ZQMusicConfigTask(ZQConfigEntity& entity, ConfigPageRequestFactory makeRequest);
    ~ZQMusicConfigTask();
    ZQMusicConfigTask(const ZQMusicConfigTask&) = delete;
    ZQMusicConfigTask& operator=(const ZQMusicConfigTask&) = delete;

    /// The bundle's configuration becomes the default layer (empty when the
    /// resource is missing or damaged).
    void loadConfigFromDefault();
    /// The start-up load: the default layer, then the local copy as the
    /// downloaded layer. Without a readable copy, or with one written by
    /// another application version, the downloaded layer starts again as the
    /// default one plus "app_vesion", and is saved.
    void loadConfigFromLocal();
    void updateConfigInBackground() { downLoadNewConfigFromNet(); }
    /// The paged update from the stored "cursor_id" on. A failed page stores,
    /// saves and announces nothing; success sets every collected key, saves,
    /// and posts "kNotifyConfigChanged" (the collected keys) and then
    /// "config2_plist_update_done" on the main thread.
    void downLoadNewConfigFromNet();

    /// The local copy's dictionary; absent when any step fails.
    static plat::Value decryptConfigDicWithPath(const std::filesystem::path& path);
    /// Removes a leftover "NetworkConfig.plist" of the configuration folder,
    /// then writes the dictionary enciphered, atomically, readable by the user
    /// alone. Whether it wrote.
    static bool saveDownloadConfig(const plat::Dictionary& dictionary, const std::filesystem::path& path);

    /// "config2" in the configuration folder.
    static std::filesystem::path downloadPath();
    static std::filesystem::path readDownloadConfigPath();
    static std::filesystem::path writeDownloadConfigPath();

    /// "com.zq.mac.writeFileSerialQueue".
    const std::shared_ptr<plat::DispatchQueue>& serialQueue() const { return serialQueue_; }

private:
    void saveOnSerialQueue(plat::Dictionary layer);

    ZQConfigEntity& entity_;
    const ConfigPageRequestFactory makeRequest_;
    const std::shared_ptr<plat::DispatchQueue> serialQueue_;
};
