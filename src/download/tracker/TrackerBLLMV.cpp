// The music-video tracker of TrackerBLL.
#include "download/tracker/TrackerAnswer.h"
#include "download/tracker/TrackerBLL.h"
#include "download/tracker/TrackerDAL.h"
#include "download/tracker/TrackerSalts.h"
#include "foundation/LogHelper.h"
#include "foundation/conveniences/URLString.h"
#include "foundation/crypto/Md5.h"

namespace {

// The start of a video request is logged under this module; its results go under the same module
// name as the song requests.
constexpr const char* kMVLogModule = "Log tag for MV";
constexpr const char* kTrackerLogModule = "TrackerInfo";

}  // namespace

// The rights parameter is unnamed because nothing here depends on it, and neither user nor
// application is read: the same hash and salt give the same query.
std::optional<std::string> TrackerBLL::generateMVFillUrl(const std::string& fileHash,
                                                         const std::shared_ptr<const ZQAuth>&) const {
    const auto salt = trackerSalt(TrackerSalt::MV);
    if (!salt) return std::nullopt;
    // The key covers the hash as given, followed by the salt. Changing the case of the hash would
    // change the key, so lower-casing is left to the reading of the reply. The fixed parameters
    // are not signed.
    return "?cmd=103&pid=3&hash=" + URLEncoding(fileHash) + "&key=" + md5(fileHash + *salt) + "&ext=mp4&backupdomain=1";
}

void TrackerBLL::requestMV(const std::string& fileHash, const std::shared_ptr<const ZQAuth>& auth,
                           CompleteHandler completeHandler) const {
    PLIMO_LOG_INFO(kMVLogModule, "%s", "");
    const auto query = generateMVFillUrl(fileHash, auth);
    const auto address = firstAddress("NetworkOptionMVTracker");
    // Without a salt or an address nothing is sent, and the handler is answered from the network
    // queue.
    if (!query || !address) {
        if (!address) PLIMO_LOG_ERROR(kTrackerLogModule, "no video tracker address, hash:%s", fileHash.c_str());
        answerUnsent(std::move(completeHandler));
        return;
    }
    // The plain hash goes along with the URL because the reply is keyed by it; the second copy, in
    // the callback, serves the log lines.
    _innerMVRequest(fileHash, *address + *query,
                    [fileHash, completeHandler = std::move(completeHandler)](
                        const std::optional<std::vector<std::string>>& urls, std::uint64_t fileSize,
                        const std::optional<plat::Error>& error) {
                        if (error) {
                            PLIMO_LOG_ERROR(kTrackerLogModule, "tracker return error:%s, hash:%s",
                                            trackerLogText(*error).c_str(), fileHash.c_str());
                        }
                        // Logged after a failure too, then with size 0. The addresses are not
                        // written out here, unlike for songs.
                        PLIMO_LOG_INFO(kTrackerLogModule, "tracker return result:fileSize:%lu, hash:%s",
                                       static_cast<unsigned long>(fileSize), fileHash.c_str());
                        completeHandler(urls, fileSize, error);
                    });
}

void TrackerBLL::_innerMVRequest(const std::string& fileHash, const std::string& trackerUrl,
                                 CompleteHandler completeHandler) const {
    // The callback owns its hash and handler and does not capture this, so the reply can outlast
    // the TrackerBLL.
    TrackerDAL().requestWithURL(trackerUrl, timeoutSeconds_,
                                [fileHash, completeHandler = std::move(completeHandler)](
                                    const plat::Value& reply, const std::optional<plat::Error>& error) {
                                    // The hash picks this video's entry out of the reply; a reply
                                    // without it becomes an error, so the handler still hears
                                    // back.
                                    const TrackerAnswer answer = mvTrackerAnswer(reply, error, fileHash);
                                    completeHandler(answer.urls, answer.fileSize, answer.error);
                                });
}
