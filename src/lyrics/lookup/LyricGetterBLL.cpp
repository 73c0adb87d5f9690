/*
 * Finds lyrics for a song, from a saved record when one will do and otherwise by a search followed
 * by one download per candidate. A lookup goes from getLyricWithKeyword through searchDidAnswer to
 * downloadLyric, and downloadHandle turns each downloaded file into a saved record and an answer.
 * A collector gathers the candidates' answers and calls the caller's handler once, so each
 * candidate has to answer exactly once, even when it fails. Files in the lyric folder are the
 * state that lookups share, and their names decide which candidates share a record.
 */
#include "lyrics/lookup/LyricGetterBLL.h"

#include "foundation/conveniences/FileURL.h"
#include "foundation/conveniences/JSONConversion.h"
#include "foundation/conveniences/URLString.h"
#include "lyrics/lookup/LyricFileName.h"
#include "lyrics/lookup/LyricNetworkReachable.h"
#include "lyrics/lookup/LyricRecordFile.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/AtomicFile.h"
#include "service/config/NetworkConfig.h"
#include "service/signature/ParameterText.h"

#include <algorithm>
#include <system_error>

namespace {

// The candidates' records, counted on the main queue only: every answer is
// moved there first, whichever thread it came from.
struct RecordCollector {
    // Must be set before the first add, and must not be 0, because the count is compared only
    // after a record has been added.
    std::size_t expected = 0;
    std::vector<LyricGetterBLLModel> records;
    LyricGetterBLL::LookupHandler handler;

