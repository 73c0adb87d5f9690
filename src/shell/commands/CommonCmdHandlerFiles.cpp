// Page command 11: folders and addresses opened, the cache measured, files
// watched and tested, song paths found, sleep prevented and files picked.
#include "shell/commands/CommonCmdHandler.h"

#include "foundation/ChangeObject.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/folders/SongFilePaths.h"
#include "library/bookmark/Bookmark.h"
#include "library/watch/DirectoryListenerManager.h"
#include "platform/system/Workspace.h"
#include "player/playback/PlayingInfo.h"
#include "shell/commands/CharacterClasses.h"
#include "shell/commands/CommonCmdParams.h"
#include "shell/commands/CommonCmdServices.h"
#include "shell/commands/CommonWebCmdHandler.h"
#include "shell/commands/PageFileAccess.h"
#include "shell/commands/PageRequest.h"
#include "shell/commands/ProgressCmdDelegate.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using plat::Value;

/// A song hash as the pages send it: 1 to 64 hexadecimal digits.
bool isSongHash(std::string_view hash) {
    return !hash.empty() && hash.size() <= 64 && std::all_of(hash.begin(), hash.end(), isHexDigit);
}

/// A file extension: 1 to 10 letters or digits.
bool isExtension(std::string_view ext) {
    return !ext.empty() && ext.size() <= 10 && std::all_of(ext.begin(), ext.end(), isAsciiAlnum);
}

/// The quality type of the page's quality text; case counts.
std::uint64_t qualityTypeOfText(std::string_view quality) {
    if (quality.starts_with('s')) return 4;
    if (quality.starts_with('h')) return 3;
    return 2;
}

std::vector<std::string> textsOf(const Value& list) {
    std::vector<std::string> texts;
    if (!list.isArray()) return texts;
    for (const Value& item : list.array()) {
        if (item.isString()) texts.push_back(item.stringRef());
    }
    return texts;
}

/// The paths a page may have watched: a watcher tells which files it cannot
/// read, and a page learns that of the user's music only.
std::vector<std::string> accessiblePaths(std::vector<std::string> paths) {
    std::erase_if(paths, [](const std::string& path) { return !pageAccessibleFile(path); });
    return paths;
}

Value songPathReply(bool status, const char* msg, const std::string& path = "") {
    return Value{{"status", status}, {"msg", msg}, {"filePath", path}};
}

}  // namespace

std::optional<Value> CommonCmdHandler::_innerFinder(const Value& params, const plat::ScriptReply&,
                                                    ProgressCmdDelegate&) {
    bool success = false;
    const char* msg = "";
    const auto folderName = textParam(params, "folderPath");
    const auto folder = folderName ? DirectoryManager::getAbsoluteDirectory(*folderName) : std::nullopt;
    if (folder) {
        // The user asked to see it: our download folder, not made until a
        // song is stored, is made now.
        if (*folder == DirectoryManager::musicDirectory()) DirectoryManager::createIfNeed(*folder);
        success = plat::Workspace::current()->openFile(*folder);
    } else if (const auto path = textParam(params, "path")) {
        success = plat::Workspace::current()->revealFile(*path);
    } else {
        msg = "path 为空";
    }
    return Value{{"status", success}, {"msg", msg}, {"data", Value{{"succeed", success}}}};
}

std::optional<Value> CommonCmdHandler::_innerBrowser(const Value& params, const plat::ScriptReply&,
                                                     ProgressCmdDelegate&) {
    if (!integerParam(params, "browser")) return statusReply(false, "browser参数错误");
    const auto url = textParam(params, "url");
    if (!url || !isWebUrl(*url)) return statusReply(false, "url参数错误");
    // Every browser number opens the default browser: the one the first
    // number named does not exist here. What the opener reports is not told.
    (void)plat::Workspace::current()->openURL(*url);
    return Value{{"status", true}};
}

std::optional<Value> CommonCmdHandler::_innerCacheSize(const Value& params, const plat::ScriptReply& reply,
                                                       ProgressCmdDelegate&) {
    if (integerParam(params, "type") != 1) return std::nullopt;
    ZQDispatch::mainWhenIdle(ZQBlockObj::blockObj([reply] {
        ZQDispatch::background(ZQBlockObj::blockObj([reply] {
            const std::uint64_t size = DirectoryManager::folderSizeAtPaths({DirectoryManager::cacheDirectory()});
            ZQDispatch::main(ZQBlockObj::blockObj([reply, size] {
                reply(Value{{"status", true}, {"msg", ""}, {"data", size}});
            }));
        }));
    }));
    return std::nullopt;
}

