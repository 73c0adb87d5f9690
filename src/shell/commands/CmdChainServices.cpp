/*
 * Connects the application's start-up code to the command chain and the native-to-page senders.
 * Making the chain service fills two shared class registries, one for page-command handlers and
 * one for native-to-page handlers, with a way to make each class by name. Filing a name later
 * makes the handler from its registry and passes it to the shared CmdChainManager, so registration
 * has to come first. The senders object keeps no state and forwards to static functions of
 * CommonWebCmdHandler.
 */
#include "shell/commands/CmdChainServices.h"

#include "foundation/LogHelper.h"
#include "platform/app/ClassRegistry.h"
#include "shell/commands/CmdChainManager.h"
#include "shell/commands/CommonCmdHandler.h"
#include "shell/commands/CommonWebCmdHandler.h"
#include "shell/commands/MVCmdHandler.h"
#include "shell/commands/MusicCmdHandler.h"
#include "shell/commands/MusicWebHandler.h"
#include "shell/commands/PlayControlCmdHandler.h"
#include "shell/commands/PlayWebCmdHandler.h"

namespace {

constexpr const char* kCmdChainServicesLogModule = "CmdChainManager";

void logSkipped(std::string_view handlerClass) {
    // A string_view carries its length and need not end in a null byte, so the length goes along
    // as the int that %.*s expects.
    PLIMO_LOG_INFO(kCmdChainServicesLogModule, "no handler class %.*s, not filed",
                   static_cast<int>(handlerClass.size()), handlerClass.data());
}

class RegisteredCmdChain final : public PageCommandChain {
public:
    // The factories capture copies of the services they need, so `services` may end once the
    // constructor returns and a handler made later still gets them.
    explicit RegisteredCmdChain(const CmdHandlerServices& services) {
        auto& page = plat::ClassRegistry<ZQBaseCmdHandler>::shared();
        page.registerClass(CommonCmdHandler::kClassName,
                           [mainPage = services.mainPage, destinations = services.pageRequestDestinations] {
                               return std::make_shared<CommonCmdHandler>(mainPage, destinations);
                           });
        page.registerClass(PlayControlCmdHandler::kClassName,
                           [player = services.player] { return std::make_shared<PlayControlCmdHandler>(player); });
        page.registerClass(MVCmdHandler::kClassName, [getController = services.videoController] {
            return std::make_shared<MVCmdHandler>(getController);
        });
        page.registerClass(MusicCmdHandler::kClassName, [music = services.music, mainPage = services.mainPage] {
            return std::make_shared<MusicCmdHandler>(music, mainPage);
        });
        auto& web = plat::ClassRegistry<ZQBaseWebCmdHandler>::shared();
        web.registerClass<CommonWebCmdHandler>(CommonWebCmdHandler::kClassName);
        web.registerClass<PlayWebCmdHandler>(PlayWebCmdHandler::kClassName);
        web.registerClass<MusicWebHandler>(MusicWebHandler::kClassName);
    }

    // Asks the page-command registry only; a name such as "PlayWebCmdHandler" is registered above
    // in the other one and belongs to addWebCmdHandler.
    void addCmdHandler(std::string_view handlerClass) override {
        if (auto handler = plat::ClassRegistry<ZQBaseCmdHandler>::shared().create(handlerClass)) {
            CmdChainManager::shared().addCmdHandler(handler);
        } else {
            logSkipped(handlerClass);
        }
    }

    void addWebCmdHandler(std::string_view handlerClass) override {
        if (auto handler = plat::ClassRegistry<ZQBaseWebCmdHandler>::shared().create(handlerClass)) {
            CmdChainManager::shared().addWebCmdHandler(handler);
        } else {
            logSkipped(handlerClass);
        }
    }
};

class WebPageCommands final : public PageCommands {
public:
    void sendLaunchInfoWithData(const std::string& url) override { CommonWebCmdHandler::sendLaunchInfoWithData(url); }
    void showWebNameView(std::string_view callName, const plat::Value& data) override {
        CommonWebCmdHandler::showWebNameView(std::string(callName), data);
    }
    void systemWakeupAndSleepNotify(bool wake) override { CommonWebCmdHandler::systemWakeupAndSleepNotify(wake); }
};

}  // namespace

// The by-value `services` ends with this call; what the handlers need of it lives on in the
// registered factories.
std::shared_ptr<PageCommandChain> cmdChainService(CmdHandlerServices services) {
    return std::make_shared<RegisteredCmdChain>(services);
}

std::shared_ptr<PageCommands> pageCommandsService() { return std::make_shared<WebPageCommands>(); }
