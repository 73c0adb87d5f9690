/*
 * Answers a page's commands on its music: one page of library tracks, a cloud request, deleting
 * files or caches, hashing local songs, and starting or suspending uploads. A missing required
 * parameter gives a status 0 answer before any work starts. Track lists and song hashes are made
 * on background queues and return on the main queue through mainPage_, under the function name the
 * page gave in "complete". The cloud request answers through its script reply instead, and a
 * deletion finishes within the call.
 */
#include "shell/commands/MusicCmdHandler.h"

#include "foundation/ChangeObject.h"
#include "foundation/LogHelper.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/identity/AppBundleInfo.h"
#include "foundation/identity/ApplicationInfo.h"
#include "foundation/user/UserManager.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/system/SystemLog.h"
#include "platform/value/Json.h"
#include "player/playback/PlayingInfo.h"
#include "shell/commands/MusicCmdParams.h"
#include "shell/commands/PageFileAccess.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using plat::Value;

constexpr const char* kMusicCmdHandlerLibraryLogModule = "MusicCmdHandlerTag";
constexpr double kCloudTimeout = 10.0;

Value reply(bool status, std::string msg) { return Value{{"status", status ? 1 : 0}, {"msg", std::move(msg)}}; }

Value itunesFailure(const char* msg) {
    PLIMO_LOG_ERROR("GetItunesSongs error:%@", "%s", msg);
    return reply(false, msg);
}

/// One page of the library's tracks; {} when the library has no list.
Value itunesPage(const std::optional<plat::Array>& items, std::int64_t pageNumber, std::int64_t pageSize) {
    // {} has no "total" either, so the page can tell a missing list from an empty one, whose total
    // is 0.
    if (!items) return Value(plat::Dictionary{});
    const PageRange range = pageRangeOf(pageNumber, pageSize, items->size());
    // With 45 items, page 3 of size 20 gives begin 40 and count 5, so items 40 to 44 are copied.
    // Page 4 gives an empty range: no songs, but total still says 45.
    const auto first = items->begin() + static_cast<std::ptrdiff_t>(range.begin);
    plat::Array songs(first, first + static_cast<std::ptrdiff_t>(range.count));
    return Value{{"songs", Value(std::move(songs))},
                 {"total", static_cast<std::uint64_t>(items->size())},
                 {"pageNumber", pageNumber}};
}

/// The cloud manager's outcome as the page takes it; nothing when there is none.
std::optional<Value> cloudAnswer(const std::optional<plat::Dictionary>& answer,
                                 const std::optional<plat::UrlResponse>& response,
                                 const std::optional<plat::Error>& error) {
    // The order decides: an answer without an error wins, then the response's status, then the
    // error's code. An error with a 404 response becomes the text "h404"; an error with no
    // response keeps its bare code.
    if (answer && !error) return Value(*answer);
    if (response) return Value{{"errorCode", "h" + std::to_string(response->statusCode)}};
    if (error) return Value{{"errorCode", error->code()}};
    return std::nullopt;
}

/// The page's local songs whose files exist, each with its content hash; a
/// file the page may not ask about counts as missing.
plat::Array hashedLocalSongs(const Value& songs) {
    plat::Array found;
    if (!songs.isArray()) return found;
    for (const Value& song : songs.array()) {
        std::optional<std::string> type;
        std::optional<std::string> path;
        // "type" only has to be found, its value is not used; "path" must also yield a text.
        if (!stringWithKey(song, "type", &type) || !stringWithKey(song, "path", &path) || !path) continue;
        const auto file = pageAccessibleFile(*path);
        std::error_code error;
        // The error_code overload keeps a failed lookup from throwing on the queue; such a song is
        // skipped like a missing file.
        if (!song.isDictionary() || !file || !fs::exists(*file, error)) continue;
        plat::Dictionary copy = song.dictionary();
        copy.set("hash", PlayingInfo::getLocalHashWithPath(*file).value_or(""));
        found.push_back(Value(std::move(copy)));
    }
    return found;
}

