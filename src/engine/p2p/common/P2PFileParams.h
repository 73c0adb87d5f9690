#pragma once

#include "engine/p2p/common/IDownloadFileCallback.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plimo_p2p {

/// One file as the engine hands it to the manager. `FindFile` reads only the
/// hash; the request fields travel unchanged into the file's source query.
struct P2PFileParams {
    using Hash = std::array<std::uint8_t, 16>;

    Hash hash{};
    std::int32_t primaryFamily = 0;  // 1 or 2; taken only when above 0
    std::int32_t downloadKind = 0;
    std::vector<std::string> urls;
    std::string urlText;
    std::int64_t fileSize = 0;  // 0 unknown
    std::string requestText1;
    std::int16_t requestValue1 = 0;
    std::array<std::string, 4> requestTexts{};  // request texts 2 to 5
    std::int32_t requestValue2 = 0;
    std::int32_t segmentKind = 0;  // 4 selects 1 MiB segments
    std::weak_ptr<IDownloadFileCallback> callback;
    std::int64_t startOffset = 0;
    bool shortSearchForm = false;
    std::int64_t mediaRate = 0;  // bits per second
};

}  // namespace plimo_p2p
