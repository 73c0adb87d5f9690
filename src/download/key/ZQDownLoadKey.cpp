/*
 * Holds one download's properties behind a single mutex and hands them out as copies. Simple
 * getters read one field at a time; snapshot and setTrackerAnswer cover several fields under one
 * lock, so a reader of the snapshot sees a tracker's answer whole or not at all.
 */
#include "download/key/ZQDownLoadKey.h"

#include <algorithm>

namespace {

constexpr std::uint64_t kFirstSharedQuality = 2;

// Sizes are bytes; a negative one is as unknown as 0.
std::uint64_t knownSize(std::int64_t size) { return static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0)); }

// One empty record serves all keys without rights; its first use initialises it once even when
// threads race.
const std::shared_ptr<const ZQAuth>& emptyAuth() {
    static const auto empty = std::make_shared<const ZQAuth>();
    return empty;
}

}  // namespace

// The peer hash is copied from the member, as the parameter has been moved from by then. Quality 1
// with class 1 leaves it empty; quality 0 with class 8 sets it. Later setters of hash, quality or
// class do not derive it again.
ZQDownLoadKey::ZQDownLoadKey(std::int64_t fileId, std::int64_t fileSize, std::vector<std::string> downUrls,
                             std::string fileHash, std::string extName, std::string saveName, std::uint64_t qualityType,
                             std::uint64_t classId, std::shared_ptr<const ZQAuth> auth)
    : fileId_(fileId),
      downUrls_(std::move(downUrls)),
      fileHash_(std::move(fileHash)),
      extName_(std::move(extName)),
      fileSize_(fileSize),
      saveName_(std::move(saveName)),
      qualityType_(qualityType),
      classId_(classId),
      auth_(std::move(auth)) {
    // Standard and better files and music videos are shared by peers under
    // their file hash; low-quality songs are not.
    if (qualityType >= kFirstSharedQuality || classId == kMusicVideoClass) p2pHash_ = fileHash_;
}

std::uint64_t ZQDownLoadKey::fileSize() const { return knownSize(read(fileSize_)); }

std::shared_ptr<const ZQAuth> ZQDownLoadKey::auth() const {
    auto auth = read(auth_);
    return auth ? auth : emptyAuth();
}

// No list and an empty list look alike here; only snapshot keeps them apart.
std::vector<std::string> ZQDownLoadKey::downUrls() const {
    std::lock_guard lock(mutex_);
    return downUrls_.value_or(std::vector<std::string>{});
}

void ZQDownLoadKey::setDownUrls(std::vector<std::string> downUrls) { write(downUrls_, std::move(downUrls)); }

// An absent speed-up flag leaves the stored one unchanged, whereas an absent list replaces the old
// addresses.
void ZQDownLoadKey::setTrackerAnswer(std::optional<std::vector<std::string>> downUrls, std::int64_t fileSize,
                                     std::optional<bool> needSpeedUp) {
    std::lock_guard lock(mutex_);
    downUrls_ = std::move(downUrls);
    fileSize_ = fileSize;
    if (needSpeedUp) needSpeedUp_ = *needSpeedUp;
}

// Reads the fields directly, since the getters would lock the non-recursive mutex again. Unlike
// auth(), the copied rights record may be null.
ZQDownLoadKey::Snapshot ZQDownLoadKey::snapshot() const {
    std::lock_guard lock(mutex_);
    Snapshot copy;
    copy.fileHash = fileHash_;
    copy.p2pHash = p2pHash_;
    copy.extName = extName_;
    copy.fileSize = knownSize(fileSize_);
    copy.downUrls = downUrls_;
    copy.tempPath = tempPath_;
    copy.filePath = filePath_;
    copy.savePath = savePath_;
    copy.qualityType = qualityType_;
    copy.bitRate = bitRate_;
    copy.classId = classId_;
    copy.priority = priority_;
    copy.isPlaying = isPlaying_;
    copy.needSpeedUp = needSpeedUp_;
    copy.auth = auth_;
    return copy;
}

// Works on one copy of the report, so progress, size and speed belong together.
std::optional<HubDownloadTask::Progress> ZQDownLoadKey::downloadingInfo() const {
    const auto info = downloadingInfoRecord();
    if (!info) return std::nullopt;
    return Progress{info->getDownloadedProgress(), knownSize(info->fileSize), info->speedNow};
}
