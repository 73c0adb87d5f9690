/*
 * Takes a page's message, turns its command and subcommand into numbers and gets it answered.
 * routePageMessage handles the registration of commands itself, on the sender, and hands other
 * commands to the command chain. A value from the chain is sent as the reply at once; no value
 * leaves replying to the handler, which was given the same reply function.
 */
#include "shell/commands/PageCommandEntry.h"

#include "foundation/TypeConversion.h"
#include "platform/system/SystemLog.h"
#include "shell/commands/CmdChainManager.h"
#include "shell/commands/PageCommands.h"
#include "shell/commands/ProgressCmdDelegate.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>

std::optional<std::int64_t> pageCommandNumber(const plat::Value& value) {
    if (value.isString()) {
        const std::string& text = value.stringRef();
        std::int64_t integer = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), integer);
        if (error == std::errc() && end == text.data() + text.size()) return integer;
        // An integer too large for 64 bits stops here instead of being read again as a real, which
        // could round it.
        if (error == std::errc::result_out_of_range) return std::nullopt;
        double real = 0;
        const auto [realEnd, realError] = std::from_chars(text.data(), text.data() + text.size(), real);
        if (realError != std::errc() || realEnd != text.data() + text.size()) return std::nullopt;
        // "12.5" leaves text over as an integer, reads as the real 12.5 and is cut to 12 by the
        // Real case below. "inf" also reads as a real but is refused there.
        return pageCommandNumber(plat::Value(real));
    }
    switch (value.type()) {
        case plat::Value::Type::Integer: return value.toInt();
        case plat::Value::Type::Unsigned:
            if (value.toUInt() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return value.toInt();
        case plat::Value::Type::Real: {
            // 2^63 itself is the first real out of range.
            constexpr double kLimit = 9223372036854775808.0;
            const double real = value.toDouble();
            if (!std::isfinite(real) || real >= kLimit || real < -kLimit) return std::nullopt;
            return static_cast<std::int64_t>(real);
        }
        default: return std::nullopt;
    }
}

namespace {

/// The numbers a page registered for; entries that are no numbers are skipped.
std::set<std::int64_t> registeredCommands(const plat::Value& list) {
    std::set<std::int64_t> commands;
    for (const auto& entry : list.array()) {
        if (entry.isNumber()) commands.insert(asInteger(entry));
    }
    return commands;
}

}  // namespace

void routePageMessage(const plat::Value& message, const plat::ScriptReply& reply, ProgressCmdDelegate& sender) {
    const auto& cmd = message["cmd"];
    const auto& subCmd = message["subCmd"];
    if (cmd.isAbsent() || subCmd.isAbsent()) {
        plat::systemLog(kPageCommandNumberError);
        return;
    }
    const auto command = pageCommandNumber(cmd);
    const auto subCommand = pageCommandNumber(subCmd);
    // Unlike missing numbers, unreadable ones are dropped without a log entry; neither case gets a
    // reply.
    if (!command || !subCommand) return;
    const auto& params = message["params"];
    if (*command == commandNumber(PageCmd::Common) && *subCommand == commandNumber(CommonCmd::RegisterCommands)) {
        sender.registerCommands(registeredCommands(params["registers"]));
        reply(plat::Value{{"status", true}, {"msg", ""}});
        return;
    }
    if (auto answer = CmdChainManager::shared().progressCmd(*command, *subCommand, params, reply, sender)) {
        reply(*answer);
    }
}
