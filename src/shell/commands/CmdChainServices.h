#pragma once

#include "shell/commands/CmdHandlerServices.h"
#include "shell/services/ShellServices.h"

#include <memory>

/// The command chain as the application delegate files its handlers: by
/// class name, made through the handler class registries. The handler classes
/// built so far are registered when this is made; a name that no class
/// is registered under is skipped with a log line. Every handler is made
/// with what it uses of `services`.
std::shared_ptr<PageCommandChain> cmdChainService(CmdHandlerServices services);

/// The native-to-page senders the start-up tasks use.
std::shared_ptr<PageCommands> pageCommandsService();
