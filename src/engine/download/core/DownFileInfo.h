#pragma once

#include "engine/download/SliceInfo.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

/// The rights a download was asked with, handed to the protocol as its file
/// options.
struct DownAuthInfo {
    bool noAuth = false;  // the key carried no rights record
    std::string module;
    std::int32_t downloadRight = 1;
    std::string albumId;
    std::array<std::string, 3> extraTexts;
    std::int32_t extraValue = 0;

    bool operator==(const DownAuthInfo&) const = default;
};

/// What file a download task fetches and where it goes; texts are byte
/// strings. Filled by the download centre, copied at every hand-over.
struct DownFileInfo {
    std::string key;
    std::string dataPath;           // cache file, or the folder of the slice files
    std::vector<std::string> urls;  // "p2p://" entries name a peer-to-peer resource
    std::string urlText;            // address hints handed to the protocols with the URLs
    std::string protocolText;
    std::string p2pHash;
    std::int32_t source = 0;
    std::int32_t kind = 0;  // 2 music video, 1 otherwise
    std::string fileHash;   // expected MD5 as 32 hex characters, or empty
    std::string extension;
    std::int64_t fileSize = 0;  // 0 unknown
    bool startFlag = false;
    bool completeOnDisk = false;
    bool sliced = false;
    std::int32_t quality = 0;
    std::int64_t bitRate = 0;
    DownAuthInfo auth;
    std::int64_t hugeSize = 0;  // total size of a sliced file
    std::vector<SliceInfo> slices;

    bool operator==(const DownFileInfo&) const = default;
};

}  // namespace engine
