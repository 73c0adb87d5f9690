// The program's own windows and views as the page reaches them, each by its
// name through the window command: the now-playing page, the desktop lyric
// window, the mini player, About and the music-video page, which also plays
// the user's own video files through the video command. While the
// now-playing page or a video is up the page clears itself so that it shows
// through: for the now-playing page all but the play controls, the progress
// and the view buttons, which keep their place in the bottom bar between the
// page's own buttons at either end of it; for a video everything, since the
// video page has bars and a back control of its own.
(function () {
    // The page takes the pointer back only once the view's slide away has
    // ended.
    var SLIDE_OUT_MS = 600;

    function $(id) { return document.getElementById(id); }

    function openView(name) { return Native.call(11, 1, {name: name}); }

    function closeView(name) { return Native.call(11, 1, {operate: "close", name: name}); }

    var VIDEO_EXTENSIONS = ["mp4", "m4v", "mov", "mkv", "webm"];

    // A file record of the chooser or of the files opened with the program.
    function isVideo(record) {
        return !!record && typeof record.ext === "string" && VIDEO_EXTENSIONS.indexOf(record.ext.toLowerCase()) >= 0;
    }

    function NativeViews(hooks) {
        var self = this;
        this.hooks = hooks;
        this.up = {portrait: false, mv: false};
        this.clearTimer = null;
        $("now-playing-page").addEventListener("click", function () { self.toggle("portrait", "now-playing page"); });
        $("desktop-lyric").addEventListener("click", function () { self.toggleDesktopLyric(); });
        $("mini-player").addEventListener("click", function () { self.open("mini", "mini player"); });
        $("about").addEventListener("click", function () { self.open("about", "About window"); });
        Native.on(21, 3, function (data) { self.stateChanged(data); });
        Native.on(21, 8, function (data) { self.videoNotice(data); });
        window.addEventListener("resize", function () { self.declareRegions(); });
    }

    NativeViews.prototype.failed = function (what) {
        var hooks = this.hooks;
        return function (reply) {
            if (reply && !Native.ok(reply)) hooks.failed("The " + what + " did not open" + (reply.msg ? ": " + reply.msg : "."));
        };
    };

    NativeViews.prototype.open = function (name, what) {
        var hooks = this.hooks;
        openView(name).then(this.failed(what), function () { hooks.failed("The " + what + " did not answer. Try again."); });
    };

    // The singer-page action: the page goes when it is up, else it comes.
    NativeViews.prototype.toggle = function (name, what) {
        if (this.up[name]) closeView(name).catch(function () {});
        else this.open(name, what);
    };

    NativeViews.prototype.toggleDesktopLyric = function () {
        var button = $("desktop-lyric");
        if (button.classList.contains("lit")) closeView("desktopLyric").catch(function () {});
        else this.open("desktopLyric", "desktop lyric window");
    };

    NativeViews.prototype.stateChanged = function (data) {
        // A window also reports its moves and sizes, which say nothing of
        // whether it is open.
        if (!("status" in data)) return;
        if (data.name === "portrait" || data.name === "mv") this.showUp(data.name, data.status === true);
        else if (data.name === "desktopLyric" || data.name === "DesktopView") {
            var open = data.status === true || data.status === 1;
            var button = $("desktop-lyric");
            if (button.classList.contains("lit") !== open) Native.log("info", "desktop lyric " + (open ? "open" : "closed"));
            button.classList.toggle("lit", open);
            button.setAttribute("aria-pressed", open ? "true" : "false");
        }
    };

    // The video page plays the file as it plays a service's video, in its
    // one quality, named by the file's hash and reached through its path.
    NativeViews.prototype.playVideo = function (record) {
        var hooks = this.hooks;
        Native.log("info", "video " + record.path);
        Native.call(14, 1, {
            title: record.songName || record.name || "", singer: "",
            base: {hash: record.hash || "", path: record.path}
        }).then(function (reply) {
            if (!Native.ok(reply)) hooks.failed("The video could not be played" + (reply.msg ? ": " + reply.msg : "."));
        }, function () {
            hooks.failed("The video page did not answer. Try again.");
        });
    };

    NativeViews.prototype.videoNotice = function (data) {
        if (data.type === "mv-recommend" && data.status === "mv-error") {
            this.hooks.failed("The video could not be played.");
        }
    };

    NativeViews.prototype.showUp = function (name, up) {
        var self = this;
        if (this.up[name] !== up) Native.log("info", "view " + name + (up ? " up" : " down"));
        this.up[name] = up;
        var portraitButton = $("now-playing-page");
        portraitButton.classList.toggle("lit", this.up.portrait);
        portraitButton.title = this.up.portrait ? "Back to the list" : "Now playing";
        clearTimeout(this.clearTimer);
        if (up) {
            this.applyClasses();
            return;
        }
        this.clearTimer = setTimeout(function () { self.applyClasses(); }, SLIDE_OUT_MS);
    };

    NativeViews.prototype.applyClasses = function () {
        document.body.classList.toggle("portrait-up", this.up.portrait && !this.up.mv);
        document.body.classList.toggle("video-up", this.up.mv);
        this.declareRegions();
    };

    // The web view of a newer page takes regions in its own space, which
    // counts from its bottom edge.
    function region(name, element) {
        var box = element.getBoundingClientRect();
        return {name: name, x: Math.round(box.left), y: Math.round(window.innerHeight - box.bottom),
                width: Math.round(box.width), height: Math.round(box.height)};
    }

    // Presses over the cleared part reach the view under the page; those on
    // the controls kept stay the page's.
    NativeViews.prototype.declareRegions = function () {
        var body = document.body.classList;
        if (!body.contains("portrait-up") && !body.contains("video-up")) {
            TopBar.declareRegions();
            return;
        }
        var regions = [{name: "transparent", x: 0, y: 0, width: window.innerWidth, height: window.innerHeight}];
        if (body.contains("portrait-up")) {
            regions.push(region("transparent.playControls", $("controls")),
                         region("transparent.progress", $("progress-area")),
                         region("transparent.viewButtons", $("view-buttons")));
        }
        Native.call(11, 6, {reset: true, data: regions}).catch(function () {});
    };

    NativeViews.isVideo = isVideo;
    window.NativeViews = NativeViews;
})();
