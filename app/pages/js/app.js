// The start page: puts the list, the player and the top bar together, keeps
// the list and the choices across restarts, and answers the keyboard.
(function () {
    function $(id) { return document.getElementById(id); }

    var list = new PlayList();
    var player = null;
    var view = new ListView($("song-list"), $("song-list-space"), list, {
        play: function (index) { player.playIndex(index); }
    });
    var restored = false;
    var waiting = [];

    // The songs and the current one are kept apart: a long list is written
    // only when it changes.
    function saveList() {
        Store.set("playList", {songs: list.songs});
        $("empty-list").hidden = list.songs.length > 0;
    }

    function saveCurrent() { Store.set("playCurrent", list.current); }

    // The native side keeps the mode too, for the desktop's controls: "in
    // order" has no number there and is its repeat-all with a switch on. It
    // tells the pages of each mode stored, this one too, in the order they
    // were stored: those echoes are told apart from the desktop's changes, or
    // two quick clicks would bounce between their modes for ever.
    var toldModes = [];

    function tellNativeMode(mode) {
        var number = Math.max(0, PlayList.nativeOfMode(mode));
        toldModes.push(mode);
        Native.call(11, 3, {type: "set", data: [{name: "Base", PlayMode: number, PlayInOrder: mode === "order"}]})
            .catch(function (error) {
                toldModes.splice(toldModes.indexOf(mode), 1);
                Native.log("error", "play mode: " + error.message);
            });
    }

    function nativeModeChanged(mode) {
        if (toldModes.length > 0 && toldModes[0] === mode) toldModes.shift();
        else if (mode && mode !== list.mode) chooseMode(mode);
    }

    function chooseMode(mode) {
        list.setMode(mode);
        topBar.showMode(list.mode);
        Store.set("playMode", list.mode);
        tellNativeMode(list.mode);
        Native.log("info", "mode " + list.mode);
    }

    // A volume set outside the page (the desktop's sound controls, a hot key):
    // 0 to 1 there, where the slider goes to 100.
    function followVolume(volume) {
        var value = Math.round(volume * 100);
        var slider = $("volume");
        if (Number(slider.value) === value) return;
        slider.value = value;
        Store.set("volume", value);
        Native.log("info", "volume " + value);
    }

    function chooseEffect(tag) {
        topBar.showEffect(tag);
        player.command(5, {type: "set", data: {id: tag}}, "choose the sound effect");
        Store.set("soundEffect", tag);
    }

    // Videos are no songs: the first of those opened with the program plays
    // in the video page instead of the first song.
    function addSongs(records, source, playFirst) {
        var all = Array.isArray(records) ? records : [];
        var videos = all.filter(NativeViews.isVideo);
        records = all.filter(function (record) { return !NativeViews.isVideo(record); });
        if (playFirst && videos.length > 0) {
            views.playVideo(videos[0]);
            playFirst = false;
        }
        var count = records.length;
        var result = list.add(records);
        if (result.skipped > 0) player.showMessage(result.skipped + " of " + count + " songs could not be added.");
        Native.log("info", "list " + list.songs.length + " (" + source + ": " + count + " records, " +
                           result.skipped + " skipped)");
        view.schedule();
        saveList();
        if (playFirst && result.first >= 0) player.playIndex(result.first);
    }

    player = new Player(list, view, {listChanged: saveList, currentChanged: saveCurrent, modeChosen: chooseMode});
    var keys = new Keys(player);
    player.keys = keys;
    keys.load();
    var topBar = new TopBar({
        cycleMode: function () { chooseMode(list.nextMode()); },
        chooseEffect: chooseEffect,
        musicChosen: function (songs) { addSongs(songs, "chooser", false); },
        videoChosen: function (files) {
            var video = (Array.isArray(files) ? files : []).filter(NativeViews.isVideo)[0];
            if (video) views.playVideo(video);
            else player.showMessage("No video among the chosen files.");
        },
        failed: function (text) { player.showMessage(text); }
    });
    var views = new NativeViews({failed: function (text) { player.showMessage(text); }});

    // Files opened with the program, dropped on the window or handed over by
    // a second start: listed, and the first of them played.
    Native.on(22, 6, function (data) {
        var records = Array.isArray(data.songs) ? data.songs : [];
        if (restored) addSongs(records, data.source || "opened", true);
        else waiting.push(records);
    });
    Native.on(21, 3, function (data) {
        if (data.name === "Base" && typeof data.PlayMode === "number") {
            nativeModeChanged(data.PlayInOrder === true ? "order" : PlayList.modeOfNative(data.PlayMode));
        }
        if (data.name === "Base" && typeof data.PlayVolume === "number") followVolume(data.PlayVolume);
    });
    Native.on(21, 5, function (data) {
        if (data.type === "search") $("song-list").focus();
    });

    // The music library's songs join the list page by page.
    var LIBRARY_PAGE_SIZE = 500;

    function askLibraryPage(pageNumber) {
        Native.call(13, 4, {pageNumber: pageNumber, pageSize: LIBRARY_PAGE_SIZE, complete: "plimoLibraryPage"})
            .then(function (reply) {
                if (!Native.ok(reply)) Native.log("error", "music library: " + reply.msg);
            }, function (error) {
                Native.log("error", "music library: " + error.message);
            });
    }

    // Without a music library the page comes without songs.
    Native.definePageFunction("plimoLibraryPage", function (page) {
        if (!page || !Array.isArray(page.songs)) return;
        if (page.songs.length > 0) addSongs(page.songs, "library", false);
        var pageNumber = Number(page.pageNumber) || 1;
        if (page.songs.length > 0 && pageNumber * LIBRARY_PAGE_SIZE < (Number(page.total) || 0)) {
            askLibraryPage(pageNumber + 1);
        }
    });

    function restore(saved, current, mode, volume, effect) {
        if (saved && Array.isArray(saved.songs)) list.add(saved.songs);
        list.current = typeof current === "number" && current >= 0 && current < list.songs.length ? current : -1;
        list.setMode(mode);
        topBar.showMode(list.mode);
        tellNativeMode(list.mode);
        if (typeof volume === "number") {
            $("volume").value = volume;
            player.command(2, {volume: volume}, "set the volume");
        }
        if (typeof effect === "number" && effect > 0) chooseEffect(effect);
        if (list.current >= 0) {
            view.select(list.current);
            player.showSong(list.songs[list.current]);
        }
    }

    function whenRestored() {
        restored = true;
        view.schedule();
        $("empty-list").hidden = list.songs.length > 0;
        Native.log("info", "ready: " + list.songs.length + " songs, mode " + list.mode);
        waiting.splice(0).forEach(function (records) { addSongs(records, "opened", true); });
        askLibraryPage(1);
    }

    Native.call(11, 2, {registers: [21, 22, 23, 24]}).catch(function () {});
    Promise.all([Store.get("playList"), Store.get("playCurrent"), Store.get("playMode"), Store.get("volume"),
                 Store.get("soundEffect")])
        .then(function (values) {
            restore(values[0], values[1], values[2], values[3], values[4]);
        }, function (error) {
            player.showMessage("The saved play list could not be read.");
            Native.log("error", "restore: " + error.message);
        })
        .then(whenRestored);

    // Buttons never take the focus from the list, so the keys keep working
    // after a click.
    document.addEventListener("mousedown", function (event) {
        if (event.target.closest("button")) event.preventDefault();
    });
    // The keys keep their meaning after a click on the volume slider or the
    // effect list: only a field that takes text keeps them.
    document.addEventListener("keydown", function (event) {
        if (event.target.closest("textarea, [contenteditable], input:not([type=range])")) return;
        var handled = true;
        if (event.key === " ") player.togglePlay();
        else if (event.key === "ArrowLeft") player.seekBy(-1);
        else if (event.key === "ArrowRight") player.seekBy(1);
        else if (event.key === "ArrowUp") view.select(view.selected - 1);
        else if (event.key === "ArrowDown") view.select(view.selected + 1);
        else if (event.key === "Enter" && view.selected >= 0) player.playIndex(view.selected);
        else if (event.key === "Escape") keys.hideList();
        else handled = false;
        if (handled) event.preventDefault();
    });
})();
