/*
 * Passes the download engine's calls on to one implementation object that is created with the
 * manager and lives exactly as long. Apart from `SetMode`, which does nothing, each operation is a
 * plain forward: this layer takes no lock, checks no argument and keeps no state besides the
 * pointer. Results, failures and thread rules are therefore those of the implementation, and a
 * change of behaviour belongs there.
 */
#include "engine/p2p/manager/CFtpManager.h"

#include "engine/p2p/manager/CFtpManagerImpl.h"

namespace plimo_p2p {

// The implementation exists before the constructor returns, and the pointer is const, so the
// forwards below use it without a null test.
CFtpManager::CFtpManager() : impl_(std::make_unique<detail::CFtpManagerImpl>()) {}

// Defined here rather than in the header because deleting through the `unique_ptr` needs the
// complete implementation type, which the header only declares.
CFtpManager::~CFtpManager() = default;

void CFtpManager::SetNetwork(communicate::Network* network) { impl_->SetNetwork(network); }

bool CFtpManager::Start() { return impl_->Start(); }

bool CFtpManager::SetParams(const P2PManagerParams& params) { return impl_->SetParams(params); }

P2PManagerParams CFtpManager::GetParams() const { return impl_->GetParams(); }

void CFtpManager::SetFirstByteSetting(std::int32_t bytesPerSecond) { impl_->SetFirstByteSetting(bytesPerSecond); }

void CFtpManager::SetSecondByteSetting(std::int32_t bytesPerSecond) { impl_->SetSecondByteSetting(bytesPerSecond); }

void CFtpManager::SetFirstCountSetting(std::int32_t blocks) { impl_->SetFirstCountSetting(blocks); }

void CFtpManager::SetSecondCountSetting(std::int32_t blocks) { impl_->SetSecondCountSetting(blocks); }

void CFtpManager::SetFirstLevelSetting(std::int32_t percent) { impl_->SetFirstLevelSetting(percent); }

void CFtpManager::SetSecondLevelSetting(std::int32_t percent) { impl_->SetSecondLevelSetting(percent); }

void CFtpManager::SetMode(std::int32_t) {}

// Nothing here writes `id`, so the caller should look at the returned bool before using it.
bool CFtpManager::AddDownloadFile(const P2PFileParams& params, std::int32_t& id) {
    return impl_->AddDownloadFile(params, id);
}

std::int32_t CFtpManager::FindFile(const P2PFileParams& params) { return impl_->FindFile(params); }

void CFtpManager::StartFile(std::int32_t id) { impl_->StartFile(id); }

bool CFtpManager::StopFile(const std::string& url) { return impl_->StopFile(url); }

void CFtpManager::ClearFileRequests(const std::string& url) { impl_->ClearFileRequests(url); }

void CFtpManager::SetFileHttpMode(const std::string& url, std::int32_t kilobytes) {
    impl_->SetFileHttpMode(url, kilobytes);
}

bool CFtpManager::GetStatistics(const std::string& url, TDownloadStatistics& statistics) {
    return impl_->GetStatistics(url, statistics);
}

void CFtpManager::SetFileProviderFlag(std::int32_t id, std::int32_t on) { impl_->SetFileProviderFlag(id, on); }

void CFtpManager::SetFileFocus(std::int32_t id, bool on) { impl_->SetFileFocus(id, on); }

void CFtpManager::SetFileSearchFlag(std::int32_t id, std::int32_t on) { impl_->SetFileSearchFlag(id, on); }

void CFtpManager::SetFileRetryMode(std::int32_t id, std::int32_t on) { impl_->SetFileRetryMode(id, on); }

void CFtpManager::SetFileLevel(std::int32_t id, std::int32_t level) { impl_->SetFileLevel(id, level); }

void CFtpManager::SetFilePureP2p(std::int32_t id, std::int32_t on) { impl_->SetFilePureP2p(id, on); }

void CFtpManager::SetFileVip(std::int32_t id, std::int32_t on) { impl_->SetFileVip(id, on); }

void CFtpManager::SetFileExtraOption(std::int32_t id, std::int32_t option) { impl_->SetFileExtraOption(id, option); }

void CFtpManager::SetFileRate(std::int32_t id, std::int32_t rate) { impl_->SetFileRate(id, rate); }

void CFtpManager::SetFileQuota(std::int32_t id, Quota quota) { impl_->SetFileQuota(id, quota); }

void CFtpManager::SetFileText(std::int32_t id, const std::string& text) { impl_->SetFileText(id, text); }

// The observer is held weakly, so registering it does not keep it alive; its owner must hold a
// `shared_ptr` for as long as reports are wanted. Moving the parameter on saves another change of
// the reference count.
void CFtpManager::SetFileCallback(std::int32_t id, std::weak_ptr<engine::UrlObserver> observer) {
    impl_->SetFileCallback(id, std::move(observer));
}

void CFtpManager::SetDownloadUrls(std::int32_t id, const std::vector<std::string>& urls, const std::string& urlText) {
    impl_->SetDownloadUrls(id, urls, urlText);
}

void CFtpManager::SetFileSize(std::int32_t id, std::int64_t size) { impl_->SetFileSize(id, size); }

// Offset and length go on unchanged, negative values included, here and in the two range calls
// below; any clamping is left to the layers underneath.
void CFtpManager::SetReadRange(std::int32_t id, std::int64_t offset, std::int64_t length) {
    impl_->SetReadRange(id, offset, length);
}

void CFtpManager::AddReadRange(std::int32_t id, std::int64_t offset, std::int64_t length) {
    impl_->AddReadRange(id, offset, length);
}

void CFtpManager::RemoveReadRange(std::int32_t id, std::int64_t offset, std::int64_t length) {
    impl_->RemoveReadRange(id, offset, length);
}

}  // namespace plimo_p2p
