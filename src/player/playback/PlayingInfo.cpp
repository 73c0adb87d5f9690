/*
 * Keeps the current song's record and does the work around it that needs lyrics or file hashes.
 * The fields are guarded by the record's own recursive lock, while the installed services sit in a
 * separate slot with its own mutex and are copied out for use. Choosing a lyric copies the song's
 * hash and name under the lock, then caches the model and moves its file on a global queue.
 * Hashing a file asks the store first and computes the MD5 only on a miss.
 */
#include "player/playback/PlayingInfo.h"

#include "foundation/LogHelper.h"
#include "foundation/conveniences/StringTool.h"
#include "foundation/crypto/Md5.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "platform/dispatch/DispatchQueue.h"
#include "player/playback/LocalHashCache.h"

#include <fstream>

namespace {

constexpr const char* kPlayingInfoLogModule = "PlayingInfo";

struct InstalledServices {
    std::mutex mutex;
    PlayingInfo::Services services;
};

InstalledServices& installedServices() {
    static InstalledServices instance;
    return instance;
}

// Returns a copy, so callers use the services without holding the slot's mutex, and a service
// replaced meanwhile stays alive until they finish. The fallback hash store is made once and keeps
// its hashes across later `installServices` calls.
PlayingInfo::Services currentServices() {
    static const auto memoryHashes = std::make_shared<LocalHashCache>(PlayingInfo::kLocalHashCacheSize);
    auto& slot = installedServices();
    std::lock_guard lock(slot.mutex);
    PlayingInfo::Services services = slot.services;
    if (!services.songHashes) services.songHashes = memoryHashes;
    return services;
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    // For " \tSong " the first kept index is 2 and the last is 5, so the length is 5 - 2 + 1 = 4.
    // The last search cannot fail, since a kept character was already found.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The lyric side promises plain file names; one that could still leave the
// folder (a separator, "." or "..", a NUL) is refused rather than joined.
std::optional<std::filesystem::path> lyricFile(const PlayingLyricSide& lyric, const std::optional<std::string>& name) {
    // The explicit length 2 keeps the NUL in the searched set; without it the literal would end at
    // the slash.
    if (!name || name->empty() || *name == "." || *name == ".." ||
        name->find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
        return std::nullopt;
    }
    return lyric.lyricFolder() / *name;
}

bool isReadableFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && std::ifstream(path, std::ios::binary).good();
}

void replaceSongLyric(const PlayingLyricSide& lyric, const PlayingLyricModel& model, const std::string& songHash,
                      const std::string& songName) {
    const auto accessKey = model.accessKey();
    if (!accessKey || accessKey->empty()) return;
    const auto source = lyricFile(lyric, lyric.getLyricFileNameWithHash(std::nullopt, std::nullopt, accessKey));
    if (!source) {
        PLIMO_LOG_ERROR(kPlayingInfoLogModule, "error:%s", "no lyric file name for the access key");
        return;
    }
    // A chosen lyric whose file is not there leaves the song's own file untouched, without a log
    // entry. This also happens when the same lyric is chosen again after its file was moved away
    // by the rename below.
    if (!isReadableFile(*source)) return;
    const auto target = lyricFile(lyric, lyric.getLyricFileNameWithHash(songHash, songName, std::nullopt));
    if (!target) {
        PLIMO_LOG_ERROR(kPlayingInfoLogModule, "error:%s", "no lyric file name for the song");
        return;
    }
    // One rename replaces the song's lyric atomically: a failure leaves the
    // old file in place instead of losing it between a delete and a move.
    std::error_code error;
    std::filesystem::rename(*source, *target, error);
    if (error) PLIMO_LOG_ERROR(kPlayingInfoLogModule, "error:%s", error.message().c_str());
}

}  // namespace

void PlayingInfo::installServices(Services services) {
    auto& slot = installedServices();
    std::lock_guard lock(slot.mutex);
    slot.services = std::move(services);
}

PlayingInfo::PlayingInfo() { clear(); }

const std::shared_ptr<PlayingInfo>& PlayingInfo::shared() {
    static const auto instance = std::make_shared<PlayingInfo>();
    return instance;
}