std::optional<Value> CommonCmdHandler::_innerListenFile(const Value& params, const plat::ScriptReply&,
                                                        ProgressCmdDelegate& sender) {
    const auto folderName = textParam(params, "path");
    const auto folder = folderName ? DirectoryManager::getAbsoluteDirectory(*folderName) : std::nullopt;
    const Value action = dictionaryWithKey(params, "action");
    if (!folder || !action.isDictionary()) return statusReply(false, "");
    const auto type = textParam(action, "type");
    if (type == "close") return statusReply(true, "");
    // The callback keeps the page's name, not the page: a closed window is
    // not kept alive for the run, and its changes go nowhere.
    ZQDispatch::getPlayWithPlimoQueue()->async([flag = folder->string(), hostName = sender.hostName(),
                                                pagePath = *folderName, type, data = textsOf(action["data"])] {
        const auto watcher = DirectoryListenerManager::instanceWithFlag(flag);
        watcher->setCallback([hostName, pagePath](const std::vector<std::string>& changed) {
            plat::Array change;
            for (const auto& path : changed) change.emplace_back(path);
            CommonWebCmdHandler::listenFileWithCallName(hostName,
                                                        Value{{"data", Value(std::move(change))}, {"path", pagePath}});
        });
        if (type == "add") {
            watcher->monitorFiles(accessiblePaths(data));
        } else if (type == "delete") {
            watcher->removeFiles(data);
        }
    });
    return statusReply(true, type ? "" : "type 为空");
}

std::optional<Value> CommonCmdHandler::_innerFileReadable(const Value& params, const plat::ScriptReply&,
                                                          ProgressCmdDelegate&) {
    const auto path = textParam(params, "path");
    if (!path) return Value{{"status", false}, {"msg", "路径为空"}, {"result", false}};
    // Any other file is not the page's to know about, nor a reason to give
    // up the bookmark in use.
    const auto file = pageAccessibleFile(*path);
    if (!file) return Value{{"status", true}, {"msg", ""}, {"result", false}};
    if (::access(file->c_str(), R_OK) == 0) return Value{{"status", true}, {"msg", ""}, {"result", true}};

    // One bookmarked file is accessed at a time, and ending the access to
    // the last one needs nothing here: access is granted whenever the
    // bookmark still finds the file.
    PlayingInfo& info = *PlayingInfo::shared();
    const std::lock_guard lock(info);
    info.URLOfBookmarkAccessing = Bookmark::shared()->restoreBookmarkWithKey(*path);
    std::error_code error;
    const bool granted = info.URLOfBookmarkAccessing && std::filesystem::exists(*info.URLOfBookmarkAccessing, error);
    return Value{{"status", true}, {"msg", ""}, {"result", granted}};
}

std::optional<Value> CommonCmdHandler::_innerSongPath(const Value& params, const plat::ScriptReply&,
                                                      ProgressCmdDelegate&) {
    const auto songName = textParam(params, "songName");
    if (!songName) return songPathReply(false, "歌曲名为空");
    const auto hash = textParam(params, "hash");
    if (!hash || !isSongHash(*hash)) return songPathReply(false, "hash参数错误");
    const auto ext = textParam(params, "ext");
    if (!ext || !isExtension(*ext)) return songPathReply(false, "ext参数错误");
    const auto quality = textParam(params, "quality");
    if (!quality || quality->empty()) return songPathReply(false, "quality为空");
    const auto type = integerParam(params, "type");
    if (!type) return songPathReply(false, "type为空");

    const std::uint64_t qualityType = qualityTypeOfText(*quality);
    std::optional<std::filesystem::path> path;
    if (*type == 1) {
        path = generateDownloadPathWithSaveName(DirectoryManager::musicDirectory(), *songName, *ext, qualityType);
    } else if (*type == 2) {
        path = getCachePathWithSaveName(DirectoryManager::cacheSongsDirectory(), *hash, *ext, qualityType);
    }
    // A name the builders refuse would leave its folder: no path for it.
    if (!path) return songPathReply(false, "");
    return songPathReply(true, "", path->string());
}

std::optional<Value> CommonCmdHandler::_innerPreventSleep(const Value& params, const plat::ScriptReply&,
                                                          ProgressCmdDelegate&) {
    const auto state = integerParam(params, "state");
    if (!state) return statusReply(false, "state为空");
    preventIdleSleep(*state != 0);
    return statusReply(true, "");
}

std::optional<Value> CommonCmdHandler::_innerSelectFile(const Value& params, const plat::ScriptReply&,
                                                        ProgressCmdDelegate&) {
    const auto complete = textParam(params, "complete");
    if (!complete) return Value{{"paths", false}, {"msg", "回调函数为空"}};
    bool notNeedHash = false;
    boolWithKey(params, "notNeedHash", &notNeedHash);
    // The songs go to the main page, whichever page asked.
    chooseSongFiles(integerParam(params, "dirType").value_or(0), notNeedHash,
                    [mainPage = mainPage_, name = *complete](const plat::Array& songs) {
                        ZQDispatch::main(ZQBlockObj::blockObj([mainPage, name, songs] {
                            if (mainPage) mainPage(name, songs);
                        }));
                    });
    return Value{{"paths", true}, {"msg", ""}};
}
