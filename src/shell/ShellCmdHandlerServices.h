#pragma once

#include "shell/commands/CmdHandlerServices.h"

/// What the shell gives the page-command handlers: the shared download
/// management, library, cloud services and audio player, the video
/// stand-in, and the main form's page.
CmdHandlerServices shellCmdHandlerServices();
