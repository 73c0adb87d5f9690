/*
 * Builds the JavaScript that joins a page to native code: one fixed setup script, and one call per
 * native message.
 */
#include "shell/web/WebViewBridgeScript.h"

#include "platform/value/Json.h"

const std::string& webViewBridgeScript() {
    // Running it again keeps the handlers already registered, since the loader is made only while
    // window.PlimoBridge is missing. The closing true gives the evaluation a result its caller can
    // test.
    static const std::string script = R"JS((function () {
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
    window.PlimoBridge.registerHandler("jsSupercall", function (d) { WebSupercall(d); });
    window.external = {};
    window.external.Supercall = function (data, cb) {
        window.webkit.messageHandlers.Supercall.postMessage(data).then(function (reply) {
            if (typeof cb === "function") cb(reply);
        });
    };
    return true;
})();
)JS";
    return script;
}

std::string webViewBridgeCall(std::string_view name, const plat::Value& message) {
    const std::string handler = plat::json::serialize(plat::Value(name));
    // The leading test makes the call do nothing on a page without the loader.
    return "window.PlimoBridge && window.PlimoBridge._handleMessageFromNative(" + handler + ", " +
           plat::json::serialize(message) + ");";
}
