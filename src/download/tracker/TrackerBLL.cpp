/*
 * Builds signed tracker queries for songs and cloud files, sends them and reports the outcome
 * through the caller's handler. A request first needs both a query, which depends on a salt, and a
 * configured address. If either is missing, the handler is answered from the network queue.
 * Otherwise TrackerDAL fetches the reply, a reader from TrackerAnswer interprets it, and the
 * handler gets the three parts of that answer. The pending callbacks hold copies of what they need
 * and no pointer to the TrackerBLL, so it may be destroyed while a request is under way.
 */
#include "download/tracker/TrackerBLL.h"

#include "download/tracker/TrackerAnswer.h"
#include "download/tracker/TrackerDAL.h"
#include "download/tracker/TrackerSalts.h"
#include "foundation/LogHelper.h"
#include "foundation/conveniences/URLString.h"
#include "foundation/crypto/Md5.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/identity/ApplicationInfo.h"
#include "foundation/user/UserManager.h"
#include "service/config/NetworkConfig.h"

namespace {

constexpr const char* kTrackerBLLLogModule = "TrackerInfo";
constexpr std::uint64_t kLowQuality = 1;

std::string listText(const std::vector<std::string>& urls) {
    std::string text = "(";
    // The text starts with "(", so a size above 1 means an address is already in it: two addresses
    // give "(a, b)", an empty list "()".
    for (const auto& url : urls) text += (text.size() > 1 ? ", " : "") + url;
    return text + ")";
}

}  // namespace

TrackerBLL::AddressLookup TrackerBLL::networkConfigAddresses() {
    // The configuration is asked again at each request, so addresses that change later are picked
    // up without a new TrackerBLL.
    return [](std::string_view key) { return NetworkConfig::shared().urlsByKey(key); };
}

TrackerBLL::TrackerBLL(AddressLookup addresses, int timeoutSeconds)
    : addresses_(std::move(addresses)), timeoutSeconds_(timeoutSeconds) {}

std::optional<std::string> TrackerBLL::firstAddress(std::string_view key) const {
    const auto urls = addresses_(key);
    // Just the first entry counts: when it is empty the result is nothing, even if later entries
    // are filled.
    if (!urls || urls->empty() || urls->front().empty()) return std::nullopt;
    return urls->front();
}

void TrackerBLL::answerUnsent(CompleteHandler completeHandler) {
    // Going through the queue keeps the handler from running inside the caller's own request call,
    // where the caller might hold a lock or be half set up.
    ZQDispatch::getNetworkQueue()->async([completeHandler = std::move(completeHandler)] {
        completeHandler(std::nullopt, 0, plat::Error(kTrackerErrorDomain, -1));
    });
}

// Reads the user and the application anew on each call, so a query built before a login or logout
// keeps the old user's id and token.
std::optional<std::string> TrackerBLL::generateFillUrl(const std::string& fileHash, std::uint64_t qualityType,
                                                       const std::shared_ptr<const ZQAuth>& auth) const {
    const auto salt = trackerSalt(TrackerSalt::Song);
    if (!salt) return std::nullopt;
    const UserManager& user = UserManager::shared();
    const std::string appID = std::to_string(ApplicationInfo::appID());
    const std::string machineID = ApplicationInfo::machineID();
    const std::string userID = std::to_string(user.userID());
    // The order of the parts is part of the signature, and the hash goes in with its case
    // unchanged. The id strings are the same ones used in the query below, so the signed and the
    // sent values cannot differ.
    const std::string key = md5(fileHash + *salt + appID + machineID + userID);
    // Without a rights record a default one stands in, so the query needs no null checks.
    const ZQAuth rights = auth ? *auth : ZQAuth();
    std::string query =
        "?cmd=" + std::to_string(qualityType == kLowQuality ? 22 : 26) +
        "&pid=4&authType=1&hash=" + URLEncoding(fileHash) + "&key=" + key +
        "&behavior=" + (rights.isDownload() ? "download" : "play") + "&module=" + URLEncoding(rights.module()) +
        "&appid=" + appID + "&mid=" + URLEncoding(machineID) + "&userid=" + URLEncoding(userID) +
        "&token=" + URLEncoding(user.token()) + "&version=" + URLEncoding(ApplicationInfo::appVersionString()) +
        "&vipType=" + std::to_string(static_cast<std::uint64_t>(user.vipType()));
    // Left out entirely when there is no album, rather than sent empty. It is not part of the key.
    if (rights.albumID()) query += "&album_id=" + URLEncoding(*rights.albumID());
    return query;
}

