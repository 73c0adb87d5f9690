/*
 * Holds the current song's record and computes MD5 hashes of local files. The record is its own
 * recursive lock, which the methods touching its fields take for themselves. Hashing is
 * independent of it: a file's size and modification time are looked up in a cache with its own
 * mutex, and only a miss reads the file and stores the result.
 */
#include "player/PlayingInfo.h"

#include "foundation/crypto/HexText.h"
#include "foundation/crypto/Md5.h"

#include <array>
#include <fstream>
#include <list>
#include <map>

namespace {

struct HashRecord {
    std::uintmax_t size;
    std::filesystem::file_time_type modified;
    std::string hash;
};

// Remembered hashes, the most recently used first; the oldest goes when a
// new one would pass the limit.
class HashCache {
public:
    std::optional<std::string> find(const std::filesystem::path& path, std::uintmax_t size,
                                    std::filesystem::file_time_type modified) {
        std::lock_guard lock(mutex_);
        const auto it = index_.find(path);
        if (it == index_.end()) return std::nullopt;
        // Splicing moves the node without invalidating the iterators kept in the index. A stale
        // record moves up as well, as a successful rehash will overwrite it.
        order_.splice(order_.begin(), order_, it->second);
        const HashRecord& record = it->second->second;
        if (record.size != size || record.modified != modified) return std::nullopt;
        return record.hash;
    }

    void remember(const std::filesystem::path& path, HashRecord record) {
        std::lock_guard lock(mutex_);
        if (const auto it = index_.find(path); it != index_.end()) {
            it->second->second = std::move(record);
            order_.splice(order_.begin(), order_, it->second);
            return;
        }
        order_.emplace_front(path, std::move(record));
        index_.emplace(path, order_.begin());
        if (order_.size() > PlayingInfo::kLocalHashCacheSize) {
            // The index entry goes first, because its key is read from the list node that the next
            // line destroys.
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }

private:
    using Entry = std::pair<std::filesystem::path, HashRecord>;
    std::mutex mutex_;
    std::list<Entry> order_;
    std::map<std::filesystem::path, std::list<Entry>::iterator> index_;
};

HashCache hashCache;

std::optional<std::string> md5OfFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    md5_context context;
    md5_init(context);
    std::array<char, 64 * 1024> buffer;
    // The last short read sets the fail state yet still delivers bytes, so gcount() decides:
    // 100,000 bytes arrive as 65,536, then 34,464, then 0, which ends the loop.
    while (file.read(buffer.data(), buffer.size()) || file.gcount() > 0) {
        md5_update(context, buffer.data(), static_cast<std::size_t>(file.gcount()));
    }
    if (file.bad()) return std::nullopt;
    md5_digest digest;
    md5_final(digest, context);
    return lowerHex(digest);
}

}  // namespace

const std::shared_ptr<PlayingInfo>& PlayingInfo::shareInstance() {
    static const auto instance = std::make_shared<PlayingInfo>();
    return instance;
}

bool PlayingInfo::isCurrentSong(std::string_view hash) const {
    std::lock_guard lock(*this);
    return hash.empty() || songHash.empty() || hash == songHash;
}

void PlayingInfo::clear() {
    std::lock_guard guard(*this);
    songHash.clear();
    localHash.clear();
    remoteHash.clear();
    songName.clear();
    singerName.clear();
    filePath.clear();
    duration = 0;
    qualityType = 0;
    extName.clear();
    isPriority = false;
    singerId.clear();
    auth.setIsDownload(false);
    auth.setAlbumID(std::nullopt);
    auth.setModule("");
    loadingInfo = plat::Value();
    cacheAvgSpeed = 0;
    cacheCurrentSpeed = 0;
    countOfComment = 0;
    singers.clear();
    albumName.clear();
}

std::optional<std::string> PlayingInfo::getLocalHashWithPath(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    const auto modified = std::filesystem::last_write_time(path, error);
    if (error) return std::nullopt;
    if (auto known = hashCache.find(path, size, modified)) return known;
    // Runs outside the cache's lock, so a long read blocks no other lookup; two threads may hash
    // the same file, and the later result replaces the earlier.
    auto hash = md5OfFile(path);
    if (!hash) return std::nullopt;
    // Size and time were taken before reading, so if the file changes meanwhile and either differs
    // afterwards, the next lookup misses and hashes it again.
    hashCache.remember(path, {size, modified, *hash});
    return hash;
}

std::string PlayingInfo::description() const {
    std::lock_guard guard(*this);
    return "<PlayingInfo " + songHash + " " + songName + ">";
}
