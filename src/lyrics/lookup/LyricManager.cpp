/*
 * Answers lyric lookups from the cache or through a LyricGetterBLL, and turns the records that
 * come back into models. getLyricWithKeyword enters an automatic lookup's file name in
 * searchedSongHashes_; recordsDidArrive takes it out, has the records parsed and waits until every
 * model is in. Automatic results then move to the main queue, where they are checked against the
 * current song and posted, while manual results go straight to their handler. mutex_ guards the
 * set of names and the services; the shared PlayingInfo record has its own lock, held just for
 * short reads and writes.
 */
#include "lyrics/lookup/LyricManager.h"

#include "lyrics/lookup/LyricCache.h"
#include "lyrics/lookup/LyricError.h"
#include "lyrics/lookup/LyricGetterBLL.h"
#include "lyrics/parser/LyricContent.h"
#include "platform/files/AtomicFile.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/value/Json.h"
#include "player/playback/PlayingInfo.h"

#include <algorithm>
#include <iterator>

namespace {

// Compared as a whole with an error's description, so another wording of a timeout is classed by
// its code instead.
constexpr const char* kTimedOutText = "The request timed out.";
constexpr std::int64_t kNotFoundCode = 404;

// The timeout text is tested first, so it wins over the code: that text with code 404 gives 2,
// another text with 404 gives 1, and another text with 500 gives 0.
std::int64_t failureType(const plat::Error& error) {
    if (error.localizedDescription() == kTimedOutText) return LyricManager::kTypeTimedOut;
    if (error.code() == kNotFoundCode) return LyricManager::kTypeNotFound;
    return LyricManager::kTypeFailed;
}

plat::Value modelValues(const LyricManager::Models& models) {
    plat::Array values;
    for (const auto& model : models) values.emplace_back(plat::ObjectRef(model));
    return values;
}

// Guards the parser: records of unknown type (-1) or any other number are handed on without lines.
bool isParsedType(std::int64_t type) { return type == 0 || type == 1 || type == 2; }

// Clears the current song's model before posting, so that observers of the failure don't find an
// earlier lyric in the record. The payload has "error" and "type" but no "lyricModels".
void postFailure(const plat::Error& error) {
    {
        const auto& record = PlayingInfo::shared();
        std::lock_guard lock(*record);
        record->lyricModel = nullptr;
    }
    plat::NotificationCenter::defaultCenter().post(
        LyricManager::kResponseNotification, {},
        plat::Value{{"error", plat::ObjectRef(std::make_shared<LyricError>(error))}, {"type", failureType(error)}});
}

// An answer that comes after the user moved to another song is dropped.
bool isCurrentLyric(const std::string& fileName) {
    const auto& record = PlayingInfo::shared();
    std::lock_guard lock(*record);
    // A song without a lyric key matches nothing, not even an empty name.
    return !record->UID4Lyric.empty() && record->UID4Lyric == fileName;
}

// The key an answer must find on the current song: the song's own when the
// lookup is for the song now playing, even though the page has renamed it
// since it was chosen (its lyric key still comes from the first name);
// otherwise the lookup's, which no other song has.
std::string songKeyOf(const std::string& fileName, const std::optional<std::string>& keyword,
                      const std::optional<std::string>& hash) {
    const auto& record = PlayingInfo::shared();
    std::lock_guard lock(*record);
    // Missing texts compare as empty, so a lookup without a hash can match a playing song that has
    // none. Both hash and name must agree before the song's own key is used.
    const bool playing = record->songHash == hash.value_or("") && record->songName == keyword.value_or("");
    return playing && !record->UID4Lyric.empty() ? record->UID4Lyric : fileName;
}

// The models of one lookup, collected from the parsing threads in the order
// they finish.
struct ModelCollector {
    std::mutex mutex;
    LyricManager::Models models;
};

}  // namespace

void LyricManager::postAnswer(const Models& models, std::int64_t type) {
    // The current-song record keeps the same first model as the hub's
    // "playLyric", so the two never disagree.
    const auto& record = PlayingInfo::shared();
    {
        // The lock ends with this block, before the post, so observers are not called while this
        // thread holds the record.
        std::lock_guard lock(*record);
        record->lyricModel = models.empty() ? nullptr : models.front();
    }
    plat::NotificationCenter::defaultCenter().post(
        kResponseNotification, {},
        plat::Value{{"lyricModels", modelValues(models)}, {"playingInfo", plat::ObjectRef(record)}, {"type", type}});
}

