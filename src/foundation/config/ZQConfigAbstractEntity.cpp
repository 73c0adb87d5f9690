/*
 * Keeps two dictionaries, each behind its own read-write lock, and searches the downloaded one
 * before the default one. Lookups by key go through lookUp, which takes the lock, filters by class
 * and returns the value both as stored and as converted; callers pick the form they need.
 * Whole-layer setters replace a dictionary under the write lock and getters copy it under the read
 * lock, so no reference to a guarded dictionary is handed out.
 */
#include "foundation/config/ZQConfigAbstractEntity.h"

#include "foundation/guarded/GuardedDictionary.h"

namespace {

// Holds the read lock for a scope. Copying is deleted because a copy would release the lock a
// second time.
class ReadLock {
public:
    explicit ReadLock(ZQRWLocker& locker) : locker_(locker) { locker_.readLock(); }
    ~ReadLock() { locker_.readUnlock(); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

private:
    ZQRWLocker& locker_;
};

class WriteLock {
public:
    explicit WriteLock(ZQRWLocker& locker) : locker_(locker) { locker_.writeLock(); }
    ~WriteLock() { locker_.writeUnlock(); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    ZQRWLocker& locker_;
};

}  // namespace

void ZQConfigAbstractEntity::setDefaultConfig(plat::Dictionary config) {
    WriteLock lock(defaultLocker_);
    defaultConfigDic_ = std::move(config);
}

plat::Dictionary ZQConfigAbstractEntity::defaultConfig() const {
    ReadLock lock(defaultLocker_);
    return defaultConfigDic_;
}

void ZQConfigAbstractEntity::setDownloadConfig(plat::Dictionary config) {
    WriteLock lock(downloadLocker_);
    downloadConfigDic_ = std::move(config);
}

plat::Dictionary ZQConfigAbstractEntity::getDownloadConfig() const {
    ReadLock lock(downloadLocker_);
    return downloadConfigDic_;
}

void ZQConfigAbstractEntity::setDownloadConfigObject(plat::Value value, std::string key) {
    // An absent value therefore cannot remove a key; replacing the whole layer can.
    if (value.isAbsent()) return;
    WriteLock lock(downloadLocker_);
    downloadConfigDic_.set(std::move(key), std::move(value));
}

plat::Value ZQConfigAbstractEntity::downloadConfigObjectOfKey(std::string_view key, std::string_view className) const {
    return lookUp(downloadLocker_, downloadConfigDic_, key, className).converted;
}

plat::Value ZQConfigAbstractEntity::objectOfKey(std::string_view key, std::string_view className) const {
    return lookUpBothLayers(key, className).converted;
}

plat::Value ZQConfigAbstractEntity::storedObjectOfKey(std::string_view key, std::string_view className) const {
    return lookUpBothLayers(key, className).stored;
}

ZQConfigAbstractEntity::Found ZQConfigAbstractEntity::lookUp(ZQRWLocker& locker, const plat::Dictionary& layer,
                                                             std::string_view key, std::string_view className) {
    ReadLock lock(locker);
    Found found{{}, objectForKeyZQSafe(layer, key, className)};
    // Read under the same lock as the conversion, so both forms come from one state of the layer.
    if (!found.converted.isAbsent()) found.stored = objectForKeyZQSafe(layer, key);
    return found;
}

ZQConfigAbstractEntity::Found ZQConfigAbstractEntity::lookUpBothLayers(std::string_view key,
                                                                       std::string_view className) const {
    // One layer's lock at a time: a writer of either layer never waits on a
    // reader that holds the other.
    Found found = lookUp(downloadLocker_, downloadConfigDic_, key, className);
    // A downloaded value that fails the class filter falls through to the default layer just as a
    // missing one does.
    if (!found.converted.isAbsent()) return found;
    return lookUp(defaultLocker_, defaultConfigDic_, key, className);
}
