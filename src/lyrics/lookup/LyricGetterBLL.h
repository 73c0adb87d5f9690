#pragma once

#include "lyrics/lookup/LyricGetterBLLModel.h"
#include "lyrics/lookup/LyricGetterDAL.h"
#include "lyrics/lookup/LyricRequestServices.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// One lyric lookup: answers from the saved record in the lyric folder when
/// it is good enough, else searches the lyric service, downloads the record
/// of every candidate and saves each as a JSON file in the lyric folder.
/// Made for one lookup, in a shared_ptr: pending steps hold it.
///
/// Threads: start a lookup on the main thread. A lookup that reads a saved
/// record answers at once on the caller's thread; one that downloads answers
/// on the main queue; a failed search answers on the HTTP client's
/// completion queue. Records are saved on a global queue.
class LyricGetterBLL : public std::enable_shared_from_this<LyricGetterBLL> {
public:
    using ProgressNoter = LyricGetterDAL::ProgressNoter;
    using SearchHandler = LyricGetterDAL::SearchHandler;
    using LookupHandler = std::function<void(const std::vector<LyricGetterBLLModel>& records)>;
    using ModelHandler = std::function<void(const LyricGetterBLLModel& record)>;
    using FileHandler = LyricRequestServices::FileHandler;

    static constexpr double kSavedRecordFreshDays = 2.0;
    static constexpr std::int64_t kNoCandidateCode = 404;
    static constexpr const char* kNoReplyDomain = "unknow error";
    static constexpr const char* kUnknownFailureText = "未知错误";
    static constexpr const char* kInvalidNameDomain = "invalid lyric file name";

    explicit LyricGetterBLL(LyricRequestServices services);

    /// The search, handing on the reply only when it is a dictionary.
    void searchWithKeyword(const std::optional<std::string>& keyword, std::int64_t duration,
                           const std::optional<std::string>& hash, bool isManual, const ProgressNoter& progressNoter,
                           SearchHandler handler) const;

    /// The lookup: one list of records, answered once. Never calls the
    /// progress handler.
    void getLyricWithKeyword(const std::optional<std::string>& keyword, std::int64_t duration,
                             const std::optional<std::string>& hash, bool isManual, const ProgressNoter& progressNoter,
                             LookupHandler handler);

    /// The step after the search: what its reply (or error) answers.
    void searchDidAnswer(const plat::Value& reply, const std::optional<plat::Error>& error,
                         const std::optional<std::string>& keyword, std::int64_t duration,
                         const std::optional<std::string>& hash, bool isManual, LookupHandler handler);

    /// The record of one search candidate, from its saved file or a download.
    void downloadLyric(const plat::Value& candidate, const std::optional<std::string>& hash, bool isManual,
                       const std::optional<std::string>& keyword, ModelHandler handler);

    /// Fetches a candidate's record into the lyric folder as
    /// "<access key>_<fileName>", reusing such a file left by an earlier run.
    void downloadLyricWithAccessKey(const std::string& accessKey, const std::string& lyricID,
                                    const std::string& fileName, FileHandler handler) const;

    /// Turns a download (or an existing record file) into a record, saving
    /// a good reply as `targetURL`; always answers on the main queue.
    static void downloadHandle(const std::optional<std::filesystem::path>& fileURL,
                               const std::filesystem::path& targetURL, const std::optional<plat::Error>& error,
                               std::int64_t offset, std::int64_t contentType,
                               const std::optional<std::string>& accessKey, ModelHandler handler);

    /// "<name>.zql" of the first non-empty of access key, hash and addition
    /// key (the keyword), made safe as a file name (lyricFileComponent);
    /// nothing when all three are missing or empty.
    static std::optional<std::string> getLyricFileNameWithHash(const std::optional<std::string>& hash,
                                                               const std::optional<std::string>& additionKey,
                                                               const std::optional<std::string>& accessKey);

    /// The download service's address for one candidate, or nothing when
    /// none is configured.
    static std::optional<std::string> downloadAddress(const std::string& accessKey, const std::string& lyricID);

private:
    std::filesystem::path recordFile(const std::optional<std::string>& name) const;

    const LyricRequestServices services_;
};
