#pragma once

#include "lyrics/lookup/LyricModel.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

/// Parsed lyrics by song hash, kept for the run.
///
/// Threads: any; one mutex guards the map.
class LyricCache {
public:
    static LyricCache& shared();

    /// Nothing is stored without a hash.
    void setLyric(std::shared_ptr<LyricModel> model, const std::optional<std::string>& hash);
    /// Nothing for a missing or empty hash.
    std::shared_ptr<LyricModel> getLyricWithHash(const std::optional<std::string>& hash) const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<LyricModel>> cache_;
};
