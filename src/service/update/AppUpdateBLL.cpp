/*
 * Passes the request on and turns its reply or error into a model before calling the completion.
 */
#include "service/update/AppUpdateBLL.h"

void AppUpdateBLL::requestUpdateWithType(std::int64_t type, Completion completion) const {
    AppUpdateDAL().requestUpdateWithType(
        type, [completion = std::move(completion)](const plat::Value& reply, const std::optional<plat::Error>& error) {
            completion(modelOf(reply, error));
        });
}
