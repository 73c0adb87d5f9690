// The keys of the program as the user can press them: named in the tips of
// the controls and in a short list the top bar opens, with the global keys
// another program holds (a window manager that switches desktops on the same
// keys, say) marked, and said once.
(function () {
    function $(id) { return document.getElementById(id); }

    // Page key codes that are not the character the key types.
    var KEY_NAMES = {8: "Backspace", 9: "Tab", 13: "Enter", 27: "Escape", 32: "Space",
                     37: "Left", 38: "Up", 39: "Right", 40: "Down",
                     186: ";", 187: "=", 188: ",", 189: "-", 190: ".", 191: "/", 192: "`",
                     219: "[", 220: "\\", 221: "]", 222: "'"};
    var MODIFIERS = [[16, "Ctrl"], [8, "Alt"], [4, "Shift"], [2, "Super"]];
    var ACTIONS = [
        ["Play", "Play or pause"], ["Pre", "Previous song"], ["Next", "Next song"],
        ["UpVolume", "Volume up"], ["DownVolume", "Volume down"], ["Like", "Like the song"],
        ["OpenLyric", "Desktop lyric on or off"], ["WindowMode", "Mini player or main window"]
    ];
    // The page's own keys, which need the window in front.
    var PAGE_KEYS = [
        ["Left / Right", "Seek 5 s back / forward"],
        ["Up / Down", "Choose a song"],
        ["Enter", "Play the chosen song"],
        ["Ctrl+Q / Super+Q", "Quit"]
    ];

    // A combination in the page's form [key code, modifier bits] as a user names it.
    function name(pageKey) {
        if (!Array.isArray(pageKey) || pageKey.length !== 2) return "";
        var code = Number(pageKey[0]);
        var bits = Number(pageKey[1]);
        var key = KEY_NAMES[code] || (code > 32 && code < 127 ? String.fromCharCode(code).toUpperCase() : "");
        if (key === "") return "";
        return MODIFIERS.filter(function (m) { return bits & m[0]; })
            .map(function (m) { return m[1] + "+"; }).join("") + key;
    }

    function Keys(player) {
        this.player = player;
        this.local = {};
        this.global = {};
        this.globalOn = false;
        this.held = [];
        var self = this;
        $("show-keys").addEventListener("click", function () { self.toggleList(); });
        this.describe();
    }

    // The tip of a control: its name and the keys that do the same.
    Keys.prototype.tip = function (text, keys) {
        var named = keys.filter(function (k) { return k !== ""; });
        return named.length > 0 ? text + " (" + named.join(", ") + ")" : text;
    };

    Keys.prototype.localKey = function (action) { return name(this.local["LocalHotKey" + action]); };

    Keys.prototype.describe = function () {
        var playing = document.body.classList.contains("playing");
        $("play-pause").title = this.tip(playing ? "Pause" : "Play", [this.localKey("Play")]);
        $("previous").title = this.tip("Previous", [this.localKey("Pre")]);
        $("next").title = this.tip("Next", [this.localKey("Next")]);
        $("volume-area").title = this.tip("Volume", [this.localKey("UpVolume"), this.localKey("DownVolume")]);
        $("progress").title = "Position (Left / Right: 5 s)";
        $("song-list").title = "Up / Down choose a song, Enter plays it";
        if (!$("keys-list").hidden) this.fillList();
    };

    Keys.prototype.fillList = function () {
        var self = this;
        var rows = [];
        function row(keys, what, note) { rows.push({keys: keys, what: what, note: note || ""}); }
        row("In the window", "", "heading");
        ACTIONS.forEach(function (a) {
            var keys = self.localKey(a[0]);
            if (keys !== "") row(keys, a[1]);
        });
        PAGE_KEYS.forEach(function (k) { row(k[0], k[1]); });
        row("Everywhere", "", "heading");
        if (!this.globalOn) row("", "Global keys are off.");
        else {
            ACTIONS.forEach(function (a) {
                var setting = "GlobalHotKey" + a[0];
                var keys = name(self.global[setting]);
                if (keys === "") return;
                var held = self.held.indexOf(setting) >= 0;
                row(keys, a[1], held ? "held by another program: does nothing" : "");
            });
        }
        var list = $("keys-table");
        list.textContent = "";
        rows.forEach(function (r) {
            var tr = document.createElement("tr");
            if (r.note === "heading") {
                var th = document.createElement("th");
                th.colSpan = 2;
                th.textContent = r.keys;
                tr.appendChild(th);
            } else {
                var keys = document.createElement("td");
                keys.className = "keys";
                keys.textContent = r.keys;
                var what = document.createElement("td");
                what.textContent = r.what;
                if (r.note !== "") {
                    tr.classList.add("held");
                    what.textContent += " — " + r.note;
                }
                tr.appendChild(keys);
                tr.appendChild(what);
            }
            list.appendChild(tr);
        });
    };

    Keys.prototype.toggleList = function () {
        var box = $("keys-list");
        box.hidden = !box.hidden;
        if (!box.hidden) this.fillList();
    };

    Keys.prototype.hideList = function () { $("keys-list").hidden = true; };

    // The keys from the settings, and the global ones another program holds.
    Keys.prototype.load = function () {
        var self = this;
        var settings = Native.call(11, 3, {type: "get", data: [{name: "LocalHotKey"}, {name: "GlobalHotKey"}]});
        var held = Native.call(11, 23, {});
        return Promise.all([settings, held]).then(function (replies) {
            var sections = Array.isArray(replies[0].data) ? replies[0].data : [];
            self.local = sections[0] && typeof sections[0] === "object" ? sections[0] : {};
            self.global = sections[1] && typeof sections[1] === "object" ? sections[1] : {};
            self.globalOn = self.global.UseGlobalHotKey === true || self.global.UseGlobalHotKey === 1;
            self.held = Array.isArray(replies[1].held) ? replies[1].held.map(String) : [];
            self.describe();
            return self.tellHeldOnce();
        }).then(function () {
            Native.log("info", "keys: " + self.held.length + " held");
        }, function (error) {
            Native.log("error", "keys: " + error.message);
        });
    };

    // Said once for each set of held keys, not at every start.
    Keys.prototype.tellHeldOnce = function () {
        var self = this;
        var held = this.held.slice().sort();
        if (held.length === 0) return Promise.resolve();
        return Store.get("heldKeysTold").then(function (told) {
            if (JSON.stringify(told) === JSON.stringify(held)) return;
            var names = ACTIONS.filter(function (a) { return held.indexOf("GlobalHotKey" + a[0]) >= 0; })
                .map(function (a) { return name(self.global["GlobalHotKey" + a[0]]) + " (" + a[1].toLowerCase() + ")"; });
            self.player.showMessage("Another program holds the global keys " + names.join(", ") +
                                    ": they do nothing here. “Keys” lists the keys that work.");
            Store.set("heldKeysTold", held);
        });
    };

    window.Keys = Keys;
})();
