/*
 * Starts a download, asking the tracker first when the key lacks addresses or a size. One of three
 * requests is picked by class and quality, and trackerCompletion brings its answer back to the
 * matching method if the centre still lives. On success that method stores the answer in the key
 * and, unless the key was interrupted meanwhile, starts the engine and then calls the stream
 * handler. Errors part ways: videos log them and go on, cloud files report to the receivers, songs
 * post a notification.
 */
#include "download/center/ZQDownloadCenter.h"

#include "download/key/DownloadState.h"
#include "download/tracker/TrackerAnswer.h"
#include "foundation/LogHelper.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "platform/notify/NotificationCenter.h"

namespace {

constexpr const char* kZQDownloadCenterStartLogModule = "DownloadInfo";
constexpr std::int64_t kTrackerErrorCodeBase = 3000;

void logTrackerError(const std::optional<plat::Error>& error) {
    const std::string text = error ? trackerLogText(*error) : "(null)";
    PLIMO_LOG_ERROR(kZQDownloadCenterStartLogModule, "tracker error :%s", text.c_str());
}

}  // namespace

void ZQDownloadCenter::startDownload(const std::shared_ptr<ZQDownLoadKey>& key, bool p2pPriority,
                                     StreamHandler streamIfNeedHandler) {
    if (!key) return;
    // Clears the mark left by an earlier stopDownload or deleteDownload; with it still set, the
    // tracker's answer would be stored but nothing started.
    key->setInterrupted(false);
    const ZQDownLoadKey::Snapshot snapshot = key->snapshot();
    // Both parts are needed: a key with addresses but a size of 0 still goes to the tracker.
    if (snapshot.downUrls && !snapshot.downUrls->empty() && snapshot.fileSize > 0) {
        _innerStartDownload(key, p2pPriority);
        if (streamIfNeedHandler) streamIfNeedHandler({});
        return;
    }
    const TrackerBLL tracker = options_.makeTracker();
    // The class is tested before the quality, so a video goes out as a video request whatever its
    // quality.
    if (snapshot.classId == ZQDownLoadKey::kMusicVideoClass) {
        tracker.requestMV(
            snapshot.fileHash, snapshot.auth,
            trackerCompletion(&ZQDownloadCenter::onVideoAnswer, key, p2pPriority, std::move(streamIfNeedHandler)));
    } else if (snapshot.qualityType == ZQDownLoadKey::kCloudFileQuality) {
        // The cloud request takes a full file name: save name "song" and extension "mp3" give
        // "song.mp3".
        tracker.requestCloudMusic(
            snapshot.fileHash, key->saveName() + "." + snapshot.extName, key->audio_id(), key->album_audio_id(),
            trackerCompletion(&ZQDownloadCenter::onCloudAnswer, key, p2pPriority, std::move(streamIfNeedHandler)));
    } else {
        tracker.request(
            snapshot.fileHash, snapshot.qualityType, snapshot.auth,
            trackerCompletion(&ZQDownloadCenter::onSongAnswer, key, p2pPriority, std::move(streamIfNeedHandler)));
    }
}

TrackerBLL::CompleteHandler ZQDownloadCenter::trackerCompletion(TrackerAnswerMethod method,
                                                                std::shared_ptr<ZQDownLoadKey> key, bool p2pPriority,
                                                                StreamHandler handler) const {
    // Weak: an answer that comes after the centre has gone is dropped.
    return [link = std::weak_ptr<const CenterLink>(link_), method, key = std::move(key), p2pPriority,
            handler = std::move(handler)](const TrackerUrls& urls, std::uint64_t fileSize,
                                          const std::optional<plat::Error>& error) {
        // The inner lambda captures by reference, the answer's own parameters included, so Deliver
        // has to finish with it before it returns.
        if (const auto centre = link.lock())
            centre->Deliver(
                [&](ZQDownloadCenter& live) { (live.*method)(key, p2pPriority, handler, urls, fileSize, error); });
    };
}

void ZQDownloadCenter::onVideoAnswer(const std::shared_ptr<ZQDownLoadKey>& key, bool p2pPriority,
                                     const StreamHandler& handler, const TrackerUrls& urls, std::uint64_t fileSize,
                                     const std::optional<plat::Error>& error) {
    // The video play request set the speed-up flag; the answer keeps it.
    key->setTrackerAnswer(urls, static_cast<std::int64_t>(fileSize), std::nullopt);
    // Tested after the answer is stored: an interrupted key keeps its addresses, and a later start
    // can skip the tracker if the size is known too.
    if (key->interrupted()) return;
    // Reached with an error or without addresses as well; for a video these are only logged below.
    _innerStartDownload(key, p2pPriority);
    if (handler) handler({});  // videos play through the proxy URL
    if (error || !urls) logTrackerError(error);
}

void ZQDownloadCenter::onCloudAnswer(const std::shared_ptr<ZQDownLoadKey>& key, bool p2pPriority,
                                     const StreamHandler& handler, const TrackerUrls& urls, std::uint64_t fileSize,
                                     const std::optional<plat::Error>& error) {
    key->setTrackerAnswer(urls, static_cast<std::int64_t>(fileSize), songNeedsSpeedUp(*key));
    if (error) {
        // Receivers learn of the failure through the same call as an engine state change, with the
        // tracker's text and code added. The download is not started and the stream handler is not
        // called.
        const plat::Value info{{"state", static_cast<std::int64_t>(engine::DownTaskState::kFailed)},
                               {"error", trackerLogText(*error)},
                               {"error_code", error->code()}};
        const std::string hash = key->fileHash();
        for (const auto& receiver : liveReceivers()) receiver->updateDownloadKey(hash, info);
        return;
    }
    if (key->interrupted()) return;
    _innerStartDownload(key, p2pPriority);
    if (handler) handler(makeStream(key));
    if (!urls) logTrackerError(std::nullopt);
}

void ZQDownloadCenter::onSongAnswer(const std::shared_ptr<ZQDownLoadKey>& key, bool p2pPriority,
                                    const StreamHandler& handler, const TrackerUrls& urls, std::uint64_t fileSize,
                                    const std::optional<plat::Error>& error) {
    if (error) {
        // A tracker code of 12 goes out as 3012. This path leaves the key's stored answer
        // untouched and does not call the stream handler.
        const plat::Value info{{"error_code", error->code() + kTrackerErrorCodeBase}, {"fileHash", key->fileHash()}};
        ZQDispatch::main(ZQBlockObj::blockObj(
            [info] { plat::NotificationCenter::defaultCenter().post("TrackerErrorNotification", {}, info); }));
        return;
    }
    key->setTrackerAnswer(urls, static_cast<std::int64_t>(fileSize), songNeedsSpeedUp(*key));
    if (key->interrupted()) return;
    _innerStartDownload(key, p2pPriority);
    if (handler) handler(makeStream(key));
}

bool ZQDownloadCenter::songNeedsSpeedUp(const ZQDownLoadKey& key) const {
    if (network_->GetAppByteValue() != 0) return true;
    const auto auth = key.auth();
    return auth->downloadAsk() || auth->auditionAsk();
}
