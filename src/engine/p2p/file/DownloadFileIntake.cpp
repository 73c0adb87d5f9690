// What resource servers and peers sent about this file, the requests and
// pushes that follow, the speed step, block intake and the failure decision.
// Block requests act on the records; until they exist no session receives
// data, so none has requests to send, release or push.
#include "engine/net/common/Log.h"
#include "engine/p2p/file/DownloadFile.h"
#include "engine/p2p/manager/IDownloadFileCallback.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace plimo_p2p::detail {

namespace {

constexpr std::size_t kBlockBytes = 1024;
// Ids of HTTP sources; peers have larger ones.
constexpr std::uint64_t kLastHttpSourceId = 9;

using Pattern = std::array<std::uint8_t, kBlockBytes>;

// What some servers send instead of the content they do not have.
const std::array<Pattern, 3>& FillerPatterns() {
    static const std::array<Pattern, 3> patterns = [] {
        std::array<Pattern, 3> made{};
        made[0].fill(0x00);
        made[1].fill(0xFF);
        constexpr std::array<std::uint8_t, 4> word{0x6C, 0x2C, 0x2F, 0x27};
        for (std::size_t i = 0; i < kBlockBytes; ++i) made[2][i] = word[i % word.size()];
        return made;
    }();
    return patterns;
}

// 1 to 3 for the filler pattern the data matches, 0 for none.
std::int32_t FillerPattern(const std::uint8_t* data, std::int32_t length) {
    const std::size_t compared = std::min(static_cast<std::size_t>(length), kBlockBytes);
    const auto& patterns = FillerPatterns();
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (std::memcmp(data, patterns[i].data(), compared) == 0) return static_cast<std::int32_t>(i + 1);
    }
    return 0;
}

}  // namespace

void DownloadFile::ReportFileInfo() {
    if (fileInfoReported_) return;
    fileInfoReported_ = true;
    std::shared_ptr<IDownloadFileCallback> callback;
    {
        const std::lock_guard lock(callbackMutex_);
        callback = dataCallback_.lock();
    }
    if (callback) callback->OnFileInfo(GetFileSize(), startOffset_);
}

void DownloadFile::OnBlockReceived(std::uint64_t sourceId, std::int32_t block, const std::uint8_t* data,
                                   std::int32_t length) {
    const std::int32_t blockCount = GetBlockCount();
    const std::int64_t size = GetFileSize();
    const bool valid = data != nullptr && block >= 0 &&
                       ((block < blockCount - 1 && length == static_cast<std::int32_t>(kBlockBytes)) ||
                        (block == blockCount - 1 && length > 0 &&
                         static_cast<std::int64_t>(block) * 1024 + length == size));
    if (!valid) return;
    ReportFileInfo();
    bool stored = false;
    bool duplicate = false;
    {
        const std::lock_guard lock(segments_.GetMutex());
        auto& segments = segments_.Segments();
        const auto found = std::find_if(segments.begin(), segments.end(), [&](const Segment& segment) {
            return !segment.IsComplete() && !segment.IsCancelled() && segment.Holds(block);
        });
        if (found != segments.end()) {
            const std::int32_t pattern = FillerPattern(data, length);
            if (pattern != 0 && found->MarkFiller(block, sourceId)) {
                badSources_.insert(sourceId);
                char line[96];
                std::snprintf(line, sizeof line, "peerId:%d-blockId:%d-bufferfuture:%d",
                              static_cast<int>(sourceId), block, pattern);
                common::Log(line, "", 0);
            } else if (found->SetBlockState(block, BlockEntry::kReceived)) {
                std::shared_ptr<IDownloadFileCallback> callback;
                {
                    const std::lock_guard callbackLock(callbackMutex_);
                    callback = dataCallback_.lock();
                }
                auto& written = segments_.WrittenBlocks();
                const auto bit = static_cast<std::size_t>(block);
                duplicate = callback && bit < written.size() && written[bit];
                if (!duplicate) {
                    if (callback) {
                        if (bit < written.size()) written[bit] = true;
                        callback->OnData(data, length, static_cast<std::int64_t>(block) * 1024);
                    }
                    stored = true;
                    if (found->IsComplete()) {
                        if (segments_.BigRunBlock() == found->FirstBlock()) segments_.SetBigRunBlock(-1);
                        if (found->FirstBlock() == 0) segments_.SetHeadComplete(true);
                        segments.erase(found);
                    }
                }
            }
        }
    }
    if (duplicate) return;
    if (sourceId <= kLastHttpSourceId) {
        for (const auto& slot : httpSources_) {
            if (static_cast<std::uint64_t>(slot->GetId()) == sourceId) slot->OnBlockDone(block);
        }
    }
    const std::lock_guard lock(statsMutex_);
    stats_.AddBlock(sourceId <= kLastHttpSourceId, stored, length, false, false);
}

void DownloadFile::Fail(std::int32_t code, bool httpDead) {
    if (code == 0 || failed_) return;
    ClearSegments();
    failed_ = true;
    std::shared_ptr<IDownloadFileCallback> callback;
    {
        const std::lock_guard lock(callbackMutex_);
        callback = dataCallback_.lock();
    }
    if (callback) callback->OnFail(static_cast<KDownErrorCode>(code), httpDead);
}

void DownloadFile::OnPushResponse(bool, const TResponseBlockData&) {}

void DownloadFile::CheckSegmentsByPush() {}

void DownloadFile::RequestBlocks(DownloadSource&, RequestWindow&, bool) {}

void DownloadFile::ResumeRequests(DownloadSource&, bool) {}

void DownloadFile::RemoveSessionRequests(DownloadSource&, bool) {}

void DownloadFile::StopPushes(DownloadSource&) {}

void DownloadFile::calcSpeed(bool) { UpdateHttpBudget(); }

void DownloadFile::CheckFailure() {}

}  // namespace plimo_p2p::detail
