#pragma once

#include "download/key/ZQDownloadingInfo.h"
#include "foundation/hub/HubServices.h"
#include "foundation/user/ZQAuth.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/// One download as the download management sees it: which file (hash,
/// extension, size, addresses), how it was asked for (quality, class,
/// rights), where its bytes go (working, cache and final file) and how it
/// runs. Keys travel in notification payloads, so they live in a
/// std::shared_ptr. Texts that are not set are empty.
///
/// Thread contract: any thread. The tracker answer, the downloader and the
/// notification observers share one key, so every property is read and
/// written under the key's own mutex; texts and lists come out as copies and
/// the rights record is replaced, never changed in place.
class ZQDownLoadKey : public HubDownloadTask {
public:
    /// The class id of music videos.
    static constexpr std::uint64_t kMusicVideoClass = 8;
    /// The quality type of a file from the user's cloud store.
    static constexpr std::uint64_t kCloudFileQuality = 5;

    /// Priority 1, not playing, no speed-up, not interrupted, no save path.
    /// The peer-to-peer hash is the file hash for quality type 2 or above and
    /// for music videos (kMusicVideoClass), else empty.
    ZQDownLoadKey(std::int64_t fileId, std::int64_t fileSize, std::vector<std::string> downUrls, std::string fileHash,
                  std::string extName, std::string saveName, std::uint64_t qualityType, std::uint64_t classId,
                  std::shared_ptr<const ZQAuth> auth);
    ZQDownLoadKey(const ZQDownLoadKey&) = delete;
    ZQDownLoadKey& operator=(const ZQDownLoadKey&) = delete;

    /// The key the engine knows the task by: always the file hash.
    std::string fileKey() const { return fileHash(); }

    /// What the download centre turns into the engine's records, read at once
    /// so a tracker answer landing meanwhile cannot mix two states.
    struct Snapshot {
        std::string fileHash;
        std::string p2pHash;
        std::string extName;
        std::uint64_t fileSize = 0;
        /// None when a tracker answered without a list.
        std::optional<std::vector<std::string>> downUrls;
        std::string tempPath;
        std::string filePath;
        std::string savePath;
        std::uint64_t qualityType = 0;
        std::int64_t bitRate = 0;
        std::uint64_t classId = 0;
        std::int32_t priority = 0;
        bool isPlaying = false;
        bool needSpeedUp = false;
        /// None when the key was made or set without a rights record.
        std::shared_ptr<const ZQAuth> auth;
    };
    Snapshot snapshot() const;
    /// Stores a tracker's answer in one step: the list (none when it gave
    /// none), the size and, when given, the speed-up flag.
    void setTrackerAnswer(std::optional<std::vector<std::string>> downUrls, std::int64_t fileSize,
                          std::optional<bool> needSpeedUp);

