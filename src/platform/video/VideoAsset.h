#pragma once

#include "platform/video/VideoDemuxer.h"

#include <string>
#include <vector>

namespace plat {

/// The media behind a URL. Its tracks are known once an item made from it
/// has opened the container (the item's status is ready).
///
/// Thread contract: main thread.
class VideoAsset {
public:
    explicit VideoAsset(std::string url) : url_(std::move(url)) {}

    const std::string& url() const { return url_; }
    /// The tracks of one kind, in container order.
    std::vector<VideoTrackKind> tracksWithKind(VideoTrackKind kind) const;

private:
    friend class VideoPlayerItem;
    void setTracks(std::vector<VideoTrackKind> tracks) { tracks_ = std::move(tracks); }

    const std::string url_;
    std::vector<VideoTrackKind> tracks_;
};

}  // namespace plat
