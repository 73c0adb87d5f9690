#pragma once

#include "engine/media/extractor/MediaBuffer.h"
#include "engine/media/extractor/ReadOptions.h"
#include "engine/record/AudioTypeInfo.h"

#include <memory>
#include <string>

namespace PlimoPlayer {

class MetaData;

/// One track of a demuxed input, handing out its packets one at a time.
/// The play controller fills in the url and the play request's audio type.
///
/// Thread contract: `read` runs on one thread at a time (the decoding
/// thread); `setUrl`, `setAudioTypeInfo` and `getMetaData` on the
/// controller's thread before reading starts.
class MediaSource {
public:
    using ReadOptions = PlimoPlayer::ReadOptions;

    enum Type { kOther = 0, kAudio = 1, kVideo = 2 };
    /// Results of `read`.
    enum ReadResult { kOk = 0, kEndOfStream = 1, kError = 2, kCancelled = 3 };
    /// Longest url `setUrl` takes, in bytes.
    static constexpr std::size_t kMaxUrlLength = 1023;

    explicit MediaSource(int type) : type_(type) {}
    virtual ~MediaSource() = default;
    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;

    int getType() const { return type_; }
    const AudioTypeInfo_& getAudioTypeInfo() const { return audioTypeInfo_; }
    void setAudioTypeInfo(const AudioTypeInfo_& info) { audioTypeInfo_ = info; }
    const char* getUrl() const { return url_.c_str(); }
    /// Refuses (false, url unchanged) a null url or one longer than
    /// `kMaxUrlLength`.
    bool setUrl(const char* url);

    /// Puts the next packet into `*out` (left null for a video track with
    /// nothing queued) and answers a `ReadResult`; `options` may ask for a
    /// seek first.
    virtual int read(std::unique_ptr<MediaBuffer>* out, const ReadOptions* options) = 0;
    virtual MetaData* getMetaData() = 0;
    virtual bool setDiscard(bool /*discard*/) { return false; }
    virtual bool hasQueuedData() { return false; }
    virtual int getPullVideoFrameCount() { return 0; }

private:
    const int type_;
    std::string url_;
    AudioTypeInfo_ audioTypeInfo_{};
};

}  // namespace PlimoPlayer
