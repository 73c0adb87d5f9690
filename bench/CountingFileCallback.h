#pragma once

#include "engine/p2p/common/IDownloadFileCallback.h"

#include <atomic>
#include <cstdint>

// Counts the bytes a peer-to-peer file hands over, for throughput figures.
class CountingFileCallback final : public plimo_p2p::IDownloadFileCallback {
public:
    void OnFileInfo(std::int64_t, std::int64_t) override {}
    void OnData(const std::uint8_t*, std::int32_t length, std::int64_t) override { written += length; }
    void OnFail(plimo_p2p::KDownErrorCode, bool) override {}
    std::atomic<std::int64_t> written{0};
};
