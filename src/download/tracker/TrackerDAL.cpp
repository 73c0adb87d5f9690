/*
 * Sends the query and judges each body as the requester delivers it. The callback returns true
 * once a body has parsed to a dictionary and false otherwise, and the completion is called just
 * before the true or on the last body.
 */
#include "download/tracker/TrackerDAL.h"

#include "download/tracker/TrackerAnswer.h"
#include "foundation/LogHelper.h"
#include "foundation/conveniences/JSONConversion.h"
#include "service/http/ZQHttpRequester.h"

void TrackerDAL::requestWithURL(const std::string& url, int timeoutSeconds, CompleteHandler completeHandler) const {
    plat::UrlRequest request;
    request.url = url;
    request.timeoutInterval = timeoutSeconds;
    ZQHttpRequester().request(request, [completeHandler = std::move(completeHandler)](
                                           const plat::Bytes& data, const std::optional<plat::UrlResponse>&,
                                           const std::optional<plat::Error>& error, bool isLast) {
        std::optional<plat::Error> parseError;
        const plat::Value reply = toDictionaryWithError(data, &parseError);
        // The transport error is passed along even with a usable reply, so a completion must test
        // the reply itself.
        if (reply.isDictionary()) {
            completeHandler(reply, error);
            return true;
        }
        if (parseError) {
            PLIMO_LOG_ERROR("TrackerInfo", "error occured when parse data:%s", trackerLogText(*parseError).c_str());
        }
        if (isLast) completeHandler({}, error);
        return false;
    });
}