const std::shared_ptr<LyricManager>& LyricManager::shared() {
    // Created on first use with default services, which installServices replaces later. It must be
    // owned by a shared_ptr, because lookups call shared_from_this.
    static const auto manager = std::make_shared<LyricManager>(LyricRequestServices{});
    return manager;
}

void LyricManager::installServices(LyricRequestServices services) {
    auto& manager = *shared();
    // Lookups copy the services when they start, so one already running keeps the set it began
    // with.
    std::lock_guard lock(manager.mutex_);
    manager.services_ = std::move(services);
}

LyricManager::LyricManager(LyricRequestServices services)
    : services_(std::move(services)), recordQueue_(plat::DispatchQueue::serial("LyricRecordQueue")) {}

void LyricManager::getLyricWithKeyword(const std::optional<std::string>& keyword, std::int64_t duration,
                                       const std::optional<std::string>& hash, bool isManual, CompleteHandler handler) {
    // No access key is known yet, so the name comes from the hash, or from the keyword when the
    // hash is missing or empty.
    const auto fileName = LyricGetterBLL::getLyricFileNameWithHash(hash, keyword, std::nullopt);
    if (!isManual) {
        if (auto cached = LyricCache::shared().getLyricWithHash(hash)) {
            // Queued even when the caller is on the main thread, so the handler never runs before
            // this call returns.
            plat::DispatchQueue::main()->async([cached = std::move(cached), handler = std::move(handler)] {
                const Models models{cached};
                postAnswer(models, kTypeFromCache);
                if (handler) handler(models, kTypeFromCache);
            });
            return;
        }
    }
    // The handler is not called in this case.
    if (!fileName) return;
    LyricRequestServices services;
    {
        // Testing and entering the name is one insert under the lock, so two automatic lookups of
        // the same file cannot both pass. The name stays in the set until recordsDidArrive erases
        // it.
        std::lock_guard lock(mutex_);
        // A manual lookup answers its own handler, so it neither waits for
        // the song's lookup in flight nor makes that one wait.
        if (!isManual && !searchedSongHashes_.insert(*fileName).second) return;
        services = services_;
    }
    // Starts after the lock is released: a saved record is answered at once on this thread, and
    // recordsDidArrive would then lock mutex_ a second time. The song key is worked out here, at
    // the start, and not when the answer comes.
    std::make_shared<LyricGetterBLL>(std::move(services))
        ->getLyricWithKeyword(
            keyword, duration, hash, isManual, nullptr,
            [self = shared_from_this(), name = *fileName, songKey = songKeyOf(*fileName, keyword, hash), hash, isManual,
             handler = std::move(handler)](const std::vector<LyricGetterBLLModel>& records) {
                self->recordsDidArrive(name, songKey, hash, isManual, handler, records);
            });
}

void LyricManager::getLyricWithKeyword(const std::string& keyword, std::int64_t duration, const std::string& hash,
                                       bool isManual, std::function<void(const plat::Value&)> completeHandler) {
    const auto present = [](const std::string& text) {
        return text.empty() ? std::nullopt : std::optional<std::string>(text);
    };
    // Stays empty when the hub gave no handler. Wrapping an empty function would pass the later
    // "if (handler)" tests and throw when called.
    CompleteHandler handler;
    if (completeHandler) {
        handler = [completeHandler = std::move(completeHandler)](const Models& models, std::int64_t type) {
            completeHandler(plat::Value{{"lyricModels", modelValues(models)}, {"type", type}});
        };
    }
    getLyricWithKeyword(present(keyword), duration, present(hash), isManual, std::move(handler));
}

