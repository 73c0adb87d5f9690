#include "shell/ShellCmdHandlerServices.h"

#include "shell/mainform/MainFormController.h"

CmdHandlerServices shellCmdHandlerServices() {
    return {
        .music = sharedMusicCmdServices(),
        .player = sharedAudioPlayerControls(),
        .videoController = sharedMVGetController(),
        // Looked up at each call: the main form is made and closed while the
        // handlers live.
        .mainPage =
            [](const std::string& name, const plat::Value& data) {
                if (const auto mainForm = MainFormController::getController()) mainForm->callFunction(name, data);
            },
    };
}
