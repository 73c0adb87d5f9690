#pragma once

#include <concepts>
#include <cstdint>

// The numbers of the commands between the pages and the native layer: a
// command number names the handler, a sub-command number the method. The
// numbers are what travels as "cmd" and "subCmd".

/// Commands a page sends to the native layer.
enum class PageCmd : std::int64_t { Common = 11, PlayControl = 12, Music = 13, MV = 14 };

/// Sub-commands of `PageCmd::Common`.
enum class CommonCmd : std::int64_t {
    ShowView = 1,
    /// The native-to-page commands the page wants; answered by the page host.
    RegisterCommands = 2,
    Config = 3,
    SendMessageToWeb = 4,
    PopupMenu = 5,
    SetViewRect = 6,
    Finder = 7,
    Browser = 8,
    Ajax = 9,
    TerminalConfig = 10,
    UserInfo = 11,
    Statistics = 12,
    Encryption = 13,
    CacheSize = 14,
    WebViewClick = 15,
    WebViewStatus = 16,
    ListenFile = 17,
    FileReadable = 18,
    WebStorage = 19,
    Log = 20,
    Performance = 21,
    SongPath = 22,
    HotKey = 23,
    PreventSleep = 24,
    SelectFile = 25,
};

/// Sub-commands of `PageCmd::PlayControl`.
enum class PlayControlCmd : std::int64_t {
    SetPlayState = 1,
    SetVolume = 2,
    Seek = 3,
    SetSongStatus = 4,
    SetSoundEffect = 5,
    GuessStatus = 6,
};

/// Sub-commands of `PageCmd::Music`.
enum class MusicCmd : std::int64_t {
    PlaySong = 1,
    DownloadSongs = 2,
    DownloadInfo = 3,
    LibrarySongs = 4,
    Cloud = 5,
    DeleteFile = 6,
    LocalSongInfo = 8,
    UploadToCloud = 9,
};

/// Sub-commands of `PageCmd::MV`.
enum class MVCmd : std::int64_t { PlayMV = 1 };

/// Commands the native layer sends to a page. `Action` shares the gate of
/// `Common`.
enum class WebCmd : std::int64_t { Common = 21, Play = 22, Music = 23, Action = 24 };

/// Sub-commands of `WebCmd::Common` (and of `WebCmd::Action`, which shares
/// its gate).
enum class CommonWebCmd : std::int64_t {
    /// Let through for the pages; the native layer sends nothing under it.
    Reserved1 = 1,
    /// A message from another page, handed to the page directly.
    MessageFromPage = 2,
    StateChange = 3,
    Navigate = 5,
    Logout = 6,
    PackageUpdate = 7,
    NamedView = 8,
    FileChanged = 9,
    LaunchInfo = 10,
    WakeOrSleep = 11,
    /// Let through for the pages; the native layer sends nothing under it.
    Reserved14 = 14,
};

/// Sub-commands of `WebCmd::Play`.
enum class PlayWebCmd : std::int64_t {
    Status = 1,
    Position = 2,
    Cache = 3,
    /// A native play control was used.
    Control = 4,
    LocalFiles = 6,
};

/// Sub-commands of `WebCmd::Music`.
enum class MusicWebCmd : std::int64_t { Download = 1, Upload = 2 };

/// Sub-commands of `WebCmd::Action`.
enum class ActionWebCmd : std::int64_t { ToDo = 1 };

template <class Number>
concept PageCommandNumber = std::same_as<Number, PageCmd> || std::same_as<Number, CommonCmd> ||
    std::same_as<Number, PlayControlCmd> || std::same_as<Number, MusicCmd> || std::same_as<Number, MVCmd> ||
    std::same_as<Number, WebCmd> || std::same_as<Number, CommonWebCmd> || std::same_as<Number, PlayWebCmd> ||
    std::same_as<Number, MusicWebCmd> || std::same_as<Number, ActionWebCmd>;

/// The number that travels for a command or sub-command.
template <PageCommandNumber Number>
constexpr std::int64_t commandNumber(Number number) {
    return static_cast<std::int64_t>(number);
}
