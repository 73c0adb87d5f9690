/*
 * Changes a lyric's offset, tells observers and carries the change into the saved record of the
 * playing song. saveOffset updates the atomic value first, queues the notice for the main queue,
 * then reads the file and hands the changed copy to LyricManager for writing.
 */
#include "lyrics/lookup/LyricModel.h"

#include "lyrics/lookup/LyricGetterBLL.h"
#include "lyrics/lookup/LyricManager.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/AtomicFile.h"
#include "platform/value/Json.h"
#include "player/playback/PlayingInfo.h"

void LyricModel::saveOffset(std::int64_t offset) {
    offset_.store(offset);
    plat::DispatchQueue::main()->async([changes = offsetChanges_, offset] { changes->set(offset); });
    // The record saved for the song that plays now, whichever lyric this is.
    std::optional<std::string> name;
    {
        const auto& record = PlayingInfo::shared();
        // Held only to build the name, not during the file work below.
        std::lock_guard lock(*record);
        name = LyricGetterBLL::getLyricFileNameWithHash(record->songHash, record->songName, std::nullopt);
    }
    if (!name) return;
    const auto& manager = LyricManager::shared();
    const std::filesystem::path file = manager->lyricFolder() / *name;
    const auto text = plat::readWholeFile(file);
    // Without a saved file the offset lives in the model alone; no file is created.
    if (!text) return;
    plat::Value saved = plat::json::parse(*text).value_or(plat::Value());
    // Starts from the saved keys, so setting offset 500 leaves "content" and "contenttype" as they
    // were.
    plat::Value copy = plat::Value::mutableDictionary(saved.isDictionary() ? saved.dictionary() : plat::Dictionary{});
    copy.set("offset", offset);
    manager->writeRecord(file, copy);
}

plat::Subscription LyricModel::observeOffset(std::function<void(std::int64_t)> callback) const {
    auto inner = std::make_shared<plat::Subscription>(
        offsetChanges_->observe(plat::Observable<std::int64_t>::kNew, std::move(callback)));
    // The observable lives as long as this subscription needs it.
    return plat::Subscription([changes = offsetChanges_, inner] { inner->cancel(); });
}

// Type 1 with offset 500 and no parsed lyric reads "LyricModel type 1 offset 500 without lines".
std::string LyricModel::description() const {
    return "LyricModel type " + std::to_string(lyricFileType_) + " offset " + std::to_string(offset()) +
           (lyricDic_ ? "" : " without lines");
}
