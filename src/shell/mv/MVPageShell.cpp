#include "shell/mv/MVPageShell.h"

#include "shell/commands/CommonWebCmdHandler.h"

#include <string>

void MVPageShell::notifyMainPage(std::string_view status) {
    CommonWebCmdHandler::showWebNameView(CommonWebCmdHandler::kMainForm,
                                         plat::Value{{"type", kNoticeType}, {"status", std::string(status)}});
}
