// Configuration-service replies, as the paged update receives them, read
// from the input: a JSON array whose elements are served as the pages in
// turn (a null element is a failed request). Once the script runs out its
// last reply is served again, so a service that always asks for more must
// be stopped by the page cap. The merged profile then goes through the
// store's typed lookups.
#include "foundation/config/ConfigPages.h"
#include "foundation/config/ZQConfigEntity.h"
#include "platform/value/Json.h"

#include <cstdint>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

class ScriptedRequest final : public ConfigPageRequest {
public:
    ScriptedRequest(const plat::Array& pages, std::size_t& served) : pages_(pages), served_(served) {}
    plat::Value downLoadConfigWithCursorId(std::int64_t, std::optional<BaseError>& error) override {
        const plat::Value& reply = pages_[std::min(served_++, pages_.size() - 1)];
        if (reply.isNull()) error = BaseError::errorWithErrorCode(-1, "failed page");
        return reply;
    }

private:
    const plat::Array& pages_;
    std::size_t& served_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = plat::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!input || !input->isArray() || input->array().empty()) return 0;
    const plat::Array& pages = input->array();
    std::size_t served = 0;
    const ConfigPages result = collectConfigPages(0, [&] { return std::make_unique<ScriptedRequest>(pages, served); });
    Require(served >= 1 && served <= static_cast<std::size_t>(kMaxConfigPages));
    Require(!result.error || result.profile.empty());

    ZQConfigEntity entity;
    for (const auto& [key, value] : result.profile) entity.setDownloadConfigObject(value, key);
    for (const auto& [key, value] : result.profile) {
        const auto urls = entity.urlsOfKey(key);
        Require(!urls || (!urls->empty() && entity.urlOfKey(key) == urls->front()));
        entity.numberOfKey(key);
        entity.boolOfKey(key);
        entity.dictionaryInJsonOfKey(key);
    }
    return 0;
}
