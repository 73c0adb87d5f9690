#include "download/center/ZQDownloadCenter.h"

#include "foundation/LogHelper.h"
#include "foundation/folders/DirectoryManager.h"

#include <cstdlib>
#include <string_view>

namespace {

constexpr const char* kZQDownloadCenterProxyLogModule = "ZQDownloadCenter";
constexpr std::int32_t kHttpProxyMode = 1;
// A developer's switch: the proxy fetches no address of its own unless one
// is named here, since pages can write settings but not the environment.
constexpr const char* kTestVideoVariable = "PLIMO_MV_TEST_VIDEO";
constexpr std::string_view kHttpScheme = "http://";

void SetTestVideo(MVProxy& proxy) {
    const char* value = std::getenv(kTestVideoVariable);
    if (!value) return;
    const std::string_view url(value);
    // The engine's HTTP client speaks no TLS.
    if (!url.starts_with(kHttpScheme) || url.size() == kHttpScheme.size()) {
        PLIMO_LOG_ERROR(kZQDownloadCenterProxyLogModule, "%s is not an http:// address; no test video",
                        kTestVideoVariable);
        return;
    }
    proxy.SetTestPage(std::string(url), DirectoryManager::cacheDirectory() / "mvtest");
}

}  // namespace

void ZQDownloadCenter::setServerList(const std::string& text) { network_->SetServerList(text); }

void ZQDownloadCenter::SetLocalServers(const std::optional<std::string>& text) { setServerList(text.value_or("")); }

void ZQDownloadCenter::pRefreshServerList(const plat::Value& object) {
    // An object that is no text is taken as none.
    setServerList(object.stringRef());
}

MVProxy* ZQDownloadCenter::getMvProxy() {
    std::call_once(videoProxyOnce_, [this] {
        if (options_.makeVideoProxy) videoProxy_ = options_.makeVideoProxy(*network_);
        if (videoProxy_) {
            videoProxy_->SetUserAgent("Mac-MVProxy");
            SetTestVideo(*videoProxy_);
        } else {
            PLIMO_LOG_INFO(kZQDownloadCenterProxyLogModule, "%s", "video proxy absent");
        }
    });
    pTrySetHttpProxy();
    return videoProxy_.get();
}

std::optional<std::pair<std::string, std::uint16_t>> ZQDownloadCenter::pGetDefaultHttpProxy() const {
    const plat::SystemProxySettings settings = options_.proxySettings();
    if (!settings.httpEnabled) return std::nullopt;
    return std::pair{settings.httpHost, settings.httpPort};
}

void ZQDownloadCenter::pTrySetHttpProxy() {
    const auto system = pGetDefaultHttpProxy();
    std::string host;
    std::uint16_t port = 0;
    // Held while the record is handed over, so two callers cannot hand
    // them in the opposite order of what they stored.
    const std::lock_guard lock(proxyMutex_);
    if (netModeNow_ == kHttpProxyMode && system) {
        if (httpProxyHost_ == system->first && httpProxyPort_ == system->second) return;
        host = system->first;
        port = system->second;
    } else if (httpProxyHost_ && httpProxyHost_->empty()) {
        return;
    }
    httpProxyHost_ = host;
    httpProxyPort_ = port;
    pSetHttpProxy(host, port);
}

void ZQDownloadCenter::pSetHttpProxy(const std::string& host, std::uint16_t port) {
    communicate::THttpProxy proxy;
    proxy.type = host.empty() ? communicate::THttpProxy::kNone : communicate::THttpProxy::kHttp;
    proxy.host = host;
    proxy.port = port;
    network_->SetHttpProxy(proxy);
}

std::int32_t ZQDownloadCenter::netModeNow() const {
    const std::lock_guard lock(proxyMutex_);
    return netModeNow_;
}

void ZQDownloadCenter::setNetModeNow(std::int32_t mode) {
    const std::lock_guard lock(proxyMutex_);
    netModeNow_ = mode;
}
