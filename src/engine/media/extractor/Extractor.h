#pragma once

#include "engine/core/Mutex.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace PlimoPlayer {

class DataSource;
class Listener;
class MediaSource;
class MetaData;

/// What `Extractor::readPackets` lists about one packet.
struct PacketNode {
    std::int64_t pts = 0;
    std::int64_t dts = 0;
    std::int32_t size = 0;
    std::int32_t streamIndex = -1;
    std::int32_t flags = 0;
    std::int32_t sideDataCount = 0;
    std::int64_t position = 0;
};

/// Turns the bytes of a data source (or a local file) into tracks of
/// compressed packets, and publishes the container's facts and tags.
///
/// Thread contract: `getTrack`, `getMetaData`, `setListener` and
/// `setByteSeekAllowed` run on the controller's thread, before the tracks
/// are read; the tracks are read on the decoding thread;
/// `getPullVideoFrameCount` from any thread.
class Extractor {
public:
    explicit Extractor(DataSource* source) : source_(source) {}
    virtual ~Extractor() = default;
    Extractor(const Extractor&) = delete;
    Extractor& operator=(const Extractor&) = delete;

    virtual MetaData* getMetaData() { return nullptr; }
    virtual int countTracks() = 0;
    /// Null for an index out of range; the extractor owns the track.
    virtual MediaSource* getTrack(int index) = 0;
    virtual void setListener(Listener* listener) { listener_ = listener; }
    /// Lists the packets from `seekMs` on (no seek when 0 or less) to the
    /// end; answers their count, -1 when it cannot read at all.
    virtual int readPackets(std::vector<PacketNode>* /*list*/, std::int64_t /*seekMs*/) { return 0; }
    virtual void freePackets(std::vector<PacketNode>* list) {
        if (list != nullptr) list->clear();
    }
    /// Bytes read through the stream proxy, for traffic accounting.
    virtual std::int64_t getProxyReadSize() = 0;

    /// The play controller allows or forbids seeking by byte position.
    void setByteSeekAllowed(bool allowed) { byteSeekAllowed_ = allowed; }
    bool isByteSeekAllowed() const { return byteSeekAllowed_; }

    int getPullVideoFrameCount() {
        AutoMutex lock(&videoCountMutex_);
        return videoFrameCount_;
    }

protected:
    void countVideoFrame() {
        AutoMutex lock(&videoCountMutex_);
        ++videoFrameCount_;
    }

    DataSource* const source_;  // not owned; null for a path extractor
    std::atomic<bool> byteSeekAllowed_{true};
    Listener* listener_ = nullptr;  // not owned

private:
    int videoFrameCount_ = 0;
    Mutex videoCountMutex_;
};

}  // namespace PlimoPlayer
