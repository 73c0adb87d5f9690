// The window's top bar, which the page draws for the undecorated main
// window: the window drags by it, and its buttons add music, play a video of
// the user's own, choose the play mode and the sound effect, and close the
// window.
(function () {
    var MODE_TEXTS = {order: "In order", repeatAll: "Repeat all", repeatOne: "Repeat one", shuffle: "Shuffle"};
    // The music folder is where the chooser starts.
    var START_IN_MUSIC = 1;

    function $(id) { return document.getElementById(id); }

    // The web view of a newer page takes regions in its own space, which
    // counts from its bottom edge.
    function region(name, element) {
        var box = element.getBoundingClientRect();
        return {name: name, x: Math.round(box.left), y: Math.round(window.innerHeight - box.bottom),
                width: Math.round(box.width), height: Math.round(box.height)};
    }

    // The bar lets presses through to the native drag view under the page;
    // its buttons stay the page's. While a view shows through the page the
    // regions are that view's.
    function declareRegions() {
        var body = document.body.classList;
        if (body.contains("portrait-up") || body.contains("video-up")) return;
        Native.call(11, 6, {reset: true, data: [region("transparent", $("top-bar")),
                                                region("transparent.topControls", $("top-controls"))]})
            .catch(function (error) { Native.log("error", "top bar regions: " + error.message); });
    }

    function TopBar(handlers) {
        var self = this;
        this.handlers = handlers;
        $("add-music").addEventListener("click", function () { self.chooseFiles("plimoMusicChosen"); });
        $("play-video").addEventListener("click", function () { self.chooseFiles("plimoVideoChosen"); });
        $("play-mode").addEventListener("click", function () { handlers.cycleMode(); });
        $("sound-effect").addEventListener("change", function (event) {
            handlers.chooseEffect(Number(event.target.value));
        });
        $("close-window").addEventListener("click", function () {
            Native.call(11, 1, {operate: "close", name: "MainForm"}).catch(function (error) {
                Native.log("error", "close: " + error.message);
            });
        });
        Native.definePageFunction("plimoMusicChosen", function (songs) { handlers.musicChosen(songs); });
        Native.definePageFunction("plimoVideoChosen", function (files) { handlers.videoChosen(files); });
        // The window lays the page out at its own size once it is shown.
        window.addEventListener("resize", declareRegions);
        // The controls grow and shrink with the play mode's name: the part
        // that stays the page's follows them, or a press on the leftmost
        // button would fall through to the drag view.
        if (window.ResizeObserver) new ResizeObserver(declareRegions).observe($("top-controls"));
        if (document.readyState === "complete") declareRegions();
        else window.addEventListener("load", declareRegions);
    }

    // One chooser for both: it offers the music and the video files the
    // program opens, and the chosen go to the page function named.
    TopBar.prototype.chooseFiles = function (complete) {
        var handlers = this.handlers;
        Native.call(11, 25, {complete: complete, dirType: START_IN_MUSIC}).then(function (reply) {
            if (reply.paths !== true && reply.paths !== 1) handlers.failed("The file chooser did not open: " + reply.msg);
        }, function () {
            handlers.failed("The file chooser did not answer. Try again.");
        });
    };

    TopBar.prototype.showMode = function (mode) {
        var button = $("play-mode");
        button.textContent = MODE_TEXTS[mode];
        button.dataset.mode = mode;
    };

    TopBar.prototype.showEffect = function (tag) { $("sound-effect").value = String(tag); };

    TopBar.declareRegions = declareRegions;
    window.TopBar = TopBar;
})();
