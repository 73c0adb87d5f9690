#include "shell/commands/CommonCmdServices.h"

#include "service/statistics/StatisticsManager.h"

void requestForPage(const plat::UrlRequest& request, ZQHttpRequester::ResponseHandler responseHandler) {
    ZQHttpRequester().requset(request, std::move(responseHandler));
}

void markPageMail(std::shared_ptr<Mail> mail) { StatisticsManager::shareManager().mark(std::move(mail)); }