void TrackerBLL::request(const std::string& fileHash, std::uint64_t qualityType,
                         const std::shared_ptr<const ZQAuth>& auth, CompleteHandler completeHandler) const {
    const auto query = generateFillUrl(fileHash, qualityType, auth);
    const auto address = firstAddress("NetworkOptionTracker");
    // Both are checked before the handler is moved, so it goes either to answerUnsent or to the
    // request, never to both.
    if (!query || !address) {
        if (!address) PLIMO_LOG_ERROR(kTrackerBLLLogModule, "no tracker address, hash:%s", fileHash.c_str());
        answerUnsent(std::move(completeHandler));
        return;
    }
    // The address comes first and the query brings its own "?", so a configured address must not
    // hold one already. The hash is copied because the caller's string may be gone when the reply
    // arrives.
    _innerRequest(*address + *query, [fileHash, completeHandler = std::move(completeHandler)](
                                         const std::optional<std::vector<std::string>>& urls, std::uint64_t fileSize,
                                         const std::optional<plat::Error>& error) {
        if (error) {
            // Logs through trackerLogText, which leaves out the user information and with it the
            // token.
            PLIMO_LOG_ERROR(kTrackerBLLLogModule, "tracker return error:%s, hash:%s", trackerLogText(*error).c_str(),
                            fileHash.c_str());
        }
        if (urls) {
            PLIMO_LOG_INFO(kTrackerBLLLogModule, "tracker return result,urls:%s, fileSize:%lu, hash:%s",
                           listText(*urls).c_str(), static_cast<unsigned long>(fileSize), fileHash.c_str());
        }
        completeHandler(urls, fileSize, error);
    });
}

void TrackerBLL::_innerRequest(const std::string& trackerUrl, CompleteHandler completeHandler) const {
    // The TrackerDAL is a temporary that ends with this statement, while the callback owns the
    // handler and runs later.
    TrackerDAL().requestWithURL(trackerUrl, timeoutSeconds_,
                                [completeHandler = std::move(completeHandler)](
                                    const plat::Value& reply, const std::optional<plat::Error>& error) {
                                    // The answer is a local of the callback, and the handler
                                    // receives references into it. A handler must copy the
                                    // addresses it wants to keep.
                                    const TrackerAnswer answer = songTrackerAnswer(reply, error);
                                    completeHandler(answer.urls, answer.fileSize, answer.error);
                                });
}

std::optional<std::string> TrackerBLL::cloud_generateFillUrl(const std::string& fileHash, const std::string& fileName,
                                                             const std::string& audio_id,
                                                             const std::string& album_audio_id) const {
    static constexpr const char* kBucket = "musicclound";
    static constexpr const char* kProductID = "20026";
    const auto salt = trackerSalt(TrackerSalt::Cloud);
    if (!salt) return std::nullopt;
    const UserManager& user = UserManager::shared();
    std::string hash = fileHash;
    // Lowers just A to Z, whatever the locale. This comes before signing, so the key and the sent
    // hash use the same form: "AB12" is signed and sent as "ab12".
    for (char& c : hash) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    // Signs the bucket, hash, product id and salt in this order. The user, token and file name are
    // sent but not signed.
    const std::string key = md5(kBucket + hash + kProductID + *salt);
    return std::string("?bucket=") + kBucket + "&hash=" + URLEncoding(hash) + "&key=" + key + "&pid=" + kProductID +
           "&userid=" + URLEncoding(std::to_string(user.userID())) + "&token=" + URLEncoding(user.token()) +
           "&appid=" + std::to_string(ApplicationInfo::appID()) + "&name=" + URLEncoding(fileName) +
           "&album_audio_id=" + URLEncoding(album_audio_id) + "&audio_id=" + URLEncoding(audio_id) +
           "&version=" + URLEncoding(ApplicationInfo::appVersionString());
}

void TrackerBLL::requestCloudMusic(const std::string& fileHash, const std::string& fileName,
                                   const std::string& audio_id, const std::string& album_audio_id,
                                   CompleteHandler completeHandler) const {
    // Both are required; the two audio ids may be empty and are then sent as empty values.
    if (fileHash.empty() || fileName.empty()) {
        answerUnsent(std::move(completeHandler));
        return;
    }
    const auto query = cloud_generateFillUrl(fileHash, fileName, audio_id, album_audio_id);
    const auto address = firstAddress("NetworkOptionMusicCloud_Tracker");
    if (!query || !address) {
        if (!address) PLIMO_LOG_ERROR(kTrackerBLLLogModule, "no cloud tracker address, hash:%s", fileHash.c_str());
        answerUnsent(std::move(completeHandler));
        return;
    }
    // Sent directly rather than through _innerRequest, because that one reads replies in the song
    // format.
    TrackerDAL().requestWithURL(*address + *query, timeoutSeconds_,
                                [completeHandler = std::move(completeHandler)](
                                    const plat::Value& reply, const std::optional<plat::Error>& error) {
                                    const TrackerAnswer answer = cloudTrackerAnswer(reply, error);
                                    completeHandler(answer.urls, answer.fileSize, answer.error);
                                });
}
