/*
 * Implements the engine-facing side of a download manager: it keeps a table of files, a set of
 * shared atomic settings, two peer caches and the link to the network. Engine calls look a file up
 * by id, hash or URL text under the file-table lock, then either change it on the spot or queue a
 * task by file id for the worker thread. The files and the worker read the settings back through
 * the getters. Stopping a file only marks it, and the worker removes it in a later pass.
 * SetNetwork comes before any sending, since Transmit returns false until then.
 */
#include "engine/p2p/manager/CFtpManagerImpl.h"

#include "engine/net/common/Hash.h"

#include <algorithm>

namespace plimo_p2p::detail {

namespace {

// Relaxed order is enough because each setting is an independent number and no other data is
// published through it.
constexpr auto kRelaxed = std::memory_order_relaxed;
// A floor for boosted requests, not a cap: GetPeerLimit raises smaller limits to it and leaves
// larger ones alone.
constexpr std::int32_t kBoostedPeerLimit = 8;
constexpr std::int32_t kDefaultFirstLevel = 120;
constexpr std::int32_t kDefaultSecondLevel = 100;
constexpr std::int32_t kSearchIntervalMs = 2000;
constexpr std::int32_t kQuickSearchIntervalMs = 600;

// Zero is a valid value and gets stored; a negative one leaves the earlier setting in place.
void StoreUnlessNegative(std::atomic<std::int32_t>& setting, std::int32_t value) {
    if (value >= 0) setting.store(value, kRelaxed);
}

}  // namespace

// Both adapters exist from construction on, so GetAdapter can hand out a reference before there is
// a network. They are attached to it later, in SetNetwork.
CFtpManagerImpl::CFtpManagerImpl()
    : firstAdapter_(std::make_unique<ProtocolAdapter>(ProtocolAdapter::kFirstFamily)),
      secondAdapter_(std::make_unique<ProtocolAdapter>(ProtocolAdapter::kSecondFamily)) {}

CFtpManagerImpl::~CFtpManagerImpl() {
    // The flag must fall before the wake: with no files and empty caches the worker waits without
    // a timeout, and once woken it leaves its loop only if it finds the flag cleared.
    running_ = false;
    Wake();
    worker_.Stop();
    {
        // The worker empties the table when it ends; a worker that never ran
        // leaves the files added before to be deleted here.
        const std::lock_guard lock(fileTableMutex_);
        files_.clear();
    }
    // The files send through the adapters, so these go after them; their
    // handlers call this manager, so they leave the network before its
    // members go.
    firstAdapter_.reset();
    secondAdapter_.reset();
}

void CFtpManagerImpl::SetNetwork(communicate::Network* network) {
    communicate::Network* expected = nullptr;
    // The first non-null network wins. Null, or a second network, returns here and changes
    // nothing, so the transmitter is made once and its address stays the same until the manager is
    // destroyed.
    if (!network || !network_.compare_exchange_strong(expected, network)) return;
    ownedTransmitter_ = std::make_unique<Transmitter>(network);
    // The raw pointer is published only after the transmitter is built, so a concurrent Transmit
    // sees either null or a finished object. Ownership stays with ownedTransmitter_.
    transmitter_ = ownedTransmitter_.get();
    for (ProtocolAdapter* adapter : {firstAdapter_.get(), secondAdapter_.get()}) {
        adapter->Attach(network);
        // The adapters keep calling back into this object for received records and for relaying,
        // which is why the destructor drops them explicitly before the other members go.
        adapter->SetCallback(this);
        adapter->SetTransmitter(this);
    }
}

ProtocolAdapter& CFtpManagerImpl::GetAdapter(std::int32_t family) const {
    return family == ProtocolAdapter::kFirstFamily ? *firstAdapter_ : *secondAdapter_;
}

bool CFtpManagerImpl::SetParams(const P2PManagerParams& params) {
    // All checks come before the first store, so a rejected call leaves the old parameters whole.
    // Only limit may be -1.
    if (params.peerLimit < 0 || params.searchCountLimit < 0 || params.thirdValue < 0 || params.limit < -1) return false;
    const std::lock_guard lock(paramsMutex_);
    if (params.text != paramsText_) paramsText_ = params.text;
    // Both 0 and -1 are stored as -1, and GetParams turns that back into 0, so a caller who passes
    // -1 reads 0.
    settings_.limit.store(params.limit == 0 ? -1 : params.limit, kRelaxed);
    // Negative values are already rejected, so below 1 means zero here and selects the default. A
    // peerLimit of 0 is stored as 5 and reads back as 5, not 0.
    settings_.peerLimit.store(params.peerLimit < 1 ? 5 : params.peerLimit, kRelaxed);
    settings_.searchCountLimit.store(params.searchCountLimit < 1 ? 5 : params.searchCountLimit, kRelaxed);
    settings_.thirdValue.store(params.thirdValue < 1 ? 3 : params.thirdValue, kRelaxed);
    return true;
}

P2PManagerParams CFtpManagerImpl::GetParams() const {
    // The lock makes the text and the numbers come from the same SetParams call. Getters that read
    // single settings without it may see a half-applied set.
    const std::lock_guard lock(paramsMutex_);
    const std::int64_t limit = settings_.limit.load(kRelaxed);
    return {settings_.peerLimit.load(kRelaxed),
            settings_.searchCountLimit.load(kRelaxed),
            settings_.thirdValue.load(kRelaxed),
            limit == -1 ? 0 : limit,
            paramsText_,
            {}};
}

void CFtpManagerImpl::SetFirstByteSetting(std::int32_t value) { StoreUnlessNegative(settings_.kind1Bytes, value); }

void CFtpManagerImpl::SetSecondByteSetting(std::int32_t value) { StoreUnlessNegative(settings_.kind2Bytes, value); }

void CFtpManagerImpl::SetFirstCountSetting(std::int32_t value) {
    StoreUnlessNegative(settings_.kind1HeadBlocks, value);
}

void CFtpManagerImpl::SetSecondCountSetting(std::int32_t value) {
    StoreUnlessNegative(settings_.kind2HeadBlocks, value);
}

void CFtpManagerImpl::SetFirstLevelSetting(std::int32_t value) {
    // Unlike the byte and count setters, which ignore a negative value, the level setters take it
    // as a request to restore the default, here 120.
    settings_.kind1FlagLevel.store(value < 0 ? kDefaultFirstLevel : value, kRelaxed);
}

void CFtpManagerImpl::SetSecondLevelSetting(std::int32_t value) {
    settings_.kind1Level.store(value < 0 ? kDefaultSecondLevel : value, kRelaxed);
}

bool CFtpManagerImpl::AddDownloadFile(const P2PFileParams& params, std::int32_t& id) {
    {
        const std::lock_guard lock(fileTableMutex_);
        // Stopped files are skipped, so adding a hash again while its stopped file awaits removal
        // creates a second entry with a new id.
        if (DownloadFile* live = FindByHash(params.hash, true)) {
            PostUrls(*live, params.urls, params.urlText);
            id = live->GetId();
            return true;
        }
    }
    id = static_cast<std::int32_t>(idCounter_.AddAndGet(1));
    auto file = std::make_unique<DownloadFile>(*this, network_.load());
    // Building and initialising happen outside the table lock, so the worker and other callers are
    // not held up. The file is not reachable by others until it is pushed into the table.
    file->Init(id, params);
    const std::lock_guard lock(fileTableMutex_);
    // The wake may precede the insertion because the lock is held across both: a worker that wakes
    // and looks at the table waits until the file is in it.
    Wake();
    files_.push_back(std::move(file));
    // Makes the worker run a file pass on its next round instead of waiting for the 50 ms period.
    dirty_ = true;
    return true;
}

// Gives -1 when no file has the hash, and also when the only match has been asked to stop.
std::int32_t CFtpManagerImpl::FindFile(const P2PFileParams& params) {
    const std::lock_guard lock(fileTableMutex_);
    const DownloadFile* file = FindByHash(params.hash, true);
    return file ? file->GetId() : -1;
}

// The queued task may hold a reference to the file because the worker looks the id up again under
// the table lock and drops the task if the file is gone or stopped. An unknown id is ignored.
void CFtpManagerImpl::StartFile(std::int32_t id) {
    // Run, Stop and the file's other steps belong to the worker; starting
    // there keeps a start from racing the file's own cycle.
    WithFile(id, [this](DownloadFile& file) { PostToFile(file.GetId(), [&file] { file.Start(); }); });
}

// The file stays in the table until a worker pass finds that it can be removed, so a repeated call
// in between still finds it and returns true.
bool CFtpManagerImpl::StopFile(const std::string& url) {
    return WithFileByUrl(url, [](DownloadFile& file) {
        file.RequestStop();
        file.SetDataCallback({});
    });
}

void CFtpManagerImpl::ClearFileRequests(const std::string& url) {
    WithFileByUrl(url, [](DownloadFile& file) { file.ClearSegments(); });
}

void CFtpManagerImpl::SetFileHttpMode(const std::string& url, std::int32_t kilobytes) {
    WithFileByUrl(url, [kilobytes](DownloadFile& file) { file.SetHttpMode(kilobytes); });
}

// When no file matches, the result is false and statistics is left untouched.
bool CFtpManagerImpl::GetStatistics(const std::string& url, TDownloadStatistics& statistics) {
    return WithFileByUrl(url, [&statistics](DownloadFile& file) { file.GetStatistics(statistics); });
}

void CFtpManagerImpl::SetFileProviderFlag(std::int32_t id, std::int32_t on) {
    WithFile(id, [on](DownloadFile& file) { file.SetProviderFlag(on != 0); });
}

// Takes the lock itself instead of using WithFile because it must also walk the whole table. With
// files 1, 2 and 3, focusing 3 clears 1 and 2; removing focus touches only the target, and an
// unknown id changes nothing.
void CFtpManagerImpl::SetFileFocus(std::int32_t id, bool on) {
    const std::lock_guard lock(fileTableMutex_);
    DownloadFile* target = FindById(id);
    if (!target) return;
    target->SetFocus(on);
    if (!on) return;
    for (const auto& file : files_)
        if (file.get() != target) file->SetFocus(false);
}

void CFtpManagerImpl::SetFileSearchFlag(std::int32_t id, std::int32_t on) {
    WithFile(id, [on](DownloadFile& file) { file.SetSearchFlag(on != 0); });
}

void CFtpManagerImpl::SetFileRetryMode(std::int32_t id, std::int32_t on) {
    WithFile(id, [on](DownloadFile& file) { file.SetRetryMode(on != 0); });
}

void CFtpManagerImpl::SetFileLevel(std::int32_t id, std::int32_t level) {
    WithFile(id, [level](DownloadFile& file) { file.SetLevel(level); });
}

void CFtpManagerImpl::SetFilePureP2p(std::int32_t id, std::int32_t on) {
    WithFile(id, [on](DownloadFile& file) { file.SetPureP2p(on != 0); });
}

void CFtpManagerImpl::SetFileVip(std::int32_t id, std::int32_t on) {
    WithFile(id, [on](DownloadFile& file) { file.SetVip(on != 0); });
}

void CFtpManagerImpl::SetFileExtraOption(std::int32_t id, std::int32_t option) {
    WithFile(id, [option](DownloadFile& file) { file.SetExtraOption(option != 0); });
}

void CFtpManagerImpl::SetFileRate(std::int32_t id, std::int32_t rate) {
    WithFile(id, [rate](DownloadFile& file) { file.SetRate(rate); });
}

void CFtpManagerImpl::SetFileQuota(std::int32_t id, std::pair<std::int32_t, std::int32_t> quota) {
    WithFile(id, [quota](DownloadFile& file) { file.SetQuota(quota.first, quota.second); });
}

void CFtpManagerImpl::SetFileText(std::int32_t id, const std::string& text) {
    WithFile(id, [&text](DownloadFile& file) { file.SetText(text); });
}

void CFtpManagerImpl::SetFileCallback(std::int32_t id, std::weak_ptr<engine::UrlObserver> observer) {
    WithFile(id, [&observer](DownloadFile& file) { file.SetProtocolCallback(std::move(observer)); });
}

void CFtpManagerImpl::SetDownloadUrls(std::int32_t id, const std::vector<std::string>& urls,
                                      const std::string& urlText) {
    // Capturing by reference is fine here because WithFile calls the lambda before it returns;
    // PostUrls then takes its own copies for the task that runs later.
    WithFile(id, [&](DownloadFile& file) { PostUrls(file, urls, urlText); });
}

void CFtpManagerImpl::SetFileSize(std::int32_t id, std::int64_t size) {
    WithFile(id, [size](DownloadFile& file) { file.SetFileSize(size); });
}

void CFtpManagerImpl::SetReadRange(std::int32_t id, std::int64_t offset, std::int64_t length) {
    // There is no wake here: with a file in the table the worker waits at most 100 ms, then sees
    // the flag and runs a pass. The flag is cleared before a pass starts, so a change made during
    // one triggers another.
    if (WithFile(id, [=](DownloadFile& file) { file.SetReadRange(offset, length); })) dirty_ = true;
}

void CFtpManagerImpl::AddReadRange(std::int32_t id, std::int64_t offset, std::int64_t length) {
    if (WithFile(id, [=](DownloadFile& file) { file.AddReadRange(offset, length); })) dirty_ = true;
}

void CFtpManagerImpl::RemoveReadRange(std::int32_t id, std::int64_t offset, std::int64_t length) {
    if (WithFile(id, [=](DownloadFile& file) { file.RemoveReadRange(offset, length); })) dirty_ = true;
}

// The callback runs with a non-recursive mutex held, so it must not call anything that takes the
// file-table lock again. PostToFile is allowed, as it takes only the file task lock, which comes
// later in the lock order.
bool CFtpManagerImpl::WithFile(std::int32_t id, const std::function<void(DownloadFile&)>& use) {
    const std::lock_guard lock(fileTableMutex_);
    DownloadFile* file = FindById(id);
    if (file) use(*file);
    return file != nullptr;
}

bool CFtpManagerImpl::WithFileByUrl(const std::string& url, const std::function<void(DownloadFile&)>& use) {
    const std::lock_guard lock(fileTableMutex_);
    DownloadFile* file = FindByUrlText(url);
    if (file) use(*file);
    return file != nullptr;
}

// The strings are taken by value and moved into the task, since it outlives the call. Tasks run in
// the order they were queued, so URLs set before StartFile reach the file before it starts.
void CFtpManagerImpl::PostUrls(DownloadFile& file, std::vector<std::string> urls, std::string text) {
    // The task runs under the file-table lock, and only while the file is
    // in the table, so the reference is still good then.
    PostToFile(file.GetId(), [&file, urls = std::move(urls), text = std::move(text)] { file.SetUrls(urls, text); });
}

// The caller holds the file-table lock. Only the worker may keep using the returned pointer after
// releasing it, because no other thread deletes files while the worker runs.
DownloadFile* CFtpManagerImpl::FindByHash(const P2PFileParams::Hash& hash, bool skipStopped) const {
    for (const auto& file : files_)
        if (file->MatchesHash(hash) && !(skipStopped && file->IsStopRequested())) return file.get();
    return nullptr;
}

// Stopped files still in the table are found too, so operations by id reach them until the worker
// removes them.
DownloadFile* CFtpManagerImpl::FindById(std::int32_t id) const {
    for (const auto& file : files_)
        if (file->GetId() == id) return file.get();
    return nullptr;
}

DownloadFile* CFtpManagerImpl::FindByUrlText(const std::string& url) const {
    // A file stopped and re-added under the same URL stays in the table until
    // the next pass; the live one is the one the engine means.
    DownloadFile* stopped = nullptr;
    for (const auto& file : files_) {
        if (!file->MatchesUrlText(url)) continue;
        if (!file->IsStopRequested()) return file.get();
        // The first stopped match is only a fallback; the search goes on, as a live file added
        // later stands further back in the list.
        if (!stopped) stopped = file.get();
    }
    return stopped;
}

std::int32_t CFtpManagerImpl::GetSearchCountLimit() const { return settings_.searchCountLimit.load(kRelaxed); }

// The boost is applied before the extra peers are added. With a limit of 5, a boosted request gets
// 8, and with 3 extra peers for kind 1 it gets 11; a limit of 12 stays 12 when boosted.
std::int32_t CFtpManagerImpl::GetPeerLimit(std::int32_t kind, bool boosted, bool withExtra) const {
    std::int32_t limit = settings_.peerLimit.load(kRelaxed);
    if (boosted) limit = std::max(limit, kBoostedPeerLimit);
    if (withExtra && kind == 1) limit += settings_.kind1ExtraPeers.load(kRelaxed);
    return limit;
}

std::int32_t CFtpManagerImpl::GetActiveFileCount() const { return activeFileCount_.load(kRelaxed); }

std::int32_t CFtpManagerImpl::GetMinSpeed(std::int32_t kind, bool flag) const {
    switch (kind) {
        case 1: return (flag ? settings_.kind1FlagBytes : settings_.kind1Bytes).load(kRelaxed);
        case 2: return settings_.kind2Bytes.load(kRelaxed);
        case 3: return settings_.kind3Bytes.load(kRelaxed);
        // Unknown kinds share the kind 1 value, and the flag has no effect for them.
        default: return settings_.kind1Bytes.load(kRelaxed);
    }
}

std::int32_t CFtpManagerImpl::GetSpeedLevel(std::int32_t kind, bool flag) const {
    switch (kind) {
        case 1: return (flag ? settings_.kind1FlagLevel : settings_.kind1Level).load(kRelaxed);
        case 2: return (flag ? settings_.kind2FlagLevel : settings_.kind2Level).load(kRelaxed);
        // Unknown kinds get the fixed default of 100, which SetSecondLevelSetting does not change.
        default: return kDefaultSecondLevel;
    }
}

std::int32_t CFtpManagerImpl::GetHeadBlockCount(std::int32_t kind) const {
    switch (kind) {
        case 1: return settings_.kind1HeadBlocks.load(kRelaxed);
        case 2: return settings_.kind2HeadBlocks.load(kRelaxed);
        default: return 0;
    }
}

void CFtpManagerImpl::Wake() { wake_.Set(); }

// Wake alone gets queued tasks handled, but a file pass then runs only when it is due. The flag is
// set before the event so that the woken worker finds it and runs the pass at once.
void CFtpManagerImpl::WakeForPass() {
    dirty_ = true;
    wake_.Set();
}

std::int32_t CFtpManagerImpl::GetSearchInterval() const { return kSearchIntervalMs; }

std::int32_t CFtpManagerImpl::GetQuickSearchInterval() const { return kQuickSearchIntervalMs; }

bool CFtpManagerImpl::AllowHttpAfterRefusal() const { return true; }

bool CFtpManagerImpl::IsPushOffered() const { return false; }

std::map<std::int32_t, std::vector<TPeerInfo>> CFtpManagerImpl::TakeCachedSources(const std::string& text,
                                                                                  std::uint8_t n) {
    std::map<std::int32_t, std::vector<TPeerInfo>> taken;
    // A family without peers gets no key at all, so callers must look keys up rather than expect
    // both to be present.
    if (auto peers = firstFamilyCache_.Take(text, n); !peers.empty()) taken.emplace(1, std::move(peers));
    if (auto peers = secondFamilyCache_.Take(text, n); !peers.empty()) taken.emplace(2, std::move(peers));
    return taken;
}

void CFtpManagerImpl::PutSources(const std::string& text, const std::vector<TPeerInfo>& peers) {
    std::vector<TPeerInfo> firstFamily;
    std::vector<TPeerInfo> secondFamily;
    // Any family other than 2, zero included, counts as the first. Peers of families 2, 0 and 1
    // thus split into one for the second cache and two for the first, in their given order.
    for (const TPeerInfo& peer : peers) (peer.family == 2 ? secondFamily : firstFamily).push_back(peer);
    if (!firstFamily.empty()) firstFamilyCache_.Add(text, firstFamily);
    if (!secondFamily.empty()) secondFamilyCache_.Add(text, secondFamily);
}

bool CFtpManagerImpl::Transmit(const communicate::TSockAddr& target, std::uint16_t port, std::uint32_t peerId,
                               const std::uint8_t* data, std::int32_t length) {
    // Loaded once, so the null check and the call use the same pointer.
    Transmitter* const transmitter = transmitter_.load();
    return transmitter && transmitter->Transmit(target, port, peerId, data, length);
}

}  // namespace plimo_p2p::detail