void removeCaches() {
    const fs::path caches = DirectoryManager::cacheDirectory();
    for (const std::string_view name : {std::string_view("Songs"), std::string_view("Lyric"),
                                        std::string_view("Portrait"), AppBundleInfo::main().identifier}) {
        // An empty name would take the whole cache folder.
        if (name.empty()) continue;
        // Each folder has its own error, so one that cannot be removed is logged and the rest are
        // still tried. For remove_all a folder that does not exist is no error.
        std::error_code error;
        fs::remove_all(caches / name, error);
        if (error) plat::systemLog("error occured when remove a diretory:" + error.message());
    }
}

}  // namespace

// Status 1 only says that the request was accepted; the tracks come later, in a call to the page's
// function. The block takes copies because `params` is a reference that may be gone by then.
std::optional<Value> MusicCmdHandler::_innerAsyncGetItunesSongs(const Value& params, const plat::ScriptReply&,
                                                                ProgressCmdDelegate&) {
    std::int64_t pageNumber = 0;
    std::int64_t pageSize = 0;
    std::optional<std::string> complete;
    if (!integerWithKey(params, "pageNumber", &pageNumber)) return itunesFailure("缺少pageNumber");
    if (!integerWithKey(params, "pageSize", &pageSize)) return itunesFailure("缺少pageSize");
    if (!stringWithKey(params, "complete", &complete)) return itunesFailure("回调函数为空");
    ZQDispatch::getPlayWithPlimoQueue()->async(
        [library = services_.cloud, mainPage = mainPage_, name = complete.value_or(""), pageNumber, pageSize] {
            Value page;
            // The handler must run before getAllItems returns: it captures locals by reference,
            // and `page` has to be filled before it is posted to the main queue. The error is not
            // read, as absent items already give {}.
            library->getAllItems([&](const std::optional<plat::Array>& items, const std::optional<plat::Error>&) {
                page = itunesPage(items, pageNumber, pageSize);
            });
            plat::DispatchQueue::main()->async([mainPage, name, page] {
                if (mainPage) mainPage(name, page);
            });
        });
    return reply(true, "");
}

std::optional<Value> MusicCmdHandler::_innerAsyncGetCloud(const Value& params, const plat::ScriptReply& callback,
                                                          ProgressCmdDelegate&) {
    std::optional<std::string> method;
    std::int64_t uid = 0;
    std::optional<std::string> token;
    if (!stringWithKey(params, "method", &method)) return reply(false, "method方法为空");
    if (!integerWithKey(params, "uid", &uid)) return reply(false, "uid参数为空");
    if (!stringWithKey(params, "token", &token)) return reply(false, "token参数为空");
    // The key must be there, but a value that yields no dictionary is sent as an empty one.
    if (!stringWithKey(params, "options", nullptr)) return reply(false, "options参数为空");
    const Value options = dictionaryWithKey(params, "options");
    // version and isDOduza are optional: the results of their reads are ignored, and 1 and false
    // are the starting values.
    std::int64_t version = 1;
    integerWithKey(params, "version", &version);
    bool isDOduza = false;
    boolWithKey(params, "isDOduza", &isDOduza);

    const plat::Dictionary request{{"clientver", ApplicationInfo::appVersion()},
                                   {"uid", uid},
                                   {"token", token.value_or("")},
                                   {"method", method.value_or("")}};
    services_.cloud->sendRequestCloudData(
        request, options.isDictionary() ? options.dictionary() : plat::Dictionary{}, version, kCloudTimeout, isDOduza,
        [callback](const std::optional<plat::Dictionary>& answer, const std::optional<plat::UrlResponse>& response,
                   const std::optional<plat::Error>& error) {
            if (auto value = cloudAnswer(answer, response, error)) callback(*value);
        });
    // No value tells routePageMessage not to reply, which leaves the answer to the callback above.
    return std::nullopt;
}

