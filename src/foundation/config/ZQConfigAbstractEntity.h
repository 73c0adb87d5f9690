#pragma once

#include "foundation/sync/ZQRWLocker.h"
#include "platform/value/Value.h"

#include <string>
#include <string_view>

/// The server configuration in two layers: the downloaded one, looked at
/// first, and the default one from the application bundle. Lookups filter by
/// class name as objectForKeyZQSafe does ("NSString" takes a number as its
/// text, "NSNumber" a decimal text; a null value counts as absent).
///
/// Thread contract: every operation from any thread. Each layer has its own
/// read-write lock; no operation holds both at once. Getters answer copies.
class ZQConfigAbstractEntity {
public:
    ZQConfigAbstractEntity() = default;
    ZQConfigAbstractEntity(const ZQConfigAbstractEntity&) = delete;
    ZQConfigAbstractEntity& operator=(const ZQConfigAbstractEntity&) = delete;

    void setDefaultConfig(plat::Dictionary config);
    plat::Dictionary defaultConfig() const;
    void setDownloadConfig(plat::Dictionary config);
    plat::Dictionary getDownloadConfig() const;

    /// Sets one downloaded key; an absent value is ignored.
    void setDownloadConfigObject(plat::Value value, std::string key);
    /// The downloaded layer's value of the class, or absent.
    plat::Value downloadConfigObjectOfKey(std::string_view key, std::string_view className) const;
    /// The downloaded value of the class, else the default layer's, else absent.
    plat::Value objectOfKey(std::string_view key, std::string_view className) const;

protected:
    /// The stored value, before conversion, that objectOfKey answers from.
    plat::Value storedObjectOfKey(std::string_view key, std::string_view className) const;

private:
    struct Found {
        plat::Value stored;
        plat::Value converted;
    };
    static Found lookUp(ZQRWLocker& locker, const plat::Dictionary& layer, std::string_view key,
                        std::string_view className);
    Found lookUpBothLayers(std::string_view key, std::string_view className) const;

    mutable ZQRWLocker defaultLocker_;
    mutable ZQRWLocker downloadLocker_;
    plat::Dictionary defaultConfigDic_;   // guarded by defaultLocker_
    plat::Dictionary downloadConfigDic_;  // guarded by downloadLocker_
};
