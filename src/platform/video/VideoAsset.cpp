/*
 * Answers track queries by filtering the recorded kinds in order; no match gives an empty list.
 */
#include "platform/video/VideoAsset.h"

#include <algorithm>

namespace plat {

std::vector<VideoTrackKind> VideoAsset::tracksWithKind(VideoTrackKind kind) const {
    std::vector<VideoTrackKind> tracks;
    std::ranges::copy_if(tracks_, std::back_inserter(tracks), [kind](VideoTrackKind k) { return k == kind; });
    return tracks;
}

}  // namespace plat
