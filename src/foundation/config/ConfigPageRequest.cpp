#include "foundation/config/ConfigPageRequest.h"

namespace {

class AbsentConfigPageRequest final : public ConfigPageRequest {
public:
    plat::Value downLoadConfigWithCursorId(std::int64_t, std::optional<BaseError>& error) override {
        error = BaseError::errorWithDomainErrorCode(kZQErrorDomainTypeClient, -1, "NetworkConfigDAL absent");
        return {};
    }
};

}  // namespace

ConfigPageRequestFactory absentConfigPageRequests() {
    return [] { return std::make_unique<AbsentConfigPageRequest>(); };
}
