#include "shell/commands/CommonCmdServices.h"

#include "foundation/reactions/PreventToIdleSleep.h"
#include "library/files/SelectFile.h"
#include "service/statistics/StatisticsManager.h"

void requestForPage(const plat::UrlRequest& request, ZQHttpRequester::ResponseHandler responseHandler) {
    ZQHttpRequester().requset(request, std::move(responseHandler));
}

void markPageMail(std::shared_ptr<Mail> mail) { StatisticsManager::shareManager().mark(std::move(mail)); }

namespace {

MainPageFunction& installedMainPageFunction() {
    static MainPageFunction call;
    return call;
}

}  // namespace

void installMainPageFunction(MainPageFunction call) { installedMainPageFunction() = std::move(call); }

void callMainPageFunction(const std::string& name, const plat::Value& data) {
    if (const auto& call = installedMainPageFunction()) call(name, data);
}

void chooseSongFiles(std::int64_t startFolder, bool noNeedHash, std::function<void(const plat::Array&)> found) {
    SelectFile::shareInsatance()->selectWithTitle("确定", startFolder, noNeedHash, std::move(found));
}

void preventIdleSleep(bool prevented) { PreventToIdleSleep::shareInstance().setPrevented(prevented); }