void LyricManager::recordsDidArrive(const std::string& fileName, const std::string& songKey,
                                    const std::optional<std::string>& hash, bool isManual, CompleteHandler handler,
                                    const std::vector<LyricGetterBLLModel>& records) {
    if (!isManual) {
        // Erased before parsing, so a new automatic lookup of the song can start while these
        // records are still being parsed.
        std::lock_guard lock(mutex_);
        searchedSongHashes_.erase(fileName);
    }
    // Only the last record's error counts. If the first of two records failed and the last has no
    // error, no failure is posted, even when neither gave lines.
    const std::optional<plat::Error> lastError = records.empty() ? std::nullopt : records.back().error;
    // The one exit for both kinds of lookup. A manual answer runs on the current thread with type
    // 0, whatever the models hold; an automatic one ends in a notification and does not call the
    // handler.
    const auto answer = [songKey, isManual, handler, lastError](const Models& models) {
        if (isManual) {
            if (handler) handler(models, 0);
            return;
        }
        // A lyric already found is worth more than the failure of another
        // candidate, which may well be the last to arrive.
        Models found;
        std::copy_if(models.begin(), models.end(), std::back_inserter(found),
                     [](const auto& model) { return model->lyricDic() != nullptr; });
        // The song is checked inside the main-queue task, right before posting, because it may
        // change while the task waits.
        plat::DispatchQueue::main()->async([songKey, lastError, models, found = std::move(found)] {
            if (!isCurrentLyric(songKey)) return;
            if (!found.empty()) {
                postAnswer(found, kTypeLookedUp);
            } else if (lastError) {
                postFailure(*lastError);
            } else {
                postAnswer(models, kTypeLookedUp);
            }
        });
    };
    // With no records no parse callback would ever run, so the answer is given here. For an
    // automatic lookup it posts an empty list, which also clears the current song's model.
    if (records.empty()) {
        answer({});
        return;
    }
    auto collector = std::make_shared<ModelCollector>();
    // Each record yields exactly one model, parsed or not, so the count tells when all are in.
    // With three records the first two callbacks return early and the third answers. The list is
    // copied under the lock and answered outside it, so a handler never runs with the collector
    // locked.
    const std::size_t expected = records.size();
    for (const auto& record : records) {
        parseLyricGetterBLLModelToLyricModel(record, hash, isManual,
                                             [collector, expected, answer](std::shared_ptr<LyricModel> model) {
                                                 Models done;
                                                 {
                                                     std::lock_guard lock(collector->mutex);
                                                     collector->models.push_back(std::move(model));
                                                     if (collector->models.size() != expected) return;
                                                     done = collector->models;
                                                 }
                                                 answer(done);
                                             });
    }
}

void LyricManager::parseLyricGetterBLLModelToLyricModel(const LyricGetterBLLModel& record,
                                                        const std::optional<std::string>& songHash, bool isManual,
                                                        ModelHandler handler) {
    auto model = std::make_shared<LyricModel>(record.type, record.offset);
    // Filled before the model can be cached, so that nobody reads it while
    // it changes.
    model->setError(record.error);
    if (isManual) model->setAccessKey(record.accesskey);
    // Without content the handler runs on the caller's thread, before this function returns, and
    // the model is not cached.
    if (!record.content) {
        handler(std::move(model));
        return;
    }
    // The content is copied into the task, since the caller's record may be gone by the time it
    // runs.
    plat::DispatchQueue::global()->async(
        [model = std::move(model), content = *record.content, songHash, isManual, handler = std::move(handler)] {
            const std::int64_t type = model->lyricFileType();
            if (isParsedType(type)) {
                if (auto parsed = lyricDictionaryFromContent(static_cast<int>(type), content)) {
                    model->setLyricDic(std::make_shared<const LyricDictionary>(std::move(*parsed)));
                }
                if (!isManual) LyricCache::shared().setLyric(model, songHash);
            }
            handler(model);
        });
}

std::set<std::string> LyricManager::searchedSongHashes() const {
    std::lock_guard lock(mutex_);
    return searchedSongHashes_;
}

void LyricManager::setLyric(std::shared_ptr<PlayingLyricModel> model, const std::string& hash) {
    // The cast gives a null pointer for a model that is not a LyricModel.
    LyricCache::shared().setLyric(std::dynamic_pointer_cast<LyricModel>(std::move(model)), hash);
}

std::optional<std::string> LyricManager::getLyricFileNameWithHash(const std::optional<std::string>& hash,
                                                                  const std::optional<std::string>& additionKey,
                                                                  const std::optional<std::string>& accessKey) const {
    return LyricGetterBLL::getLyricFileNameWithHash(hash, additionKey, accessKey);
}

std::filesystem::path LyricManager::lyricFolder() const {
    std::lock_guard lock(mutex_);
    return services_.lyricFolder;
}

void LyricManager::writeRecord(const std::filesystem::path& file, const plat::Value& record) const {
    // Serialized here on the caller's thread, so the queued task works on fixed text. The queue is
    // serial, which keeps writes in call order.
    recordQueue_->async([file, text = plat::json::serialize(record)] {
        // A failed write leaves the old record, which is all that can be
        // done for a user's offset.
        plat::writeFileAtomically(file, text);
    });
}
