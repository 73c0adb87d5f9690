/*
 * Moves configuration between the bundle, an enciphered local file, the paged service and the
 * layers held by the entity. Start-up fills the default layer first, because the downloaded layer
 * may have to be rebuilt from it. An update merges fetched keys into the downloaded layer, queues
 * that whole layer for writing, then announces the change. Both paths save through one serial
 * queue, so the file ends up with the layer queued last.
 */
#include "foundation/config/ZQMusicConfigTask.h"

#include "foundation/TypeConversion.h"
#include "foundation/config/ConfigPages.h"
#include "foundation/crypto/EncipheredJson.h"
#include "foundation/dispatch/NeeThread.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/guarded/GuardedDictionary.h"
#include "foundation/identity/ApplicationInfo.h"
#include "platform/files/Bundle.h"
#include "platform/files/PropertyListFile.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/system/SystemLog.h"

namespace {

// Spelt as stored configurations already spell it.
constexpr const char* kAppVersionKey = "app_vesion";

// A missing message leaves empty quotes: domain "net" with code 7 gives Error Domain=net Code=7
// "".
std::string describe(const BaseError& error) {
    return "Error Domain=" + error.domain() + " Code=" + std::to_string(error.code()) + " \"" +
           error.errorMsg().value_or("") + "\"";
}

}  // namespace

ZQMusicConfigTask& ZQMusicConfigTask::shared() {
    static ZQMusicConfigTask shared(ZQConfigEntity::shared(), &makeInstalledConfigPageRequest);
    return shared;
}

ZQMusicConfigTask::ZQMusicConfigTask(ZQConfigEntity& entity, ConfigPageRequestFactory makeRequest)
    : entity_(entity),
      makeRequest_(std::move(makeRequest)),
      serialQueue_(plat::DispatchQueue::serial("com.zq.mac.writeFileSerialQueue")) {}

ZQMusicConfigTask::~ZQMusicConfigTask() {
    // The serial queue reaches this empty block only after the writes queued before it, so they
    // have finished when sync returns.
    serialQueue_->sync([] {});
}

void ZQMusicConfigTask::loadConfigFromDefault() {
    const auto path = plat::pathForResource("config2", "plist");
    const auto config = path ? plat::plist::readFile(*path) : std::nullopt;
    entity_.setDefaultConfig(config ? config->dictionary() : plat::Dictionary());
}

void ZQMusicConfigTask::loadConfigFromLocal() {
    loadConfigFromDefault();
    const std::string version = ApplicationInfo::appVersionNoDotString();
    const plat::Value local = decryptConfigDicWithPath(readDownloadConfigPath());
    if (local.isDictionary()) {
        entity_.setDownloadConfig(local.dictionary());
        // A copy written by this version is kept as it stands. With any other version the layer
        // set just above is replaced below, and the keys it had downloaded are dropped.
        if (stringForKeyZQSafe(local.dictionary(), kAppVersionKey) == version) return;
    }
    plat::Dictionary layer = entity_.defaultConfig();
    layer.set(kAppVersionKey, version);
    entity_.setDownloadConfig(layer);
    saveOnSerialQueue(std::move(layer));
}

void ZQMusicConfigTask::downLoadNewConfigFromNet() {
    const ConfigPages pages = collectConfigPages(asLongLong(entity_.numberOfKey("cursor_id")), makeRequest_);
    if (pages.error) {
        plat::systemLog("更新配置文件失败:" + describe(*pages.error));
        return;
    }
    // Without new keys the file is not rewritten and no notification goes out.
    if (pages.profile.empty()) return;
    // Setting key by key keeps what the pages leave out: {a: 1, b: 2} updated with {b: 3} becomes
    // {a: 1, b: 3}.
    for (const auto& [key, value] : pages.profile) entity_.setDownloadConfigObject(value, key);
    saveOnSerialQueue(entity_.getDownloadConfig());
    plat::systemLog("下载更新配置文件完成");
    // Capturing pages by reference relies on this call waiting for the block; an asynchronous post
    // would need its own copy.
    NeeThread::hdSyncSafeForeground([&pages] {
        auto& center = plat::NotificationCenter::defaultCenter();
        center.post("kNotifyConfigChanged", {}, pages.profile);
        center.post("config2_plist_update_done");
        plat::systemLog("更新配置文件完成");
    });
}

plat::Value ZQMusicConfigTask::decryptConfigDicWithPath(const std::filesystem::path& path) {
    return readEncipheredJsonFile(path, ApplicationInfo::appKey());
}

bool ZQMusicConfigTask::saveDownloadConfig(const plat::Dictionary& dictionary, const std::filesystem::path& path) {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, so an absent or locked file does
    // not stop the write below.
    std::filesystem::remove(DirectoryManager::configDirectory() / "NetworkConfig.plist", ignored);
    return writeEncipheredJsonFile(path, dictionary, ApplicationInfo::appKey());
}

std::filesystem::path ZQMusicConfigTask::downloadPath() { return DirectoryManager::configDirectory() / "config2"; }

std::filesystem::path ZQMusicConfigTask::readDownloadConfigPath() {
    const auto path = downloadPath();
    plat::systemLog("readDownloadConfigPath:" + path.string());
    return path;
}

std::filesystem::path ZQMusicConfigTask::writeDownloadConfigPath() {
    const auto path = downloadPath();
    plat::systemLog("writeDownloadConfigPath:" + path.string());
    return path;
}

void ZQMusicConfigTask::saveOnSerialQueue(plat::Dictionary layer) {
    // The block owns its layer and calls static functions, so it uses nothing of the task object.
    serialQueue_->async([layer = std::move(layer)] { saveDownloadConfig(layer, writeDownloadConfigPath()); });
}
