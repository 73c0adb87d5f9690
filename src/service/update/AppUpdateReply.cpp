// Reading the update service's reply: what the requester's handler accepts
// and the model made of it. Kept apart from the requests so that the fuzz
// target reads replies without a network.
#include "foundation/LogHelper.h"
#include "foundation/TypeConversion.h"
#include "foundation/conveniences/JSONConversion.h"
#include "service/update/AppUpdateBLL.h"
#include "service/update/AppUpdateDAL.h"

namespace {

constexpr const char* kAppUpdateReplyLogModule = "AppUpdate";

}  // namespace

plat::Error AppUpdateDAL::updateError(const char* reason) {
    return plat::Error(kErrorDomain, -1, plat::Value{{plat::Error::kLocalizedDescriptionKey, reason}});
}

bool AppUpdateDAL::handleReply(const plat::Bytes& data, const std::optional<plat::Error>& error, bool isLast,
                               const Completion& completion) {
    std::optional<plat::Error> parseError;
    const plat::Value reply = toDictionaryWithError(data, &parseError);
    if (!error && !parseError && reply.isDictionary()) {
        completion(reply, std::nullopt);
        return true;
    }
    if (isLast) {
        // A body that is no dictionary is a failure too, not "no update".
        std::optional<plat::Error> failure = error ? error : parseError;
        if (!failure && !reply.isDictionary()) {
            failure = updateError("update reply is not a dictionary");
        }
        PLIMO_LOG_ERROR(kAppUpdateReplyLogModule, "error:update check failed: %s %lld", failure->domain().c_str(),
                        static_cast<long long>(failure->code()));
        completion(reply.isDictionary() ? reply : plat::Value(), failure);
    }
    return false;
}

UpdateViewModel AppUpdateBLL::modelOf(const plat::Value& reply, const std::optional<plat::Error>& error) {
    UpdateViewModel model;
    const plat::Value& data = reply["data"];
    if (!reply.isDictionary() || !data.isDictionary() || data["newurl"].isAbsent() || data["hash"].isAbsent()) {
        model.error = error;
        return model;
    }
    model.downloadURL = asNSString(data["newurl"]).value_or("");
    model.info = asNSString(data["info"]).value_or("");
    model.fileName = installerFileNameOf(model.downloadURL);
    model.verification = asNSString(data["hash"]).value_or("");
    if (!reply["status"].isAbsent()) model.status = asInteger(reply["status"]);
    if (!reply["type"].isAbsent()) model.type = asInteger(reply["type"]);
    return model;
}
