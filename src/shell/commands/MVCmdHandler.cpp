/*
 * Plays a music video for a page. The command checks title and singer, gathers the usable quality
 * entries into a map, then hands that map to the video controller and starts the preferred
 * quality. Every refusal returns status 0 before the controller is looked up, so a bad request
 * changes nothing on screen. The answer is the return value; the kept reply and the sender are not
 * used.
 */
#include "shell/commands/MVCmdHandler.h"

#include "foundation/TypeConversion.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "shell/commands/PageFileAccess.h"

#include <array>
#include <utility>

namespace {

using plat::Value;

Value mvReply(std::int64_t status, const char* msg) { return Value{{"status", status}, {"msg", msg}}; }

/// The text a page value shows as.
std::string shownText(const Value& value) { return value.isString() ? value.stringRef() : value.description(); }

}  // namespace

MVCmdHandler::MVCmdHandler(MVGetController getController)
    : cmdFunctions_{{MVCmd::PlayMV, &MVCmdHandler::_innerCmdPlayMV}}, getController_(std::move(getController)) {}

std::optional<Value> MVCmdHandler::handleCmd(std::int64_t, std::int64_t subCmd, const Value& params,
                                             const plat::ScriptReply& reply, ProgressCmdDelegate& sender) {
    return CmdHandlerTool::handlerWithDictionary(cmdFunctions_, *this, subCmd, params, reply, sender);
}

std::optional<Value> MVCmdHandler::_innerCmdPlayMV(const Value& params, const plat::ScriptReply&,
                                                   ProgressCmdDelegate&) {
    // Only absence is refused. A title or singer of another kind, such as a number, passes and is
    // turned into text by shownText further down.
    const Value& title = params["title"];
    if (title.isAbsent()) return mvReply(0, "title不存在");
    const Value& singer = params["singer"];
    if (singer.isAbsent()) return mvReply(0, "singer不存在");

    static constexpr std::array<std::pair<MvQuality, const char*>, 4> kQualities{{{MvQuality::kBase, "base"},
                                                                                  {MvQuality::kHigh, "high"},
                                                                                  {MvQuality::kSuper, "super"},
                                                                                  {MvQuality::kBlue, "blue"}}};
    MVVideoController::Hashes hashes;
    for (const auto& [quality, key] : kQualities) {
        // A copy, because "path" may be rewritten below while the page's parameters stay as they
        // came.
        Value entry = params[key];
        const Value& hash = entry["hash"];
        // A quality without a hash is left out without failing the command: with base hash "" and
        // high hash "ab12", only high is kept.
        if (hash.isAbsent() || (hash.isString() && hash.stringRef().empty())) continue;
        // The user's own video plays from its file: only from one a page may
        // name, and by where it leads.
        if (const Value& path = entry["path"]; !path.isAbsent()) {
            // One unacceptable path, or one that is not text, refuses the whole command, even when
            // other qualities are fine.
            const auto file = path.isString() ? pageAccessibleFile(path.stringRef()) : std::nullopt;
            if (!file) return mvReply(0, "path参数有误");
            // The resolved path replaces the page's text, so the player gets the file that was
            // checked.
            entry.set("path", file->string());
        }
        hashes.emplace(quality, std::move(entry));
    }
    if (hashes.empty()) return mvReply(0, "hash全部有误");

    // The order matters: showing the page brings its view and player into being, the entries must
    // be kept next, and only then can a quality be chosen among them.
    if (const auto controller = getController_()) {
        // A page that asks for a video sees it: the video page comes over
        // it, whether or not the page opened it by name first.
        controller->showUnlessShowing();
        const std::string titleText = shownText(title);
        const std::string singerText = shownText(singer);
        // Singer "Ann" and title "Song" show as "Ann - Song"; an empty singer leaves just "Song",
        // without the dash.
        controller->setMVHashes(hashes, singerText.empty() ? titleText : singerText + " - " + titleText);
        // The user's preference may be a quality the page did not offer; the controller then
        // chooses another from the kept entries.
        controller->playHashQuality(
            mvQualityOf(asInteger(AppNotifyCenter::shared().dataForSection("Mv", "PriorityPlayMv"))));
    }
    return mvReply(1, "");
}
