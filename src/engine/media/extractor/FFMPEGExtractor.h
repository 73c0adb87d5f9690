#pragma once

#include "engine/core/Mutex.h"
#include "engine/core/TQueue.h"
#include "engine/ffmpeg/FFmpegHandles.h"
#include "engine/media/extractor/AvioHolder.h"
#include "engine/media/extractor/Extractor.h"
#include "engine/media/extractor/HttpOptions.h"
#include "engine/media/extractor/MediaSource.h"
#include "engine/media/extractor/SeekModeDecision.h"
#include "engine/media/extractor/VideoPacer.h"
#include "engine/record/MetaData.h"

#include <array>
#include <atomic>
#include <memory>

namespace PlimoPlayer {

/// The extractor over the media library's demuxer. At most four audio and
/// video streams that the library can decode become tracks. Reading the
/// audio track drives the demuxer; packets of the other tracks met on the
/// way are parked in per-track rings (256 packets for audio, 512 for video,
/// the oldest dropped when full).
///
/// Thread contract: as `Extractor`. Demuxing and seeking hold the read
/// mutex; track creation holds the track mutex; each ring has its own lock,
/// so a video consumer takes parked packets while the audio reader demuxes.
/// A data source's `stop` from any thread aborts a blocked demuxer call.
class FFMPEGExtractor final : public Extractor {
public:
    static constexpr int kMaxTracks = 4;
    static constexpr int kAudioRing = 256;
    static constexpr int kVideoRing = 512;

    /// A packet of the demuxer, handed out without a copy.
    class FFMPEGMediaBuffer final : public MediaBuffer {
    public:
        explicit FFMPEGMediaBuffer(ffmpeg::PacketPtr packet);
        AVPacket* getPacket() const override { return packet_.get(); }
        bool hasPacket() const override { return true; }
        /// The packet's flags (key frame, ...).
        int flags() const;

    private:
        ffmpeg::PacketPtr packet_;
    };

    /// One track of the extractor.
    class FFMPEGSource final : public MediaSource {
    public:
        FFMPEGSource(FFMPEGExtractor* extractor, int track, int type);
        int read(std::unique_ptr<MediaBuffer>* out, const ReadOptions* options) override;
        MetaData* getMetaData() override { return &metaData_; }
        bool setDiscard(bool discard) override;
        bool hasQueuedData() override;
        int getPullVideoFrameCount() override;

    private:
        FFMPEGExtractor* const extractor_;  // not owned
        const int track_;
        MetaData metaData_;
    };

    /// Opens `source` (already opened by its owner) through the demuxer;
    /// null on failure, with the code kept as the last open result. The
    /// source must outlive the extractor. `http` settings go with every
    /// request the demuxer makes itself (playlist and segments of a
    /// stream); invalid ones are refused.
    static std::unique_ptr<FFMPEGExtractor> create(DataSource* source, const HttpOptions& http = {});
    /// Opens a path (or url) with the library's own input access.
    static std::unique_ptr<FFMPEGExtractor> create(const char* path, const HttpOptions& http = {});
    /// The media library's result code of the last failed `create` in the
    /// process (the tag reader reports it).
    static int lastOpenResult();

    ~FFMPEGExtractor() override;

    MetaData* getMetaData() override { return &metaData_; }
    int countTracks() override { return trackCount_; }
    MediaSource* getTrack(int index) override;
    int readPackets(std::vector<PacketNode>* list, std::int64_t seekMs) override;
    std::int64_t getProxyReadSize() override;

    /// How this extractor seeks, once its first seek has decided it.
    SeekMode seekMode() const { return seekMode_; }

private:
    struct HttpHook;

    struct TrackSlot {
        int streamIndex = -1;
        int type = MediaSource::kOther;
        std::atomic<bool> discard{false};
        std::atomic<bool> needKeyFrame{false};
        std::unique_ptr<FFMPEGSource> source;
        std::unique_ptr<TQueue<FFMPEGMediaBuffer>> ring;
    };

    FFMPEGExtractor(DataSource* source, std::unique_ptr<AvioHolder> holder, std::unique_ptr<HttpHook> hook,
                    ffmpeg::InputPtr context);

    static std::unique_ptr<FFMPEGExtractor> open(DataSource* source, const char* url, const HttpOptions& http);

    void selectTracks();
    void writeContainerMetaData();
    void writeTrackMetaData(int track, MetaData* metaData) const;

    int readTrack(int track, std::unique_ptr<MediaBuffer>* out, const ReadOptions* options);
    int readVideo(TrackSlot& slot, std::unique_ptr<MediaBuffer>* out);
    // The callers hold readMutex_.
    void seekTo(std::int64_t seekMs);
    int readPacket(ffmpeg::PacketPtr* packet);
    void park(int track, std::unique_ptr<FFMPEGMediaBuffer> buffer);
    int trackOfStream(int streamIndex) const;
    int firstAudioStream() const;

    void setTrackDiscard(int track, bool discard);
    bool firstTrackHasQueuedData();

    // Members release in reverse order: the context before the hooks and
    // the I/O holder it reads through.
    std::unique_ptr<AvioHolder> holder_;  // null for a path extractor
    std::unique_ptr<HttpHook> hook_;
    ffmpeg::InputPtr context_;
    MetaData metaData_;
    Mutex readMutex_;
    Mutex trackMutex_;
    std::array<TrackSlot, kMaxTracks> tracks_;
    int trackCount_ = 0;
    std::atomic<bool> endOfStream_{false};
    std::atomic<SeekMode> seekMode_{SeekMode::kUndecided};  // written under readMutex_
    // Guarded by readMutex_.
    std::int64_t lastByteSeekMs_ = 0;
    double bytesPerMs_ = 0;
    VideoPacer pacer_;
};

}  // namespace PlimoPlayer
