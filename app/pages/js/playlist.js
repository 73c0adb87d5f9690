// The play list the page owns: its songs, the current one and the play mode
// that chooses what comes next.
(function () {
    var MODES = ["order", "repeatAll", "repeatOne", "shuffle"];
    // Native mode numbers (22/4 {mode}) as the desktop controls cycle them.
    var NATIVE_MODES = ["repeatAll", "repeatOne", "shuffle"];

    function text(value) {
        return typeof value === "string" ? value.trim() : typeof value === "number" ? String(value) : "";
    }

    function baseName(path) {
        var name = path.split("/").pop();
        var dot = name.lastIndexOf(".");
        return dot > 0 ? name.slice(0, dot) : name;
    }

    // A song as the page keeps it, from a record of 22/6, the music library
    // or the file chooser; null for a record the player could not play.
    function songFromRecord(record) {
        if (!record || typeof record !== "object") return null;
        var path = text(record.path);
        if (path === "") return null;
        var songName = text(record.songName) || baseName(path);
        // The native side splits "Singer - Title" names at the hyphen; other
        // names are the title as they stand.
        var splitTitle = songName.indexOf("-") > 0 ? text(record.song_name) : "";
        var extension = text(record.ext) || (path.indexOf(".") >= 0 ? path.split(".").pop() : "");
        return {
            songName: songName,
            title: text(record.title) || splitTitle || songName,
            singer: text(record.singerName) || text(record.author_name) || text(record.singer),
            path: path,
            ext: extension,
            size: Number(record.size) || Number(record.fileSize) || 0,
            duration: Number(record.duration) || 0,
            cover: text(record.cover),
            liked: record.liked === true
        };
    }

    function PlayList() {
        this.songs = [];
        this.current = -1;
        this.mode = "order";
    }

    // Adds the songs that are not listed yet; the index of the first of the
    // records (listed before or new), or -1 when none could be used.
    PlayList.prototype.add = function (records) {
        var self = this;
        var first = -1;
        var skipped = 0;
        var byPath = {};
        self.songs.forEach(function (song, index) { byPath[song.path] = index; });
        (Array.isArray(records) ? records : []).forEach(function (record) {
            var song = songFromRecord(record);
            if (!song) {
                ++skipped;
                return;
            }
            var index = byPath[song.path];
            if (index === undefined) {
                index = self.songs.push(song) - 1;
                byPath[song.path] = index;
            }
            if (first < 0) first = index;
        });
        return {first: first, skipped: skipped};
    };

    PlayList.prototype.remove = function (index) {
        if (index < 0 || index >= this.songs.length) return;
        this.songs.splice(index, 1);
        if (this.current > index) --this.current;
        else if (this.current === index) this.current = Math.min(index, this.songs.length - 1);
    };

    PlayList.prototype.setMode = function (mode) {
        if (MODES.indexOf(mode) >= 0) this.mode = mode;
    };

    PlayList.prototype.nextMode = function () {
        return MODES[(MODES.indexOf(this.mode) + 1) % MODES.length];
    };

    PlayList.prototype.randomOther = function () {
        var count = this.songs.length;
        if (count < 2) return count === 1 ? 0 : -1;
        var pick = Math.floor(Math.random() * (count - 1));
        return pick >= this.current ? pick + 1 : pick;
    };

    // What follows the current song: when it ended by itself (`ended`), the
    // mode decides whether anything does (-1 ends playback); the next button
    // always moves on.
    PlayList.prototype.nextIndex = function (ended) {
        var count = this.songs.length;
        if (count === 0) return -1;
        if (this.mode === "shuffle") return this.randomOther();
        if (ended && this.mode === "repeatOne") return Math.max(this.current, 0);
        if (ended && this.mode === "order" && this.current + 1 >= count) return -1;
        return (this.current + 1) % count;
    };

    PlayList.prototype.previousIndex = function () {
        var count = this.songs.length;
        if (count === 0) return -1;
        if (this.mode === "shuffle") return this.randomOther();
        return (this.current - 1 + count) % count;
    };

    window.PlayList = PlayList;
    window.PlayList.MODES = MODES;
    window.PlayList.modeOfNative = function (number) { return NATIVE_MODES[number] || null; };
    window.PlayList.nativeOfMode = function (mode) { return NATIVE_MODES.indexOf(mode); };
    window.PlayList.songFromRecord = songFromRecord;
})();
