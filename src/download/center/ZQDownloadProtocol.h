#pragma once

#include "download/key/ZQDownloadingInfo.h"
#include "platform/value/Value.h"

#include <memory>
#include <string>

/// A receiver of the download centre's reports. Both run synchronously on a
/// worker of the download engine, possibly two at once: receivers
/// synchronise themselves and must not destroy the centre from inside.
class ZQDownloadProtocol {
public:
    virtual ~ZQDownloadProtocol() = default;
    /// Every receiver of one report gets the same record.
    virtual void updateProgressDownloadKey(const std::string& key,
                                           const std::shared_ptr<const ZQDownloadingInfo>& downloadInfo) = 0;
    /// `info` is the state dictionary {"state", "error"}.
    virtual void updateDownloadKey(const std::string& key, const plat::Value& info) = 0;
};
