/*
 * Forwards each call to the shared service that does the work or, for HTTP, to a requester made
 * for that single call, so command code depends on plain functions instead of on the services
 * themselves.
 */
#include "shell/commands/CommonCmdServices.h"

#include "foundation/reactions/PreventToIdleSleep.h"
#include "library/files/SelectFile.h"
#include "service/statistics/StatisticsManager.h"

void requestForPage(const plat::UrlRequest& request, ZQHttpRequester::ResponseHandler responseHandler) {
    ZQHttpRequester().request(request, std::move(responseHandler));
}

void markPageMail(std::shared_ptr<Mail> mail) { StatisticsManager::shared().mark(std::move(mail)); }

void chooseSongFiles(std::int64_t startFolder, bool noNeedHash, std::function<void(const plat::Array&)> found) {
    SelectFile::shared()->selectWithTitle("确定", startFolder, noNeedHash, std::move(found));
}

void preventIdleSleep(bool prevented) { PreventToIdleSleep::shared().setPrevented(prevented); }
