#include "download/center/ZQDownloadCenter.h"

namespace {

std::optional<std::string> proxyUrl(MVProxy* proxy, const std::string& key, const std::string& extName,
                                    MVProxy::StreamFactory factory) {
    if (!proxy) return std::nullopt;
    std::string url;
    if (!proxy->GetProxyUrl(key, extName, std::move(factory), url)) return std::nullopt;
    return url;
}

}  // namespace

// The factories hold the engine only: the centre, and with it the engine,
// lives until the process ends, and the proxy goes before the engine.

std::optional<std::string> ZQDownloadCenter::getMVURLWithFileHash(const std::string& hash, const std::string& extName) {
    MVProxy* const proxy = getMvProxy();
    return proxyUrl(proxy, hash, extName, [engine = engine_.get(), hash] { return engine->FindStream(hash); });
}

std::optional<std::string> ZQDownloadCenter::getMVURLWithLocalFile(const std::string& path,
                                                                   const std::string& extName) {
    MVProxy* const proxy = getMvProxy();
    return proxyUrl(proxy, path, extName, [engine = engine_.get(), path] {
        return std::pair{engine->MakeLocalStream(path), true};
    });
}
