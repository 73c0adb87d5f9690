/*
 * Stands in for a web page by recording requests and letting the caller play the page's side.
 * Posted messages and their replies pass through the JSON conversions, evaluations wait in a list
 * until answered by index, and navigation calls go to the delegate if there is one.
 */
#include "platform/web/PageDouble.h"

#include "platform/value/Json.h"
#include "platform/web/PageMessage.h"

namespace plat {

void PageDouble::addScriptMessageHandler(const std::string& name, ScriptMessageHandler handler) {
    // An empty handler is ignored and leaves an earlier one of that name in place.
    if (handler) handlers_[name] = std::move(handler);
}

void PageDouble::evaluateJavaScript(const std::string& script, EvaluationCompletion completion) {
    evaluations_.push_back({script, std::move(completion)});
}

std::shared_ptr<const PageDouble::Reply> PageDouble::postMessage(const std::string& name, std::string_view json) {
    const auto it = handlers_.find(name);
    if (it == handlers_.end()) return nullptr;
    const auto message = pageMessageFromJson(json);
    if (!message) return nullptr;
    // The reply function holds this only weakly: once the caller drops the returned pointer, a
    // late answer has no effect.
    auto reply = std::make_shared<Reply>();
    // The page sees the reply as JSON, so the double hands it back that way.
    it->second(*message, [weak = std::weak_ptr<Reply>(reply)](const Value& value) {
        const auto r = weak.lock();
        if (!r) return;
        ++r->calls;
        if (r->answered) return;
        r->answered = true;
        // A reply that does not survive the conversion, such as one nested too deeply, becomes
        // null.
        r->value = pageMessageFromJson(pageReplyToJson(value)).value_or(Value::null());
    });
    return reply;
}

bool PageDouble::answerEvaluation(std::size_t index, const std::variant<Value, Error>& result) {
    if (index >= evaluations_.size() || !evaluations_[index].completion) return false;
    // Taken out before the call, so answering the same index again from inside the completion
    // returns false, and the completion may add evaluations without disturbing the one running.
    const auto completion = std::exchange(evaluations_[index].completion, nullptr);
    completion(result);
    return true;
}

void PageDouble::startNavigation(const std::string& url) {
    url_ = url;
    if (const auto d = navigationDelegate()) d->didStartNavigation(*this, url);
}

void PageDouble::finishNavigation(const std::string& url) {
    url_ = url;
    if (const auto d = navigationDelegate()) d->didFinishNavigation(*this, url);
}

void PageDouble::failNavigation(const Error& error) {
    // The recorded address stays as it was.
    if (const auto d = navigationDelegate()) d->didFailNavigation(*this, error);
}

void PageDouble::paintVisuallyNonEmpty() {
    if (const auto d = navigationDelegate()) d->didFirstVisuallyNonEmptyPaint(*this);
}

void PageDouble::terminateWebProcess() {
    if (const auto d = navigationDelegate()) d->webProcessDidTerminate(*this);
}

}  // namespace plat
