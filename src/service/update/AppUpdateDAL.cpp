/*
 * Builds the update check as a GET request and leaves judging each answer to `handleReply`. The
 * address comes from the network configuration; without an https one nothing is sent and the
 * completion gets an error before the call returns.
 */
#include "service/update/AppUpdateDAL.h"

#include "foundation/LogHelper.h"
#include "foundation/identity/ApplicationInfo.h"
#include "service/config/NetworkConfig.h"
#include "service/http/ZQHttpRequester.h"

#include <string>

namespace {

constexpr const char* kAppUpdateDALLogModule = "AppUpdate";

}  // namespace

std::int64_t AppUpdateDAL::editionOf(std::string_view versionString) {
    // The factor leaves a zero as last digit: a version number of 123 becomes edition 1230.
    return ApplicationInfo::versionNumberOf(versionString) * 10;
}

void AppUpdateDAL::requestUpdateWithType(std::int64_t type, Completion completion) const {
    const auto url = NetworkConfig::shared().urlByKey(kUrlKey);
    // The reply names the installer's hash: it is worth only what the
    // channel that carries it is.
    if (!url || !url->starts_with("https://")) {
        PLIMO_LOG_ERROR(kAppUpdateDALLogModule, "error:update check needs an https address, has \"%s\"",
                        url.value_or("").c_str());
        completion({}, updateError("update check needs an https address"));
        return;
    }
    plat::UrlRequest request;
    // An address that already has a query is continued with "&", so "?" is not added twice.
    request.url = *url + (url->find('?') == std::string::npos ? "?" : "&") +
                  "edition=" + std::to_string(editionOf(ApplicationInfo::appVersionString())) +
                  "&type=" + std::to_string(type);
    request.method = "GET";
    request.timeoutInterval = kTimeoutSeconds;
    ZQHttpRequester::shared().request(
        request,
        [completion = std::move(completion)](const plat::Bytes& data, const auto&, const auto& error, bool isLast) {
            return handleReply(data, error, isLast, completion);
        });
}
