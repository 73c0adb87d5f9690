/*
 * Runs one file's download through a shared peer-to-peer manager, which is addressed by file id or
 * by first URL and answers through callbacks. Start registers the file, hands over stored options
 * and only then starts it; setters called later look the file up and forward their value. Received
 * bytes go from OnData into blocks_, an event wakes the task, and TakeData empties the blocks and
 * posts the finish once the count reaches the size. stateMutex_ guards the URLs, hints, callback
 * and observer, sizeMutex_ the size; the two are never nested here nor held during a manager call.
 */
#include "engine/download/protocol/DownProtocolP2P.h"

#include "engine/download/protocol/P2PFailStatistics.h"
#include "engine/download/protocol/ProtocolEventPost.h"
#include "engine/net/common/Hex.h"

#include <algorithm>
#include <utility>

namespace engine {
namespace {

// The array starts zeroed and the copy is bounded by both sizes, so a short text leaves zero bytes
// at the end and a long one is cut rather than written past the array.
plimo_p2p::P2PFileParams::Hash DecodeHash(const std::string& text) {
    plimo_p2p::P2PFileParams::Hash hash{};
    const std::string bytes = HexDecode(text);
    std::copy_n(bytes.begin(), std::min(bytes.size(), hash.size()), hash.begin());
    return hash;
}

/// The manager's record for `url`, null when it has none.
std::shared_ptr<plimo_p2p::TDownloadStatistics> ReadStatistics(plimo_p2p::CFtpManager& manager,
                                                               const std::string& url) {
    auto record = std::make_shared<plimo_p2p::TDownloadStatistics>();
    if (!manager.GetStatistics(url, *record)) return nullptr;
    return record;
}

}  // namespace

// The hash is decoded once here because it is the key by which RegisteredId later finds the file.
// The manager and the executor are held by reference and must outlive this object; the manager
// must also outlive the jobs posted to the executor.
DownProtocolP2P::DownProtocolP2P(const std::vector<std::string>& urls, const std::string& addressHints,
                                 const std::string& hash, std::int32_t source, std::int32_t kind, std::int32_t quality,
                                 std::int64_t bitRate, std::string extension, plimo_p2p::CFtpManager& manager,
                                 TaskPool& executor)
    : manager_(manager),
      executor_(executor),
      hash_(DecodeHash(hash)),
      source_(source),
      kind_(kind),
      quality_(quality),
      bitRate_(bitRate),
      extension_(std::move(extension)),
      urls_(urls),
      addressHints_(addressHints) {}

void DownProtocolP2P::SetCallback(std::weak_ptr<DownProtocolCallback> callback) {
    const std::lock_guard lock(stateMutex_);
    callback_ = std::move(callback);
}

void DownProtocolP2P::SetUrlObserver(std::weak_ptr<UrlObserver> observer) {
    const std::lock_guard lock(stateMutex_);
    observer_ = std::move(observer);
}

plimo_p2p::P2PFileParams DownProtocolP2P::MakeParams(std::int64_t fileSize, std::int64_t offset) {
    plimo_p2p::P2PFileParams params;
    params.hash = hash_;
    params.primaryFamily = source_;
    params.downloadKind = kind_;
    {
        const std::lock_guard lock(stateMutex_);
        params.urls = urls_;
        params.urlText = addressHints_;
    }
    params.fileSize = fileSize;
    // A weak reference, so the registration does not keep this object alive. The object must be
    // owned by a shared_ptr, or the reference is empty.
    params.callback = weak_from_this();
    params.requestValue1 = static_cast<std::int16_t>(fileOptions_.downloadRight);
    params.requestText1 = fileOptions_.module;
    params.requestTexts = {fileOptions_.albumId, fileOptions_.extraTexts[0], fileOptions_.extraTexts[1],
                           fileOptions_.extraTexts[2]};
    params.requestValue2 = fileOptions_.extraValue;
    params.segmentKind = quality_;
    // An offset outside the file falls back to the beginning: with size 1000, 999 is kept while
    // 1000 and -1 become 0. With size 0 no offset passes, so a file of unknown size starts at 0.
    params.startOffset = offset >= 0 && offset < fileSize ? offset : 0;
    params.mediaRate = bitRate_;
    return params;
}

bool DownProtocolP2P::Start(std::int64_t fileSize, std::int64_t offset, bool /*appHeaders*/) {
    // Zero means unknown and keeps a size learned earlier.
    if (fileSize != 0) {
        const std::lock_guard lock(sizeMutex_);
        fileSize_ = fileSize;
    }
    std::int32_t id = 0;
    if (!manager_.AddDownloadFile(MakeParams(fileSize, offset), id)) return false;
    // Comes after the registration because the speed is addressed to the file by its URL.
    if (startHttpSpeed_ > 0) SetHttpSpeed(startHttpSpeed_);
    manager_.SetFileProviderFlag(id, providerFlag_);
    manager_.SetFileFocus(id, focus_);
    manager_.SetFileSearchFlag(id, searchFlag_);
    manager_.SetFileRetryMode(id, retryMode_);
    manager_.SetFileLevel(id, level_);
    manager_.SetFileVip(id, vip_);
    manager_.SetFilePureP2p(id, pureP2p_);
    manager_.SetFileQuota(id, {quota_.value, quota_.percent});
    // Copied out under the lock so that the manager is called without it.
    std::weak_ptr<UrlObserver> observer;
    {
        const std::lock_guard lock(stateMutex_);
        observer = observer_;
    }
    manager_.SetFileCallback(id, std::move(observer));
    manager_.SetFileText(id, text_);
    // Comes last so that the file begins with its flags, quota, observer and text already set.
    manager_.StartFile(id);
    return true;
}

// The URL is read once, so the statistics and the stop concern the same entry even if SetUrls runs
// in between. The record is read before StopFile, while the download is still in place.
void DownProtocolP2P::Stop(DownProtocolStatistics* statistics) {
    const std::string url = FirstUrl();
    if (statistics) {
        if (auto record = ReadStatistics(manager_, url)) {
            statistics->name = kP2pStatisticsName;
            statistics->data = std::move(record);
        }
    }
    manager_.StopFile(url);
    // Both parts of the finish test in TakeData start over here; otherwise bytes of this run would
    // count towards the size in the next one.
    validBytes_ = 0;
    blocks_.ForgetReceived();
}

std::int64_t DownProtocolP2P::TakeData(DataBufferList& blocks) {
    const ReceivedBlocks::Taken taken = blocks_.TakeData(blocks);
    // An empty take ends here, so polling after the last block does not post the finish again.
    if (taken.bytes == 0) return 0;
    // An unknown size is never reached: finishing then would declare an
    // unsized download done and have the task start it over.
    const std::int64_t size = FileSize();
    if (size <= 0 || taken.received + validBytes_ < size) return taken.bytes;
    // The job captures copies of the URL and the weak callback instead of this object, so it can
    // run after the object is gone.
    executor_.Post([&manager = manager_, url = FirstUrl(), callback = Callback()] {
        manager.ClearFileRequests(url);
        DownProtocolEventInfo event{DownProtocolEventInfo::kFinished, 0, 0, "", nullptr};
        if (auto record = ReadStatistics(manager, url)) {
            event.statName = kP2pStatisticsName;
            event.statData = std::move(record);
        }
        if (const auto task = callback.lock()) task->OnEvent(event);
    });
    return taken.bytes;
}

void DownProtocolP2P::SetHttpSpeed(std::int32_t bytesPerSecond) {
    // The manager takes units of 1024 bytes per second: 204800 becomes 200, and 1023 becomes 0.
    // Negative values pass unchanged, since dividing -1 by 1024 would give 0 and lose the sign.
    manager_.SetFileHttpMode(FirstUrl(), bytesPerSecond < 0 ? bytesPerSecond : bytesPerSecond / 1024);
}

void DownProtocolP2P::SetProviderFlag(bool on) {
    // Stored first, so a value set before the file is registered is handed over by Start; for a
    // registered file it also takes effect at once.
    providerFlag_ = on;
    if (const std::int32_t id = RegisteredId(); id > 0) manager_.SetFileProviderFlag(id, on);
}

void DownProtocolP2P::SetFocus(bool on) {
    focus_ = on;
    if (const std::int32_t id = RegisteredId(); id > 0) manager_.SetFileFocus(id, on);
}

void DownProtocolP2P::SetSearchFlag(bool on) {
    searchFlag_ = on;
    if (const std::int32_t id = RegisteredId(); id > 0) manager_.SetFileSearchFlag(id, on);
}

void DownProtocolP2P::SetRetryMode(bool on) {
    retryMode_ = on;
    if (const std::int32_t id = RegisteredId(); id > 0) manager_.SetFileRetryMode(id, on);
}

void DownProtocolP2P::SetLevel(std::int32_t level) {
    level_ = level;
    if (const std::int32_t id = RegisteredId(); id > 0) manager_.SetFileLevel(id, level);
}

void DownProtocolP2P::SetPureP2p(bool on) {
    pureP2p_ = on;
    if (const std::int32_t id = RegisteredId(); id > 0) manager_.SetFilePureP2p(id, on);
}

void DownProtocolP2P::SetVip(bool on) {
    vip_ = on;
    if (const std::int32_t id = RegisteredId(); id > 0) manager_.SetFileVip(id, on);
}

void DownProtocolP2P::SetQuota(const P2PDownloadOption& quota) {
    quota_ = quota;
    if (const std::int32_t id = RegisteredId(); id > 0) manager_.SetFileQuota(id, {quota.value, quota.percent});
}

void DownProtocolP2P::SetText(const std::string& text) {
    text_ = text;
    if (const std::int32_t id = RegisteredId(); id > 0) manager_.SetFileText(id, text);
}

void DownProtocolP2P::SetExtraOption(std::int32_t option) {
    extraOption_ = option;
    if (const std::int32_t id = RegisteredId(); id > 0) manager_.SetFileExtraOption(id, option);
}

void DownProtocolP2P::SetRate(std::int32_t rate) {
    // The rate is not kept here, so a call made while no file is registered has no effect.
    if (const std::int32_t id = RegisteredId(); id > 0) manager_.SetFileRate(id, rate);
}

void DownProtocolP2P::SetUrls(const std::vector<std::string>& urls, const std::string& urlText, std::int64_t fileSize) {
    // An empty list leaves the current URLs in place, as FirstUrl needs an entry to address the
    // file.
    if (urls.empty()) return;
    {
        const std::lock_guard lock(stateMutex_);
        urls_ = urls;
        addressHints_ = urlText;
    }
    if (fileSize != 0) {
        const std::lock_guard lock(sizeMutex_);
        fileSize_ = fileSize;
    }
    const std::int32_t id = RegisteredId();
    if (id <= 0) return;
    manager_.SetDownloadUrls(id, urls, urlText);
    // Only a positive size goes to the manager, while a negative one is just stored and counts as
    // unknown in TakeData and OnData.
    if (fileSize > 0) manager_.SetFileSize(id, fileSize);
}

void DownProtocolP2P::SetReadRange(std::int64_t offset, std::int64_t length) {
    // Ranges are passed through without being kept, so they reach only a file that is already
    // registered.
    if (const std::int32_t id = RegisteredId(); id > 0) manager_.SetReadRange(id, offset, length);
}

void DownProtocolP2P::AddReadRange(std::int64_t offset, std::int64_t length) {
    if (const std::int32_t id = RegisteredId(); id > 0) manager_.AddReadRange(id, offset, length);
}

void DownProtocolP2P::RemoveReadRange(std::int64_t offset, std::int64_t length) {
    if (const std::int32_t id = RegisteredId(); id > 0) manager_.RemoveReadRange(id, offset, length);
}

void DownProtocolP2P::OnFileInfo(std::int64_t fileSize, std::int64_t startOffset) {
    std::int64_t size = 0;
    {
        const std::lock_guard lock(sizeMutex_);
        // A size already known wins over the reported one: with 4000 kept and 5000 reported, the
        // event carries 4000; with 0 kept it carries 5000.
        if (fileSize_ <= 0 && fileSize > 0) fileSize_ = fileSize;
        size = fileSize_;
    }
    // Bytes before the start offset count as already present. With size 1000 and start 400,
    // TakeData posts the finish at 600 received bytes, not at 599.
    validBytes_ = startOffset;
    Post({DownProtocolEventInfo::kFileSize, size, 0, "", nullptr});
}

void DownProtocolP2P::OnData(const std::uint8_t* data, std::int32_t length, std::int64_t offset) {
    if (length < 1) return;
    // Peer bytes before the start or past the end would grow the cache file
    // without bound or leave ranges the stream can never complete.
    const std::int64_t size = FileSize();
    // With size 1000, 100 bytes at offset 900 are accepted and 101 are dropped whole. While the
    // size is unknown only the negative offset is checked.
    if (offset < 0 || (size > 0 && offset + length > size)) return;
    const bool wasEmpty = blocks_.Append(DataBuffer::Make(offset, data, length));
    // Only the block that ends an empty state posts an event; later blocks wait for the same take,
    // which keeps the executor from getting one job per block.
    if (wasEmpty) Post({DownProtocolEventInfo::kDataReady, 0, 0, "", nullptr});
}

void DownProtocolP2P::OnFail(plimo_p2p::KDownErrorCode code, bool httpDead) {
    // Bound to the manager, not to this object: the file must be stopped even
    // when the protocol or its task is gone by the time the job runs.
    executor_.Post([&manager = manager_, url = FirstUrl(), callback = Callback(), code, httpDead] {
        manager.ClearFileRequests(url);
        auto failure = std::make_shared<P2PFailStatistics>();
        failure->code = code;
        failure->httpDead = httpDead;
        // Read before StopFile so that the failure report carries the figures of the running
        // download; it stays null when the manager has no record.
        failure->statistics = ReadStatistics(manager, url);
        manager.StopFile(url);
        if (const auto task = callback.lock())
            task->OnEvent({DownProtocolEventInfo::kP2pFailed, 0, 0, kP2pFailStatisticsName, std::move(failure)});
    });
}

// Looks the file up by hash on every call instead of keeping an id, so a replaced URL list does
// not lose the file. Callers treat a result of zero or less as not registered.
std::int32_t DownProtocolP2P::RegisteredId() const {
    plimo_p2p::P2PFileParams params;
    params.hash = hash_;
    return manager_.FindFile(params);
}

std::string DownProtocolP2P::FirstUrl() const {
    const std::lock_guard lock(stateMutex_);
    return urls_.empty() ? std::string() : urls_.front();
}

std::int64_t DownProtocolP2P::FileSize() const {
    const std::lock_guard lock(sizeMutex_);
    return fileSize_;
}

std::weak_ptr<DownProtocolCallback> DownProtocolP2P::Callback() const {
    const std::lock_guard lock(stateMutex_);
    return callback_;
}

void DownProtocolP2P::Post(DownProtocolEventInfo event) const {
    PostProtocolEvent(executor_, Callback(), std::move(event));
}

}  // namespace engine
