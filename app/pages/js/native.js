// Commands to the native side as promises that give up after a while, so a
// reply that never comes cannot hang the page, and native commands routed to
// the parts of the page that follow them.
(function () {
    var DEFAULT_TIMEOUT_MS = 8000;
    var listeners = {};
    var pageFunctions = {};

    function call(cmd, subCmd, params, timeoutMs) {
        return new Promise(function (resolve, reject) {
            var settled = false;
            var timer = setTimeout(function () {
                if (settled) return;
                settled = true;
                reject(new Error("no answer to command " + cmd + "/" + subCmd));
            }, timeoutMs || DEFAULT_TIMEOUT_MS);
            try {
                window.external.Supercall({cmd: cmd, subCmd: subCmd, params: params || {}}, function (reply) {
                    if (settled) return;
                    settled = true;
                    clearTimeout(timer);
                    resolve(reply && typeof reply === "object" ? reply : {});
                });
            } catch (error) {
                settled = true;
                clearTimeout(timer);
                reject(error);
            }
        });
    }

    function on(cmd, subCmd, listener) {
        var key = cmd + "/" + subCmd;
        (listeners[key] = listeners[key] || []).push(listener);
    }

    // Only the functions the page defined here can be called by name from
    // the native side.
    function definePageFunction(name, fn) { pageFunctions[name] = fn; }

    function dispatch(message) {
        if (!message || typeof message !== "object") return;
        if (typeof message.funName === "string") {
            var fn = pageFunctions[message.funName];
            if (fn) fn(message.data);
            return;
        }
        var found = listeners[message.cmd + "/" + message.subCmd] || [];
        var data = message.data === undefined || message.data === null ? {} : message.data;
        found.forEach(function (listener) {
            try {
                listener(data);
            } catch (error) {
                log("error", "command " + message.cmd + "/" + message.subCmd + " failed: " + error.message);
            }
        });
    }

    // One line in the program's log.
    function log(type, text) {
        call(11, 20, {type: type, data: String(text)}).catch(function () {});
    }

    window.WebSupercall = dispatch;
    window.Native = {
        call: call,
        on: on,
        definePageFunction: definePageFunction,
        log: log,
        ok: function (reply) { return reply.status === true || reply.status === 1; }
    };
})();