bool PlayingInfo::isCurrentSong(std::string_view hash) const {
    std::lock_guard lock(*this);
    // An empty hash on either side counts as a match, so a caller that must tell songs apart has
    // to check for empty hashes itself.
    return hash.empty() || songHash.empty() || hash == songHash;
}

void PlayingInfo::clear() {
    // One lock covers the whole reset, so another thread that takes the lock never sees a
    // half-cleared song. A caller already holding it may call this, as the mutex is recursive.
    std::lock_guard guard(*this);
    songHash.clear();
    localHash.clear();
    remoteHash.clear();
    songName.clear();
    filePath.clear();
    duration = 0;
    qualityType = 0;
    extName.clear();
    isPriority = false;
    singerID.clear();
    audio_id.clear();
    album_audio_id.clear();
    auth.setIsDownload(false);
    auth.setAlbumID(std::nullopt);
    auth.setModule("");
    loadingInfo = plat::Value();
    cacheAvgSpeed = 0;
    cacheCurrentSpeed = 0;
    countOfComment = 0;
    singers.clear();
    albumName.clear();
    playStatus = kStatusStopped;
}

std::string PlayingInfo::getFitSongName() const {
    std::lock_guard guard(*this);
    // `fit` is a view into `songName`, so the lock must stay held until the result string has been
    // built.
    std::string_view fit = songName;
    // Only the first separator splits: "A - B - C" gives "B - C". With "A -  " the title is blank,
    // so the whole name is kept; a name without a separator goes on untrimmed.
    if (const auto separator = fit.find(" - "); separator != std::string_view::npos) {
        const auto title = trimSpacesAndTabs(fit.substr(separator + 3));
        if (!title.empty()) fit = title;
    }
    return StringTool::fileNameByDeleteBracketWithFileName(fit);
}

std::string PlayingInfo::fileKey() const {
    std::lock_guard guard(*this);
    return songHash;
}

bool PlayingInfo::isStopped() const {
    std::lock_guard guard(*this);
    return playStatus == kStatusStopped;
}

std::shared_ptr<PlayingLyricModel> PlayingInfo::getCurrentLyric() const {
    const plat::Value lyric = AppNotifyCenter::shared().dataForKey("playLyric", HubValueKind::PlayAttribute);
    return lyric["model"].objectAs<PlayingLyricModel>();
}

void PlayingInfo::saveOffset(std::int64_t offset) const {
    if (const auto lyric = getCurrentLyric()) lyric->saveOffset(offset);
}

void PlayingInfo::changeCurrentLyricTo(std::shared_ptr<PlayingLyricModel> model) const {
    auto lyric = currentServices().lyric;
    if (!lyric || !model) return;
    std::string hash;
    std::string name;
    {
        // The hash and name are copied together so that they belong to the same song. If the song
        // changes before the queued work runs, the lyric still goes to the song it was chosen for.
        std::lock_guard guard(*this);
        hash = songHash;
        name = songName;
    }
    plat::DispatchQueue::global()->async(
        [lyric = std::move(lyric), model = std::move(model), hash = std::move(hash), name = std::move(name)] {
            lyric->setLyric(model, hash);
            replaceSongLyric(*lyric, *model, hash, name);
        });
}

std::optional<std::string> PlayingInfo::getLocalHashWithPath(const std::filesystem::path& path) {
    // Devices and FIFOs could block or never end; only plain files are read.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    const auto store = currentServices().songHashes;
    if (auto known = store->hashWithPath(path)) return known;
    // Errors are ignored here because the stamp serves only for comparison. If it differs after
    // hashing, the hash is still returned to the caller but not stored, so the next call reads the
    // file again.
    const auto stamp = [&path] {
        std::error_code ignored;
        return std::pair(std::filesystem::file_size(path, ignored), std::filesystem::last_write_time(path, ignored));
    };
    const auto before = stamp();
    auto hash = md5OfFile(path);
    // A file that changed while it was read would be remembered with a hash
    // of none of its contents.
    if (hash && stamp() == before) store->setHash(*hash, path);
    return hash;
}

std::string PlayingInfo::description() const {
    std::lock_guard guard(*this);
    return "<PlayingInfo " + songHash + " " + songName + ">";
}
