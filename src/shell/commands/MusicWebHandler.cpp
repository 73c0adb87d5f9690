/*
 * Passes native news on to the page: the download and upload subcommands both map to a function
 * that returns the data unchanged, and handleWebCmd has the subcommand looked up in that table.
 */
#include "shell/commands/MusicWebHandler.h"

MusicWebHandler::MusicWebHandler()
    : webCmdFunctions_{{MusicWebCmd::Download, &MusicWebHandler::_innerSend},
                       {MusicWebCmd::Upload, &MusicWebHandler::_innerSend}} {}

std::optional<plat::Value> MusicWebHandler::handleWebCmd(std::int64_t, std::int64_t subCmd, const plat::Value& data,
                                                         const std::string&) {
    return CmdHandlerTool::handlerWithDictionary(webCmdFunctions_, *this, subCmd, data);
}

std::optional<plat::Value> MusicWebHandler::_innerSend(const plat::Value& data) { return data; }