std::optional<Value> MusicCmdHandler::_deleteFileByHandler(const Value& params, const plat::ScriptReply&,
                                                           ProgressCmdDelegate&) {
    std::optional<std::string> path;
    if (!stringWithKey(params, "path", &path) || !path) return reply(false, "path参数有错");
    if (*path == "caches") {
        removeCaches();
        return reply(true, "");
    }
    // The entry must lie strictly inside the music or cache folder, so neither folder itself can
    // be deleted. From here on the resolved entry is used, not the page's text, so what was
    // checked is what is removed.
    const auto entry =
        deletablePathInside(*path, {DirectoryManager::musicDirectory(), DirectoryManager::cacheDirectory()});
    if (!entry) return reply(false, "不允许删除该路径");
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing. remove_all does not follow a link either and leaves its target alone.
    if (!fs::exists(fs::symlink_status(*entry, error))) {
        return reply(false, std::make_error_code(std::errc::no_such_file_or_directory).message());
    }
    fs::remove_all(*entry, error);
    if (error) return reply(false, error.message());
    return reply(true, "删除成功");
}

// Missing songs or keys do not stop the work: the reply has status 1 with a msg naming the first
// one missing, and the page's function is still called, with an empty array when there are no
// songs.
std::optional<Value> MusicCmdHandler::_getLocalSongInfoWithHandler(const Value& params, const plat::ScriptReply&,
                                                                   ProgressCmdDelegate&) {
    std::optional<std::string> complete;
    if (!stringWithKey(params, "complete", &complete)) return reply(false, "回调函数为空");
    // Found under the key, of any kind.
    const bool hasSongs = stringWithKey(params, "songs", nullptr);
    const bool hasKeys = stringWithKey(params, "keys", nullptr);
    ZQDispatch::getDBBackgroundQueue()->async(
        [mainPage = mainPage_, songs = arrayWithKey(params, "songs"), name = complete.value_or("")] {
            Value found(hashedLocalSongs(songs));
            plat::DispatchQueue::main()->async([mainPage, name, found] {
                if (mainPage) mainPage(name, found);
            });
        });
    return reply(true, !hasSongs ? "songs is nil" : !hasKeys ? "keys is nil" : "");
}

// Status 1 means that the list was queued, not that a file was uploaded; entries skipped in the
// loop are not reported back.
std::optional<Value> MusicCmdHandler::uploadFilesToCloudWithHandler(const Value& params, const plat::ScriptReply&,
                                                                    ProgressCmdDelegate&) {
    if (LogHelper::shouldLog(LogLevel::Debug)) {
        PLIMO_LOG_DEBUG(kMusicCmdHandlerLibraryLogModule, "json:%s", plat::json::serialize(params).c_str());
    }
    std::optional<std::string> type;
    if (!stringWithKey(params, "type", &type)) return reply(false, "回调函数为空");
    if (!stringWithKey(params, "paths", nullptr)) return reply(false, "paths is nil");
    const Value paths = arrayWithKey(params, "paths");
    // The user's id and token are read here, once, so the whole list runs under the account logged
    // in at the time of the command.
    const auto& user = UserManager::shared();
    if (user.userID() == 0 || user.token().empty()) return reply(false, "login is out");
    plat::DispatchQueue::global()->async([uploader = services_.cloud, type = type.value_or(""),
                                          paths = paths.isArray() ? paths.array() : plat::Array{},
                                          userID = std::to_string(user.userID()), token = user.token()] {
        for (const Value& path : paths) {
            if (type == "upload" || type == "start") {
                // A page sends the user's music to the cloud, never any other file.
                const Value& filePath = path.isDictionary() ? path["path"] : path;
                if (filePath.isString() && !pageAccessibleFile(filePath.stringRef())) continue;
                uploader->resumeUploadMusicFilePath(path, userID, token);
            } else if ((type == "pause" || type == "delete") && path.isString()) {
                // pause and delete end in the same call, which takes a text, so dictionary entries
                // are passed over.
                uploader->suspendUploadMusicFile(path.toString());
            }
        }
    });
    return reply(true, "");
}
