#pragma once

/// The one place where every desktop control of the player (buttons, menu
/// items, hot keys, media keys) turns a click into an effect. Play, pause,
/// next, previous, like, play mode and delete go to the page, which owns the
/// play list; the windows go through the shell (`PlayerShell`); only volume
/// and stop act on the player itself. Holds no state.
///
/// Thread contract: main thread, except `stop`, which may be called from any
/// thread and moves its work to the audio-player queue.
class PlayControllerHandler {
public:
    PlayControllerHandler() = delete;

    /// A song plays: not paused, stopped or played to the end.
    static bool isPlayingSong();
    static bool isPauseSong();
    /// The music-video view is registered and not hidden.
    static bool isPlayingMv();

    static void playSong();
    static void pauseSong();
    /// Pause while a song plays, else play.
    static void playClick();
    /// Nothing while a music video shows.
    static void nextClick();
    static void preClick();
    static void likeClick();
    static void deleteSongClick();
    /// Cycles the stored play mode: repeat all (0) → repeat one (1) → shuffle
    /// (2) → in order → repeat all, and tells the page.
    static void modeClick();
    /// Shows or hides the desktop lyric window as its setting says, and stores the other state.
    static void lyricClick();
    static void volumeUpClick();
    static void volumeDownClick();
    /// Stops the shared player on the audio-player queue and returns at once.
    static void stop();
    /// Shows or hides the portrait view.
    static void singerPageClick();
    /// Switches between the mini player and the main window.
    static void windowModeClick();
    /// Brings the main window forward and opens the page's search.
    static void searchClick();
    static void closeClick() {}
    static void downloadClick() {}
};
