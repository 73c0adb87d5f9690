// The page's side of the native bridge: native commands arrive through the
// handler "jsSupercall", and the page calls native code through
// window.external.Supercall(data, callback).
(function () {
    if (!window.PlimoBridge) {
        var handlers = {};
        window.PlimoBridge = {
            registerHandler: function (name, fn) { handlers[name] = fn; },
            _handleMessageFromNative: function (name, message) {
                var handler = handlers[name];
                if (handler) handler(message);
            }
        };
    }
    window.WebSupercall = window.WebSupercall || function (data) {};
    window.PlimoBridge.registerHandler("jsSupercall", function (d) { WebSupercall(d); });
    window.external = {};
    window.external.Supercall = function (data, cb) {
        window.webkit.messageHandlers.Supercall.postMessage(data).then(function (reply) {
            if (typeof cb === "function") cb(reply);
        });
    };
})();
