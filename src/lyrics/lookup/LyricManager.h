#pragma once

#include "foundation/hub/HubServices.h"
#include "lyrics/lookup/LyricGetterBLLModel.h"
#include "lyrics/lookup/LyricModel.h"
#include "lyrics/lookup/LyricRequestServices.h"
#include "platform/dispatch/DispatchQueue.h"
#include "player/playback/PlayingInfoServices.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

/// Answers "what is the lyric of this song?" from the lyric cache, or by one
/// lookup through the lyric requests whose records it parses into models.
/// Automatic lookups (the playing song) answer with
/// "LyricManagerGetLyricResponseNotification" on the main queue, manual ones
/// (the search window) through their handler.
///
/// Threads: start lookups on the main thread. The set of lookups in flight
/// is guarded by one mutex; parsing runs on a global queue; a manual
/// handler runs on the thread where the last model was parsed.
class LyricManager : public HubLyricLookup, public PlayingLyricSide, public std::enable_shared_from_this<LyricManager> {
public:
    using Models = std::vector<std::shared_ptr<LyricModel>>;
    using CompleteHandler = std::function<void(const Models& models, std::int64_t type)>;
    using ModelHandler = std::function<void(std::shared_ptr<LyricModel> model)>;

    static constexpr const char* kResponseNotification = "LyricManagerGetLyricResponseNotification";
    /// Answer types.
    static constexpr std::int64_t kTypeFromCache = 5;
    static constexpr std::int64_t kTypeLookedUp = 4;
    static constexpr std::int64_t kTypeTimedOut = 2;
    static constexpr std::int64_t kTypeNotFound = 1;
    static constexpr std::int64_t kTypeFailed = 0;

    static const std::shared_ptr<LyricManager>& shared();
    /// Called by the shell at start, before songs play.
    static void installServices(LyricRequestServices services);

    explicit LyricManager(LyricRequestServices services);

    /// Starts nothing when the song has neither hash nor name, or, for an
    /// automatic lookup, when one of its lyric file is in flight (that one's
    /// notification serves both callers). Manual lookups always start: each
    /// answers its own handler.
    void getLyricWithKeyword(const std::optional<std::string>& keyword, std::int64_t duration,
                             const std::optional<std::string>& hash, bool isManual, CompleteHandler handler);
    /// The hub's form: empty texts count as missing; the handler, if any,
    /// gets {"lyricModels": [models], "type": type}.
    void getLyricWithKeyword(const std::string& keyword, std::int64_t duration, const std::string& hash, bool isManual,
                             std::function<void(const plat::Value&)> completeHandler) override;

    /// One record into a model carrying the record's error (and its access
    /// key when manual). A record with content is parsed on a global queue
    /// and, unless manual, cached under the song hash.
    static void parseLyricGetterBLLModelToLyricModel(const LyricGetterBLLModel& record,
                                                     const std::optional<std::string>& songHash, bool isManual,
                                                     ModelHandler handler);

    /// Main queue: makes `models` the current song's lyric answer of `type`,
    /// in the current-song record and through the response notification.
    static void postAnswer(const Models& models, std::int64_t type);

    /// The lyric file names whose automatic lookup is in flight.
    std::set<std::string> searchedSongHashes() const;

    void setLyric(std::shared_ptr<PlayingLyricModel> model, const std::string& hash) override;
    std::optional<std::string> getLyricFileNameWithHash(const std::optional<std::string>& hash,
                                                        const std::optional<std::string>& additionKey,
                                                        const std::optional<std::string>& accessKey) const override;
    std::filesystem::path lyricFolder() const override;

    /// Writes a saved lyric record on the lyric queue, atomically, after any
    /// write queued before it.
    void writeRecord(const std::filesystem::path& file, const plat::Value& record) const;

private:
    /// `fileName` is the lookup's own, `songKey` the lyric file name its
    /// answer must find on the current song to be posted.
    void recordsDidArrive(const std::string& fileName, const std::string& songKey,
                          const std::optional<std::string>& hash, bool isManual, CompleteHandler handler,
                          const std::vector<LyricGetterBLLModel>& records);

    mutable std::mutex mutex_;
    LyricRequestServices services_;
    std::set<std::string> searchedSongHashes_;
    const std::shared_ptr<plat::DispatchQueue> recordQueue_;
};
