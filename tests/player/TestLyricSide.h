#pragma once

#include "platform/value/Value.h"
#include "player/playback/PlayingInfoServices.h"

#include <filesystem>
#include <future>
#include <map>
#include <mutex>

namespace test {

/// A lyric as the lyric manager would keep it in the state hub.
class TestLyricModel : public plat::Object, public PlayingLyricModel {
public:
    explicit TestLyricModel(std::optional<std::string> key) : key_(std::move(key)) {}
    std::optional<std::string> accessKey() const override { return key_; }
    void saveOffset(std::int64_t offset) override { offsets.push_back(offset); }

    std::vector<std::int64_t> offsets;

private:
    std::optional<std::string> key_;
};

/// The lyric side in its plainest form: a map as the cache, a folder, and
/// "<key>.zql" as the file name of the first non-empty key.
class TestLyricSide : public PlayingLyricSide {
public:
    explicit TestLyricSide(std::filesystem::path folder) : folder_(std::move(folder)) {}

    void setLyric(std::shared_ptr<PlayingLyricModel> model, const std::string& hash) override {
        std::lock_guard lock(mutex_);
        cache_[hash] = std::move(model);
    }
    std::optional<std::string> getLyricFileNameWithHash(const std::optional<std::string>& hash,
                                                        const std::optional<std::string>& additionKey,
                                                        const std::optional<std::string>& accessKey) const override {
        for (const auto* key : {&accessKey, &hash, &additionKey}) {
            if (*key && !(*key)->empty()) return **key + ".zql";
        }
        return std::nullopt;
    }
    std::filesystem::path lyricFolder() const override { return folder_; }

    std::shared_ptr<PlayingLyricModel> cached(const std::string& hash) const {
        std::lock_guard lock(mutex_);
        const auto it = cache_.find(hash);
        return it == cache_.end() ? nullptr : it->second;
    }

private:
    const std::filesystem::path folder_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<PlayingLyricModel>> cache_;
};

/// Passes every call to another lyric side and tells, when the last owner
/// lets it go, that the work holding it has ended.
class FinishSignallingLyricSide : public PlayingLyricSide {
public:
    FinishSignallingLyricSide(std::shared_ptr<PlayingLyricSide> inner, std::promise<void>& finished)
        : inner_(std::move(inner)), finished_(finished) {}
    ~FinishSignallingLyricSide() override { finished_.set_value(); }

    void setLyric(std::shared_ptr<PlayingLyricModel> model, const std::string& hash) override {
        inner_->setLyric(std::move(model), hash);
    }
    std::optional<std::string> getLyricFileNameWithHash(const std::optional<std::string>& hash,
                                                        const std::optional<std::string>& additionKey,
                                                        const std::optional<std::string>& accessKey) const override {
        return inner_->getLyricFileNameWithHash(hash, additionKey, accessKey);
    }
    std::filesystem::path lyricFolder() const override { return inner_->lyricFolder(); }

private:
    std::shared_ptr<PlayingLyricSide> inner_;
    std::promise<void>& finished_;
};

}  // namespace test
