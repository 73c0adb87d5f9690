// The player controls: plays the list's songs through the native player,
// follows its status and position, and carries out what the desktop's own
// controls (media keys, hot keys, MPRIS, menus) ask of the page.
(function () {
    var SEEK_STEP_MS = 5000;
    var MESSAGE_MS = 6000;

    function $(id) { return document.getElementById(id); }

    // `hooks.listChanged()` after the songs changed, `hooks.currentChanged()`
    // after another song became the current one, `hooks.modeChosen(mode)`
    // when a desktop control chose a play mode.
    function Player(list, view, hooks) {
        this.list = list;
        this.view = view;
        this.hooks = hooks;
        this.status = "stopped";
        this.loaded = false;
        this.token = 0;
        this.failuresInRow = 0;
        this.position = 0;
        this.duration = 0;
        this.dragging = false;
        this.messageTimer = null;
        this.bindControls();
        this.followNative();
    }

    Player.prototype.bindControls = function () {
        var self = this;
        $("play-pause").addEventListener("click", function () { self.togglePlay(); });
        $("next").addEventListener("click", function () { self.next(); });
        $("previous").addEventListener("click", function () { self.previous(); });
        $("volume").addEventListener("input", function (event) { self.setVolume(Number(event.target.value)); });
        var bar = $("progress");
        var fraction = function (event) {
            var box = bar.getBoundingClientRect();
            return Math.max(0, Math.min(1, (event.clientX - box.left) / box.width));
        };
        bar.addEventListener("pointerdown", function (event) {
            if (!self.loaded || self.duration <= 0) return;
            self.dragging = true;
            bar.setPointerCapture(event.pointerId);
            self.drawProgress(fraction(event) * self.duration);
        });
        bar.addEventListener("pointermove", function (event) {
            if (self.dragging) self.drawProgress(fraction(event) * self.duration);
        });
        bar.addEventListener("pointerup", function (event) {
            if (!self.dragging) return;
            self.dragging = false;
            self.seekTo(fraction(event) * self.duration);
        });
    };

    Player.prototype.followNative = function () {
        var self = this;
        Native.on(22, 1, function (data) { self.statusChanged(data); });
        Native.on(22, 2, function (data) { self.positionChanged(data); });
        Native.on(22, 4, function (data) { self.desktopControl(data); });
    };

    Player.prototype.showMessage = function (text) {
        var box = $("message");
        box.textContent = text;
        box.hidden = false;
        clearTimeout(this.messageTimer);
        this.messageTimer = setTimeout(function () { box.hidden = true; }, MESSAGE_MS);
    };

    Player.prototype.command = function (subCmd, params, what) {
        var self = this;
        return Native.call(12, subCmd, params).then(function (reply) {
            if (!Native.ok(reply) && subCmd !== 4) self.showMessage("Could not " + what + ": " + (reply.msg || "refused"));
            return reply;
        }, function (error) {
            self.showMessage("The player did not answer (" + what + "). Try again.");
            Native.log("error", what + ": " + error.message);
        });
    };

    Player.prototype.playIndex = function (index) {
        var self = this;
        var list = this.list;
        var song = list.songs[index];
        if (!song) return;
        // The list follows the playing song while the user keeps it in sight;
        // one who scrolled it away to look elsewhere keeps the place.
        var follow = list.current < 0 || this.view.inSight(list.current);
        list.current = index;
        var token = ++this.token;
        this.loaded = false;
        this.setStatus("buffering");
        this.showSong(song);
        if (follow) this.view.reveal(index);
        this.view.schedule();
        this.hooks.currentChanged();
        Native.log("info", "play " + (index + 1) + "/" + list.songs.length + ": " + song.title);
        Native.call(13, 1, {
            songName: song.songName, singer: song.singer, path: song.path, ext: song.ext,
            size: song.size, duration: song.duration, quality: "normal"
        }).then(function (reply) {
            if (token !== self.token) return;
            if (!Native.ok(reply)) {
                // The reason in words when the native side knows one.
                self.failed(song, reply.reason || reply.msg || "the player refused it");
                return;
            }
            self.loaded = true;
            self.view.markFailed(song, false);
            self.sendSongStatus();
        }, function (error) {
            if (token !== self.token) return;
            self.setStatus("stopped");
            self.showMessage("The player did not answer. Try again.");
            Native.log("error", "play " + song.title + ": " + error.message);
        });
    };

    // The song could not be played: it is marked, and the list goes on
    // until every song has failed in a row.
    Player.prototype.failed = function (song, why) {
        ++this.token;
        this.loaded = false;
        this.view.markFailed(song, true);
        this.showMessage("Cannot play “" + song.title + "”: " + why);
        Native.log("error", "failed " + (this.list.current + 1) + ": " + song.title + " (" + why + ")");
        if (++this.failuresInRow >= this.list.songs.length) {
            this.failuresInRow = 0;
            this.setStatus("stopped");
            return;
        }
        var next = this.list.nextIndex(false);
        if (next >= 0) this.playIndex(next);
    };

    Player.prototype.statusChanged = function (data) {
        var type = data.type;
        if (type === "start" || type === "buffer") this.setStatus("buffering");
        else if (type === "play") {
            this.loaded = true;
            this.failuresInRow = 0;
            this.setStatus("playing");
        } else if (type === "pause") this.setStatus("paused");
        else if (type === "stop") this.setStatus("stopped");
        else if (type === "end") this.songEnded();
        else if (type === "error") {
            var song = this.list.songs[this.list.current];
            if (song && this.loaded) {
                this.failed(song, "playback failed" + (data.playError ? " (" + data.playError + ")" : ""));
            }
        }
    };

    Player.prototype.songEnded = function () {
        this.loaded = false;
        this.setStatus("stopped");
        var next = this.list.nextIndex(true);
        if (next < 0) {
            Native.log("info", "end of list");
            return;
        }
        this.playIndex(next);
    };

    Player.prototype.setStatus = function (status) {
        if (status === this.status) return;
        this.status = status;
        Native.log("info", "status " + status);
        var button = $("play-pause");
        var playing = status === "playing" || status === "buffering";
        button.title = playing ? "Pause" : "Play";
        document.body.classList.toggle("buffering", status === "buffering");
        document.body.classList.toggle("playing", playing);
        if (this.keys) this.keys.describe();
    };

    Player.prototype.positionChanged = function (data) {
        var duration = Number(data.duration) || 0;
        if (duration > 0) this.duration = duration;
        this.position = Number(data.position) || 0;
        if (!this.dragging) this.drawProgress(this.position);
    };

    // The bar moves once a native report (about one a second), a step of a
    // pixel or two for a song of some minutes. Gliding between reports had
    // WebKit draw every frame of the song, in its process and in ours, at
    // many times the CPU of the playback itself.
    Player.prototype.drawProgress = function (position) {
        var fraction = this.duration > 0 ? Math.min(1, position / this.duration) : 0;
        $("progress-fill").style.transform = "scaleX(" + fraction + ")";
        $("position").textContent = Format.time(position);
        $("duration").textContent = Format.time(this.duration);
    };

    Player.prototype.showSong = function (song) {
        $("now-title").textContent = song.title;
        $("now-artist").textContent = song.singer;
        var cover = $("cover");
        cover.hidden = song.cover === "";
        if (song.cover !== "") cover.src = song.cover;
        this.duration = song.duration;
        this.position = 0;
        this.drawProgress(0);
    };

    // What the desktop shows of the song: MPRIS, the mini player, banners.
    Player.prototype.sendSongStatus = function () {
        var song = this.list.songs[this.list.current];
        if (!song) return;
        this.command(4, {
            info: {songName: song.title, singers: song.singer ? [song.singer] : []},
            like: song.liked ? 1 : 0,
            pre: this.list.songs.length > 1 ? 0 : -1,
            download: -1
        }, "show the song");
    };

    Player.prototype.togglePlay = function () {
        if (this.status === "playing" || this.status === "buffering") this.pause();
        else this.play();
    };

    Player.prototype.play = function () {
        if (this.loaded) {
            this.command(1, {type: "play"}, "play");
            return;
        }
        var list = this.list;
        var index = list.current >= 0 ? list.current : Math.max(this.view.selected, 0);
        if (list.songs.length > 0) this.playIndex(index);
    };

    Player.prototype.pause = function () { this.command(1, {type: "pause"}, "pause"); };

    Player.prototype.next = function () {
        var index = this.list.nextIndex(false);
        if (index >= 0) this.playIndex(index);
    };

    Player.prototype.previous = function () {
        var index = this.list.previousIndex();
        if (index >= 0) this.playIndex(index);
    };

    Player.prototype.seekTo = function (position) {
        if (!this.loaded || this.duration <= 0) return;
        var target = Math.max(0, Math.min(this.duration, position));
        this.drawProgress(target);
        this.command(3, {position: target}, "seek");
    };

    Player.prototype.seekBy = function (step) { this.seekTo(this.position + step * SEEK_STEP_MS); };

    Player.prototype.setVolume = function (volume) {
        $("volume").value = volume;
        this.command(2, {volume: volume}, "set the volume");
        Store.set("volume", volume);
    };

    Player.prototype.removeCurrent = function () {
        var list = this.list;
        if (list.current < 0) return;
        list.remove(list.current);
        this.hooks.listChanged();
        this.hooks.currentChanged();
        this.view.schedule();
        if (list.songs.length > 0) this.playIndex(list.current);
        else {
            ++this.token;
            this.loaded = false;
            this.command(1, {type: "stop"}, "stop");
        }
    };

    Player.prototype.desktopControl = function (data) {
        if (data.play) this.play();
        else if (data.pause) this.pause();
        else if (data.next) this.next();
        else if (data.pre) this.previous();
        else if (data.deleteStatus) this.removeCurrent();
        else if (data.like) {
            var song = this.list.songs[this.list.current];
            if (song) {
                song.liked = !song.liked;
                this.hooks.listChanged();
                this.sendSongStatus();
            }
        } else if (data.mode !== undefined) {
            var mode = PlayList.modeOfNative(Number(data.mode));
            if (mode) this.hooks.modeChosen(mode);
        }
    };

    window.Player = Player;
    window.Player.SEEK_STEP_MS = SEEK_STEP_MS;
})();
