#pragma once

#include "platform/net/PublicAddress.h"
#include "platform/net/UrlRequest.h"
#include "shell/commands/AudioPlayerControls.h"
#include "shell/commands/CommonCmdServices.h"
#include "shell/commands/MVVideoController.h"
#include "shell/commands/MusicCmdServices.h"

/// What the page-command handlers reach beyond the chain, handed to each
/// handler as it is made so that none runs before it has them. The shell
/// makes the program's own (`shellCmdHandlerServices`); tests give
/// recording ones.
struct CmdHandlerServices {
    MusicCmdServices music;
    std::shared_ptr<AudioPlayerControls> player;
    MVGetController videoController;
    /// Empty: page functions go nowhere.
    MainPageFunction mainPage;
    /// Where the pages' HTTP requests (11/9) may connect: public hosts only,
    /// so that a page cannot read this computer's or its network's services.
    plat::UrlRequest::ConnectFilter pageRequestDestinations = plat::isPublicUnicastAddress;
};
