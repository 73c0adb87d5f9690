// The play list on screen. Only the rows in sight (and a few around them)
// exist as elements, so a list of many thousand songs scrolls as lightly as
// a short one.
(function () {
    var ROW_HEIGHT = 34;
    var OVERSCAN = 6;

    function ListView(container, space, list, handlers) {
        this.container = container;
        this.space = space;
        this.list = list;
        this.handlers = handlers;
        this.selected = -1;
        this.failed = {};
        this.rows = [];
        this.scheduled = false;
        var self = this;
        container.addEventListener("scroll", function () { self.schedule(); }, {passive: true});
        window.addEventListener("resize", function () { self.schedule(); });
        container.addEventListener("click", function (event) {
            var index = self.indexOf(event.target);
            if (index >= 0) self.select(index);
        });
        container.addEventListener("dblclick", function (event) {
            var index = self.indexOf(event.target);
            if (index >= 0) self.handlers.play(index);
        });
    }

    ListView.prototype.indexOf = function (target) {
        var row = target.closest ? target.closest(".song") : null;
        return row ? Number(row.dataset.index) : -1;
    };

    ListView.prototype.schedule = function () {
        if (this.scheduled) return;
        this.scheduled = true;
        var self = this;
        requestAnimationFrame(function () {
            self.scheduled = false;
            self.render();
        });
    };

    ListView.prototype.makeRow = function () {
        var row = document.createElement("div");
        row.className = "row song";
        row.setAttribute("role", "option");
        ["number", "title", "artist", "time"].forEach(function (name) {
            var cell = document.createElement("span");
            cell.className = name;
            row.appendChild(cell);
        });
        this.space.appendChild(row);
        return row;
    };

    ListView.prototype.fill = function (row, index) {
        var song = this.list.songs[index];
        var cells = row.children;
        row.dataset.index = index;
        row.style.transform = "translateY(" + index * ROW_HEIGHT + "px)";
        cells[0].textContent = index === this.list.current ? "▶" : String(index + 1);
        cells[1].textContent = song.title;
        cells[2].textContent = song.singer;
        cells[3].textContent = song.duration > 0 ? Format.time(song.duration) : "";
        row.classList.toggle("current", index === this.list.current);
        row.classList.toggle("selected", index === this.selected);
        row.classList.toggle("failed", this.failed[song.path] === true);
        row.setAttribute("aria-selected", index === this.selected ? "true" : "false");
    };

    ListView.prototype.render = function () {
        var count = this.list.songs.length;
        this.space.style.height = count * ROW_HEIGHT + "px";
        var top = this.container.scrollTop;
        var first = Math.max(0, Math.floor(top / ROW_HEIGHT) - OVERSCAN);
        var last = Math.min(count, Math.ceil((top + this.container.clientHeight) / ROW_HEIGHT) + OVERSCAN);
        var needed = Math.max(0, last - first);
        while (this.rows.length < needed) this.rows.push(this.makeRow());
        for (var i = 0; i < this.rows.length; ++i) {
            var row = this.rows[i];
            if (i < needed) {
                row.hidden = false;
                this.fill(row, first + i);
            } else {
                row.hidden = true;
            }
        }
    };

    ListView.prototype.select = function (index) {
        var count = this.list.songs.length;
        if (count === 0) return;
        this.selected = Math.max(0, Math.min(count - 1, index));
        this.reveal(this.selected);
        this.schedule();
    };

    ListView.prototype.reveal = function (index) {
        var top = index * ROW_HEIGHT;
        if (top < this.container.scrollTop) this.container.scrollTop = top;
        else if (top + ROW_HEIGHT > this.container.scrollTop + this.container.clientHeight) {
            this.container.scrollTop = top + ROW_HEIGHT - this.container.clientHeight;
        }
    };

    // Whether the row is in sight, whole or in part.
    ListView.prototype.inSight = function (index) {
        var top = index * ROW_HEIGHT;
        return top + ROW_HEIGHT > this.container.scrollTop &&
               top < this.container.scrollTop + this.container.clientHeight;
    };

    ListView.prototype.markFailed = function (song, failed) {
        if (failed) this.failed[song.path] = true;
        else delete this.failed[song.path];
        this.schedule();
    };

    // How many song rows exist as elements: the page's log reports it.
    ListView.prototype.renderedRows = function () {
        return this.rows.filter(function (row) { return !row.hidden; }).length;
    };

    window.ListView = ListView;
})();