    std::int64_t fileId() const { return read(fileId_); }
    void setFileId(std::int64_t fileId) { write(fileId_, fileId); }
    /// 1 for playing tasks, 2 for user downloads.
    std::int32_t priority() const { return read(priority_); }
    void setPriority(std::int32_t priority) { write(priority_, priority); }
    /// The first one is preferred.
    std::vector<std::string> downUrls() const;
    void setDownUrls(std::vector<std::string> downUrls);
    std::string p2pHash() const override { return read(p2pHash_); }
    void setP2pHash(std::string p2pHash) { write(p2pHash_, std::move(p2pHash)); }
    std::string fileHash() const override { return read(fileHash_); }
    void setFileHash(std::string fileHash) { write(fileHash_, std::move(fileHash)); }
    /// Without the point: "mp3", "flac", "mp4".
    std::string extName() const { return read(extName_); }
    void setExtName(std::string extName) { write(extName_, std::move(extName)); }
    /// Bytes; 0 while unknown (a negative size reads as unknown).
    std::uint64_t fileSize() const override;
    void setFileSize(std::int64_t fileSize) { write(fileSize_, fileSize); }
    bool isPlaying() const { return read(isPlaying_); }
    void setIsPlaying(bool isPlaying) { write(isPlaying_, isPlaying); }
    /// A user download's cache file, from which the engine may copy.
    std::string tempPath() const { return read(tempPath_); }
    void setTempPath(std::string tempPath) { write(tempPath_, std::move(tempPath)); }
    /// The working file the engine writes while downloading.
    std::string filePath() const { return read(filePath_); }
    void setFilePath(std::string filePath) { write(filePath_, std::move(filePath)); }
    /// The display name the page gave.
    std::string saveName() const { return read(saveName_); }
    void setSaveName(std::string saveName) { write(saveName_, std::move(saveName)); }
    /// Where the finished file goes.
    std::string savePath() const override { return read(savePath_); }
    void setSavePath(std::string savePath) { write(savePath_, std::move(savePath)); }
    /// 0 music video, 3 high, 4 super, 5 cloud file, others standard.
    std::uint64_t qualityType() const { return read(qualityType_); }
    void setQualityType(std::uint64_t qualityType) { write(qualityType_, qualityType); }
    std::int64_t bitRate() const { return read(bitRate_); }
    void setBitRate(std::int64_t bitRate) { write(bitRate_, bitRate); }
    /// 1 music, kMusicVideoClass music video.
    std::uint64_t classId() const { return read(classId_); }
    void setClassId(std::uint64_t classId) { write(classId_, classId); }
    bool needSpeedUp() const { return read(needSpeedUp_); }
    void setNeedSpeedUp(bool needSpeedUp) { write(needSpeedUp_, needSpeedUp); }
    /// A stop or delete was asked: a late tracker answer must not start it.
    bool interrupted() const { return read(interrupted_); }
    void setInterrupted(bool interrupted) { write(interrupted_, interrupted); }
    /// Never null: a key without rights reads an empty record.
    std::shared_ptr<const ZQAuth> auth() const;
    /// Null is allowed and means no rights record.
    void setAuth(std::shared_ptr<const ZQAuth> auth) { write(auth_, std::move(auth)); }
    std::string album_audio_id() const { return read(album_audio_id_); }
    void setAlbum_audio_id(std::string albumAudioId) { write(album_audio_id_, std::move(albumAudioId)); }
    std::string audio_id() const { return read(audio_id_); }
    void setAudio_id(std::string audioId) { write(audio_id_, std::move(audioId)); }

    /// The progress of the last report, in the form the state hub reads;
    /// nothing before the first report.
    std::optional<Progress> downloadingInfo() const override;
    /// The last report itself.
    std::optional<ZQDownloadingInfo> downloadingInfoRecord() const { return read(downloadingInfo_); }
    void setDownloadingInfo(std::optional<ZQDownloadingInfo> info) { write(downloadingInfo_, std::move(info)); }

protected:
    template <class T>
    T read(const T& field) const {
        std::lock_guard lock(mutex_);
        return field;
    }
    template <class T, class U>
    void write(T& field, U&& value) {
        std::lock_guard lock(mutex_);
        field = std::forward<U>(value);
    }

private:
    mutable std::mutex mutex_;
    std::int64_t fileId_;
    std::int32_t priority_ = 1;
    /// None when a tracker answered without a list.
    std::optional<std::vector<std::string>> downUrls_;
    std::string p2pHash_;
    std::string fileHash_;
    std::string extName_;
    std::int64_t fileSize_;
    bool isPlaying_ = false;
    std::string tempPath_;
    std::string filePath_;
    std::string saveName_;
    std::string savePath_;
    std::uint64_t qualityType_;
    std::int64_t bitRate_ = 0;
    std::uint64_t classId_;
    bool needSpeedUp_ = false;
    bool interrupted_ = false;
    std::shared_ptr<const ZQAuth> auth_;  // null when none was given
    std::string album_audio_id_;
    std::string audio_id_;
    std::optional<ZQDownloadingInfo> downloadingInfo_;
};
