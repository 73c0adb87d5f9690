#pragma once

#include "lyrics/LyricDictionary.h"
#include "platform/notify/Observable.h"
#include "platform/subscription/Subscription.h"
#include "platform/value/Error.h"
#include "platform/value/Value.h"
#include "player/playback/PlayingInfoServices.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

/// One lyric answer: the parsed lines, the user's offset, the lookup's error
/// and where the lyric came from. Travels in the hub's "playLyric" as an
/// object value.
///
/// Threads: a lookup fills the model before handing it on; afterwards only
/// the offset changes, and it may be read and saved from any thread.
class LyricModel : public plat::Object, public PlayingLyricModel {
public:
    /// Content types of `lyricFileType`.
    static constexpr std::int64_t kTypeNone = -1;

    LyricModel(std::int64_t lyricFileType, std::int64_t offset) : lyricFileType_(lyricFileType), offset_(offset) {}

    /// None when the record had no content or it did not parse.
    const std::shared_ptr<const LyricDictionary>& lyricDic() const { return lyricDic_; }
    void setLyricDic(std::shared_ptr<const LyricDictionary> lyricDic) { lyricDic_ = std::move(lyricDic); }

    /// Milliseconds added to the lyric's times.
    std::int64_t offset() const { return offset_.load(); }

    const std::optional<plat::Error>& error() const { return error_; }
    void setError(std::optional<plat::Error> error) { error_ = std::move(error); }

    /// Set only for models of a manual lookup.
    std::optional<std::string> accessKey() const override { return accessKey_; }
    void setAccessKey(std::optional<std::string> accessKey) { accessKey_ = std::move(accessKey); }

    /// 0 zql, 1 LRC, 2 plain text, -1 no record.
    std::int64_t lyricFileType() const { return lyricFileType_; }

    /// Sets the offset and, when the current song has a saved lyric record,
    /// stores it there too; the file is written on the lyric queue, so saves
    /// land in call order.
    void saveOffset(std::int64_t offset) override;
    /// Calls `callback` with the new offset after every `saveOffset`, on the
    /// main queue whichever thread saved it, until the subscription ends.
    [[nodiscard]] plat::Subscription observeOffset(std::function<void(std::int64_t)> callback) const;

    std::string description() const override;

private:
    std::shared_ptr<const LyricDictionary> lyricDic_;
    std::optional<plat::Error> error_;
    std::optional<std::string> accessKey_;
    const std::int64_t lyricFileType_;
    std::atomic<std::int64_t> offset_;
    // Shared with the main-queue tasks that announce a change, which may run
    // after the model is gone.
    const std::shared_ptr<plat::Observable<std::int64_t>> offsetChanges_ =
        std::make_shared<plat::Observable<std::int64_t>>();
};