    void add(const LyricGetterBLLModel& record) {
        records.push_back(record);
        // Equality makes the handler run once, on the last arrival: with three candidates, on the
        // third add. Records stay in order of arrival.
        if (records.size() == expected) handler(records);
    }
};

void answerSavedRecord(const std::filesystem::path& file, const LyricGetterBLL::LookupHandler& handler) {
    LyricGetterBLLModel record;
    // The callback writes into a local by reference, so this relies on the reader calling it
    // before it returns.
    readLyricInfoWithCompleteHandler(file, [&record](const auto& content, std::int64_t offset, std::int64_t type) {
        record.content = content;
        record.offset = offset;
        record.type = type;
    });
    handler({record});
}

LyricGetterBLLModel failedRecord(plat::Error error) {
    LyricGetterBLLModel record;
    record.error = std::move(error);
    return record;
}

bool isPresent(const std::optional<std::string>& text) { return text && !text->empty(); }

std::optional<std::string> textOf(const plat::Value& value) {
    return value.isString() ? std::optional(value.stringRef()) : std::nullopt;
}

plat::Value jsonFile(const std::filesystem::path& file, std::optional<plat::Error>* error) {
    const auto text = plat::readWholeFile(file);
    // A file that can't be read is parsed as zero bytes, which leaves it to the parser to report
    // the problem.
    const std::string_view bytes = text ? std::string_view(*text) : std::string_view();
    return toDictionaryWithError({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, error);
}

}  // namespace

LyricGetterBLL::LyricGetterBLL(LyricRequestServices services) : services_(std::move(services)) {}

std::filesystem::path LyricGetterBLL::recordFile(const std::optional<std::string>& name) const {
    // No name gives an empty path, not the lyric folder itself.
    return name ? services_.lyricFolder / *name : std::filesystem::path();
}

std::optional<std::string> LyricGetterBLL::getLyricFileNameWithHash(const std::optional<std::string>& hash,
                                                                    const std::optional<std::string>& additionKey,
                                                                    const std::optional<std::string>& accessKey) {
    // The first key that is present and not empty wins, in this order. With no access key and the
    // hash "ab12", the name is "ab12.zql" whatever the addition key says.
    for (const auto* key : {&accessKey, &hash, &additionKey}) {
        if (isPresent(*key)) return lyricFileComponent(**key) + ".zql";
    }
    return std::nullopt;
}

std::optional<std::string> LyricGetterBLL::downloadAddress(const std::string& accessKey, const std::string& lyricID) {
    const auto base = NetworkConfig::shared().urlByKey("NetworkOptionLyricDownload");
    if (!base || base->empty()) return std::nullopt;
    // The key and id come from the service's reply: escaped, so that "&",
    // "#" or a blank in them cannot change the request.
    return *base + "?ver=1&client=pc&fmt=zql&charset=utf8&accesskey=" + URLEncoding(accessKey) +
           "&id=" + URLEncoding(lyricID);
}

void LyricGetterBLL::searchWithKeyword(const std::optional<std::string>& keyword, std::int64_t duration,
                                       const std::optional<std::string>& hash, bool isManual,
                                       const ProgressNoter& progressNoter, SearchHandler handler) const {
    LyricGetterDAL(services_.requestTimeoutSeconds)
        .searchWithKeyword(keyword, duration, hash, isManual, progressNoter,
                           [handler = std::move(handler)](const plat::Value& reply, const auto& error) {
                               // A reply of any other kind becomes an empty value, so handlers
                               // need to deal only with a dictionary or nothing.
                               handler(reply.isDictionary() ? reply : plat::Value(), error);
                           });
}

void LyricGetterBLL::getLyricWithKeyword(const std::optional<std::string>& keyword, std::int64_t duration,
                                         const std::optional<std::string>& hash, bool isManual,
                                         const ProgressNoter& progressNoter, LookupHandler handler) {
    const auto name = getLyricFileNameWithHash(hash, keyword, std::nullopt);
    const auto file = recordFile(name);
    // A song's own saved record is used however old it is: only the search
    // below asks for a fresh one.
    if ((!isManual && name && getReadable(file)) || !isLyricNetworkReachable()) {
        answerSavedRecord(file, handler);
        return;
    }
    searchWithKeyword(keyword, duration, hash, isManual, progressNoter,
                      [self = shared_from_this(), keyword, duration, hash, isManual, handler = std::move(handler)](
                          const plat::Value& reply, const auto& error) {
                          self->searchDidAnswer(reply, error, keyword, duration, hash, isManual, handler);
                      });
}

void LyricGetterBLL::searchDidAnswer(const plat::Value& reply, const std::optional<plat::Error>& error,
                                     const std::optional<std::string>& keyword, std::int64_t duration,
                                     const std::optional<std::string>& hash, bool isManual, LookupHandler handler) {
    if (error) {
        handler({failedRecord(*error)});
        return;
    }
    if (!reply.isDictionary() || reply.size() == 0) {
        handler({failedRecord(plat::Error(kNoReplyDomain, -1))});
        return;
    }
    const plat::Value& status = reply["status"];
    const auto info = textOf(reply["info"]);
    const std::string reason = isPresent(info) ? *info : kUnknownFailureText;
    // A status of 200 sent as text is refused too, since the value has to be a number.
    if (!status.isNumber() || status.toInt() != 200) {
        handler({failedRecord(plat::Error(reason, status.toInt(0),
                                          plat::Value{{"keywork", keyword.value_or("nil")},
                                                      {"reason", reason},
                                                      {"duration", duration},
                                                      {"isManual", isManual}}))});
        return;
    }
    const auto file = recordFile(getLyricFileNameWithHash(hash, keyword, std::nullopt));
    // Coming from getLyricWithKeyword, a lookup that isn't manual gets here only if no readable
    // record existed before the search, so a hit means that one was saved in the meantime. A name
    // made from the keyword alone is not enough; the hash must be present.
    if (!isManual && isPresent(hash) && getReadable(file) && isValidWithDays(file, kSavedRecordFreshDays)) {
        answerSavedRecord(file, handler);
        return;
    }
    plat::Array candidates = reply["candidates"].array();
    if (candidates.empty()) {
        // Answering nothing would leave the caller waiting for good.
        handler({failedRecord(plat::Error(reason, kNoCandidateCode))});
        return;
    }
    if (isManual) {
        // Highest score first, with ties left in the service's order: scores 40, 90, 40 become 90
        // and then the two 40s as they came.
        std::stable_sort(candidates.begin(), candidates.end(), [](const plat::Value& a, const plat::Value& b) {
            return a["score"].toInt() > b["score"].toInt();
        });
    }
    // Shared by all the callbacks, so it lives until the last one is done. It is filled in before
    // the loop because a candidate without an access key answers inside downloadLyric itself.
    auto collector = std::make_shared<RecordCollector>();
    collector->expected = candidates.size();
    collector->handler = std::move(handler);
    for (const auto& candidate : candidates) {
        downloadLyric(candidate, hash, isManual, keyword, [collector](const LyricGetterBLLModel& record) {
            plat::DispatchQueue::main()->async([collector, record] { collector->add(record); });
        });
    }
}

void LyricGetterBLL::downloadLyric(const plat::Value& candidate, const std::optional<std::string>& hash, bool isManual,
                                   const std::optional<std::string>& keyword, ModelHandler handler) {
    LyricGetterBLLModel record;
    record.type = candidate["contenttype"].toInt(-1);
    record.offset = candidate["adjust"].toInt(0);
    record.accesskey = textOf(candidate["accesskey"]);
    // A manual lookup names the record by access key, so each candidate gets its own file;
    // otherwise all candidates share the song's file. For hash "h1" and keys "k1" and "k2", that
    // is "k1.zql" and "k2.zql" against "h1.zql" twice.
    const auto name = getLyricFileNameWithHash(hash, keyword, isManual ? record.accesskey : std::nullopt);
    // Without a key there is nothing to fetch; without a name nowhere to save.
    if (!isPresent(record.accesskey) || !name) {
        // Answers with neither content nor error, since the collector still has to count this
        // candidate.
        handler(record);
        return;
    }
    const auto file = recordFile(name);
    if (getReadable(file)) {
        // With no downloaded file and no error, downloadHandle goes on to read the existing
        // record, and this candidate's type and offset are applied to it.
        downloadHandle(std::nullopt, file, std::nullopt, record.offset, record.type, record.accesskey,
                       std::move(handler));
        return;
    }
    downloadLyricWithAccessKey(
        *record.accesskey, parameterText(candidate["id"]).value_or(""), *name + ".temp",
        [file, record, handler = std::move(handler)](const auto& fileURL, const auto& error) {
            // Moves the file reading and writing off the thread that delivered the download. The
            // copying capture matters because `fileURL` and `error` are references that may end
            // with this callback.
            plat::DispatchQueue::global()->async(
                [=] { downloadHandle(fileURL, file, error, record.offset, record.type, record.accesskey, handler); });
        });
}

void LyricGetterBLL::downloadLyricWithAccessKey(const std::string& accessKey, const std::string& lyricID,
                                                const std::string& fileName, FileHandler handler) const {
    // The access key in front keeps apart the downloads of candidates that share a record name:
    // key "k1" and record "h1.zql" give "k1_h1.zql.temp".
    const std::string downloadName = lyricFileComponent(accessKey) + "_" + fileName;
    if (!isPlainLyricFileName(fileName) || !isPlainLyricFileName(downloadName)) {
        handler(std::nullopt, plat::Error(kInvalidNameDomain, -1));
        return;
    }
    const auto file = services_.lyricFolder / downloadName;
    // A file left by an earlier download of the same key and record is handed over without a new
    // request.
    if (getReadable(file)) {
        handler(file, std::nullopt);
        return;
    }
    const auto address = downloadAddress(accessKey, lyricID);
    if (!address) {
        handler(std::nullopt, plat::Error(LyricGetterDAL::kNoURLDomain, -1));
        return;
    }
    services_.downloadFile(*address, services_.lyricFolder, downloadName, std::move(handler));
}

void LyricGetterBLL::downloadHandle(const std::optional<std::filesystem::path>& fileURL,
                                    const std::filesystem::path& targetURL, const std::optional<plat::Error>& error,
                                    std::int64_t offset, std::int64_t contentType,
                                    const std::optional<std::string>& accessKey, ModelHandler handler) {
    LyricGetterBLLModel record;
    record.type = contentType;
    record.accesskey = accessKey;
    // Call this once, and only after the record is filled in: it copies the record as it stands
    // and moves the handler away.
    const auto answer = [&record, &handler] {
        plat::DispatchQueue::main()->async([record, handler = std::move(handler)] { handler(record); });
    };
    // Comes before the look at the target, so a failed download is reported even if another
    // candidate has already saved the record.
    if (error) {
        record.error = error;
        answer();
        return;
    }
    std::error_code ignored;
    if (std::filesystem::exists(targetURL, ignored)) {
        // Another candidate of this song was saved first: its lyric, with
        // this candidate's own type and offset.
        const plat::Value saved = jsonFile(targetURL, &record.error);
        record.content = textOf(saved["content"]);
        record.offset = offset;
        answer();
        return;
    }
    plat::Value reply;
    if (fileURL) {
        reply = jsonFile(*fileURL, nullptr);
        // Removed whether or not the reply turns out usable; a bad file left behind would be
        // picked up again by downloadLyricWithAccessKey instead of being fetched anew.
        std::filesystem::remove(*fileURL, ignored);
    }
    if (!reply.isDictionary()) {
        answer();
        return;
    }
    const plat::Value& status = reply["status"];
    if (status.isNumber() && status.toInt() == 200 && reply["info"] == plat::Value("OK")) {
        // The saved record is the service's reply plus the candidate's offset and type, so that
        // they stay with the lyric on disk.
        plat::Value copy = reply;
        copy.set("offset", offset);
        copy.set("contenttype", contentType);
        // A failed write only costs a download next time.
        plat::writeFileAtomically(targetURL, JSONString2(copy));
        record.content = textOf(reply["content"]);
        record.offset = offset;
        answer();
        return;
    }
    // Also reached with status 200 when the info is not "OK": info "busy" then gives an error with
    // the text "busy" and code 200.
    record.error = plat::Error(textOf(reply["info"]).value_or(""), status.toInt(-1));
    answer();
}
