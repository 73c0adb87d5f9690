// The page's values kept by the native key-value store (command 11/19) as
// JSON texts, so the play list and the choices survive a restart. Every
// change is written at once: the program may end at any moment.
(function () {
    function get(key) {
        return Native.call(11, 19, {type: "get", key: key}).then(function (reply) {
            if (typeof reply.data !== "string" || reply.data === "") return null;
            try {
                return JSON.parse(reply.data);
            } catch (error) {
                Native.log("error", "stored " + key + " is not JSON; it is ignored");
                return null;
            }
        });
    }

    function set(key, value) {
        return Native.call(11, 19, {type: "set", key: key, value: JSON.stringify(value)}).then(function (reply) {
            if (!Native.ok(reply)) Native.log("error", "could not keep " + key + ": " + reply.msg);
        }, function (error) {
            Native.log("error", "could not keep " + key + ": " + error.message);
        });
    }

    window.Store = {get: get, set: set};
})();
