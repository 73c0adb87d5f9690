#pragma once

#include "engine/p2p/common/KDownErrorCode.h"

#include <cstdint>

namespace plimo_p2p {

/// The engine's side of one file download from peers. The manager holds it
/// weakly and calls it on its worker thread "Download"; it expects nothing
/// back.
class IDownloadFileCallback {
public:
    virtual ~IDownloadFileCallback() = default;

    /// `startOffset`: where the file download began, i.e. the bytes the
    /// engine already had.
    virtual void OnFileInfo(std::int64_t fileSize, std::int64_t startOffset) = 0;
    /// `data` is only valid during the call.
    virtual void OnData(const std::uint8_t* data, std::int32_t length, std::int64_t offset) = 0;
    virtual void OnFail(KDownErrorCode code, bool httpDead) = 0;
};

}  // namespace plimo_p2p
